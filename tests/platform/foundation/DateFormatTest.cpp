#include "foundation/DateFormat.h"
#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using foundation::DateComponents;
using foundation::DateFormat;
using foundation::ManualClock;
using foundation::RunLoop;

namespace {
// 2016-04-05 00:00:00 UTC, 08:00 in Shanghai.
constexpr double kApril5 = 1459814400.0;
constexpr double kDay = 86400.0;
} // namespace

// A device in UTC+8 with a Chinese locale, on the manual clock at 5 April 2016.
class DateFormatTest : public testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<ManualClock>(kApril5);
        RunLoop::main().setClock(clock);
        ASSERT_TRUE(DateFormat::setTimeZone("Asia/Shanghai"));
        DateFormat::setLocale("zh_CN");
    }
    void TearDown() override { DateFormat::resetDevice(); }
    std::shared_ptr<ManualClock> clock;
};

TEST_F(DateFormatTest, FormatsInTheDeviceTimeZone) {
    EXPECT_EQ(DateFormat::format(kApril5, "yyyy-MM-dd HH:mm:ss"), "2016-04-05 08:00:00");
    EXPECT_EQ(DateFormat::format(kApril5 + 0.25, "yyyy-MM-dd"), "2016-04-05");
    ASSERT_TRUE(DateFormat::setTimeZone("UTC"));
    EXPECT_EQ(DateFormat::format(kApril5 - 1, "yyyy-MM-dd HH:mm:ss"), "2016-04-04 23:59:59");
    EXPECT_EQ(DateFormat::timeZone(), "UTC");
    EXPECT_FALSE(DateFormat::setTimeZone("Nowhere/Atlantis"));
    EXPECT_EQ(DateFormat::timeZone(), "UTC");
    EXPECT_DOUBLE_EQ(DateFormat::now(), kApril5);
}

// Formatters are kept per thread and per pattern: a changed zone or locale, and another thread, still get
// what a new formatter gives.
TEST_F(DateFormatTest, KeptFormattersFollowTheZoneTheLocaleAndTheThread) {
    const double t = 1476921600;  // 2016-10-20 00:00 UTC
    const std::string shanghai = DateFormat::format(t, "yyyy-MM-dd HH:mm");
    EXPECT_EQ(shanghai, "2016-10-20 08:00");
    ASSERT_TRUE(DateFormat::setTimeZone("UTC"));
    EXPECT_EQ(DateFormat::format(t, "yyyy-MM-dd HH:mm"), "2016-10-20 00:00");
    EXPECT_EQ(DateFormat::parse("2016-10-20 00:00", "yyyy-MM-dd HH:mm"), t);
    ASSERT_TRUE(DateFormat::setTimeZone("Asia/Shanghai"));
    EXPECT_EQ(DateFormat::format(t, "yyyy-MM-dd HH:mm"), shanghai);
    EXPECT_EQ(DateFormat::parse("2016-10-20 08:00", "yyyy-MM-dd HH:mm"), t);
    DateFormat::setLocale("en_US");
    EXPECT_EQ(DateFormat::format(t, "MMM"), "Oct");
    DateFormat::setLocale("zh_CN");
    EXPECT_EQ(DateFormat::format(t, "MMM"), "10月");
    std::string onWorker;
    std::thread([&] { onWorker = DateFormat::format(t, "yyyy-MM-dd HH:mm"); }).join();
    EXPECT_EQ(onWorker, shanghai);
    // The zone and locale data read ahead on another thread, as the launch does, while this one formats.
    std::thread ahead([] { DateFormat::prepare(); });
    EXPECT_EQ(DateFormat::format(t, "yyyy-MM-dd HH:mm"), shanghai);
    ahead.join();
    EXPECT_EQ(DateFormat::parse("2016-10-20 08:00", "yyyy-MM-dd HH:mm"), t);
    // A refused parse does not spoil the kept formatter.
    EXPECT_FALSE(DateFormat::parse("2016-13-40 08:00", "yyyy-MM-dd HH:mm"));
    EXPECT_EQ(DateFormat::format(t, "yyyy-MM-dd HH:mm"), shanghai);
}

TEST_F(DateFormatTest, TwoAndFourDigitYearsParseToTheSameDay) {
    std::optional<double> full = DateFormat::parse("2016-10-22", "yyyy-MM-dd");
    ASSERT_TRUE(full);
    EXPECT_EQ(DateFormat::format(*full, "yyyy-MM-dd HH:mm"), "2016-10-22 00:00");
    EXPECT_EQ(DateFormat::parse("16-10-22", "yy-MM-dd"), full);
    EXPECT_EQ(DateFormat::parse("2016-10-22", "yy-MM-dd"), full);
    // A four-digit year is taken literally, even far outside the window.
    std::optional<double> old = DateFormat::parse("1900-01-01", "yy-MM-dd");
    ASSERT_TRUE(old);
    EXPECT_EQ(DateFormat::components(*old).year, 1900);
}

TEST_F(DateFormatTest, TwoDigitYearsFallInTheWindowStartingEightyYearsBeforeNow) {
    struct Row {
        double now;
        const char* text;
        int year;
    };
    const Row rows[] = {
        {kApril5, "36-04-06", 1936},  // just inside the window that starts 1936-04-05
        {kApril5, "36-04-04", 2036},  // just before it: the next century
        {kApril5, "99-12-31", 1999},
        {kApril5, "00-01-01", 2000},
        {kApril5, "35-12-31", 2035},
        // The window moves with our clock, not the machine's.
        {kApril5 + 30 * 365.25 * kDay, "59-01-01", 2059},
        {kApril5 + 30 * 365.25 * kDay, "67-01-01", 1967},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        clock->setWall(row.now);
        std::optional<double> parsed = DateFormat::parse(row.text, "yy-MM-dd");
        ASSERT_TRUE(parsed);
        EXPECT_EQ(DateFormat::components(*parsed).year, row.year);
    }
}

TEST_F(DateFormatTest, StrictParsingRefusesWhatDoesNotFit) {
    for (const char* text : {"", "abc", "2016-13-01", "2016-02-30", "2016-10-22 ", "2016-10-22x", "2016/10/22",
                             "2016-10"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DateFormat::parse(text, "yyyy-MM-dd"));
    }
    EXPECT_TRUE(DateFormat::parse("2016-02-29", "yyyy-MM-dd"));
    std::optional<double> withTime = DateFormat::parse("2016-04-05 08:30:15", "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(withTime);
    EXPECT_DOUBLE_EQ(*withTime, kApril5 + 30 * 60 + 15);
}

TEST_F(DateFormatTest, CalendarYearIsNotTheWeekYearAroundNewYear) {
    DateFormat::setLocale("en_US");
    std::optional<double> newYearsEve = DateFormat::parse("2015-12-31", "yyyy-MM-dd");
    ASSERT_TRUE(newYearsEve);
    EXPECT_EQ(DateFormat::format(*newYearsEve, "yyyy"), "2015");
    EXPECT_EQ(DateFormat::format(*newYearsEve, "YYYY"), "2016");
    EXPECT_EQ(DateFormat::components(*newYearsEve).year, 2015);
    std::optional<double> lateDecember = DateFormat::parse("2014-12-29 10:00", "yyyy-MM-dd HH:mm");
    ASSERT_TRUE(lateDecember);
    EXPECT_EQ(DateFormat::format(*lateDecember, "yyyy-MM-dd"), "2014-12-29");
}

TEST_F(DateFormatTest, ComponentsAndTheirInverse) {
    EXPECT_EQ(DateFormat::components(kApril5 + 3723), (DateComponents{2016, 4, 5, 9, 2, 3}));
    EXPECT_DOUBLE_EQ(DateFormat::timeFromComponents({2016, 4, 5, 9, 2, 3}), kApril5 + 3723);
    // Fields past their range roll over as the calendar adds them.
    EXPECT_EQ(DateFormat::components(DateFormat::timeFromComponents({2016, 13, 1, 0, 0, 0})).year, 2017);
}

TEST_F(DateFormatTest, WholeDaysBetweenTruncateTowardZero) {
    struct Row {
        double to;
        long long days;
    };
    const Row rows[] = {
        {kApril5, 0},
        {kApril5 + kDay - 1, 0},
        {kApril5 + kDay, 1},
        {kApril5 + 30 * kDay + 3600, 30},
        {kApril5 - kDay + 1, 0},
        {kApril5 - 1.96 * kDay, -1},
        {kApril5 - 2 * kDay, -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.to - kApril5 << " s from 5 April");
        EXPECT_EQ(DateFormat::wholeDaysBetween(kApril5, row.to), row.days);
    }
}

// Every calendar day is a day the picker and the countdown accept, in zones whose daylight saving starts at
// midnight (the day then starts at 01:00), around a day with a repeated hour, and in a zone that once skipped a
// whole day. Each row is a day with the day before and after it in that zone.
TEST_F(DateFormatTest, EveryCalendarDayHasAFirstMomentAndDaysCountByDate) {
    struct Row {
        const char* zone;
        const char* day;         // yyyy-MM-dd
        const char* firstMoment; // yyyy-MM-dd HH:mm in the zone; nullptr: the zone has no such day
        long long datesFromTheEve = 1;
    };
    const Row rows[] = {
        {"Asia/Shanghai", "2016-10-22", "2016-10-22 00:00"},
        {"America/Sao_Paulo", "2018-11-03", "2018-11-03 00:00"},
        {"America/Sao_Paulo", "2018-11-04", "2018-11-04 01:00"},
        {"America/Sao_Paulo", "2018-11-05", "2018-11-05 00:00"},
        {"America/Havana", "2023-03-12", "2023-03-12 01:00"},
        {"Asia/Tehran", "2021-03-22", "2021-03-22 01:00"},
        {"America/Santiago", "2023-09-03", "2023-09-03 01:00"},
        // Daylight saving ends: 23:00-24:00 on 16 February comes twice, 00:00 on 17 February once.
        {"America/Sao_Paulo", "2019-02-16", "2019-02-16 00:00"},
        {"America/Sao_Paulo", "2019-02-17", "2019-02-17 00:00"},
        {"America/New_York", "2018-11-04", "2018-11-04 00:00"},
        {"Pacific/Apia", "2011-12-29", "2011-12-29 00:00"},
        {"Pacific/Apia", "2011-12-30", nullptr, 0},
        {"Pacific/Apia", "2011-12-31", "2011-12-31 00:00", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.day);
        ASSERT_TRUE(DateFormat::setTimeZone(row.zone));
        const auto first = DateFormat::parse(row.day, "yyyy-MM-dd");
        EXPECT_EQ(first, DateFormat::parseWithIcu(row.day, "yyyy-MM-dd"));
        if (!row.firstMoment) {
            EXPECT_FALSE(first) << DateFormat::format(first.value_or(0), "yyyy-MM-dd HH:mm");
            continue;
        }
        ASSERT_TRUE(first);
        EXPECT_EQ(DateFormat::format(*first, "yyyy-MM-dd HH:mm"), row.firstMoment);
        EXPECT_EQ(DateFormat::parse(std::string(row.day).substr(2), "yy-MM-dd"), first);
        // It is the day's first moment: the second before it is the day before's last, one date away (two
        // where the zone skipped the day between).
        EXPECT_NE(DateFormat::format(*first - 1, "yyyy-MM-dd"), row.day);
        EXPECT_EQ(DateFormat::calendarDaysBetween(*first - 1, *first), row.datesFromTheEve);
        EXPECT_EQ(DateFormat::calendarDaysBetween(*first, *first - 1), -row.datesFromTheEve);
        EXPECT_EQ(DateFormat::calendarDaysBetween(*first, *first + 3600), 0);
    }
    // Only a text that names the day alone means its first moment: a skipped time stays refused, and so does a
    // day the calendar does not have.
    ASSERT_TRUE(DateFormat::setTimeZone("America/Sao_Paulo"));
    EXPECT_FALSE(DateFormat::parse("2018-11-04 00:30", "yyyy-MM-dd HH:mm"));
    EXPECT_FALSE(DateFormat::parse("2018-11-04 00:00:00", "yyyy-MM-dd HH:mm:ss"));
    EXPECT_FALSE(DateFormat::parse("2018-11-31", "yyyy-MM-dd"));
    EXPECT_FALSE(DateFormat::parse("2018-11-04x", "yyyy-MM-dd"));
    EXPECT_EQ(DateFormat::format(DateFormat::parse("2018-11-04 01:00", "yyyy-MM-dd HH:mm").value_or(0), "HH:mm"),
              "01:00");
}

// Calendar days between two moments follow the dates, where whole days of 24 hours do not: from noon before a
// 23-hour day to the start of the day after it is two days.
TEST_F(DateFormatTest, CalendarDaysFollowTheDatesNotTheHours) {
    struct Row {
        const char* zone;
        const char* from; // yyyy-MM-dd HH:mm in the zone
        const char* to;
        long long days;
    };
    const Row rows[] = {
        {"Asia/Shanghai", "2016-04-05 23:59", "2016-04-06 00:00", 1},
        {"Asia/Shanghai", "2016-04-05 00:00", "2016-04-05 23:59", 0},
        {"Asia/Shanghai", "2016-10-21 15:00", "2017-04-15 00:00", 176},
        {"Asia/Shanghai", "2016-10-25 10:00", "2016-10-22 00:00", -3},
        {"America/Sao_Paulo", "2018-11-03 12:00", "2018-11-05 00:00", 2},
        {"America/Sao_Paulo", "2018-11-04 09:00", "2018-11-10 00:00", 6},
        {"America/Sao_Paulo", "2018-11-04 23:59", "2018-11-04 01:00", 0},
        {"America/Sao_Paulo", "2019-02-16 00:00", "2019-02-17 23:59", 1},
        {"America/New_York", "2018-11-03 23:00", "2018-11-05 00:00", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.from + " to " + row.to);
        ASSERT_TRUE(DateFormat::setTimeZone(row.zone));
        const auto from = DateFormat::parse(row.from, "yyyy-MM-dd HH:mm");
        const auto to = DateFormat::parse(row.to, "yyyy-MM-dd HH:mm");
        ASSERT_TRUE(from && to);
        EXPECT_EQ(DateFormat::calendarDaysBetween(*from, *to), row.days);
    }
}

// Plain numeric patterns take a quicker way than an ICU formatter; across zones (one whose midnight is
// skipped by its daylight saving), locales (some not written with ASCII digits, by their own default or by a
// "numbers" keyword on a language that otherwise writes them) and texts, they give exactly what the formatter
// gives, refusals included.
TEST_F(DateFormatTest, QuickNumericPatternsGiveWhatTheFormatterGives) {
    const char* zones[] = {"Asia/Shanghai", "UTC", "America/Sao_Paulo", "America/New_York"};
    const char* locales[] = {"zh_CN", "en_US", "ar_EG", "fa_IR", "zh_Hant_TW", "en_US@numbers=arab",
                             "zh_CN@numbers=hanidec", "en_US_POSIX"};
    const char* formats[] = {"yyyy-MM-dd", "yy-MM-dd", "yyyy-MM-dd HH:mm:ss", "HH:mm", "y/M/d H:m:s", "yyyyy.MM",
                             "MMM", "yyyy年MM月"};
    const double times[] = {0, kApril5, kApril5 + 3723.75, -1.5, 1541300400, 253402300799, -62135596800};
    const char* parsePatterns[] = {"yyyy-MM-dd", "yy-MM-dd", "yyyy-MM-dd HH:mm", "HH:mm", "y/M/d", "yyyyy-MM-dd",
                                   "yyyyMMdd"};
    const char* texts[] = {"2016-04-05", "16-04-05", "2016-4-5", "0000-01-01", "0027-01-01", "2016-02-29",
                           "2015-02-29", "2016-13-01", "2016-12-32", "2016-04-05 24:00", "2016-04-05 23:59",
                           "23:59", "7:05", "2016/4/5", "20160405", "2018-11-04", "2016-04-05x", "02016-04-05",
                           "２０１６-04-05", "-2016-04-05", "+2016-04-05", " 2016-04-05", ""};
    for (const char* zone : zones) {
        ASSERT_TRUE(DateFormat::setTimeZone(zone));
        for (const char* locale : locales) {
            DateFormat::setLocale(locale);
            for (const char* pattern : formats)
                for (double time : times) {
                    SCOPED_TRACE(std::string(zone) + " " + locale + " " + pattern + " " + std::to_string(time));
                    EXPECT_EQ(DateFormat::format(time, pattern), DateFormat::formatWithIcu(time, pattern));
                }
            for (const char* pattern : parsePatterns)
                for (const char* text : texts) {
                    SCOPED_TRACE(std::string(zone) + " " + locale + " " + pattern + " \"" + text + "\"");
                    EXPECT_EQ(DateFormat::parse(text, pattern), DateFormat::parseWithIcu(text, pattern));
                }
        }
    }
}
