/*
 * Shared fixture for the order-list tests. It builds order and reply JSON in the exam office's
 * shape. SetUp saves a signed-in user and an init file that opens ordering, then shows the stage.
 * openList pushes an OrdersController from the OrdersBody storyboard onto the stage's navigation
 * controller and drains the run loop, so the first reply is already applied. The other helpers
 * reach cells by section, tap buttons and read back the oids shown, so tests see the list only
 * through its table and buttons. TearDown releases held replies and settles before closing the
 * stage, so no pending request outlives the fixture.
 */
#pragma once

#include "orders/PaymentFixture.h"

#include "core/UserModel.h"
#include "foundation/PropertyList.h"
#include "kit/Driver.h"
#include "support/ScreenStage.h"
#include "kit/Hud.h"
#include "kit/Renderer.h"
#include "orders/OrderCells.h"
#include "orders/OrdersClasses.h"
#include "orders/OrdersController.h"

namespace paytest {

// Request paths the fake exam server answers. Tests queue replies for these exact strings and
// count the requests sent to them.
inline const char* const kListPath = "/kvt/appAction_PaymentOrderList.action";
inline const char* const kDeletePath = "/kvt/appAction_delPaymentOrder.action";

// One order as the exam office lists it.
inline nlohmann::json order(const std::string& oid, nlohmann::json status, nlohmann::json subjects = nullptr) {
    // Every order shares the same candidate, sum and times, and has one city with one district.
    // Tests change single fields after building. The status is taken as JSON, so text, number and
    // null statuses can all be tried.
    nlohmann::json o = {{"oid", oid},
                        {"orderstatus", std::move(status)},
                        {"uname", "张伟"},
                        {"zkzh", "010116100123"},
                        {"money", "90"},
                        {"xdtime", "1700000000"},
                        {"uptime", "1700000000"},
                        {"area", {{{"dqmc", "深圳市"}, {"dqdm", "4403"}, {"children", {{{"dqmc", "南山区"}}}}}}}};
    // Without subjects the key is left out, not set to null, so cells see an order that has no
    // subject list at all.
    if (!subjects.is_null()) o["subject"] = std::move(subjects);
    return o;
}

// Wraps orders in a successful envelope with status 1. The data goes in as given, so tests can
// also send a data value that is not an array.
inline support::Reply listReply(nlohmann::json orders) {
    return support::Reply::json({{"status", 1}, {"msg", "查询成功"}, {"data", std::move(orders)}});
}

// The order list pushed on a navigation controller in the window, ordering open, a candidate signed in.
class OrderListTest : public PaymentTest, protected support::ScreenStage {
protected:
    // The order matters. Classes are registered, the init file is written and the user is saved
    // before showStage, because opening the list reads the init file and the user. Init status 1
    // keeps the cover hidden.
    void SetUp() override {
        PaymentTest::SetUp();
        registerOrdersClasses();
        writeInit({{"status", 1}, {"tips", "报考尚未开始"}});
        UserModel user;
        user.email = "zhangwei@example.com";
        user.uk = "UK1";
        ASSERT_TRUE(user.save());
        showStage();
    }
    void TearDown() override {
        // Held replies are released first, so waiting requests finish and settle while the stage
        // still exists.
        exam.releaseAll();
        settle();
        closeStage();
        PaymentTest::TearDown();
    }

    void writeInit(const nlohmann::json& init) {
        ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", init));
    }

    // Pushes without animation, then settles and drains the main run loop, so the list request's
    // reply is applied before the caller looks.
    std::shared_ptr<OrdersController> openList() {
        auto list = kit::Storyboard::named("OrdersBody")->instantiate<OrdersController>("Orders");
        navigation->pushViewController(list, false);
        settle();
        foundation::RunLoop::main().runUntilIdle();
        return list;
    }

    void settleAll() {
        settle();
        foundation::RunLoop::main().runUntilIdle();
    }

    // Each order is its own section with a single row 0. Scrolling first makes the row visible, so
    // the table has a cell to return.
    static std::shared_ptr<kit::TableViewCell> cellAt(OrdersController& list, int section) {
        list.tableView->scrollToRowAtIndexPath({section, 0});
        return list.tableView->cellForRowAtIndexPath({section, 0});
    }
    template <class Cell>
    static std::shared_ptr<Cell> cellOf(OrdersController& list, int section) {
        // Null when the row holds the other cell type. Tests use this to tell whether an order got
        // the payable or the paid cell.
        return std::dynamic_pointer_cast<Cell>(cellAt(list, section));
    }
    // Fails the test if the button is gone. Otherwise it sends touch-up-inside, as a real tap
    // would.
    static void tap(const std::weak_ptr<kit::Button>& button) {
        auto b = button.lock();
        ASSERT_TRUE(b);
        b->sendActions(kit::ControlEvent::TouchUpInside);
    }
    static void tap(const std::shared_ptr<kit::Button>& button) { tap(std::weak_ptr<kit::Button>(button)); }

    // The oids the table shows, section by section.
    static std::vector<std::string> shownOids(OrdersController& list) {
        std::vector<std::string> oids;
        for (int s = 0; s < list.tableView->numberOfSections(); ++s) {
            auto cell = cellAt(list, s);
            std::shared_ptr<OrdesDataModel> model;
            if (auto first = std::dynamic_pointer_cast<FirstCell>(cell)) model = first->model();
            if (auto second = std::dynamic_pointer_cast<SecondCell>(cell)) model = second->model();
            // A section whose cell is neither type gives "(no cell)". A model whose oid can't be
            // read as text gives "-". Either way, mismatches show in the failure output.
            oids.push_back(model ? orderText(model->oid).value_or("-") : "(no cell)");
        }
        return oids;
    }

};

} // namespace paytest
