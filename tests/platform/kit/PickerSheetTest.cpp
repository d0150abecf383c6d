/*
 * Tests the string and date picker sheets shown over a plain form. Each test opens a sheet, turns
 * its wheels directly or through the driver's pick gesture, answers with done or cancel, and
 * checks what the callbacks receive and what the screen text shows. String sheets report two JSON
 * arrays, values and indexes, and a column left unmoved echoes its initial entry as it was given.
 * Date sheets keep the selection between minimumDate and maximumDate. The fixture pins the time
 * zone so date texts map to fixed times, and TearDown restores the device setting.
 */
#include "ExtendedKitFixture.h"

#include "kit/DriverGestures.h"
#include "kit/PickerSheets.h"

#include "foundation/DateFormat.h"
#include "foundation/Values.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using kit::DatePickerMode;
using kit::DatePickerSheet;
using kit::PickerSheet;
using kit::StringPickerSheet;

class PickerSheetTest : public kitx::ExtendedKitTest {
protected:
    void SetUp() override {
        ExtendedKitTest::SetUp();
        // With a fixed zone, the wall-clock texts in the date tests stand for the same instants on
        // every machine.
        foundation::DateFormat::setTimeZone("Asia/Shanghai");
        form = std::make_shared<kit::ViewController>();
        showInWindow(form);
    }
    void TearDown() override {
        // Undoes the zone set in SetUp, or by a test, before the base teardown.
        foundation::DateFormat::resetDevice();
        ExtendedKitTest::TearDown();
    }
    // Parses a wall-clock text in the current zone; a failed parse is reported and yields 0, so
    // the test goes on with a visible failure.
    static double at(const char* text) {
        auto t = foundation::DateFormat::parse(text, "yyyy-MM-dd HH:mm:ss");
        EXPECT_TRUE(t) << text;
        return t.value_or(0);
    }
    static std::string text(double t) { return foundation::DateFormat::format(t, "yyyy-MM-dd HH:mm:ss"); }

    std::shared_ptr<kit::ViewController> form;
};

// columns hold each wheel's rows; initial has one entry per column, a row number or any other
// value; moves are (column, row) pairs applied in order; values and indexes are what done must
// receive.
struct ListCase {
    const char* name;
    std::vector<std::vector<std::string>> columns;
    json initial;
    std::vector<std::pair<std::size_t, int>> moves;
    json values;
    json indexes;
};

TEST_F(PickerSheetTest, AnUnmovedColumnReportsItsInitialSelectionObjectItself) {
    const std::vector<std::string> cities = {"北京", "上海", "广州"};
    // Moving back to row 0 reports the number 0, not the initial text. Initial 7 on three rows
    // shows the last row, 广州, yet still reports 7. With two columns and only the second moved,
    // indexes are 2 (echoed) and 1. A column with no rows gives a null value and echoes its
    // initial entry.
    const std::vector<ListCase> cases = {
        {"unmoved, initial is the first text", {cities}, json::array({"北京"}), {}, json::array({"北京"}),
         json::array({"北京"})},
        {"moved to a row", {cities}, json::array({"北京"}), {{0, 2}}, json::array({"广州"}), json::array({2})},
        {"moved back to the row it started on", {cities}, json::array({"北京"}), {{0, 1}, {0, 0}},
         json::array({"北京"}), json::array({0})},
        {"a number starts the wheel on that row", {cities}, json::array({1}), {}, json::array({"上海"}),
         json::array({1})},
        {"a number past the end shows the last row", {cities}, json::array({7}), {}, json::array({"广州"}),
         json::array({7})},
        {"two columns, only the second moved", {cities, {"东城", "西城"}}, json::array({2, "x"}), {{1, 1}},
         json::array({"广州", "西城"}), json::array({2, 1})},
        {"a column with no rows reports no value", {{}}, json::array({"活动方式"}), {}, json::array({nullptr}),
         json::array({"活动方式"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json values, indexes;
        int dones = 0;
        auto sheet = StringPickerSheet::show(std::nullopt, c.columns, c.initial,
                                             [&](const json& v, const json& i) {
                                                 ++dones;
                                                 values = v;
                                                 indexes = i;
                                             },
                                             {}, form->view());
        // Every move in these cases lies inside its wheel, so each must be accepted.
        for (auto [column, row] : c.moves) EXPECT_TRUE(sheet->move(column, row));
        // While it shows, the sheet is the front sheet; after done it is neither showing nor
        // front.
        EXPECT_EQ(PickerSheet::front(), sheet);
        sheet->pressDone();
        EXPECT_EQ(dones, 1);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_FALSE(sheet->isShowing());
        EXPECT_EQ(PickerSheet::front(), nullptr);
    }
    // What the screens do with the report: the integer value of a name is 0, the row it started on.
    EXPECT_EQ(foundation::integerValue(json("北京")), 0);
}

TEST_F(PickerSheetTest, MovesOutsideTheWheelsAreRefused) {
    // Rows 2 and -1 lie outside the two-row wheel and column 1 does not exist; refused moves leave
    // column 0 unmoved at row 0.
    auto sheet = StringPickerSheet::show(std::nullopt, {{"a", "b"}}, json::array({"a"}), {}, {}, form->view());
    EXPECT_FALSE(sheet->move(0, 2));
    EXPECT_FALSE(sheet->move(0, -1));
    EXPECT_FALSE(sheet->move(1, 0));
    EXPECT_FALSE(sheet->wasMoved(0));
    EXPECT_EQ(sheet->selectedRow(0), 0);
}

TEST_F(PickerSheetTest, CancelChangesNothingAndWorksWithoutACancelAction) {
    int dones = 0, cancels = 0;
    auto withCancel = StringPickerSheet::show(std::nullopt, {{"a", "b"}}, json::array({"a"}),
                                              [&](const json&, const json&) { ++dones; }, [&] { ++cancels; },
                                              form->view());
    withCancel->move(0, 1);
    withCancel->pressCancel();
    withCancel->pressDone();  // gone already: a second answer does nothing
    EXPECT_EQ(dones, 0);
    EXPECT_EQ(cancels, 1);

    // This sheet has no cancel action; cancelling through the driver must still close it without
    // calling done.
    auto without = StringPickerSheet::show(std::nullopt, {{"a"}}, json::array({"a"}),
                                           [&](const json&, const json&) { ++dones; }, {}, form->view());
    EXPECT_TRUE(kit::gestures::pick(driver, "cancel").ok);
    EXPECT_EQ(dones, 0);
    EXPECT_FALSE(without->isShowing());
    EXPECT_FALSE(kit::gestures::pick(driver, "done").ok) << "no sheet left to answer";
}

TEST_F(PickerSheetTest, TheDriverTurnsTheWheelsByTextAndTheScreenShowsThem) {
    json indexes;
    StringPickerSheet::show(std::nullopt, {{"线上", "线下"}}, json::array({"线上"}),
                            [&](const json&, const json& i) { indexes = i; }, {}, form->view());
    EXPECT_NE(screen().find("+-- picker"), std::string::npos) << screen();
    // The selected row is shown in angle brackets, the others bare.
    EXPECT_NE(screen().find("<线上> 线下"), std::string::npos) << screen();

    // An unknown text fails, and its message lists the wheel's rows.
    auto missing = kit::gestures::pick(driver, "线中");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.message.find("线上, 线下"), std::string::npos) << missing.message;

    EXPECT_TRUE(kit::gestures::pick(driver, "线下").ok);
    EXPECT_NE(screen().find("线上 <线下>"), std::string::npos) << screen();
    EXPECT_TRUE(kit::gestures::pick(driver, "done").ok);
    // A moved column reports its row as a number, here 1 for the second row.
    EXPECT_EQ(indexes, json::array({1}));
    EXPECT_EQ(screen().find("+-- picker"), std::string::npos) << screen();
}

struct ClampCase {
    const char* name;
    const char* chosen;
    const char* expected;
};

TEST_F(PickerSheetTest, TheDatePickerKeepsTheSelectionBetweenItsLimits) {
    std::optional<double> picked;
    auto sheet = DatePickerSheet::make(std::nullopt, DatePickerMode::DateAndTime, at("2016-04-05 10:00:00"),
                                       [&](double t) { picked = t; }, {}, form->view());
    // The limits are set between make and show, so show already sees them.
    sheet->minimumDate = at("2016-01-01 00:00:00");
    sheet->maximumDate = at("2016-12-31 00:00:00");
    sheet->show();
    // A choice before the minimum becomes the minimum and one after the maximum becomes the
    // maximum; a choice on a limit is kept as it is.
    const std::vector<ClampCase> cases = {
        {"inside", "2016-06-01 08:30:00", "2016-06-01 08:30:00"},
        {"before the minimum", "2015-12-31 23:59:59", "2016-01-01 00:00:00"},
        {"on the minimum", "2016-01-01 00:00:00", "2016-01-01 00:00:00"},
        {"after the maximum", "2017-03-01 00:00:00", "2016-12-31 00:00:00"},
        {"on the maximum", "2016-12-31 00:00:00", "2016-12-31 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet->choose(at(c.chosen));
        EXPECT_EQ(text(sheet->selectedDate()), c.expected);
    }
    // Done reports the clamped date, 2016-12-31, not the raw choice in 2020.
    sheet->choose(at("2020-01-01 00:00:00"));
    sheet->pressDone();
    ASSERT_TRUE(picked);
    EXPECT_EQ(text(*picked), "2016-12-31 00:00:00");
}

TEST_F(PickerSheetTest, AStartingDateOutsideTheLimitsIsClampedWhenShown) {
    // A form that opens the picker at its last choice with that choice as the minimum never goes back.
    auto sheet = DatePickerSheet::make(std::nullopt, DatePickerMode::DateAndTime, at("1990-01-01 00:00:00"), {}, {},
                                       form->view());
    sheet->minimumDate = at("2016-04-05 09:00:00");
    // Show lifts the 1990 start to the minimum, and the initial date moves with the selection.
    sheet->show();
    EXPECT_EQ(text(sheet->selectedDate()), "2016-04-05 09:00:00");
    EXPECT_EQ(text(sheet->initialDate()), "2016-04-05 09:00:00");
}

TEST_F(PickerSheetTest, TheDriverPicksDatesAsAPersonReadsThem) {
    std::optional<double> picked;
    int cancels = 0;
    auto sheet = DatePickerSheet::make(std::nullopt, DatePickerMode::Date, at("2016-04-05 15:20:00"),
                                       [&](double t) { picked = t; }, [&] { ++cancels; }, form->view());
    sheet->minimumDate = at("2016-01-01 00:00:00");
    sheet->show();
    EXPECT_NE(screen().find("<2016-04-05>"), std::string::npos) << screen();

    auto inside = kit::gestures::pick(driver, "2016-05-06");
    EXPECT_TRUE(inside.ok);
    EXPECT_EQ(inside.message, "") << "a date inside the limits is taken without a word";
    EXPECT_EQ(text(sheet->selectedDate()), "2016-05-06 15:20:00") << "the day wheels leave the time as it was";
    // A date before the limits stops the wheels at the limit, and the person is told where.
    auto held = kit::gestures::pick(driver, "2015-02-03 08:00");
    EXPECT_TRUE(held.ok);
    EXPECT_EQ(held.message, "held to 2016-01-01");
    // Held to the minimum, the time becomes the minimum's own 00:00, not the 15:20 that an
    // in-range pick keeps.
    EXPECT_EQ(text(sheet->selectedDate()), "2016-01-01 00:00:00");
    // Only a date written as numbers is understood; a word is refused.
    EXPECT_FALSE(kit::gestures::pick(driver, "tomorrow").ok);
    EXPECT_EQ(kit::gestures::pick(driver, "2016-01-01").message, "") << "the limit itself is inside";

    EXPECT_TRUE(kit::gestures::pick(driver, "cancel").ok);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(picked) << "cancel reports no date";
}

// A day whose midnight the zone skips is a day like any other on the wheels: the day alone gives its first
// moment (01:00) or keeps the time wheels where they are; only a time the zone skips is refused.
TEST_F(PickerSheetTest, TheDriverPicksADayWhoseMidnightTheZoneSkips) {
    // zone is set for the case; value is the driver's text, a day or a day and a time; taken is
    // whether the pick succeeds; selected and shown are the resulting date text and its bracketed
    // screen form.
    struct Case {
        const char* zone;
        DatePickerMode mode;
        const char* start;
        const char* value;
        bool taken;
        const char* selected;
        const char* shown;
    };
    // In Sao Paulo, 2018-11-04 picked alone gives 01:00, while the days around it give 00:00. In
    // DateAndTime mode the day alone keeps 15:20, while 00:30 on that day is refused and the
    // selection stays at the starting 2018-11-01 15:20. The Shanghai case is an ordinary day for
    // comparison.
    const Case cases[] = {
        {"America/Sao_Paulo", DatePickerMode::Date, "2018-11-01 00:00:00", "2018-11-04", true, "2018-11-04 01:00:00",
         "<2018-11-04>"},
        {"America/Sao_Paulo", DatePickerMode::Date, "2018-11-01 00:00:00", "2018-11-03", true, "2018-11-03 00:00:00",
         "<2018-11-03>"},
        {"America/Sao_Paulo", DatePickerMode::Date, "2018-11-01 00:00:00", "2018-11-05", true, "2018-11-05 00:00:00",
         "<2018-11-05>"},
        {"America/Sao_Paulo", DatePickerMode::DateAndTime, "2018-11-01 15:20:00", "2018-11-04", true,
         "2018-11-04 15:20:00", "<2018-11-04 15:20>"},
        {"America/Sao_Paulo", DatePickerMode::DateAndTime, "2018-11-01 15:20:00", "2018-11-04 00:30", false,
         "2018-11-01 15:20:00", "<2018-11-01 15:20>"},
        {"America/Sao_Paulo", DatePickerMode::Date, "2019-02-10 00:00:00", "2019-02-16", true, "2019-02-16 00:00:00",
         "<2019-02-16>"},
        {"Asia/Tehran", DatePickerMode::Date, "2021-03-01 00:00:00", "2021-03-22", true, "2021-03-22 01:00:00",
         "<2021-03-22>"},
        {"America/Havana", DatePickerMode::Date, "2023-03-01 00:00:00", "2023-03-12", true, "2023-03-12 01:00:00",
         "<2023-03-12>"},
        {"Asia/Shanghai", DatePickerMode::Date, "2016-04-05 00:00:00", "2016-05-06", true, "2016-05-06 00:00:00",
         "<2016-05-06>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.value);
        // ASSERT, so an unknown zone name stops the test instead of running cases in the wrong
        // zone.
        ASSERT_TRUE(foundation::DateFormat::setTimeZone(c.zone));
        auto sheet = DatePickerSheet::make(std::nullopt, c.mode, at(c.start), {}, {}, form->view());
        sheet->show();
        EXPECT_EQ(kit::gestures::pick(driver, c.value).ok, c.taken);
        EXPECT_EQ(text(sheet->selectedDate()), c.selected);
        EXPECT_NE(screen().find(c.shown), std::string::npos) << screen();
        // Each sheet is cancelled before the next case opens its own.
        EXPECT_TRUE(kit::gestures::pick(driver, "cancel").ok);
    }
}

} // namespace
