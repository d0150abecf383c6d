/*
 * Drives the demo exam office over HTTP through DemoTest's exam() and app() helpers and checks the
 * replies against sample JSON with fill() and jsonContains. A parameterised suite replays one
 * sample request per operation for the kZhangWei account. The other tests cover login,
 * registration, password changes, ticket binding, refusals of a wrong user key, seat and catalogue
 * lookups, order creation and deletion, payment reports and notifications, avatar upload and
 * unknown paths. Many tests change server state (a password, a key, an order) and then read it
 * back, so their calls must stay in the order written. Every test starts on fresh servers, so no
 * state carries from one test to the next.
 */
#include "DemoTestSupport.h"

#include "demo/Pictures.h"

namespace demotest {
namespace {

// The values go in unescaped, so an empty uid gives "pt=2&uid=&passwd=...&"; the trailing "&"
// matches the shape of the sample queries.
std::string loginQuery(const std::string& uid, const std::string& passwd) {
    return "pt=2&uid=" + uid + "&passwd=" + passwd + "&";
}

// MD5 of "654321".
constexpr const char* kNewHash = "c3a5d5e3db1f84500ea96e43e1d80fe1";

// One row of the parameterised suite: the operation is handed to exam(), while query and reply
// pass through fill() so placeholders such as {YN} or {E_HOST} match these servers; PrintTo names
// only the operation in failure output.
struct SampleCase {
    const char* operation;
    const char* query; // with placeholders
    const char* reply; // the sample reply, with placeholders
    friend void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.operation; }
};

// Each row runs as its own test on fresh servers, so a row that changes state, such as
// updatePassword or delPaymentOrder, cannot disturb the rows after it.
class ExamOfficeSample : public DemoTest, public ::testing::WithParamInterface<SampleCase> {};

// Each operation answers the sample account as the exam office does, under its one content type.
TEST_P(ExamOfficeSample, AnswersTheSampleAccount) {
    const SampleCase& c = GetParam();
    // fill() is applied to the query too, so a row may use placeholders on either side.
    const HttpReply reply = exam(c.operation, fill(c.query));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/html;charset=UTF-8");
    // json() gives a discarded value instead of throwing on a non-JSON body, which lets the
    // assertion print the raw body.
    const nlohmann::json body = reply.json();
    ASSERT_FALSE(body.is_discarded()) << reply.body;
    // "status" is the number 1: several screens refuse the text "1".
    EXPECT_TRUE(body["status"].is_number_integer());
    // The reply may carry keys the sample leaves out; arrays must have the same length unless the
    // sample's last element is "...".
    EXPECT_TRUE(jsonContains(body, sample(c.reply)));
}

// Operation names double as test names, so each operation can appear only once. The
// createPaymentOrder query repeats "pt=2", so the office must accept a repeated parameter. In the
// PaymentOrderRecords row, ordertime is kNow minus 3600 and addtime is kNow with a fractional
// part.
const SampleCase kExamSamples[] = {
    {"getLogin", "pt=2&uid=zhangwei@example.com&passwd=e14fcd72fc01736928c70c08a0328de5&",
     R"J({"status": 1, "msg": "登录成功", "data": [{"email": "zhangwei@example.com", "mobphone": "13800138000", "picture": "{E_HOST}kvt/upload/head/zhangwei.jpg", "uk": "3f9a1c0e7b2d4a68b5e1c9d27f40a813", "uname": "张伟", "zkzh": "010116100123"}]})J"},
    {"register", "pt=2&uid=new@qirv.cn&passwd=e14fcd72fc01736928c70c08a0328de5&mobphone=&",
     R"J({"status": 1, "msg": "注册成功，请登录"})J"},
    {"findPasswordMail", "&email=zhangwei%40example.com",
     R"J({"status": 1, "msg": "密码重置邮件已发送至 zhangwei@example.com，请在24小时内登录邮箱完成操作。"})J"},
    {"updatePassword",
     "uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=zhangwei@example.com&passwd=e14fcd72fc01736928c70c08a0328de5&"
     "newpasswd=c3a5d5e3db1f84500ea96e43e1d80fe1&",
     R"J({"status": 1, "msg": "密码修改成功"})J"},
    {"updateData", "uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=zhangwei@example.com&zkzh=&mobphone=13800138001&",
     R"J({"status": 1, "msg": "绑定成功", "uk": "7c2e5a90d41b4f3e8a6b0c19e2d35f77"})J"},
    {"querySeat", "uid=zhangwei@example.com&uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&",
     R"J({"status": 1, "msg": "查询成功", "data": [
  {"uid": "zhangwei@example.com", "uname": "张伟", "zkzh": "010116100123", "kcdm": "4401040701", "kcmc": "越秀区第七中学考点", "kcdz": "广州市越秀区解放北路 518 号", "kstime": "{YN}-04-17 09:00-11:30", "ndm": "{YN}04", "kclng": "113.264385", "kclat": "23.129112", "kmmc": "中国近现代史纲要", "ssh": "012", "zwh": "18"},
  {"uid": "zhangwei@example.com", "uname": "张伟", "zkzh": "010116100123", "kcdm": "4401050302", "kcmc": "海珠区第六中学考点", "kcdz": "广州市海珠区同福中路 360 号", "kstime": "{YN}-04-17 14:30-17:00", "ndm": "{YN}04", "kclng": "113.281970", "kclat": "23.109420", "kmmc": "英语(二)", "ssh": "015", "zwh": "07"}]})J"},
    {"queryScore", "uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=zhangwei@example.com&",
     R"J({"status": 1, "msg": "查询成功", "data": [
  {"uid": "zhangwei@example.com", "cjid": "{YP}04-0101", "kmdm": "00023", "kmmc": "高等数学(工本)", "score": "52", "kstime": "{YP}-04", "zkzh": "010116100123"},
  {"uid": "zhangwei@example.com", "cjid": "{YP}04-0102", "kmdm": "03709", "kmmc": "马克思主义基本原理概论", "score": "72", "kstime": "{YP}-04", "zkzh": "010116100123"},
  {"uid": "zhangwei@example.com", "cjid": "{YP}10-0087", "kmdm": "00023", "kmmc": "高等数学(工本)", "score": "68", "kstime": "{YP}-10", "zkzh": "010116100123"},
  {"uid": "zhangwei@example.com", "cjid": "{YP}10-0088", "kmdm": "02331", "kmmc": "数据结构", "score": "81", "kstime": "{YP}-10", "zkzh": "010116100123"}]})J"},
    {"queryZYKCAP", "key=%E8%AE%A1%E7%AE%97%E6%9C%BA&",
     R"J({"status": 1, "msg": "查询成功", "data": [
  {"zydm": "080901", "zymc": "计算机科学与技术(本科)"},
  {"zydm": "080903", "zymc": "网络工程(本科)"},
  {"zydm": "630101", "zymc": "计算机信息管理(专科)"}]})J"},
    {"queryZYKCAPByKMDM", "zydm=080901&",
     R"J({"status": 1, "msg": "查询成功", "bz": "1. 本专业毕业总学分不低于70学分。2. 实践课程考核由主考院校另行安排，不在网上报考。", "data": [
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "笔试", "kcmc": "中国近现代史纲要", "kcdm": "03708", "xf": "2", "zymc": "计算机科学与技术(本科)", "lx": "必考"},
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "笔试", "kcmc": "马克思主义基本原理概论", "kcdm": "03709", "xf": "4", "zymc": "计算机科学与技术(本科)", "lx": "必考"},
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "笔试", "kcmc": "英语(二)", "kcdm": "00015", "xf": "14", "zymc": "计算机科学与技术(本科)", "lx": "必考"},
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "笔试", "kcmc": "高等数学(工本)", "kcdm": "00023", "xf": "10", "zymc": "计算机科学与技术(本科)", "lx": "必考"},
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "笔试", "kcmc": "概率论与数理统计(二)", "kcdm": "02197", "xf": "3", "zymc": "计算机科学与技术(本科)", "lx": "必考"},
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "笔试", "kcmc": "数据结构", "kcdm": "02331", "xf": "4", "zymc": "计算机科学与技术(本科)", "lx": "必考"},
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "笔试", "kcmc": "计算机网络原理", "kcdm": "04741", "xf": "4", "zymc": "计算机科学与技术(本科)", "lx": "必考"},
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "笔试", "kcmc": "Java语言程序设计(一)", "kcdm": "04747", "xf": "3", "zymc": "计算机科学与技术(本科)", "lx": "选考"},
  {"zydm": "080901", "zkyx": "南岭理工大学", "ksfs": "实践考核", "kcmc": "Java语言程序设计(一)(实践)", "kcdm": "04748", "xf": "1", "zymc": "计算机科学与技术(本科)", "lx": "选考"}]})J"},
    {"queryExaminmeeByName", "uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&zkzh=010116100123&",
     R"J({"status": 1, "msg": "查询成功", "data": [{"uname": "张伟", "zkzh": "010116100123"}]})J"},
    {"createPaymentOrder",
     "pt=2&bkcs=4401&bkdq=440106&km1=00023&km2=02331&uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=zhangwei@example.com&"
     "zkzh=010116100123&pt=2&",
     R"J({"status": 1, "msg": "订单提交成功", "data": [{"oid": "BK100043"}]})J"},
    {"PaymentOrderList", "pt=2&uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=zhangwei@example.com&",
     R"J({"status": 1, "msg": "查询成功", "data": [
  {"oid": "BK100017", "orderstatus": "1", "uname": "张伟", "zkzh": "010116100123",
   "area": [{"dqmc": "广州市", "dqdm": "4401", "children": [{"dqmc": "越秀区", "dqdm": "440104"}]}],
   "subject": [{"kmdm": "03708", "kmmc": "中国近现代史纲要"}, {"kmdm": "00015", "kmmc": "英语(二)"}],
   "money": "60.00", "xdtime": "{T_PAID}", "uptime": "{T_PAID}"},
  {"oid": "BK100042", "orderstatus": "0", "uname": "张伟", "zkzh": "010116100123",
   "area": [{"dqmc": "广州市", "dqdm": "4401", "children": [{"dqmc": "天河区", "dqdm": "440106"}]}],
   "subject": [{"kmdm": "02197", "kmmc": "概率论与数理统计(二)"}, {"kmdm": "04741", "kmmc": "计算机网络原理"}],
   "money": "60.00", "xdtime": "{T_NEW}", "uptime": "{T_NEW}"}]})J"},
    {"PaymentOrderRecords",
     "pt=2&uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=zhangwei@example.com&oid=BK100042&ordertime=1797238800&"
     "addtime=1797242400.123456&paystatus=-1&paymsg=%E6%93%8D%E4%BD%9C%E5%8F%96%E6%B6%88&",
     R"J({"status": 1, "msg": "支付记录已保存"})J"},
    {"delPaymentOrder", "uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&oid=BK100042&uid=zhangwei@example.com&",
     R"J({"status": 1, "msg": "订单已删除"})J"},
};

// The generated names, such as EveryOperation/ExamOfficeSample.AnswersTheSampleAccount/getLogin,
// must be unique and made of letters, digits and underscores, which every operation name here is.
INSTANTIATE_TEST_SUITE_P(EveryOperation, ExamOfficeSample, ::testing::ValuesIn(kExamSamples),
                         [](const auto& info) { return std::string(info.param.operation); });

using ExamOffice = DemoTest;

TEST_F(ExamOffice, TheDemoAccountSignsInWithItsSeatsScoresAndOrders) {
    const nlohmann::json login = exam("getLogin", loginQuery(kDemoAccount, kPasswordHash)).json();
    ASSERT_EQ(login["status"], 1) << login.dump();
    const nlohmann::json user = login["data"][0];
    EXPECT_EQ(user["email"], kDemoAccount);
    // The key comes from the login reply and is not assumed to be kDemoKey, so the later queries
    // use whatever key the office issues.
    const std::string uk = user["uk"];
    const std::string who = "uid=demo@qirv.cn&uk=" + uk + "&";
    // These counts belong to the demo account and differ from the sample account's (two seats, but
    // four scores in the sample).
    EXPECT_EQ(exam("querySeat", who).json()["data"].size(), 2u);
    EXPECT_EQ(exam("queryScore", who).json()["data"].size(), 3u);
    const nlohmann::json orders = exam("PaymentOrderList", "pt=2&" + who).json()["data"];
    ASSERT_EQ(orders.size(), 2u);
    // The list order is checked as well: the paid order ("1") comes before the unpaid one ("0").
    EXPECT_EQ(orders[0]["orderstatus"], "1");
    EXPECT_EQ(orders[1]["orderstatus"], "0");
    // The picture address is fetched as "http://" + it and must give a picture.
    const std::string picture = user["picture"];
    // The host sits before the first '/', as in the sample's {E_HOST}kvt/..., so
    // "host:port/kvt/upload/head/x.jpg" becomes "/kvt/upload/head/x.jpg"; a value with no '/'
    // makes find return npos and substr throw.
    const HttpReply avatar = fetch(servers->examBaseUrl(), picture.substr(picture.find('/')));
    EXPECT_EQ(avatar.contentType, "image/jpeg");
    EXPECT_TRUE(demo::looksLikePicture(avatar.body));
}

// Four refusals: a wrong hash, an empty password, an unknown account and an empty uid.
TEST_F(ExamOffice, LoginRefusesAWrongPasswordOrUnknownAccount) {
    const std::pair<const char*, const char*> cases[] = {
        {kZhangWei, kNewHash}, {kZhangWei, ""}, {"nobody@qirv.cn", kPasswordHash}, {"", kPasswordHash}};
    for (const auto& [uid, passwd] : cases) {
        SCOPED_TRACE(std::string(uid) + " / " + passwd);
        // Whole-reply equality rather than jsonContains, so a refusal must carry exactly status 0
        // and this message, with no data key.
        EXPECT_EQ(exam("getLogin", loginQuery(uid, passwd)).json(),
                  nlohmann::json::parse(R"J({"status": 0, "msg": "用户名或密码错误"})J"));
    }
}

TEST_F(ExamOffice, RegisteredAccountsCanSignInAndAreNotRegisteredTwice) {
    // A raw e-mail address with "+" must arrive as typed.
    const std::string uid = "li+exam@qirv.cn";
    // The "+" goes in unescaped; this only works because fetch sends the target exactly as
    // written.
    const nlohmann::json first = exam("register", "pt=2&uid=" + uid + "&passwd=" + kPasswordHash + "&mobphone=&").json();
    EXPECT_EQ(first["status"], 1);
    const nlohmann::json login = exam("getLogin", loginQuery(uid, kPasswordHash)).json();
    ASSERT_EQ(login["status"], 1) << login.dump();
    EXPECT_EQ(login["data"][0]["email"], uid);
    // Only the length of the issued key is checked: 32 characters, the same length as the fixed
    // sample keys.
    EXPECT_EQ(login["data"][0]["uk"].get<std::string>().size(), 32u);

    // Refusals are negative numbers: the registration screen would read a text "0" as success.
    const std::pair<std::string, const char*> refused[] = {
        {"pt=2&uid=" + uid + "&passwd=" + kPasswordHash + "&mobphone=&", "该邮箱已被注册"},
        {"pt=2&uid=&passwd=" + std::string(kPasswordHash) + "&", "请输入邮箱和密码"},
        {"pt=2&uid=not-an-address&passwd=" + std::string(kPasswordHash) + "&", "邮箱格式不正确"},
    };
    // The first refused query registers the same uid again, so it must run after the successful
    // registration above.
    for (const auto& [query, msg] : refused) {
        SCOPED_TRACE(query);
        const nlohmann::json reply = exam("register", query).json();
        EXPECT_TRUE(reply["status"].is_number_integer());
        EXPECT_LT(reply["status"].get<int>(), 0);
        EXPECT_EQ(reply["msg"], msg);
    }
    // The new account has its message categories.
    EXPECT_EQ(app("mymessage", "uid=" + uid + "&").json()["data"].size(), 4u);
}

TEST_F(ExamOffice, PasswordChangeChecksTheOldHashAndTakesEffect) {
    const std::string who = std::string("uk=") + kZhangWeiKey + "&uid=" + kZhangWei + "&";
    // The wrong-old-hash call has to come first: once the change succeeds, kNewHash becomes the
    // real old hash and this call would succeed too.
    EXPECT_EQ(exam("updatePassword", who + "passwd=" + kNewHash + "&newpasswd=" + kNewHash + "&").json()["msg"],
              "原密码错误");
    EXPECT_EQ(exam("updatePassword", who + "passwd=" + kPasswordHash + "&newpasswd=" + kNewHash + "&").json()["status"],
              1);
    // The old hash now fails and the new one works, so the change applies to login and not only to
    // the reply.
    EXPECT_EQ(exam("getLogin", loginQuery(kZhangWei, kPasswordHash)).json()["status"], 0);
    EXPECT_EQ(exam("getLogin", loginQuery(kZhangWei, kNewHash)).json()["status"], 1);
}

TEST_F(ExamOffice, BindingIssuesANewKeyAndTheOldOneIsRefused) {
    const nlohmann::json bound =
        exam("updateData", std::string("uk=") + kDemoKey + "&uid=" + kDemoAccount + "&zkzh=030216200018&mobphone=&")
            .json();
    ASSERT_EQ(bound["status"], 1) << bound.dump();
    const std::string fresh = bound["uk"];
    EXPECT_NE(fresh, kDemoKey);
    // The fixed key is refused for another operation, so binding replaces the key instead of
    // adding a second one.
    EXPECT_EQ(exam("queryScore", std::string("uk=") + kDemoKey + "&uid=" + kDemoAccount + "&").json()["msg"],
              "用户验证失败，请重新登录");
    // The login now answers the new key, the bound ticket and the candidate's name from the register.
    const nlohmann::json user = exam("getLogin", loginQuery(kDemoAccount, kPasswordHash)).json()["data"][0];
    EXPECT_EQ(user["uk"], fresh);
    EXPECT_EQ(user["zkzh"], "030216200018");
    EXPECT_EQ(user["uname"], "王芳");
    // The binding query sent an empty mobphone.
    EXPECT_EQ(user["mobphone"], "13900139000"); // an empty field leaves it as it was

    // A ticket bound to another account is refused; a second binding issues yet another key.
    const nlohmann::json taken =
        exam("updateData", "uk=" + fresh + "&uid=" + kDemoAccount + "&zkzh=010116100123&mobphone=&").json();
    // 010116100123 is the ticket that the sample login reports for kZhangWei, so the demo account
    // cannot take it.
    EXPECT_EQ(taken, nlohmann::json::parse(R"J({"status": 0, "msg": "该准考证号已被其他账号绑定"})J"));
    const nlohmann::json again =
        exam("updateData", "uk=" + fresh + "&uid=" + kDemoAccount + "&zkzh=&mobphone=13700137000&").json();
    EXPECT_EQ(again["status"], 1);
    EXPECT_NE(again["uk"], fresh);
}

// Every operation that carries the user's key refuses a wrong one and changes nothing.
TEST_F(ExamOffice, AWrongUserKeyIsRefused) {
    // bad pairs the sample uid with a key that is not kZhangWeiKey; some cases below omit the key
    // entirely.
    const std::string bad = std::string("uk=00000000000000000000000000000000&uid=") + kZhangWei + "&";
    const std::pair<const char*, std::string> cases[] = {
        {"savePicture", "&imageBase64=AAAA&" + bad},
        {"updatePassword", bad + "passwd=" + kPasswordHash + "&newpasswd=" + kNewHash + "&"},
        {"updateData", bad + "zkzh=&mobphone=&"},
        {"queryScore", bad},
        {"queryExaminmeeByName", "uk=00000000000000000000000000000000&zkzh=010116100123&"},
        {"queryExaminmeeByName", "zkzh=010116100123&"},
        {"createPaymentOrder", "pt=2&bkcs=4401&bkdq=440106&km1=00023&" + bad + "zkzh=010116100123&pt=2&"},
        {"PaymentOrderList", "pt=2&" + bad},
        {"PaymentOrderRecords", "pt=2&" + bad + "oid=BK100042&paystatus=1&paymsg=success&"},
        {"delPaymentOrder", bad + "oid=BK100042&"},
        {"PaymentOrderList", std::string("pt=2&uid=") + kZhangWei + "&"},
    };
    for (const auto& [operation, query] : cases) {
        SCOPED_TRACE(std::string(operation) + "?" + query);
        // Exact equality: each refusal must carry status 0 with the same message, whatever the
        // operation.
        EXPECT_EQ(exam(operation, query).json(),
                  nlohmann::json::parse(R"J({"status": 0, "msg": "用户验证失败，请重新登录"})J"));
    }
    // The original password still works and both orders remain, so none of the refused
    // updatePassword, createPaymentOrder or delPaymentOrder calls changed anything.
    EXPECT_EQ(exam("getLogin", loginQuery(kZhangWei, kPasswordHash)).json()["status"], 1);
    const nlohmann::json orders =
        exam("PaymentOrderList", std::string("pt=2&uk=") + kZhangWeiKey + "&uid=" + kZhangWei + "&").json()["data"];
    EXPECT_EQ(orders.size(), 2u);
}

TEST_F(ExamOffice, SeatListRefusalsCarryTheirStatusNumbers) {
    // The return value is ignored; if registration failed, the next line would find no data[0] and
    // the conversion to string would throw.
    exam("register", "pt=2&uid=fresh@qirv.cn&passwd=" + std::string(kPasswordHash) + "&mobphone=&");
    const std::string freshKey =
        exam("getLogin", loginQuery("fresh@qirv.cn", kPasswordHash)).json()["data"][0]["uk"];
    // Each refusal has its own number: -1 for an unknown uid, -3 for a wrong or missing key, and
    // -2 for an account that was just registered with no ticket bound.
    const std::pair<std::string, int> cases[] = {
        {"uid=nobody@qirv.cn&uk=" + std::string(kZhangWeiKey) + "&", -1},
        {std::string("uid=") + kZhangWei + "&uk=ffffffffffffffffffffffffffffffff&", -3},
        {std::string("uid=") + kZhangWei + "&", -3},
        {"uid=fresh@qirv.cn&uk=" + freshKey + "&", -2},
    };
    for (const auto& [query, status] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(exam("querySeat", query).json()["status"], status);
    }
}

TEST_F(ExamOffice, LookupsRefuseWhatTheOfficeDoesNotKnow) {
    struct Case {
        const char* operation;
        std::string query;
        const char* msg;
    };
    // 630101 appears in the queryZYKCAP sample list yet has no courses, so a major can be listed
    // and still give the no-courses refusal.
    const Case cases[] = {
        {"queryZYKCAP", "key=%E5%8C%BB%E5%AD%A6&", "没有找到相关专业"},
        {"queryZYKCAPByKMDM", "zydm=999999&", "该专业暂无课程安排"},
        {"queryZYKCAPByKMDM", "zydm=630101&", "该专业暂无课程安排"},
        {"queryExaminmeeByName", std::string("uk=") + kZhangWeiKey + "&zkzh=&", "准考证号不存在"},
        {"queryExaminmeeByName", std::string("uk=") + kZhangWeiKey + "&zkzh=999999999999&", "准考证号不存在"},
        {"findPasswordMail", "&email=nobody%40qirv.cn", "该邮箱尚未注册"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + "?" + c.query);
        const nlohmann::json reply = exam(c.operation, c.query).json();
        EXPECT_EQ(reply["status"], 0);
        EXPECT_EQ(reply["msg"], c.msg);
    }
    // An empty search lists every major; a code prefix finds its major.
    EXPECT_EQ(exam("queryZYKCAP", "key=&").json()["data"].size(), 6u);
    // The prefix matches 080901 and 080903 from the sample list, so the search looks at codes as
    // well as names.
    EXPECT_EQ(exam("queryZYKCAP", "key=0809&").json()["data"].size(), 2u);
    // Majors whose names begin alike: typing "会" finds both, "会计学" only the one.
    EXPECT_EQ(exam("queryZYKCAP", "key=%E4%BC%9A&").json()["data"].size(), 2u);
    EXPECT_EQ(exam("queryZYKCAP", "key=%E4%BC%9A%E8%AE%A1%E5%AD%A6&").json()["data"].size(), 1u);
    // A major without a note answers its courses with no "bz" at all.
    const nlohmann::json noNote = exam("queryZYKCAPByKMDM", "zydm=630302&").json();
    EXPECT_EQ(noNote["status"], 1);
    EXPECT_EQ(noNote["data"].size(), 3u);
    // The "bz" key must be absent altogether, not present with an empty text.
    EXPECT_FALSE(noNote.contains("bz"));
}

class ExamOfficeOrders : public DemoTest {
protected:
    // Defaults to the sample account and its fixed key; overriding only the uk gives a wrong-key
    // query for the same uid.
    std::string who(const char* uid = kZhangWei, const char* uk = kZhangWeiKey) const {
        return std::string("uk=") + uk + "&uid=" + uid + "&";
    }
    // The default area, city 4403 with district 440304, differs from the areas of both existing
    // orders; the parameters are built as area, then subjects, then the user and the fixed ticket.
    nlohmann::json create(const std::string& subjects, const std::string& area = "bkcs=4403&bkdq=440304&") {
        return exam("createPaymentOrder", "pt=2&" + area + subjects + who() + "zkzh=010116100123&pt=2&").json();
    }
    // Returns only the data array, so callers can index orders directly or count them.
    nlohmann::json list() { return exam("PaymentOrderList", "pt=2&" + who()).json()["data"]; }
};

TEST_F(ExamOfficeOrders, ANewOrderIsBuiltFromTheCatalogueAndListedUnpaid) {
    const nlohmann::json created = create("km1=00023&km2=02331&");
    ASSERT_EQ(created["status"], 1) << created.dump();
    const std::string oid = created["data"][0]["oid"];
    const nlohmann::json orders = list();
    // The two sample orders stay first and the new one is appended, hence index 2.
    ASSERT_EQ(orders.size(), 3u);
    const nlohmann::json& order = orders[2];
    const nlohmann::json expected = nlohmann::json::parse(R"J({
        "orderstatus": "0", "uname": "张伟", "zkzh": "010116100123", "money": "60.00",
        "area": [{"dqmc": "深圳市", "dqdm": "4403", "children": [{"dqmc": "福田区", "dqdm": "440304"}]}],
        "subject": [{"kmdm": "00023", "kmmc": "高等数学(工本)"}, {"kmdm": "02331", "kmmc": "数据结构"}]})J");
    EXPECT_TRUE(jsonContains(order, expected));
    EXPECT_EQ(order["oid"], oid);
    // xdtime is the fixed clock written as decimal seconds, "1797242400", not a formatted date.
    EXPECT_EQ(order["xdtime"], std::to_string(kNow));
    // The reply must not expose an "owner" key.
    EXPECT_FALSE(order.contains("owner"));
    // The reminder shows among the candidate's messages.
    const nlohmann::json reminders = app("message", std::string("uid=") + kZhangWei + "&type=4&").json()["data"];
    // Only the first type-4 message is checked, so the reminder for the newest order has to lead
    // the list.
    EXPECT_NE(reminders[0]["content"].get<std::string>().find(oid), std::string::npos);
}

TEST_F(ExamOfficeOrders, OrdersThatTheOfficeCannotTakeAreRefused) {
    // The last case pairs 00023 with 03708, which is already in the paid order, yet it expects the
    // exam-period message, so the office checks periods before duplicates.
    const std::pair<std::string, const char*> cases[] = {
        {"km1=02197&", "所选科目已报考，请勿重复报考"},  // in the unpaid order BK100042
        {"km1=03708&", "所选科目已报考，请勿重复报考"},  // in the paid order BK100017
        {"km1=00023&km2=99999&", "报考科目无效"},
        {"", "请至少选择一科"},
        {"km1=00023&km2=03708&", "同一考试时段只能报考一科"},
    };
    for (const auto& [subjects, msg] : cases) {
        SCOPED_TRACE(subjects);
        const nlohmann::json reply = create(subjects);
        EXPECT_EQ(reply["status"], 0);
        EXPECT_EQ(reply["msg"], msg);
    }
    // 9999 is not a city the office offers, and 440106 is a Guangzhou (4401) district in the
    // sample area, not one under 4403.
    EXPECT_EQ(create("km1=00023&", "bkcs=9999&bkdq=440304&")["msg"], "请选择报考城市");
    EXPECT_EQ(create("km1=00023&", "bkcs=4403&bkdq=440106&")["msg"], "请选择报考地区");
    // None of the refusals created an order.
    EXPECT_EQ(list().size(), 2u);
}

TEST_F(ExamOfficeOrders, DeletionRemovesAnUnpaidOrderButNeverAPaidOrAnotherAccountsOne) {
    const std::pair<std::string, const char*> refused[] = {
        {"BK100017", "已支付订单不能删除"}, {"BK100038", "订单不存在"}, {"BK999999", "订单不存在"}};
    for (const auto& [oid, msg] : refused) {
        SCOPED_TRACE(oid);
        // Each refusal is a whole reply of status 0 plus its message.
        EXPECT_EQ(exam("delPaymentOrder", who() + "oid=" + oid + "&").json(),
                  nlohmann::json({{"status", 0}, {"msg", msg}}));
    }
    // The refused deletions left both orders in place.
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(exam("delPaymentOrder", who() + "oid=BK100042&").json()["status"], 1);
    const nlohmann::json orders = list();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["oid"], "BK100017");
    // Its subjects may be ordered again.
    EXPECT_EQ(create("km1=02197&km2=04741&")["status"], 1);
}

TEST_F(ExamOfficeOrders, TheOrderListOfAnAccountWithoutOrdersIsEmpty) {
    exam("register", "pt=2&uid=empty@qirv.cn&passwd=" + std::string(kPasswordHash) + "&mobphone=&");
    const std::string uk = exam("getLogin", loginQuery("empty@qirv.cn", kPasswordHash)).json()["data"][0]["uk"];
    // An account with no orders gets status 1, an empty msg and an empty data array, not a refusal
    // and not a missing key.
    EXPECT_EQ(exam("PaymentOrderList", "pt=2&uk=" + uk + "&uid=empty@qirv.cn&").json(),
              nlohmann::json::parse(R"J({"status": 1, "msg": "", "data": []})J"));
}

TEST_F(ExamOfficeOrders, PaymentReportsAreKeptButDoNotMarkAnOrderPaid) {
    // A report saying paystatus=1 with paymsg=success is sent for the unpaid order; the reply is
    // not checked, only its effects.
    exam("PaymentOrderRecords", "pt=2&" + who() + "oid=BK100042&ordertime=1&addtime=2.5&paystatus=1&paymsg=success&");
    {
        // The world is guarded by its own mutex, so the lock is held while the stored reports are
        // read.
        std::lock_guard lock(servers->world().mutex());
        ASSERT_EQ(servers->world().paymentReports.size(), 1u);
        EXPECT_EQ(servers->world().paymentReports[0]["paymsg"], "success");
        // The report is kept without the user's key.
        EXPECT_FALSE(servers->world().paymentReports[0].contains("uk"));
    }
    // Index 1 is BK100042, which is still unpaid despite the success report.
    EXPECT_EQ(list()[1]["orderstatus"], "0");
}

// Only the payment service, which holds the notification key, can mark an order paid.
TEST_F(ExamOfficeOrders, AnUnsignedPaymentNotificationIsRefused) {
    // Three attempts: no sign, a sign that does not verify, and no parameters at all.
    const std::string queries[] = {
        "out_trade_no=BK100042&total_fee=60.00&trade_status=TRADE_SUCCESS",
        "out_trade_no=BK100042&total_fee=60.00&trade_status=TRADE_SUCCESS&sign=00",
        "",
    };
    for (const auto& query : queries) {
        SCOPED_TRACE(query);
        // The reply is plain text on status 200, not JSON, so fetch is used and the body is
        // compared directly.
        const HttpReply reply = fetch(servers->examBaseUrl(), "/kvt/appAction_checkPay.action?" + query);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "fail");
    }
    EXPECT_EQ(list()[1]["orderstatus"], "0");
}

TEST_F(ExamOffice, AnUploadedAvatarIsServedAtThePictureAddress) {
    const std::string jpeg = demo::jpegPicture("upload", 100);
    const std::string encoded = base64(jpeg);
    // As uploaded: CR LF after every 64 characters, the whole value escaped.
    std::string broken;
    // Breaks the encoded text every 64 characters; for 150 characters this gives 64, CR LF, 64, CR
    // LF, 22.
    for (std::size_t i = 0; i < encoded.size(); i += 64) {
        if (i > 0) broken += "\r\n";
        broken += encoded.substr(i, 64);
    }
    // percentEncode escapes the whole value, CR LF included, so the office must decode it and
    // ignore the line breaks; the uid is escaped as well.
    const std::string query = "&imageBase64=" + demo::percentEncode(broken) + "&uid=zhangwei%40example.com&uk=" +
                              kZhangWeiKey;
    EXPECT_EQ(exam("savePicture", query).json(), nlohmann::json::parse(R"J({"status": 1, "msg": "头像上传成功"})J"));
    // The stored file must match the uploaded bytes exactly.
    EXPECT_EQ(fetch(servers->examBaseUrl(), "/kvt/upload/head/zhangwei.jpg").body, jpeg);

    const nlohmann::json refused =
        exam("savePicture", std::string("&imageBase64=bm90IGEgcGljdHVyZQ%3D%3D&uid=zhangwei%40example.com&uk=") +
                                kZhangWeiKey)
            .json();
    EXPECT_EQ(refused["msg"], "图片数据无效");
    // The refused upload leaves the earlier picture in place.
    EXPECT_EQ(fetch(servers->examBaseUrl(), "/kvt/upload/head/zhangwei.jpg").body, jpeg);
}

TEST_F(ExamOffice, UnknownAddressesAnswer404) {
    // A path missing its ".action", a bare directory, the root, an unknown operation, and a path
    // that climbs out of the upload folder all get 404.
    for (const char* target : {"/kvt/appAction_dropTables.action?", "/kvt/appAction_getLogin", "/kvt/", "/",
                               "/kvt/upload/head/../../etc/passwd.jpg"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(fetch(servers->examBaseUrl(), target).status, 404);
    }
}

} // namespace
} // namespace demotest
