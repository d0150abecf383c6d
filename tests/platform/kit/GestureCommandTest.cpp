/*
 * Sends the shell's gesture words through kit::gestures::command to a window showing an empty list
 * with a pull-to-refresh header and a load-more footer. A table of steps gives each word and
 * argument, the expected ok flag, and a fragment the message must contain. An unknown word yields
 * no outcome at all. A second test puts a string picker sheet on screen: it blocks pulling, while
 * the pick words choose a value and confirm it.
 */
#include "ExtendedKitFixture.h"

#include "kit/DriverGestures.h"
#include "kit/PickerSheets.h"
#include "kit/RefreshControl.h"
#include "kit/TableView.h"

#include <string>
#include <vector>

namespace {

// Zero rows leave the load-more footer out of view, which is why the "more" step is refused as
// hidden.
class EmptyList : public kit::TableViewController {
public:
    void viewDidLoad() override {
        header = kit::RefreshHeader::install(tableView(), [this] { ++refreshes; });
        kit::LoadMoreFooter::install(tableView(), [] {});
    }
    int numberOfRowsInSection(kit::TableView&, int) override { return 0; }
    std::shared_ptr<kit::RefreshHeader> header;
    int refreshes = 0;
};

class GestureCommandTest : public kitx::ExtendedKitTest {
protected:
    // The list is shown only after the base SetUp has reset the application, run loop and picker
    // sheets.
    void SetUp() override {
        ExtendedKitTest::SetUp();
        list = std::make_shared<EmptyList>();
        showInWindow(list);
    }
    std::shared_ptr<EmptyList> list;
};

TEST_F(GestureCommandTest, TheShellsWordsReachTheGestures) {
    struct Step {
        const char* word;
        const char* argument;
        bool ok;
        const char* messagePart;
    };
    // The second pull is refused because the first is still refreshing.
    const std::vector<Step> steps = {
        {"pull", "", true, ""},
        {"pull", "", false, "refreshing already"},
        {"more", "", false, "hidden"},
        {"swipe", "left", false, "no pages"},
        {"swipe", "sideways", false, "swipe left or swipe right"},
        {"pick", "done", false, "no picker sheet"},
        {"photo", "cancel", false, "no image picker"},
        // With no picker on screen the file is not read at all.
        {"photo", "/nonexistent/picture.png", false, "no image picker"},
        {"link", "1", false, "no web page"},
        {"link", "http://127.0.0.1/", false, "no web page"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.word) + " " + step.argument);
        auto outcome = kit::gestures::command(driver, step.word, step.argument);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->ok, step.ok) << outcome->message;
        EXPECT_NE(outcome->message.find(step.messagePart), std::string::npos) << outcome->message;
    }
    // The refresh callback has only run once the run loop goes idle; only the one accepted pull
    // counts, so refreshes ends at 1.
    runUntilIdle();
    EXPECT_EQ(list->refreshes, 1);
    EXPECT_FALSE(kit::gestures::command(driver, "dance", "").has_value());
}

TEST_F(GestureCommandTest, PickWordsAnswerTheSheet) {
    nlohmann::json values;
    // The sheet starts on 北京. The pick step moves it to 上海, and done hands the chosen values to
    // the callback.
    kit::StringPickerSheet::show(std::nullopt, {{"北京", "上海"}}, nlohmann::json::array({"北京"}),
                                 [&](const nlohmann::json& v, const nlohmann::json&) { values = v; }, {},
                                 list->view());
    EXPECT_FALSE(kit::gestures::command(driver, "pull", "")->ok) << "the sheet is in the way";
    EXPECT_TRUE(kit::gestures::command(driver, "pick", "上海")->ok);
    // The word is matched without regard to case.
    EXPECT_TRUE(kit::gestures::command(driver, "PICK", "done")->ok);
    EXPECT_EQ(values, nlohmann::json::array({"上海"}));
}

} // namespace
