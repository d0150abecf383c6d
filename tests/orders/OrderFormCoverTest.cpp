/*
 * Checks which text the order form's cover shows. The cover is the overlay held in newView, with
 * its label in msg. Each case writes or removes the init document, the catalogue and the stored
 * user, then brings the second tab up afresh and compares the cover text, the number of init
 * fetches and the queued alerts. The other tests check that the update alert's second button opens
 * the store page and that every "userAct" notification fetches init and decides the cover again. A
 * memory warning releases the cover, the catalogue and the user until the form next appears.
 */
#include "OrderFormFixture.h"

#include "core/Config.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

using nlohmann::json;

namespace {

using ordertest::OrderFormTest;

// Which of the four texts covers the form, decided at every appearance.
TEST_F(OrderFormTest, CoverAtEveryAppearance) {
    // An init of null removes init.json and writes nothing; catalogue false removes data.json;
    // user false removes the stored userData. A cover of nullopt means no cover shows, while an
    // empty string means the cover shows with an empty label.
    struct Case {
        const char* what;
        json init;  // null: no init document
        bool catalogue;
        bool user;
        std::optional<std::string> cover;
        bool newVersionAlert;
    };
    // The rows fix the order of precedence: a newer vc (13.5, 14, or the text "13.1") wins even
    // with no catalogue and no user, then a missing catalogue, then a missing user, then a status
    // other than the number 1. The text "1" counts as closed here, so its tips show. With the vc
    // 13.0 no alert appears.
    const Case cases[] = {
        {"open and signed in", {{"vc", 13.0}, {"status", 1}, {"tips", "t"}}, true, true, std::nullopt, false},
        {"newer version", {{"vc", 13.5}, {"status", 1}}, true, true, "请前去更新", true},
        {"newer version as text", {{"vc", "13.1"}, {"status", 1}}, true, true, "请前去更新", true},
        {"newer version wins over everything", {{"vc", 14}}, false, false, "请前去更新", true},
        {"no catalogue", {{"vc", 13.0}, {"status", 1}}, false, true, "请检查网络", false},
        {"no user", {{"status", 1}}, true, false, "请先登陆", false},
        {"ordering closed", {{"status", 0}, {"tips", "报考已截止"}}, true, true, "报考已截止", false},
        {"status as text", {{"status", "1"}, {"tips", "报考未开始"}}, true, true, "报考未开始", false},
        {"closed without tips", {{"status", 2}}, true, true, "", false},
        {"no init document", nullptr, true, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Modals are cleared before the setup and again after it, so only alerts raised by this
        // case's appearance are compared.
        kit::modals::reset();
        // Leaving for the first tab makes the selectTab below a new appearance, which runs the
        // whole check again.
        leaveForm();
        // Without this removal a case with no init document would read the init.json the previous
        // case left behind.
        std::filesystem::remove(documents() / "init.json");
        if (!c.init.is_null()) writeInit(c.init);
        if (c.catalogue) writeCatalogue(ordertest::sampleCatalogue());
        else std::filesystem::remove(documents() / "data.json");
        if (c.user) signIn();
        else foundation::UserDefaults::standard().remove("userData");
        kit::modals::reset();
        // Taken as a baseline so each case counts only the init fetches its own appearance
        // started.
        const std::size_t fetches = app.requestsTo(ordertest::kInitPath).size();

        ASSERT_TRUE(driver.selectTab(1));
        settle();
        EXPECT_EQ(cover(), c.cover) << screen();
        // One fetch per appearance; a missing catalogue starts a second one, so the difference is
        // 2.
        EXPECT_EQ(app.requestsTo(ordertest::kInitPath).size() - fetches, c.catalogue ? 1u : 2u)
            << "every check fetches the init document, and so does a missing catalogue";
        // When both alerts come up, the network warning is queued before the update alert.
        std::vector<std::string> expected;
        if (!c.catalogue) expected.push_back("警告|请检查网络");
        if (c.newVersionAlert) expected.push_back("发现新版本|有新的版本更新，是否前往更新？");
        EXPECT_EQ(alerts(), expected);
        // The cover text must also reach the rendered screen, not only sit in the label.
        if (c.cover) {
            EXPECT_NE(screen().find(*c.cover), std::string::npos) << screen();
        }
    }
}

// The init document is written once, so each of the two appearances raises the update alert, and
// each is answered with a different button.
TEST_F(OrderFormTest, NewVersionAlertOffersTheStorePage) {
    writeInit({{"vc", 13.5}, {"status", 1}});
    for (const char* button : {"关闭", "更新"}) {
        SCOPED_TRACE(button);
        leaveForm();
        kit::modals::reset();
        ASSERT_TRUE(driver.selectTab(1));
        settle();
        auto alert = kit::modals::front();
        ASSERT_TRUE(alert);
        // The button order is fixed: close first, then update.
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"关闭", "更新"}));
        ASSERT_TRUE(driver.answerAlert(button));
    }
    // The list holds exactly the store URL, so the update answer opened it once and the close
    // answer opened nothing.
    EXPECT_EQ(kit::Application::shared().openedURLs(), std::vector<std::string>{Config::shared().storeUrl()});
}

// The cover is decided from the stored user and the init document, not from the notification's
// payload, and each post fetches init exactly once.
TEST_F(OrderFormTest, CoverFollowsEveryUserActWhateverItSays) {
    openForm();
    ASSERT_EQ(cover(), std::nullopt) << screen();
    auto& centre = foundation::NotificationCenter::defaultCenter();

    struct Step {
        const char* what;
        std::function<void()> change;
        json userInfo;
        std::optional<std::string> cover;
    };
    // The "closed" step posts "login" yet expects the tips, and the later steps post null and an
    // arbitrary "info", which shows the payload is not consulted.
    const Step steps[] = {
        {"logout", [] { foundation::UserDefaults::standard().remove("userData"); }, {{"info", "logout"}}, "请先登陆"},
        {"login", [this] { signIn(); }, {{"info", "login"}}, std::nullopt},
        {"closed", [this] { writeInit({{"status", 0}, {"tips", "报考已截止"}}); }, {{"info", "login"}}, "报考已截止"},
        {"other payload", [this] { writeInit({{"status", 0}, {"tips", "明日开放"}}); }, nullptr, "明日开放"},
        {"open again", [this] { writeInit({{"status", 1}}); }, {{"info", "anything"}}, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t fetches = app.requestsTo(ordertest::kInitPath).size();
        // The stored state changes before the post, so the recheck started by the post reads the
        // new state.
        step.change();
        centre.post("userAct", nullptr, step.userInfo);
        settle();
        EXPECT_EQ(cover(), step.cover) << screen();
        EXPECT_EQ(app.requestsTo(ordertest::kInitPath).size(), fetches + 1);
    }
}

// Leaving the form resets it and empties its city list. A userAct arriving off screen then finds
// no cities and covers the form with the network text, and the next appearance reloads the
// catalogue and lifts the cover.
TEST_F(OrderFormTest, UserActOffScreenAfterAResetFindsNoCitiesUntilTheNextAppearance) {
    openForm();
    leaveForm();
    foundation::NotificationCenter::defaultCenter().post("userAct", nullptr, {{"info", "login"}});
    settle();
    EXPECT_EQ(cover(), "请检查网络");
    openForm();
    EXPECT_EQ(cover(), std::nullopt) << screen();
}

TEST_F(OrderFormTest, MemoryWarningDropsTheCoverAndTheReader) {
    // With no init document the cover shows with an empty label, which the assertion below relies
    // on.
    std::filesystem::remove(documents() / "init.json");
    openForm();
    ASSERT_EQ(cover(), "");
    // The old cover is kept so the test can check it was also taken out of the view tree, not only
    // released.
    auto oldCover = form().newView;
    driver.memoryWarning();
    EXPECT_EQ(form().newView, nullptr);
    EXPECT_EQ(form().data, nullptr);
    EXPECT_EQ(form().user, nullptr);
    EXPECT_EQ(oldCover->superview(), nullptr);

    // Until the next appearance the form works from an empty catalogue: no subjects, no districts.
    writeInit({{"status", 1}});
    foundation::NotificationCenter::defaultCenter().post("userAct", nullptr, {{"info", "login"}});
    settle();
    // cover() reports nothing when newView is null, so this passes whether or not the recheck made
    // a new cover.
    EXPECT_EQ(cover(), std::nullopt);
    chooseCity(1);
    // Cities still come up, but the catalogue data behind districts and subjects is gone.
    EXPECT_EQ(form().city->text, "深圳市");
    const std::size_t sheets = kit::PickerSheet::history().size();
    ASSERT_TRUE(driver.selectRow(0, 2));
    // A tap on the district row must open no picker sheet, so the sheet history keeps its length.
    EXPECT_EQ(kit::PickerSheet::history().size(), sheets) << "no district picker";
    EXPECT_TRUE(offered(0).empty());
}

} // namespace
