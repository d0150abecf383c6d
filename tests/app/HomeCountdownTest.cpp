#include "AppFixture.h"

#include "app/HomePageViewController.h"
#include "foundation/PropertyList.h"

using nlohmann::json;

namespace {

class HomeCountdownTest : public apptest::AppFixture {};

// The date label and the countdown for each init document, at several hours of the day.
TEST_F(HomeCountdownTest, CountsCalendarDaysToTheExam) {
    struct Case {
        const char* now;  // Shanghai local time
        std::optional<json> init;  // absent: no file
        const char* dateShown;
        const char* daysShown;
    };
    const Case cases[] = {
        {"2016-10-21 15:00", json{{"kaoshi_time", "2016-10-22"}}, "2016-10-22", "1"},
        {"2016-10-21 00:01", json{{"kaoshi_time", "2016-10-22"}}, "2016-10-22", "1"},
        {"2016-10-21 23:59", json{{"kaoshi_time", "2016-10-22"}}, "2016-10-22", "1"},
        {"2016-10-21 15:00", json{{"kaoshi_time", "16-10-22"}}, "16-10-22", "1"},
        {"2016-10-20 09:00", json{{"kaoshi_time", "2016-10-22"}}, "2016-10-22", "2"},
        {"2016-10-22 08:30", json{{"kaoshi_time", "2016-10-22"}}, "2016-10-22", "0"},
        {"2016-10-25 10:00", json{{"kaoshi_time", "2016-10-22"}}, "2016-10-22", "-3"},
        {"2016-10-21 15:00", json{{"kaoshi_time", "2017-04-15"}}, "2017-04-15", "176"},
        {"2016-10-21 15:00", std::nullopt, "2016-10-21", "0"},
        {"2016-10-21 15:00", json{{"kaoshi_month", "10"}}, "2016-10-21", "0"},
        {"2016-10-21 15:00", json{{"kaoshi_time", "下周六"}}, "下周六", ""},
        {"2016-10-21 15:00", json{{"kaoshi_time", "2016/10/22"}}, "2016/10/22", ""},
        {"2016-10-21 15:00", json{{"kaoshi_time", ""}}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " " + (c.init ? c.init->dump() : "no file"));
        setNow(c.now);
        foundation::removeFile(documents() / "init.json");
        if (c.init) {
            ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", *c.init));
        }

        auto home = std::make_shared<HomePageViewController>();
        auto dateLabel = std::make_shared<kit::Label>();
        auto daysLabel = std::make_shared<kit::Label>();
        home->dateText = dateLabel;
        home->days = daysLabel;
        home->update();

        EXPECT_EQ(dateLabel->text, c.dateShown);
        EXPECT_EQ(daysLabel->text, c.daysShown);
    }
}

TEST_F(HomeCountdownTest, ExamMonthFollowsTheFileAndSurvivesAMissingOne) {
    auto home = std::make_shared<HomePageViewController>();
    ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", {{"kaoshi_month", "4"}}));
    home->update();
    EXPECT_EQ(home->_kaoshi_month, "4");

    foundation::removeFile(documents() / "init.json");
    home->update();
    EXPECT_EQ(home->_kaoshi_month, "4") << "without a file the month is kept";

    ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", {{"kaoshi_time", "2016-10-22"}}));
    home->update();
    EXPECT_FALSE(home->_kaoshi_month.has_value()) << "a file without the month clears it";
}

} // namespace
