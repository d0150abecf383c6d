#include "AppFixture.h"

#include "app/HomePageViewController.h"
#include "foundation/PropertyList.h"

using nlohmann::json;

namespace {

class HomeCountdownTest : public apptest::AppFixture {};

struct Countdown {
    std::string date;
    std::string days;
};

// What a new home page's date label and countdown show once it has read the init document.
Countdown countdownShown() {
    auto home = std::make_shared<HomePageViewController>();
    auto dateLabel = std::make_shared<kit::Label>();
    auto daysLabel = std::make_shared<kit::Label>();
    home->dateText = dateLabel;
    home->days = daysLabel;
    home->update();
    return {dateLabel->text, daysLabel->text};
}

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

        const Countdown shown = countdownShown();
        EXPECT_EQ(shown.date, c.dateShown);
        EXPECT_EQ(shown.days, c.daysShown);
    }
}

// Where the zone skips a day's midnight (the day starts at 01:00), the countdown still counts calendar days:
// from that day, to it, and across it; and across a day with a repeated hour.
TEST_F(HomeCountdownTest, CountsCalendarDaysWhereTheZoneSkipsMidnight) {
    struct Case {
        const char* zone;
        const char* now; // local time in the zone
        const char* exam;
        const char* daysShown;
    };
    const Case cases[] = {
        {"America/Sao_Paulo", "2018-11-02 09:00", "2018-11-10", "8"},
        {"America/Sao_Paulo", "2018-11-03 15:00", "2018-11-04", "1"},
        {"America/Sao_Paulo", "2018-11-04 01:00", "2018-11-04", "0"},
        {"America/Sao_Paulo", "2018-11-04 09:00", "2018-11-10", "6"},
        {"America/Sao_Paulo", "2018-11-05 08:00", "18-11-04", "-1"},
        {"America/Sao_Paulo", "2019-02-16 23:30", "2019-02-17", "1"},
        {"America/Havana", "2023-03-12 10:00", "2023-03-20", "8"},
        {"Asia/Tehran", "2021-03-22 12:00", "2021-04-01", "10"},
        {"America/Santiago", "2023-09-03 12:00", "23-09-10", "7"},
        {"America/New_York", "2018-11-04 23:00", "2018-11-05", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.now + " to " + c.exam);
        ASSERT_TRUE(foundation::DateFormat::setTimeZone(c.zone));
        setNow(c.now);
        ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", {{"kaoshi_time", c.exam}}));

        const Countdown shown = countdownShown();
        EXPECT_EQ(shown.date, c.exam);
        EXPECT_EQ(shown.days, c.daysShown);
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
