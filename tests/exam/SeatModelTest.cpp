/*
 * SeatModel reads a JSON record into thirteen optional text fields. A null or missing key gives no
 * value, numbers become their text, and an empty text is kept as a value. Any element that is not
 * a non-empty object leaves every field empty.
 */
#include "exam/SeatModel.h"

#include <gtest/gtest.h>

namespace {

using foundation::Json;

TEST(SeatModel, ReadsEveryKeyOfARecord) {
    const Json record = {{"uid", "a@b.cn"},   {"uname", "张伟"},       {"zkzh", "010116100123"},
                         {"kcdm", "44010407"}, {"kcmc", "第七中学考点"}, {"kcdz", "解放北路 518 号"},
                         {"zwh", "18"},        {"kmmc", "英语(二)"},     {"kstime", "2027-04-17 09:00"},
                         {"ndm", "202704"},    {"kclng", "113.264385"}, {"kclat", "23.129112"},
                         {"ssh", "012"}};
    const SeatModel seat(record);
    EXPECT_EQ(seat.uid, "a@b.cn");
    EXPECT_EQ(seat.uname, "张伟");
    EXPECT_EQ(seat.zkzh, "010116100123");
    EXPECT_EQ(seat.kcdm, "44010407");
    EXPECT_EQ(seat.kcmc, "第七中学考点");
    EXPECT_EQ(seat.kcdz, "解放北路 518 号");
    EXPECT_EQ(seat.zwh, "18");
    EXPECT_EQ(seat.kmmc, "英语(二)");
    EXPECT_EQ(seat.kstime, "2027-04-17 09:00");
    EXPECT_EQ(seat.ndm, "202704");
    EXPECT_EQ(seat.kclng, "113.264385");
    EXPECT_EQ(seat.kclat, "23.129112");
    EXPECT_EQ(seat.ssh, "012");
}

TEST(SeatModel, NullAndAbsentStayEmptyAndNumbersBecomeText) {
    const Json record = {{"zwh", nullptr}, {"ssh", 12}, {"kclat", 23.1}, {"kclng", 113}, {"uname", ""}};
    const SeatModel seat(record);
    EXPECT_FALSE(seat.zwh.has_value());
    EXPECT_FALSE(seat.kcmc.has_value());
    EXPECT_EQ(seat.ssh, "12");
    EXPECT_EQ(seat.kclat, "23.1");
    // The integer 113 becomes "113", with no decimal part added.
    EXPECT_EQ(seat.kclng, "113");
    // An empty text is a value, not an absent one.
    EXPECT_EQ(seat.uname, "");
}

TEST(SeatModel, AnythingButAnObjectGivesAnEmptyRecord) {
    // The empty object is included, so an object with no keys behaves like a non-object.
    for (const Json& element : {Json(nullptr), Json("seat"), Json(7), Json::array({1, 2}), Json::object()}) {
        SCOPED_TRACE(element.dump());
        const SeatModel seat(element);
        EXPECT_FALSE(seat.uid || seat.uname || seat.zkzh || seat.kcdm || seat.kcmc || seat.kcdz || seat.zwh ||
                     seat.kmmc || seat.kstime || seat.ndm || seat.kclng || seat.kclat || seat.ssh);
    }
}

} // namespace
