/*
 * Checks ActivityModel::fromReply, which turns one element of a list reply into an ActivityModel.
 * Every key is taken as text, values of other JSON kinds are turned into text or left empty, and
 * update_time is cut to its first ten characters. The checks are table driven, and each row runs
 * under SCOPED_TRACE so a failure names its case.
 */
#include "community/ActivityModel.h"

#include <gtest/gtest.h>

namespace {

using foundation::Json;

// update_time is the only key changed on the way in: its time part is dropped, and every other
// value comes through unchanged.
TEST(ActivityModel, TakesEveryKeyOfTheReplyElement) {
    const Json element = {{"id", "31"},
                          {"title", "考前经验交流会"},
                          {"founder", "省自考办"},
                          {"acttype", "1"},
                          {"update_time", "2026-12-05 10:00:00"},
                          {"pic_url", "http://127.0.0.1/uploads/act/31.jpg"},
                          {"actTime", "2026-12-27 14:00"},
                          {"endTime", "2026-12-27 17:00"},
                          {"address", "图书馆报告厅"},
                          {"join_nums", "36"},
                          {"content", "分享复习方法"}};
    const auto act = ActivityModel::fromReply(element);
    EXPECT_EQ(act.id, "31");
    EXPECT_EQ(act.title, "考前经验交流会");
    EXPECT_EQ(act.founder, "省自考办");
    EXPECT_EQ(act.acttype, "1");
    EXPECT_EQ(act.update_time, "2026-12-05");
    EXPECT_EQ(act.pic_url, "http://127.0.0.1/uploads/act/31.jpg");
    EXPECT_EQ(act.actTime, "2026-12-27 14:00");
    EXPECT_EQ(act.endTime, "2026-12-27 17:00");
    EXPECT_EQ(act.address, "图书馆报告厅");
    EXPECT_EQ(act.join_nums, "36");
    EXPECT_EQ(act.content, "分享复习方法");
}

// One row of the table: the JSON value put under join_nums, and what the model's join_nums should
// then hold.
struct ValueCase {
    const char* name;
    Json value;
    std::optional<std::string> joinNums; // what join_nums holds for that value
};

TEST(ActivityModel, ValuesThatAreNotTextAreHandledSafely) {
    // Scalars become their text, with 12.0 written as 12 and true as 1. Null, arrays and objects
    // leave the field empty rather than failing the element.
    const ValueCase cases[] = {
        {"number", 12, "12"},
        {"decimal", 12.0, "12"},
        {"boolean", true, "1"},
        {"null", nullptr, std::nullopt},
        {"array", Json::array({1, 2}), std::nullopt},
        {"object", Json{{"n", 1}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActivityModel::fromReply(Json{{"join_nums", c.value}}).join_nums, c.joinNums);
    }
    // A missing key leaves its field empty. An element that is not an object, such as an array or
    // plain text, yields a model with nothing set.
    const auto missing = ActivityModel::fromReply(Json{{"title", "只有标题"}});
    EXPECT_EQ(missing.id, std::nullopt);
    EXPECT_EQ(missing.update_time, std::nullopt);
    EXPECT_EQ(ActivityModel::fromReply(Json::array({1})).title, std::nullopt);
    EXPECT_EQ(ActivityModel::fromReply(Json("text")).title, std::nullopt);
}

TEST(ActivityModel, UpdateTimeKeepsItsFirstTenCharactersOrAllOfAShorterText) {
    // The ten are counted in UTF-16 units, so ten Chinese characters are kept whole. In 2026-12-0😀
    // the emoji takes units ten and eleven, so nine characters are kept. A number is written as
    // its digits before the cut, and null stays empty.
    const std::pair<Json, std::optional<std::string>> cases[] = {
        {"2026-12-05 10:00:00", "2026-12-05"},
        {"2026-12-05", "2026-12-05"},
        {"2026-12", "2026-12"},
        {"", ""},
        {"十二月五日上午十点整开始报名", "十二月五日上午十点整"},
        // The tenth unit is the first half of a pair: the cut falls before the whole character.
        {"2026-12-0😀 10:00", "2026-12-0"},
        {"2026-12-05😀", "2026-12-05"},
        {20261205, "20261205"},
        {nullptr, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(ActivityModel::fromReply(Json{{"update_time", value}}).update_time, expected);
    }
}

} // namespace
