/*
 * Tests the per-operation knobs of the exam and application servers. A knob is set by operation
 * name (or by a static path) and makes that operation answer with a chosen fault, refusal or delay
 * until it is cleared, used up or replaced. Held replies wait until they are released or the
 * servers stop. Recording of received requests stays off until a test switches it on, and it can
 * then be read back by operation.
 */
#include "DemoTestSupport.h"

#include <future>

namespace demotest {
namespace {

using demo::Fault;
using demo::Knob;

// One request to send: which server answers it, the operation's name, and the query exactly as it
// goes on the wire.
struct Target {
    bool onExam;
    const char* operation;
    const char* query;
};

// One operation of each way of being answered: helper and client operations of both servers, "init" (no
// envelope) and an operation with a negative refusal status.
const Target kTargets[] = {
    {true, "getLogin", "pt=2&uid=zhangwei@example.com&passwd=e14fcd72fc01736928c70c08a0328de5&"},
    {true, "register", "pt=2&uid=knob@qirv.cn&passwd=e14fcd72fc01736928c70c08a0328de5&mobphone=&"},
    {true, "findPasswordMail", "&email=zhangwei%40example.com"},
    {true, "querySeat", "uid=zhangwei@example.com&uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&"},
    {false, "init", ""},
    {false, "addcollects", "&cid=102&t=1&uid=zhangwei%40example.com&url=x"},
    {false, "news", "cid=1&"},
    {false, "acts", "t=0&"},
};

class Knobs : public DemoTest {
protected:
    // The two servers have different types, so the exam one is cast to the shared base to give the
    // conditional one result type.
    demo::HttpServerBase& server(const Target& t) {
        return t.onExam ? static_cast<demo::HttpServerBase&>(servers->exam()) : servers->app();
    }
    HttpReply call(const Target& t) { return t.onExam ? exam(t.operation, t.query) : app(t.operation, t.query); }
    // The exam server sends its JSON labelled as HTML and the application server as JSON; the
    // faults below are checked against this usual type.
    std::string jsonType(const Target& t) const {
        return t.onExam ? "text/html;charset=UTF-8" : "application/json;charset=UTF-8";
    }
};

TEST_F(Knobs, EveryFaultShowsOnEveryKindOfOperation) {
    // Each target gets all six faults in turn, and each setKnob replaces the operation's previous
    // knob, so every call shows only the latest fault.
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.operation);
        server(t).setKnob(t.operation, Knob{.fault = Fault::NotJson});
        HttpReply reply = call(t);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, jsonType(t));
        // NotJson keeps status 200 and the usual content type but sends the error page, so parsing
        // it fails.
        EXPECT_EQ(reply.body, demo::kServerErrorPage);
        EXPECT_TRUE(reply.json().is_discarded());

        server(t).setKnob(t.operation, Knob{.fault = Fault::EmptyBody});
        reply = call(t);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "");

        server(t).setKnob(t.operation, Knob{.fault = Fault::WrongContentType});
        reply = call(t);
        // WrongContentType swaps the two servers' usual types while the body stays a normal
        // success.
        EXPECT_EQ(reply.contentType, t.onExam ? "application/json;charset=UTF-8" : "text/html;charset=UTF-8");
        EXPECT_EQ(reply.json()["status"], 1);

        server(t).setKnob(t.operation, Knob{.fault = Fault::Http500Json});
        reply = call(t);
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(reply.contentType, jsonType(t));
        EXPECT_FALSE(reply.json().is_discarded());

        server(t).setKnob(t.operation, Knob{.fault = Fault::StatusText1});
        reply = call(t);
        // StatusText1 sends status as the string "1", not the number 1.
        EXPECT_EQ(reply.json()["status"], "1");

        server(t).setKnob(t.operation, Knob{.fault = Fault::Refuse, .msg = "自定义拒绝", .status = -7});
        reply = call(t);
        // A Refuse knob with its own msg and status gives exactly those two fields and nothing
        // else.
        EXPECT_EQ(reply.json(), nlohmann::json({{"status", -7}, {"msg", "自定义拒绝"}}));

        // Cleared, the operation answers as usual again (state-changing ones already ran above).
        server(t).clearKnob(t.operation);
        reply = call(t);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, jsonType(t));
        // Only the status's type is checked, because an operation such as register may now refuse,
        // having already run once under an earlier fault.
        EXPECT_TRUE(reply.json()["status"].is_number_integer()) << reply.body;
    }
}

// The refusal each operation gives by default; never the text "0" (registration would read it as success).
TEST_F(Knobs, RefusalsDefaultToEachOperationsOwnWords) {
    // Server, operation, the default refusal status and the default message. The query is empty,
    // since a Refuse knob answers before the query matters.
    const std::tuple<bool, const char*, int, const char*> cases[] = {
        {true, "getLogin", 0, "用户名或密码错误"},
        {true, "register", -1, "该邮箱已被注册"},
        {true, "findPasswordMail", 0, "该邮箱尚未注册"},
        {true, "savePicture", 0, "用户验证失败，请重新登录"},
        {true, "updatePassword", 0, "原密码错误"},
        {true, "updateData", 0, "该准考证号已被其他账号绑定"},
        {true, "querySeat", -2, "当前还没有座位号"},
        {true, "queryScore", 0, "未查询到成绩，请先绑定准考证号"},
        {true, "queryZYKCAP", 0, "没有找到相关专业"},
        {true, "queryZYKCAPByKMDM", 0, "该专业暂无课程安排"},
        {true, "queryExaminmeeByName", 0, "准考证号不存在"},
        {true, "createPaymentOrder", 0, "所选科目已报考，请勿重复报考"},
        {true, "PaymentOrderList", 0, "用户验证失败，请重新登录"},
        {true, "PaymentOrderRecords", 0, "用户验证失败，请重新登录"},
        {true, "delPaymentOrder", 0, "已支付订单不能删除"},
        {false, "addcollects", 0, "已收藏过该资讯"},
        {false, "addplans", 0, "计划日期无效"},
        {false, "kkkc", 0, "没有找到相关课程"},
        {false, "acts", 0, "暂无活动"},
        {false, "joinact", 0, "您已报名参加该活动"},
        {false, "addact", 0, "活动时间不能早于当前时间"},
        {false, "mymessage", 0, "用户不存在"},
        {false, "message", 0, "用户不存在"},
        {false, "collects", 0, "用户不存在"},
        {false, "addfb", 0, "提交过于频繁，请稍后再试"},
    };
    for (const auto& [onExam, operation, status, msg] : cases) {
        SCOPED_TRACE(operation);
        Target t{onExam, operation, ""};
        server(t).setKnob(operation, Knob{.fault = Fault::Refuse});
        const nlohmann::json reply = call(t).json();
        EXPECT_TRUE(reply["status"].is_number_integer());
        EXPECT_EQ(reply, nlohmann::json({{"status", status}, {"msg", msg}}));
    }
}

TEST_F(Knobs, FaultsThatStandForAFailedServerChangeNothing) {
    const std::string query = "pt=2&uid=knob@qirv.cn&passwd=e14fcd72fc01736928c70c08a0328de5&mobphone=&";
    const std::string login = "pt=2&uid=knob@qirv.cn&passwd=e14fcd72fc01736928c70c08a0328de5&";
    // Knob{fault} sets only the first member. Each of these three faults answers without running
    // the registration.
    for (Fault fault : {Fault::Refuse, Fault::NotJson, Fault::EmptyBody}) {
        servers->exam().setKnob("register", Knob{fault});
        exam("register", query);
    }
    // Status 0 at sign-in shows that none of the three faulted registrations created the account.
    EXPECT_EQ(exam("getLogin", login).json()["status"], 0);
    // The others answer as usual, so the account exists afterwards.
    servers->exam().setKnob("register", Knob{.fault = Fault::StatusText1});
    EXPECT_EQ(exam("register", query).json()["status"], "1");
    EXPECT_EQ(exam("getLogin", login).json()["status"], 1);
}

TEST_F(Knobs, AKnobForSomeRequestsClearsItselfAndOthersAreUntouched) {
    // With times = 2, the first two news requests fail and the third answers normally. The acts
    // request in between neither fails nor uses up a count.
    servers->app().setKnob("news", Knob{.fault = Fault::EmptyBody, .times = 2});
    EXPECT_EQ(app("news", "cid=1&").body, "");
    EXPECT_EQ(app("acts", "t=0&").json()["status"], 1);
    EXPECT_EQ(app("news", "cid=1&").body, "");
    EXPECT_EQ(app("news", "cid=1&").json()["status"], 1);

    // Static addresses take knobs by their path.
    servers->app().setKnob("static/data.json", Knob{.fault = Fault::NotJson});
    EXPECT_EQ(fetch(servers->appBaseUrl(), "/static/data.json").body, demo::kServerErrorPage);
    // clearKnobs drops every knob on this server at once, the static path's included.
    servers->app().clearKnobs();
    EXPECT_TRUE(fetch(servers->appBaseUrl(), "/static/data.json").json().contains("area"));
}

TEST_F(Knobs, ADelayHoldsTheReplyUntilReleased) {
    // The held reply still carries its fault once released, so it answers with "1" as text.
    servers->exam().setKnob("getLogin", Knob{.fault = Fault::StatusText1, .delaySeconds = 60});
    auto pending = std::async(std::launch::async, [this] {
        return exam("getLogin", "pt=2&uid=zhangwei@example.com&passwd=e14fcd72fc01736928c70c08a0328de5&");
    });
    // Waits until one request is being held, so that the checks below run while it is held and not
    // before.
    ASSERT_TRUE(servers->exam().waitForHeld(1, 10));
    EXPECT_EQ(servers->exam().heldCount(), 1u);
    // Other operations are not held meanwhile.
    EXPECT_EQ(exam("queryZYKCAP", "key=&").json()["status"], 1);
    // Releasing lets the held reply go out without waiting for the sixty seconds to pass.
    servers->exam().releaseHeld();
    const HttpReply reply = pending.get();
    EXPECT_EQ(reply.json()["status"], "1");
    EXPECT_EQ(servers->exam().heldCount(), 0u);
}

TEST_F(Knobs, StoppingReleasesHeldRequests) {
    servers->app().setKnob("init", Knob{.delaySeconds = 600});
    auto pending = std::async(std::launch::async, [this] { return fetch(servers->appBaseUrl(), "/api/app2/init", 30); });
    ASSERT_TRUE(servers->app().waitForHeld(1, 10));
    // Stopping lets the held request go, so get() returns instead of waiting out the 600-second
    // delay; the held count is then zero.
    servers->stop();
    pending.get(); // returns, with or without a reply
    EXPECT_EQ(servers->app().heldCount(), 0u);
}

// A server keeps no request it received unless a test asks it to: one that kept them all would grow with
// every request of a long session.
TEST_F(Knobs, TheRecordOfRequestsIsOffUnlessSwitchedOn) {
    // Both servers go through the same checks through their shared base.
    for (demo::HttpServerBase* server :
         {static_cast<demo::HttpServerBase*>(&servers->exam()), static_cast<demo::HttpServerBase*>(&servers->app())}) {
        SCOPED_TRACE(server->baseUrl());
        // A long query is answered (status not 0) but leaves no record while recording is off.
        ASSERT_NE(fetch(server->baseUrl(), "/api/app2/init?x=" + std::string(1000, 'a')).status, 0);
        EXPECT_TRUE(server->requests().empty());
        EXPECT_FALSE(server->lastRequestTo("init"));
        server->recordRequests(true);
        fetch(server->baseUrl(), "/api/app2/init?x=1");
        EXPECT_EQ(server->requests().size(), 1u);
        // Switched off again, it forgets what it held.
        server->recordRequests(false);
        EXPECT_TRUE(server->requests().empty());
        fetch(server->baseUrl(), "/api/app2/init?x=2");
        EXPECT_TRUE(server->requests().empty());
    }
}

TEST_F(Knobs, EveryRequestIsRecordedAsItCame) {
    servers->exam().recordRequests(true);
    servers->app().recordRequests(true);
    // The query repeats pt, contains a '+' in uid, and has an empty zkzh, to show how each is
    // recorded.
    exam("createPaymentOrder",
         "pt=2&bkcs=4401&bkdq=440106&km1=00023&uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=a+b@qirv.cn&zkzh=&pt=2&");
    app("addcollects", "&cid=101&t=1&uid=zhangwei%40example.com&url=http%3A%2F%2Fx%2F%3Fa%3D1%26b%3D2");
    fetch(servers->appBaseUrl(), "/api/app2/plans?");
    fetch(servers->appBaseUrl(), "/api/app2/init");
    fetch(servers->appBaseUrl(), "/api/app2/nothing?x=1");

    const auto order = servers->exam().lastRequestTo("createPaymentOrder");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->method, "GET");
    EXPECT_EQ(order->path, "/kvt/appAction_createPaymentOrder.action");
    EXPECT_EQ(order->rawQuery,
              "pt=2&bkcs=4401&bkdq=440106&km1=00023&uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=a+b@qirv.cn&zkzh=&pt=2&");
    // Both pt values are kept in order, the '+' stays a '+' rather than becoming a space, and the
    // empty zkzh counts once with empty text.
    EXPECT_EQ(order->values("pt"), (std::vector<std::string>{"2", "2"}));
    EXPECT_EQ(order->text("uid"), "a+b@qirv.cn");
    EXPECT_EQ(order->count("zkzh"), 1u);
    EXPECT_EQ(order->text("zkzh"), "");
    EXPECT_FALSE(order->value("km2"));

    const auto favourite = servers->app().lastRequestTo("addcollects");
    ASSERT_TRUE(favourite);
    // The leading '&' yields no empty pair, and values are percent-decoded; the decoded '&' inside
    // url stays part of that one value.
    EXPECT_EQ(favourite->pairs, (demo::QueryPairs{{"cid", "101"}, {"t", "1"}, {"uid", "zhangwei@example.com"},
                                                  {"url", "http://x/?a=1&b=2"}}));

    const std::vector<demo::RecordedRequest> all = servers->app().requests();
    // Four app requests: addcollects, plans, init and nothing. "plans?" has a query with no pairs,
    // "init" has no '?' at all, and "nothing" is recorded with an empty operation.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[1].hasQuery);
    EXPECT_TRUE(all[1].pairs.empty());
    EXPECT_FALSE(all[2].hasQuery);
    EXPECT_EQ(all[2].operation, "init");
    EXPECT_EQ(all[3].operation, "");
    EXPECT_EQ(servers->app().requestsTo("init").size(), 1u);
    servers->app().clearRequests();
    EXPECT_TRUE(servers->app().requests().empty());
}

} // namespace
} // namespace demotest
