/*
 * Answers the exam office's "/kvt/appAction_<name>.action" operations and the avatar pictures
 * under "/kvt/upload/head/" from the shared World. operationFor turns a path into an operation
 * name, and handle passes it to answer through answerOnceKept with the world. answer sends each
 * operation to one method: JSON bodies are wrapped in a reply labelled "text/html;charset=UTF-8",
 * while checkPay and avatar build their own replies. Most methods first match the request's "uid"
 * and "uk" against an account, and every change to the world is handed to a keep… call before
 * changed() is called. checkPay can only verify once setNotificationKey has given it the key the
 * payment service signs with.
 */
#include "demo/ExamOfficeServer.h"

#include "demo/Notification.h"
#include "demo/Pictures.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

namespace demo {

namespace {

// A full operation path is prefix, name, suffix: "/kvt/appAction_getLogin.action" names
// "getLogin".
const char* const kOperationPrefix = "/kvt/appAction_";
const char* const kOperationSuffix = ".action";
const char* const kAvatarPrefix = "/kvt/upload/head/";
// The refusal text for operations whose uid and uk do not match an account.
const char* const kUserCheckFailed = "用户验证失败，请重新登录";

// Status 1 marks success. Refusals use 0, -1, -2 or -3, depending on the operation.
Json ok(const std::string& msg) {
    return Json{{"status", 1}, {"msg", msg}};
}

// The caller picks the status, so that each screen sees the number it checks for.
Json refuse(int status, const std::string& msg) {
    return Json{{"status", status}, {"msg", msg}};
}

// Each byte is cast to unsigned char first, so UTF-8 bytes above 127 never reach tolower as
// negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Copies `record` with "uid" first, as the office lists seats and scores.
Json withUid(const std::string& uid, const Json& record) {
    Json out = Json::object();
    out["uid"] = uid;
    // Keys from `record` are assigned after "uid", so a "uid" inside the record replaces the one
    // given.
    for (const auto& [key, value] : record.items()) out[key] = value;
    return out;
}

// The request path of a picture address without scheme ("127.0.0.1:8080/kvt/upload/head/a.jpg").
std::string pathOfPicture(const std::string& address) {
    const std::size_t slash = address.find('/');
    return slash == std::string::npos ? std::string() : address.substr(slash);
}

} // namespace

// The 16 names operationFor accepts between prefix and suffix. Any other name yields no operation.
const std::vector<std::string>& ExamOfficeServer::operations() {
    static const std::vector<std::string> names = {
        "getLogin",          "register",          "findPasswordMail",     "savePicture",
        "updatePassword",    "updateData",        "querySeat",            "queryScore",
        "queryZYKCAP",       "queryZYKCAPByKMDM", "queryExaminmeeByName", "createPaymentOrder",
        "PaymentOrderList",  "PaymentOrderRecords", "delPaymentOrder",    "checkPay"};
    return names;
}

ExamOfficeServer::ExamOfficeServer() = default;

ExamOfficeServer::~ExamOfficeServer() {
    stop();
}

void ExamOfficeServer::setWorld(std::shared_ptr<World> world) {
    m_world = std::move(world);
}

void ExamOfficeServer::setNotificationKey(std::string key) {
    m_notificationKey = std::move(key);
}

std::string ExamOfficeServer::operationFor(const std::string& path) const {
    const std::string prefix = kOperationPrefix;
    const std::string suffix = kOperationSuffix;
    // The path must be longer than prefix plus suffix, so "/kvt/appAction_.action" with its empty
    // name is rejected.
    if (path.size() > prefix.size() + suffix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
        const auto& names = operations();
        // A well-formed path with a name off the list gets "", the same as any unknown path.
        if (std::find(names.begin(), names.end(), name) != names.end()) return name;
        return "";
    }
    // Avatars are any ".jpg" under the head prefix without "..", e.g. "/kvt/upload/head/u7.jpg".
    // The path itself is later the key into the world's pictures.
    if (path.rfind(kAvatarPrefix, 0) == 0 && path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0 &&
        path.find("..") == std::string::npos)
        return "avatar";
    return "";
}

// JSON bodies go out labelled as HTML. wrongContentType names the JSON type instead.
std::string ExamOfficeServer::jsonContentType() const {
    return "text/html;charset=UTF-8";
}

std::string ExamOfficeServer::wrongContentType() const {
    return "application/json;charset=UTF-8";
}

std::pair<int, std::string> ExamOfficeServer::refusalFor(const std::string& operation) const {
    // The refusal for each operation, with the status the operation's own method uses (register
    // -1, querySeat -2). checkPay, avatar and unknown names fall to {0, "请求失败"}.
    static const std::map<std::string, std::pair<int, std::string>> refusals = {
        {"getLogin", {0, "用户名或密码错误"}},
        {"register", {-1, "该邮箱已被注册"}},
        {"findPasswordMail", {0, "该邮箱尚未注册"}},
        {"savePicture", {0, kUserCheckFailed}},
        {"updatePassword", {0, "原密码错误"}},
        {"updateData", {0, "该准考证号已被其他账号绑定"}},
        {"querySeat", {-2, "当前还没有座位号"}},
        {"queryScore", {0, "未查询到成绩，请先绑定准考证号"}},
        {"queryZYKCAP", {0, "没有找到相关专业"}},
        {"queryZYKCAPByKMDM", {0, "该专业暂无课程安排"}},
        {"queryExaminmeeByName", {0, "准考证号不存在"}},
        {"createPaymentOrder", {0, "所选科目已报考，请勿重复报考"}},
        {"PaymentOrderList", {0, kUserCheckFailed}},
        {"PaymentOrderRecords", {0, kUserCheckFailed}},
        {"delPaymentOrder", {0, "已支付订单不能删除"}},
    };
    auto it = refusals.find(operation);
    return it != refusals.end() ? it->second : std::pair<int, std::string>{0, "请求失败"};
}

Reply ExamOfficeServer::handle(const RecordedRequest& r) {
    // The lambda captures the request by reference, so answer runs with `r` still alive.
    return answerOnceKept(*m_world, [&] { return answer(r); });
}

Reply ExamOfficeServer::answer(const RecordedRequest& r) {
    const std::string& op = r.operation;
    // These two reply with plain text or picture bytes rather than a JSON body, so they return
    // before the dispatch below.
    if (op == "checkPay") return checkPay(r);
    if (op == "avatar") return avatar(r);
    Json body;
    // One method per operation name. A name without a branch here gets Reply::notFound.
    if (op == "getLogin") body = getLogin(r);
    else if (op == "register") body = registerAccount(r);
    else if (op == "findPasswordMail") body = findPasswordMail(r);
    else if (op == "savePicture") body = savePicture(r);
    else if (op == "updatePassword") body = updatePassword(r);
    else if (op == "updateData") body = updateData(r);
    else if (op == "querySeat") body = querySeat(r);
    else if (op == "queryScore") body = queryScore(r);
    else if (op == "queryZYKCAP") body = queryMajors(r);
    else if (op == "queryZYKCAPByKMDM") body = queryCourses(r);
    else if (op == "queryExaminmeeByName") body = queryCandidateName(r);
    else if (op == "createPaymentOrder") body = createPaymentOrder(r);
    else if (op == "PaymentOrderList") body = paymentOrderList(r);
    else if (op == "PaymentOrderRecords") body = paymentOrderRecords(r);
    else if (op == "delPaymentOrder") body = deletePaymentOrder(r);
    else return Reply::notFound();
    Reply reply;
    reply.contentType = jsonContentType();
    reply.json = std::move(body);
    return reply;
}

Json* ExamOfficeServer::signedInUser(const RecordedRequest& r) {
    // The uid must name an account, and the uk must be non-empty and equal that account's "uk".
    // Otherwise the result is nullptr, even when both keys are empty.
    Json* user = m_world->account(r.text("uid"));
    if (!user || r.text("uk").empty() || (*user)["uk"] != r.text("uk")) return nullptr;
    return user;
}

Json ExamOfficeServer::getLogin(const RecordedRequest& r) {
    Json* user = m_world->account(r.text("uid"));
    // Stored passwords are compared with the lowercased input, so "ABC" and "abc" both sign in. An
    // empty password is refused before comparing.
    if (!user || r.text("passwd").empty() || lower(r.text("passwd")) != (*user)["passwd"])
        return refuse(0, "用户名或密码错误");
    Json record = Json::object();
    // The reply copies six fields and never includes "passwd".
    for (const char* key : {"email", "mobphone", "picture", "uk", "uname", "zkzh"}) record[key] = (*user)[key];
    Json reply = ok("登录成功");
    reply["data"] = Json::array({record});
    return reply;
}

Json ExamOfficeServer::registerAccount(const RecordedRequest& r) {
    const std::string email = r.text("uid");
    const std::string passwd = lower(r.text("passwd"));
    // Failures are negative numbers: the registration screen takes the text "0" as success.
    if (email.empty() || passwd.empty()) return refuse(-1, "请输入邮箱和密码");
    // Only the presence of '@' is checked, so "a@" counts as an e-mail.
    if (email.find('@') == std::string::npos) return refuse(-1, "邮箱格式不正确");
    if (m_world->account(email)) return refuse(-1, "该邮箱已被注册");
    const int number = m_world->nextId++;
    std::string host = m_world->examBaseUrl();
    if (host.rfind("http://", 0) == 0) host = host.substr(7);
    m_world->accounts.push_back(Json{{"email", email},
                                     {"passwd", passwd},
                                     {"uk", World::newUserKey()},
                                     {"uname", ""},
                                     {"mobphone", r.text("mobphone")},
                                     {"zkzh", ""},
                                     {"picture", host + "kvt/upload/head/u" + std::to_string(number) + ".jpg"}});
    const std::string uptime = m_world->localTime(m_world->now(), "%Y-%m-%d %H:%M");
    // Every new account gets these four message categories, each kept on its own.
    const std::pair<const char*, const char*> kinds[] = {
        {"1", "资讯消息"}, {"2", "系统消息"}, {"3", "活动消息"}, {"4", "提醒消息"}};
    for (const auto& [type, title] : kinds) {
        m_world->categories.push_back(
            Json{{"title", title}, {"content", "暂无消息"}, {"uid", email}, {"type", type}, {"uptime", uptime}});
        m_world->keepAdded("categories", m_world->categories.back());
    }
    // The welcome message goes to category "2", one of the four just added.
    m_world->addMessage(email, "2", "注册成功", "欢迎使用Qirv自考，绑定准考证号后可查询座位号与成绩。");
    // The account is kept last, after its categories and its message.
    m_world->keepAccount(m_world->accounts.back());
    m_world->changed();
    return ok("注册成功，请登录");
}

Json ExamOfficeServer::findPasswordMail(const RecordedRequest& r) {
    const std::string email = r.text("email");
    if (!m_world->account(email)) return refuse(0, "该邮箱尚未注册");
    // Only checks that the account exists. Nothing here sends mail.
    return ok("密码重置邮件已发送至 " + email + "，请在24小时内登录邮箱完成操作。");
}

Json ExamOfficeServer::savePicture(const RecordedRequest& r) {
    Json* user = signedInUser(r);
    if (!user) return refuse(0, kUserCheckFailed);
    std::string bytes;
    // The text must decode as base64 and pass looksLikePicture. Otherwise nothing is stored.
    if (!decodeBase64(r.text("imageBase64"), bytes) || !looksLikePicture(bytes)) return refuse(0, "图片数据无效");
    // The uploaded picture is served from the account's avatar address from now on.
    const std::string path = pathOfPicture((*user)["picture"].get<std::string>());
    // Stored under the path of the account's own picture address, which avatar() looks up first,
    // so the upload replaces the generated picture.
    m_world->pictures[path] = std::move(bytes);
    m_world->keepPicture(path);
    m_world->changed();
    return ok("头像上传成功");
}

Json ExamOfficeServer::updatePassword(const RecordedRequest& r) {
    Json* user = signedInUser(r);
    if (!user) return refuse(0, kUserCheckFailed);
    // The old password is lowercased like the stored one. A wrong one leaves the account
    // untouched.
    if (lower(r.text("passwd")) != (*user)["passwd"]) return refuse(0, "原密码错误");
    const std::string next = lower(r.text("newpasswd"));
    if (next.empty()) return refuse(0, "新密码不能为空");
    (*user)["passwd"] = next;
    m_world->keepAccount(*user);
    m_world->changed();
    return ok("密码修改成功");
}

Json ExamOfficeServer::updateData(const RecordedRequest& r) {
    Json* user = signedInUser(r);
    if (!user) return refuse(0, kUserCheckFailed);
    const std::string zkzh = r.text("zkzh");
    const std::string mobphone = r.text("mobphone");
    if (!zkzh.empty()) {
        for (const auto& other : m_world->accounts) {
            // A number bound by another account is refused. Binding the caller's own number again
            // passes.
            if (&other != user && other["zkzh"] == zkzh) return refuse(0, "该准考证号已被其他账号绑定");
        }
        (*user)["zkzh"] = zkzh;
        // The name is set only when the number belongs to a known candidate. An unknown number is
        // still bound.
        if (const std::string* name = m_world->candidateName(zkzh)) (*user)["uname"] = *name;
    }
    if (!mobphone.empty()) (*user)["mobphone"] = mobphone;
    // A binding issues a new user key; the sample accounts have theirs prepared so that demos stay repeatable.
    std::string uk;
    if (user->contains("ukNext")) {
        uk = (*user)["ukNext"].get<std::string>();
        user->erase("ukNext");
    } else {
        uk = World::newUserKey();
    }
    (*user)["uk"] = uk;
    m_world->keepAccount(*user);
    m_world->changed();
    Json reply = ok("绑定成功");
    reply["uk"] = uk;
    return reply;
}

Json ExamOfficeServer::querySeat(const RecordedRequest& r) {
    Json* user = m_world->account(r.text("uid"));
    if (!user) return refuse(-1, "该用户不存在");
    // Unknown user, wrong key and no seats are told apart with statuses -1, -3 and -2, unlike the
    // single refusal of signedInUser.
    if (r.text("uk").empty() || (*user)["uk"] != r.text("uk")) return refuse(-3, "非常请求或其他错误");
    const std::string zkzh = (*user)["zkzh"];
    if (zkzh.empty() || !m_world->seats.contains(zkzh) || m_world->seats[zkzh].empty())
        return refuse(-2, "当前还没有座位号");
    Json data = Json::array();
    for (const auto& seat : m_world->seats[zkzh]) data.push_back(withUid((*user)["email"], seat));
    Json reply = ok("查询成功");
    reply["data"] = std::move(data);
    return reply;
}

Json ExamOfficeServer::queryScore(const RecordedRequest& r) {
    Json* user = signedInUser(r);
    if (!user) return refuse(0, kUserCheckFailed);
    const std::string zkzh = (*user)["zkzh"];
    // A bound number with no scores is a success with an empty "data" array, unlike querySeat,
    // which refuses when there are no seats.
    if (zkzh.empty()) return refuse(0, "未查询到成绩，请先绑定准考证号");
    Json data = Json::array();
    if (m_world->scores.contains(zkzh)) {
        for (const auto& score : m_world->scores[zkzh]) data.push_back(withUid((*user)["email"], score));
    }
    Json reply = ok("查询成功");
    reply["data"] = std::move(data);
    return reply;
}

Json ExamOfficeServer::queryMajors(const RecordedRequest& r) {
    const std::string key = r.text("key");
    Json data = Json::array();
    for (const auto& major : m_world->majors) {
        const std::string code = major["zydm"];
        const std::string name = major["zymc"];
        // A major is also found by the words of its field ("计算机" finds 网络工程 as well).
        const std::string keywords = major.value("keywords", "");
        // An empty key lists every major. Otherwise a major matches on a substring of its name or
        // keywords, or on a code beginning with the key.
        if (key.empty() || name.find(key) != std::string::npos || keywords.find(key) != std::string::npos ||
            code.rfind(key, 0) == 0)
            data.push_back(Json{{"zydm", code}, {"zymc", name}});
    }
    if (data.empty()) return refuse(0, "没有找到相关专业");
    Json reply = ok("查询成功");
    reply["data"] = std::move(data);
    return reply;
}

Json ExamOfficeServer::queryCourses(const RecordedRequest& r) {
    const std::string zydm = r.text("zydm");
    for (const auto& major : m_world->majors) {
        if (major["zydm"] != zydm) continue;
        // A matching major with no courses stops the search with the same refusal as an unknown
        // code.
        if (major["courses"].empty()) break;
        Json reply = ok("查询成功");
        // A major without a note sends none.
        if (major.contains("bz")) reply["bz"] = major["bz"];
        reply["data"] = major["courses"];
        return reply;
    }
    return refuse(0, "该专业暂无课程安排");
}

Json ExamOfficeServer::queryCandidateName(const RecordedRequest& r) {
    // Only the uk is checked: it must belong to some account, whichever uid is sent.
    if (!m_world->accountByUserKey(r.text("uk"))) return refuse(0, kUserCheckFailed);
    const std::string zkzh = r.text("zkzh");
    const std::string* name = m_world->candidateName(zkzh);
    if (!name) return refuse(0, "准考证号不存在");
    Json reply = ok("查询成功");
    reply["data"] = Json::array({Json{{"uname", *name}, {"zkzh", zkzh}}});
    return reply;
}

Json ExamOfficeServer::createPaymentOrder(const RecordedRequest& r) {
    Json* user = signedInUser(r);
    if (!user) return refuse(0, kUserCheckFailed);
    const std::string zkzh = r.text("zkzh");
    const std::string* name = m_world->candidateName(zkzh);
    if (!name) return refuse(0, "准考证号不存在");

    const Json* city = nullptr;
    const Json* district = nullptr;
    // "bkcs" chooses the city and "bkdq" a district of that city. If codes repeat, the last match
    // wins.
    for (const auto& c : m_world->catalogue["area"]) {
        // Codes may be numbers in the catalogue; compare their text.
        const std::string code = c["dqdm"].is_string() ? c["dqdm"].get<std::string>() : c["dqdm"].dump();
        if (code == r.text("bkcs")) city = &c;
    }
    if (!city) return refuse(0, "请选择报考城市");
    for (const auto& d : (*city)["children"]) {
        const std::string code = d["dqdm"].is_string() ? d["dqdm"].get<std::string>() : d["dqdm"].dump();
        if (code == r.text("bkdq")) district = &d;
    }
    if (!district) return refuse(0, "请选择报考地区");

    Json subjects = Json::array();
    std::set<std::string> periods;
    // Up to four subject slots, with empty ones skipped. Two chosen subjects with the same "ksjd"
    // are refused, compared as dumped JSON, so 1 and "1" count as different periods.
    for (const char* slot : {"km1", "km2", "km3", "km4"}) {
        const std::string code = r.text(slot);
        if (code.empty()) continue;
        const Json* subject = m_world->subject(code);
        if (!subject) return refuse(0, "报考科目无效");
        if (subject->contains("ksjd") && !periods.insert((*subject)["ksjd"].dump()).second)
            return refuse(0, "同一考试时段只能报考一科");
        subjects.push_back(Json{{"kmdm", code}, {"kmmc", (*subject)["kmmc"]}});
    }
    if (subjects.empty()) return refuse(0, "请至少选择一科");
    // Subjects already in any order for the same admission number are refused, whoever owns that
    // order.
    for (const auto& order : m_world->orders) {
        if (order["zkzh"] != zkzh) continue;
        for (const auto& taken : order["subject"]) {
            for (const auto& wanted : subjects) {
                if (taken["kmdm"] == wanted["kmdm"]) return refuse(0, "所选科目已报考，请勿重复报考");
            }
        }
    }

    // The fee is the per-subject text parsed as a number times the count, so "30" with three
    // subjects gives money "90.00".
    const double fee = std::stod(m_world->feePerSubject) * static_cast<double>(subjects.size());
    char money[32];
    std::snprintf(money, sizeof money, "%.2f", fee);
    // Order ids count up from the world's counter, e.g. "BK1001" then "BK1002".
    const std::string oid = "BK" + std::to_string(m_world->nextOrderNumber++);
    const std::string now = std::to_string(m_world->now());
    // The order records one city holding only the chosen district.
    Json area = Json::array({Json{{"dqmc", (*city)["dqmc"]},
                                  {"dqdm", (*city)["dqdm"]},
                                  {"children", Json::array({Json{{"dqmc", (*district)["dqmc"]},
                                                                 {"dqdm", (*district)["dqdm"]}}})}}});
    // A new order starts with status "0". "owner" is kept for lookups and stripped when orders are
    // listed.
    m_world->orders.push_back(Json{{"owner", (*user)["email"]},
                                   {"oid", oid},
                                   {"orderstatus", "0"},
                                   {"uname", *name},
                                   {"zkzh", zkzh},
                                   {"area", std::move(area)},
                                   {"subject", std::move(subjects)},
                                   {"money", money},
                                   {"xdtime", now},
                                   {"uptime", now}});
    m_world->addMessage((*user)["email"], "4", "订单待支付提醒",
                        "您的报考订单 " + oid + " 尚未支付，请在报考截止前完成支付。");
    m_world->keepOrder(oid);
    m_world->changed();
    Json reply = ok("订单提交成功");
    reply["data"] = Json::array({Json{{"oid", oid}}});
    return reply;
}

Json ExamOfficeServer::paymentOrderList(const RecordedRequest& r) {
    Json* user = signedInUser(r);
    if (!user) return refuse(0, kUserCheckFailed);
    Json data = Json::array();
    for (const auto& order : m_world->orders) {
        if (order["owner"] != (*user)["email"]) continue;
        Json copy = order;
        copy.erase("owner");
        data.push_back(std::move(copy));
    }
    // With no orders the message is empty and "data" is an empty array.
    Json reply = ok(data.empty() ? "" : "查询成功");
    reply["data"] = std::move(data);
    return reply;
}

Json ExamOfficeServer::paymentOrderRecords(const RecordedRequest& r) {
    if (!signedInUser(r)) return refuse(0, kUserCheckFailed);
    Json report = Json::object();
    // Every pair but "pt" and "uk" is stored as sent, "uid" included.
    for (const auto& [key, value] : r.pairs) {
        if (key != "pt" && key != "uk") report[key] = value;
    }
    m_world->paymentReports.push_back(std::move(report));
    m_world->keepAdded("paymentReports", m_world->paymentReports.back());
    m_world->changed();
    return ok("支付记录已保存");
}

Json ExamOfficeServer::deletePaymentOrder(const RecordedRequest& r) {
    Json* user = signedInUser(r);
    if (!user) return refuse(0, kUserCheckFailed);
    auto& orders = m_world->orders;
    for (auto it = orders.begin(); it != orders.end(); ++it) {
        if ((*it)["oid"] != r.text("oid") || (*it)["owner"] != (*user)["email"]) continue;
        // Both oid and owner must match. A paid order (status "1") stays.
        if ((*it)["orderstatus"] == "1") return refuse(0, "已支付订单不能删除");
        const std::string oid = r.text("oid");
        orders.erase(it);
        // The oid is copied before erase, because `it` is invalid afterwards.
        m_world->keepOrder(oid);
        m_world->changed();
        return ok("订单已删除");
    }
    return refuse(0, "订单不存在");
}

Reply ExamOfficeServer::checkPay(const RecordedRequest& r) {
    // The payment service expects the bare word "success" once it may stop notifying.
    const bool verified = verifyNotification(m_notificationKey, r.pairs) &&
                          r.text("trade_status") == "TRADE_SUCCESS" &&
                          m_world->markPaid(r.text("out_trade_no"), r.text("total_fee"));
    // The three checks run in order, so markPaid is only reached for a verified TRADE_SUCCESS
    // notification, and changed() only follows a marked payment. Either way the reply is the bare
    // word "success" or "fail".
    if (verified) m_world->changed();
    return Reply::page(jsonContentType(), verified ? "success" : "fail");
}

Reply ExamOfficeServer::avatar(const RecordedRequest& r) {
    // An uploaded picture for this path wins. Otherwise jpegPicture makes one from the path, so
    // every avatar address answers with a picture.
    auto it = m_world->pictures.find(r.path);
    if (it != m_world->pictures.end()) return Reply::page("image/jpeg", it->second);
    return Reply::page("image/jpeg", jpegPicture(r.path));
}

} // namespace demo
