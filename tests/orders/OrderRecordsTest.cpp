#include "orders/OrdesDataModel.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

std::vector<std::string> names(const std::vector<std::shared_ptr<OrdersAreaModel>>& areas) {
    std::vector<std::string> out;
    for (const auto& a : areas) out.push_back(orderText(a->dqmc).value_or("-"));
    return out;
}

std::vector<std::string> names(const std::vector<std::shared_ptr<OrderAreaChildernModel>>& districts) {
    std::vector<std::string> out;
    for (const auto& d : districts) out.push_back(orderText(d->dqmc).value_or("-"));
    return out;
}

TEST(OrderRecords, AreasAndDistrictsComeReversedSubjectsInOrder) {
    const json reply = {
        {"oid", "O1"},
        {"area",
         {{{"dqmc", "A"}, {"dqdm", "1"}, {"children", {{{"dqmc", "a1"}}, {{"dqmc", "a2"}, {"dqdm", 12}}}}},
          {{"dqmc", "B"}, {"children", {{{"dqmc", "b1"}}}}}}},
        {"subject", {{{"kmdm", "1"}, {"kmmc", "X"}}, {{"kmdm", 2}, {"kmmc", "Y"}}}},
    };
    OrdesDataModel order(reply);
    ASSERT_TRUE(order.area);
    EXPECT_EQ(names(*order.area), (std::vector<std::string>{"B", "A"}));
    ASSERT_TRUE(order.area->at(0)->children);
    EXPECT_EQ(names(*order.area->at(0)->children), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(names(*order.area->at(1)->children), (std::vector<std::string>{"a2", "a1"}));
    EXPECT_EQ(order.area->at(1)->children->at(0)->dqdm, json(12));
    ASSERT_TRUE(order.subject);
    ASSERT_EQ(order.subject->size(), 2u);
    EXPECT_EQ(orderText(order.subject->at(0)->kmmc), "X");
    EXPECT_EQ(orderText(order.subject->at(1)->kmdm), "2");
    EXPECT_FALSE(order.isopen);
}

TEST(OrderRecords, OddRepliesTable) {
    struct Case {
        const char* name;
        json reply;
        bool hasArea;
        std::size_t areas;
        bool hasSubject;
        std::size_t subjects;
    };
    const Case cases[] = {
        {"no area, no subject", {{"oid", "O"}}, false, 0, false, 0},
        {"null area and subject", {{"area", nullptr}, {"subject", nullptr}}, false, 0, false, 0},
        {"area as an object", {{"area", {{"dqmc", "A"}}}, {"subject", "X"}}, false, 0, false, 0},
        {"empty lists", {{"area", json::array()}, {"subject", json::array()}}, true, 0, true, 0},
        // Elements that are not objects carry no record.
        {"odd elements", {{"area", {1, "B", nullptr, {{"dqmc", "A"}}}}, {"subject", {json::array(), {{"kmmc", "X"}}}}},
         true, 1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrdesDataModel order(c.reply);
        EXPECT_EQ(order.area.has_value(), c.hasArea);
        if (order.area) {
            EXPECT_EQ(order.area->size(), c.areas);
        }
        EXPECT_EQ(order.subject.has_value(), c.hasSubject);
        if (order.subject) {
            EXPECT_EQ(order.subject->size(), c.subjects);
        }
    }
}

TEST(OrderRecords, PlainValuesKeptAsTheyCameNullsAbsent) {
    const json reply = {{"oid", nullptr},      {"orderstatus", 1}, {"uname", "张伟"}, {"money", 0.01},
                        {"zkzh", "010116100123"}, {"xdtime", 1700000000}, {"extra", "ignored"}};
    OrdesDataModel order(reply);
    EXPECT_FALSE(order.oid);
    EXPECT_FALSE(order.uptime);
    EXPECT_EQ(order.orderstatus, json(1));
    EXPECT_EQ(order.money, json(0.01));
    EXPECT_EQ(order.xdtime, json(1700000000));
    EXPECT_EQ(orderText(order.uname), "张伟");
    // Where a value is read as text, numbers take their plain decimal form.
    EXPECT_EQ(orderText(order.orderstatus), "1");
    EXPECT_EQ(orderText(order.money), "0.01");
    EXPECT_EQ(orderText(order.oid), std::nullopt);
}

TEST(OrderRecords, PaidOnlyWhenTheStatusReadsOne) {
    const std::pair<json, bool> cases[] = {
        {"1", true}, {1, true}, {1.0, true}, {"0", false}, {0, false}, {"01", false}, {" 1", false},
        {nullptr, false}, {"已支付", false},
    };
    for (const auto& [status, paid] : cases) {
        SCOPED_TRACE(status.dump());
        EXPECT_EQ(OrdesDataModel(json{{"orderstatus", status}}).isPaid(), paid);
    }
    EXPECT_FALSE(OrdesDataModel(json::object()).isPaid());
}

} // namespace
