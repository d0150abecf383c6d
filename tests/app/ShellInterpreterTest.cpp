#include "ShellFixture.h"

#include "shell/Outside.h"

#include "kit/Renderer.h"
#include "services/PaymentClient.h"

namespace shelltest {
namespace {

using Status = shell::CommandInterpreter::Status;

// Keyboard and control commands reach the screen through the Driver; the screen after each shows it.
TEST_F(ShellTest, InputCommandsChangeTheScreen) {
    const std::pair<const char*, const char*> steps[] = {
        {"type name 张三", "{张三}"},
        {"paste name 丰", "{张三丰}"},
        {"clear name", "{(姓名)}"},
        {"segment 2", "(全部|已付|*未付*)"},
        {"tap 网络", "没有网络"},  // the monitor has not reported yet: not reachable
    };
    for (const auto& [line, shown] : steps) {
        SCOPED_TRACE(line);
        auto result = shell.execute(line);
        ASSERT_EQ(result.status, Status::Ok) << result.message;
        EXPECT_NE(shell.screen().find(shown), std::string::npos) << shell.screen();
    }
    EXPECT_EQ(probe().filter->selectedSegmentIndex, 2);
}

// A request made by a tap is answered on a background thread; expect lets it land before it looks.
TEST_F(ShellTest, ExpectWaitsForTheRequestInFlight) {
    ASSERT_EQ(shell.execute("tap 问一下").status, Status::Ok);
    auto result = shell.execute("expect 四十二");
    EXPECT_EQ(result.status, Status::Ok) << result.message << "\n" << shell.screen();
    EXPECT_EQ(server.hits, 1);
    EXPECT_EQ(probe().answer->text, "四十二");
}

TEST_F(ShellTest, SyncLetsRepliesLandWithoutLooking) {
    ASSERT_EQ(shell.execute("tap 问一下").status, Status::Ok);
    ASSERT_EQ(shell.execute("sync").status, Status::Ok);
    EXPECT_EQ(foundation::Background::inFlight(), 0u);
    EXPECT_EQ(probe().answer->text, "四十二");
}

TEST_F(ShellTest, ExpectAndExpectNotCompareWithTheScreen) {
    const std::tuple<const char*, Status, const char*> cases[] = {
        {"expect 探针", Status::Ok, ""},
        {"expect [问一下]", Status::Ok, ""},
        {"expect-not 登录成功", Status::Ok, ""},
        {"expect 登录成功", Status::Failed, "the screen does not show \"登录成功\""},
        {"expect-not [问一下]", Status::Failed, "the screen shows \"[问一下]\""},
    };
    for (const auto& [line, status, message] : cases) {
        SCOPED_TRACE(line);
        auto result = shell.execute(line);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.message, message);
    }
}

// On the manual clock only "wait" moves time: a self-dismissing HUD message stays through any number of
// other commands and goes once enough time has passed.
TEST_F(ShellTest, OnlyWaitMovesTheManualClock) {
    double start = foundation::RunLoop::main().now();
    ASSERT_EQ(shell.execute("tap 好消息").status, Status::Ok);
    // As a session does after every command: the screen shows the message, which is then told.
    shell.takeScreen();
    for (const char* line : {"expect 好了", "sync", "show", "type name 等等", "expect 好了"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(shell.execute(line).status, Status::Ok);
    }
    EXPECT_EQ(foundation::RunLoop::main().now(), start);
    ASSERT_EQ(shell.execute("wait 0.25").status, Status::Ok);
    EXPECT_DOUBLE_EQ(foundation::RunLoop::main().now(), start + 0.25);
    EXPECT_EQ(shell.execute("expect 好了").status, Status::Ok);
    ASSERT_EQ(shell.execute("wait 30").status, Status::Ok);
    EXPECT_EQ(shell.execute("expect-not 好了").status, Status::Ok) << shell.screen();
}

TEST_F(ShellTest, AlertsAreAnsweredByButtonTitle) {
    ASSERT_EQ(shell.execute("tap 警告").status, Status::Ok);
    EXPECT_EQ(shell.execute("expect 确定要走吗?").status, Status::Ok) << shell.screen();
    ASSERT_EQ(shell.execute("alert 确定").status, Status::Ok);
    EXPECT_EQ(shell.execute("expect 选了 1").status, Status::Ok) << shell.screen();
    EXPECT_EQ(shell.execute("expect-not 确定要走吗?").status, Status::Ok) << shell.screen();
    // Nothing left to answer.
    EXPECT_EQ(shell.execute("alert 确定").status, Status::Failed);
}

// "alert N" answers with the button the screen numbers N; a refused tap behind the alert says how to answer.
TEST_F(ShellTest, AlertsAreAnsweredByTheNumberTheScreenShows) {
    const std::tuple<const char*, Status, const char*> cases[] = {
        {"alert 1", Status::Ok, "选了 1"},
        {"alert 0", Status::Ok, "选了 0"},
        {"alert 01", Status::Ok, "选了 1"},
        {"alert 2", Status::Failed, "the alert has no button 2; buttons: [0 取消] [1 确定]"},
        {"alert 好", Status::Failed, "the alert has no button 好; buttons: [0 取消] [1 确定]"},
    };
    for (const auto& [line, status, shown] : cases) {
        SCOPED_TRACE(line);
        ASSERT_EQ(shell.execute("tap 警告").status, Status::Ok);
        EXPECT_NE(shell.screen().find("| [0 取消] [1 确定]"), std::string::npos) << shell.screen();
        auto refused = shell.execute("tap 问一下");
        EXPECT_EQ(refused.status, Status::Failed);
        EXPECT_NE(refused.message.find("is behind an alert (提示) with buttons [0 取消] [1 确定]: answer it with "
                                       "`alert TITLE` or `alert N`"),
                  std::string::npos)
            << refused.message;
        auto result = shell.execute(line);
        EXPECT_EQ(result.status, status);
        if (status == Status::Ok) {
            EXPECT_EQ(probe().answer->text, shown);
        } else {
            EXPECT_EQ(result.message, shown);
            ASSERT_EQ(shell.execute("alert 取消").status, Status::Ok);
        }
    }
    EXPECT_EQ(server.hits, 0);
}

// What the Driver refuses and what the kit throws come back as failed commands with the reason; the
// session goes on.
TEST_F(ShellTest, RefusedAndBrokenInputsFailWithTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"tap 没有这个", "没有这个"},
        {"type 没有这个 字", "没有这个"},
        {"row 0 0", "table"},
        {"tab 1", "tab"},
        {"segment 3", "3 segments"},
        {"tap 坏了", "nowhere"},  // a segue the storyboard does not have
        {"dance", "unknown command"},
    };
    for (const auto& [line, fragment] : cases) {
        SCOPED_TRACE(line);
        auto result = shell.execute(line);
        EXPECT_EQ(result.status, Status::Failed);
        EXPECT_NE(result.message.find(fragment), std::string::npos) << result.message;
    }
    EXPECT_EQ(shell.execute("expect 探针").status, Status::Ok);
}

TEST_F(ShellTest, TapsUnderABlockingHudAreRefused) {
    ASSERT_EQ(shell.execute("tap 稍候").status, Status::Ok);
    auto result = shell.execute("tap 问一下");
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_NE(result.message, "");
    EXPECT_EQ(server.hits, 0);
}

// network on/off sets the device's network; the monitor's report reaches the application before the next
// command.
TEST_F(ShellTest, NetworkSwitchIsHeardAtOnce) {
    auto& reachability = net::Reachability::shared();
    reachability.startMonitoring();
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(reachability.isReachable());
    ASSERT_EQ(shell.execute("network off").status, Status::Ok);
    EXPECT_EQ(reachability.status(), net::ReachabilityStatus::NotReachable);
    ASSERT_EQ(shell.execute("tap 网络").status, Status::Ok);
    EXPECT_EQ(probe().answer->text, "没有网络");
    ASSERT_EQ(shell.execute("network on").status, Status::Ok);
    EXPECT_TRUE(reachability.isReachable());
}

TEST_F(ShellTest, OutsideAnswersGoToTheApplicationsHooks) {
    for (const char* line : {"pay 9000", "share weixin 200"}) {
        SCOPED_TRACE(line);
        auto result = shell.execute(line);
        EXPECT_EQ(result.status, Status::Failed);
        EXPECT_NE(result.message.find("not supported yet"), std::string::npos);
    }

    std::vector<std::string> asked;
    shell::OutsideAnswers answers;
    answers.pay = [&](const std::string& code) {
        asked.push_back("pay " + code);
        return code == "9000" ? kit::Outcome::success() : kit::Outcome::failure("no payment is waiting");
    };
    answers.share = [&](const std::string& service, const std::string& code) {
        asked.push_back("share " + service + " " + code);
        return kit::Outcome::success("shared");
    };
    shell::CommandInterpreter withAnswers(driver, true, answers);
    EXPECT_EQ(withAnswers.execute("pay 9000").status, Status::Ok);
    auto refused = withAnswers.execute("pay 6001");
    EXPECT_EQ(refused.status, Status::Failed);
    EXPECT_EQ(refused.message, "no payment is waiting");
    auto shared = withAnswers.execute("share weixin 200");
    EXPECT_EQ(shared.status, Status::Ok);
    EXPECT_EQ(shared.message, "shared");
    EXPECT_EQ(asked, (std::vector<std::string>{"pay 9000", "pay 6001", "share weixin 200"}));
}

// The payment service answers through the same path as on the phone: its return URL is opened into the
// application, whose delegate hands "safepay" to the payment client, which calls the waiting payment back.
class SafepayDelegate : public kit::ApplicationDelegate {
public:
    bool openURL(const std::string& url, const std::string&) override {
        services::PaymentClient::shared().processOrderResult(url, [](const nlohmann::json&) {});
        return url.find("://safepay/") != std::string::npos;
    }
    void applicationDidEnterBackground() override { events.push_back("background"); }
    // As the application does: the payment is no longer pending, its callback keeps waiting.
    void applicationDidBecomeActive() override {
        events.push_back("active");
        services::PaymentClient::shared().releasePendingPayment();
    }
    std::vector<std::string> events;
};

// "pay none": the person leaves the payment service without finishing; the application goes to the
// background and becomes active again, and no return URL comes. "pay CODE" afterwards is the person going
// back and finishing: the service answers the callback that still waits.
TEST_F(ShellTest, PayNoneComesBackWithoutAnAnswer) {
    auto& client = services::PaymentClient::shared();
    client.reset();
    auto delegate = std::make_shared<SafepayDelegate>();
    kit::Application::shared().setDelegate(delegate);
    shell::CommandInterpreter withPayment(driver, true, shell::outsideAnswers(driver));
    EXPECT_EQ(withPayment.execute("pay none").status, Status::Failed) << "nothing waits";
    EXPECT_TRUE(delegate->events.empty());

    std::vector<std::string> results;
    client.pay("partner=\"1\"&sign=\"x\"", "Korvel",
               [&](const nlohmann::json& result) { results.push_back(result.value("resultStatus", "")); });
    EXPECT_NE(withPayment.screen().find("pay none"), std::string::npos) << "the waiting line says how";
    auto back = withPayment.execute("pay none");
    EXPECT_EQ(back.status, Status::Ok) << back.message;
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"background", "active"}));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(withPayment.screen().find("the payment service waits"), std::string::npos);
    EXPECT_EQ(withPayment.execute("pay none").status, Status::Failed) << "the person is back already";

    auto finished = withPayment.execute("pay 9000");
    EXPECT_EQ(finished.status, Status::Ok) << finished.message;
    EXPECT_EQ(results, std::vector<std::string>{"9000"});
    EXPECT_EQ(withPayment.execute("pay 9000").status, Status::Failed) << "the result used the callback up";
    client.reset();
}

TEST_F(ShellTest, PayAnswersTheWaitingPaymentThroughAnIncomingUrl) {
    auto& client = services::PaymentClient::shared();
    client.reset();
    kit::Application::shared().setDelegate(std::make_shared<SafepayDelegate>());
    std::vector<std::string> desked;
    // The service answers later, on the main thread, as one over the network does.
    shell::PaymentDesk desk = [&](const services::PaymentClient::Request& request, const std::string& code,
                                  std::function<void(shell::DeskAnswer)> answered) {
        desked.push_back(request.orderString + " " + code);
        foundation::MainQueue::async([answered, scheme = request.scheme, code] {
            shell::DeskAnswer answer;
            answer.returnUrl = services::PaymentClient::resultUrl(scheme, "safepay", code == "9000" ? "9000" : "4000");
            answered(answer);
        });
    };
    const std::pair<shell::PaymentDesk, const char*> desks[] = {{{}, "6001"}, {desk, "4000"}};
    for (const auto& [chosenDesk, delivered] : desks) {
        SCOPED_TRACE(delivered);
        shell::CommandInterpreter withPayment(driver, true, shell::outsideAnswers(driver, chosenDesk));

        auto nothingWaits = withPayment.execute("pay 9000");
        EXPECT_EQ(nothingWaits.status, Status::Failed);
        EXPECT_NE(nothingWaits.message.find("no payment is waiting"), std::string::npos);

        std::vector<std::string> results;
        client.pay("partner=\"1\"&sign=\"x\"", "Korvel",
                   [&](const nlohmann::json& result) { results.push_back(result.value("resultStatus", "")); });
        EXPECT_NE(withPayment.screen().find("the payment service waits"), std::string::npos);
        auto answered = withPayment.execute("pay 6001");
        EXPECT_EQ(answered.status, Status::Ok) << answered.message;
        if (chosenDesk) {
            EXPECT_TRUE(results.empty()) << "the service has not answered yet";
            EXPECT_NE(withPayment.execute("pay 6001").message.find("has not answered the last pay yet"),
                      std::string::npos)
                << "a second answer while the first is on its way";
            foundation::RunLoop::main().runUntilIdle();
            EXPECT_EQ(withPayment.takeOutsideNotices(), std::string("the payment service answered ") + delivered +
                                                            "; its return to the application: handled\n")
                << "told with the next screen";
        }
        EXPECT_EQ(results, std::vector<std::string>{delivered});
        EXPECT_FALSE(client.pendingPayment().has_value());
        EXPECT_EQ(withPayment.screen().find("the payment service waits"), std::string::npos);
    }
    EXPECT_EQ(desked, std::vector<std::string>{"partner=\"1\"&sign=\"x\" 6001"});
    client.reset();
}

// "pay CODE" says in one line what the payment service answered, not the return address with the signed
// order.
TEST(ShellPayment, TheAnswerIsOneLineWithTheServicesResult) {
    const std::string signedOrder = "partner=\"2088\"&out_trade_no=\"Q1\"&sign=\"" + std::string(400, 'S') + "\"";
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {"paid", services::PaymentClient::resultUrl("qirv", "safepay", "9000", "处理成功", signedOrder),
         "the payment service answered 9000 (处理成功); its return to the application: handled"},
        {"no memo", services::PaymentClient::resultUrl("qirv", "safepay", "6001", "", signedOrder),
         "the payment service answered 6001; its return to the application: handled"},
        {"memo of two lines with a control", services::PaymentClient::resultUrl("qirv", "safepay", "4000",
                                                                                 "订单\x1B[2J失败\n详情", ""),
         "the payment service answered 4000 (订单^[[2J失败); its return to the application: handled"},
        {"no result", "qirv://safepay/", "the payment service answered no result status; its return to the "
                                         "application: handled"},
    };
    for (const auto& [name, url, line] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(shell::paymentAnswer(url, "handled"), line);
    }
}

// Gestures and pickers go to the kit's gesture inputs; with nothing on screen to take them, the kit's reason
// comes back (never a silent success).
TEST_F(ShellTest, GesturesWithNothingToTakeThemAreRefused) {
    for (const char* line : {"swipe left", "pull", "more", "pick done", "photo a.png", "link 1"}) {
        SCOPED_TRACE(line);
        auto result = shell.execute(line);
        EXPECT_EQ(result.status, Status::Failed);
        EXPECT_NE(result.message, "");
        EXPECT_EQ(result.message.find("not supported yet"), std::string::npos) << result.message;
    }
}

// Orders in rows, each with 详情; only the unpaid ones (rows 0 and 2) with 支付. Taps are written down as
// "button row".
class OrderRows : public kit::ViewController, public kit::TableViewDataSource {
public:
    std::vector<std::string> taps;
    std::shared_ptr<kit::TableView> table;

    void viewDidLoad() override {
        table = std::make_shared<kit::TableView>(kit::Rect{0, 64, 320, 400}, kit::TableStyle::Plain);
        table->dataSource = this;
        view().addSubview(table);
        navigationItem().setRightBarButtonItem(
            kit::BarButtonItem::titled("刷新", kit::BarButtonStyle::Plain, [this] { taps.push_back("刷新"); }));
    }
    int numberOfRowsInSection(kit::TableView&, int) override { return 3; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override {
        auto cell = std::make_shared<kit::TableViewCell>(kit::CellStyle::Default, "Order");
        cell->textLabel().text = std::string("订单") + (ip.row == 0 ? "甲" : ip.row == 1 ? "乙" : "丙");
        std::vector<std::string> buttons{"详情"};
        if (ip.row != 1) buttons.push_back("支付");
        double x = 200;
        for (const auto& title : buttons) {
            auto button = std::make_shared<kit::Button>(kit::Rect{x, 5, 50, 30});
            button->setTitle(title);
            button->addTarget(kit::ControlEvent::TouchUpInside,
                              [this, title, row = ip.row] { taps.push_back(title + " " + std::to_string(row)); });
            cell->contentView().addSubview(button);
            x += 55;
        }
        return cell;
    }
};

// "tap NAME N" picks the Nth on screen; after "row S R" taps stay in that row, reach controls outside the
// table, and never slip to the same button of another row; another row's own text selects that row and
// ends the choice, so that taps mean the whole screen again.
TEST_F(ShellTest, TapsPickTheNthMatchOrStayInTheChosenRow) {
    auto orders = std::make_shared<OrderRows>();
    auto nav = std::make_shared<kit::NavigationController>(orders);
    kit::Application::shared().window()->setRootViewController(nav);
    EXPECT_NE(shell.screen().find("- 订单乙 | [详情](2)\n- 订单丙 | [详情](3) | [支付](2)"), std::string::npos)
        << shell.screen();

    const std::pair<const char*, const char*> steps[] = {
        {"tap 支付 2", "支付 2"},
        {"tap 详情 2", "详情 1"},
        {"tap 支付", "支付 0"},
        {"row 0 1", nullptr},
        {"tap 详情", "详情 1"},
        {"tap 刷新", "刷新"},
        {"row 0 2", nullptr},
        {"tap 支付", "支付 2"},
        {"row 订单甲", nullptr},
        {"tap 详情", "详情 0"},
    };
    for (const auto& [line, tapped] : steps) {
        SCOPED_TRACE(line);
        auto result = shell.execute(line);
        ASSERT_EQ(result.status, Status::Ok) << result.message;
        if (tapped) {
            EXPECT_EQ(orders->taps.back(), tapped);
        }
    }

    const auto before = orders->taps.size();
    ASSERT_EQ(shell.execute("row 0 1").status, Status::Ok);
    auto missing = shell.execute("tap 支付");
    EXPECT_EQ(missing.status, Status::Failed);
    EXPECT_NE(missing.message.find("row 0 1 has nothing named 支付"), std::string::npos) << missing.message;
    EXPECT_EQ(shell.execute("tap 支付 3").status, Status::Failed);
    EXPECT_EQ(orders->taps.size(), before);

    ASSERT_EQ(shell.execute("tap 订单丙").status, Status::Ok);
    EXPECT_EQ(orders->table->indexPathForSelectedRow(), (kit::IndexPath{0, 2}));
    EXPECT_FALSE(driver.lastSelectedRow());
    ASSERT_EQ(shell.execute("tap 支付").status, Status::Ok);
    EXPECT_EQ(orders->taps.back(), "支付 0");
}

TEST_F(ShellTest, QuitHelpAndBlankLines) {
    EXPECT_EQ(shell.execute("quit").status, Status::Quit);
    auto help = shell.execute("help");
    EXPECT_EQ(help.status, Status::Ok);
    EXPECT_NE(help.message.find("expect-not TEXT"), std::string::npos);
    EXPECT_NE(help.message.find("tap NAME [N]"), std::string::npos);
    EXPECT_NE(help.message.find("row SECTION ROW"), std::string::npos);
    for (const char* line : {"", "# only a comment"}) {
        auto result = shell.execute(line);
        EXPECT_EQ(result.status, Status::Ok);
        EXPECT_EQ(result.message, "");
    }
}

} // namespace
} // namespace shelltest
