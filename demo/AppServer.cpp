/*
 * A demo backend that answers the app's HTTP requests from a shared World, which holds plans,
 * courses, news, activities, messages, favourites and pictures. operationFor turns a request path
 * into an operation name, and handle runs answer inside answerOnceKept with the world. answer
 * either builds a page (about, article, picture, media) or picks one JSON builder, which reads and
 * changes m_world. Builders that add data call the world's keep functions for the new record and
 * then changed(); refusals leave the world untouched. setWorld must come before any request,
 * because every handler dereferences m_world.
 */
#include "demo/AppServer.h"

#include "demo/Pictures.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

namespace demo {

namespace {

// operationFor strips this prefix and accepts the rest only if it is exactly one of operations().
const char* const kApiPrefix = "/api/app2/";
// Shared refusal for a uid that matches no account in the world.
const char* const kNoUser = "用户不存在";

// The success envelope is status 1 with a message; refuse builds the same shape, and every call in
// this file passes status 0.
Json ok(const std::string& msg) {
    return Json{{"status", 1}, {"msg", msg}};
}

Json refuse(int status, const std::string& msg) {
    return Json{{"status", status}, {"msg", msg}};
}

// Puts the payload under "data" of a success envelope, so clients read the list and the message
// from one reply.
Json withData(const std::string& msg, Json data) {
    Json reply = ok(msg);
    reply["data"] = std::move(data);
    return reply;
}

// The size check comes first so the offset passed to compare cannot wrap below zero.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An empty text counts as not numeric, so callers never pass "" to std::stoi; the cast to unsigned
// char keeps isdigit defined for UTF-8 bytes above 127.
bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Escapes the four characters that matter inside element text and double-quoted attributes; every
// attribute built in this file uses double quotes.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Takes the record by value and returns the copy without a field the server uses only for
// filtering, such as "month", "cid" or "kind".
Json without(Json record, const char* key) {
    record.erase(key);
    return record;
}

} // namespace

// Built once on first call; lookup is a linear search, so order does not matter.
const std::vector<std::string>& AppServer::operations() {
    static const std::vector<std::string> names = {"init",  "about",   "plans",     "addplans",    "kkkc",
                                                   "news",  "acts",    "joinact",   "actmodes",    "addact",
                                                   "mymessage", "message", "collects", "addcollects", "addfb"};
    return names;
}

AppServer::AppServer() = default;

AppServer::~AppServer() {
    stop();
}

void AppServer::setWorld(std::shared_ptr<World> world) {
    m_world = std::move(world);
}

// An empty result means unknown, and answer turns it into a not-found reply; for example
// "/api/app2/news" gives "news", while "/api/app2/other" gives "".
std::string AppServer::operationFor(const std::string& path) const {
    const std::string prefix = kApiPrefix;
    if (path.rfind(prefix, 0) == 0) {
        const std::string name = path.substr(prefix.size());
        const auto& names = operations();
        return std::find(names.begin(), names.end(), name) != names.end() ? name : "";
    }
    if (path == "/static/data.json") return "static/data.json";
    // Any ".." rejects the path before the prefix checks below, so article, picture and media
    // paths cannot climb out of their folders.
    if (path.find("..") != std::string::npos) return "";
    // For example "/news/101.html" gives "article", "/uploads/a.gif" gives "", and
    // "/news/../x.html" was already refused above.
    if (path.rfind("/news/", 0) == 0 && endsWith(path, ".html")) return "article";
    if (path.rfind("/uploads/", 0) == 0 && (endsWith(path, ".jpg") || endsWith(path, ".png"))) return "picture";
    if (path.rfind("/media/", 0) == 0 && (endsWith(path, ".mp4") || endsWith(path, ".mp3"))) return "media";
    return "";
}

std::string AppServer::jsonContentType() const {
    return "application/json;charset=UTF-8";
}

std::string AppServer::wrongContentType() const {
    return "text/html;charset=UTF-8";
}

// A canned refusal per operation; an operation not in the table gets status 0 with the generic
// "请求失败".
std::pair<int, std::string> AppServer::refusalFor(const std::string& operation) const {
    static const std::map<std::string, std::pair<int, std::string>> refusals = {
        {"addcollects", {0, "已收藏过该资讯"}},
        {"addplans", {0, "计划日期无效"}},
        {"kkkc", {0, "没有找到相关课程"}},
        {"acts", {0, "暂无活动"}},
        {"joinact", {0, "您已报名参加该活动"}},
        {"addact", {0, "活动时间不能早于当前时间"}},
        {"mymessage", {0, kNoUser}},
        {"message", {0, kNoUser}},
        {"collects", {0, kNoUser}},
        {"addfb", {0, "提交过于频繁，请稍后再试"}},
    };
    auto it = refusals.find(operation);
    return it != refusals.end() ? it->second : std::pair<int, std::string>{0, "请求失败"};
}

// Each request is answered through answerOnceKept with the world, so setWorld must have supplied
// one.
Reply AppServer::handle(const RecordedRequest& r) {
    return answerOnceKept(*m_world, [&] { return answer(r); });
}

// Page operations return early with their own content types; every other known operation falls
// through to one JSON reply, and anything else, including an empty name, is not found.
Reply AppServer::answer(const RecordedRequest& r) {
    const std::string& op = r.operation;
    if (op == "about") return aboutPage();
    if (op == "article") return articlePage(r);
    if (op == "picture") return picture(r);
    if (op == "media") {
        // Media links are handed to the system player, never shown in the page; any bytes will do.
        return Reply::page(endsWith(r.path, ".mp3") ? "audio/mpeg" : "video/mp4", std::string(64, '\0'));
    }
    Json body;
    // The init and catalogue documents are sent as stored, without the status envelope the other
    // builders add.
    if (op == "init") body = m_world->init;
    else if (op == "static/data.json") body = m_world->catalogue;
    else if (op == "plans") body = plans();
    else if (op == "addplans") body = addPlan(r);
    else if (op == "kkkc") body = openCourses(r);
    else if (op == "news") body = newsPage(r);
    else if (op == "acts") body = activities(r);
    else if (op == "joinact") body = joinActivity(r);
    else if (op == "actmodes") body = withData("", m_world->actmodes);
    else if (op == "addact") body = addActivity(r);
    else if (op == "mymessage") body = messageCategories(r);
    else if (op == "message") body = messagesOf(r);
    else if (op == "collects") body = favourites(r);
    else if (op == "addcollects") body = addFavourite(r);
    else if (op == "addfb") body = addFeedback(r);
    else return Reply::notFound();
    Reply reply;
    reply.contentType = jsonContentType();
    reply.json = std::move(body);
    return reply;
}

Json AppServer::plans() {
    return withData("", m_world->plans);
}

// Empty content is refused before the world is asked; addPlanEntry decides whether the date is
// valid, and changed() runs only after an entry was added.
Json AppServer::addPlan(const RecordedRequest& r) {
    const std::string content = r.text("content");
    const std::string dtime = r.text("dtime");
    if (content.empty()) return refuse(0, "内容不能为空");
    const std::string updated = m_world->localTime(m_world->now(), "%Y-%m-%d %H:%M:%S");
    if (!m_world->addPlanEntry(r.text("uid"), content, dtime, updated)) return refuse(0, "计划日期无效");
    m_world->changed();
    return ok("添加成功");
}

// k is required; mk filters by month, and a non-numeric mk skips every course, so the reply
// becomes "没有找到相关课程". For example k "会计" with mk "4" keeps only month-4 courses whose name or code
// contains 会计.
Json AppServer::openCourses(const RecordedRequest& r) {
    const std::string k = r.text("k");
    if (k.empty()) return refuse(0, "请输入搜索内容");
    const std::string mk = r.text("mk");
    Json data = Json::array();
    for (const auto& course : m_world->openCourses) {
        if (!mk.empty() && (!allDigits(mk) || course.value("month", 0) != std::stoi(mk))) continue;
        const std::string name = course["kmmc"];
        const std::string code = course["kmdm"];
        if (name.find(k) == std::string::npos && code.find(k) == std::string::npos) continue;
        data.push_back(without(course, "month"));
    }
    if (data.empty()) return refuse(0, "没有找到相关课程");
    return withData("查询成功", std::move(data));
}

Json AppServer::newsPage(const RecordedRequest& r) {
    const std::string cid = r.text("cid");
    const std::string k = r.text("k");
    // Only digit texts under six characters are read, so std::stoi cannot overflow; "0" becomes
    // page 1.
    const int page = allDigits(k) && k.size() < 6 ? std::max(1, std::stoi(k)) : 1;
    Json data = Json::array();
    // A missing or over-long cid still answers success, with an empty list.
    if (allDigits(cid) && cid.size() < 3) {
        const int category = std::stoi(cid);
        // index counts only items of the category; with a page size of 10 and k "3", first is 20,
        // so the 21st to 30th matching items are sent.
        const int first = (page - 1) * m_world->newsPageSize;
        int index = 0;
        for (const auto& item : m_world->news) {
            if (item.value("cid", 0) != category) continue;
            if (index >= first && index < first + m_world->newsPageSize) data.push_back(without(item, "cid"));
            ++index;
        }
    }
    return withData("", std::move(data));
}

Json AppServer::activities(const RecordedRequest& r) {
    const std::string t = r.text("t");
    // Only "0" or "1" gets past this check, which keeps the std::stoi below safe.
    if (t != "0" && t != "1") return refuse(0, "暂无活动");
    Json data = Json::array();
    for (const auto& act : m_world->acts) {
        if (act.value("kind", -1) == std::stoi(t)) data.push_back(without(act, "kind"));
    }
    return withData("", std::move(data));
}

// Checks run in order: the activity exists, then a name, then a phone, then duplicates; only then
// is the join recorded, counted and kept.
Json AppServer::joinActivity(const RecordedRequest& r) {
    Json* act = m_world->activity(r.text("id"));
    if (!act) return refuse(0, "活动不存在");
    const std::string uid = r.text("uid");
    const std::string rn = r.text("rn");
    const std::string phone = r.text("phone");
    if (rn.empty()) return refuse(0, "请输入您的姓名");
    if (phone.empty()) return refuse(0, "请输入您的手机号码");
    for (const auto& join : m_world->joins) {
        if (join["id"] != r.text("id")) continue;
        // A join is a duplicate for the same activity when the uid matches (only if one was given)
        // or the phone matches, so anonymous joins are caught by phone.
        if ((!uid.empty() && join["uid"] == uid) || join["phone"] == phone) return refuse(0, "您已报名参加该活动");
    }
    m_world->joins.push_back(
        Json{{"id", r.text("id")}, {"uid", uid}, {"rn", rn}, {"phone", phone}, {"remark", r.text("remark")}});
    World::countJoin(*act);
    m_world->keepAdded("joins", m_world->joins.back());
    m_world->keepActivity(r.text("id"));
    // A join confirmation message goes only to a uid that is an account.
    if (m_world->account(uid)) {
        m_world->addMessage(uid, "3", "活动报名成功",
                            "您已报名“" + act->value("title", "") + "”，活动时间 " + act->value("actTime", "") + "。");
    }
    m_world->changed();
    return ok("报名成功");
}

Json AppServer::addActivity(const RecordedRequest& r) {
    const std::string title = r.text("title");
    const std::string adr = r.text("adr");
    if (title.empty()) return refuse(0, "请输入活动名称");
    if (adr.empty()) return refuse(0, "请输入活动地址");
    const Json* chosenMode = nullptr;
    for (const auto& mode : m_world->actmodes) {
        // Keeps the last mode whose id matches the request.
        if (mode["id"] == r.text("actmode")) chosenMode = &mode;
    }
    if (!chosenMode) return refuse(0, "请选择活动类型");
    // A mode with sub-modes needs one of its own; a mode without any needs none.
    const Json& children = (*chosenMode)["children"];
    // For example, a mode whose children hold id "2" accepts commmode "2" and refuses a missing
    // one; a mode without children accepts only a request with no commmode at all.
    bool subModeKnown = children.empty() && !r.value("commmode");
    for (const auto& child : children) {
        if (child["id"] == r.text("commmode")) subModeKnown = true;
    }
    if (!subModeKnown) return refuse(0, "请选择活动方式");
    std::tm tm{};
    if (!World::parseDate(r.text("dtime"), tm, true)) return refuse(0, "请选择活动时间");
    // std::mktime reads the parsed fields as local time.
    const std::int64_t start = static_cast<std::int64_t>(std::mktime(&tm));
    // The form offers the moment it opened as the activity's time; by the time the person has filled it in and
    // taps publish that moment has passed. It is still their own time, not one in the past they chose.
    if (start < m_world->now() - kPublishTimeTolerance.count()) return refuse(0, "活动时间不能早于当前时间");

    // The id is taken before the picture is checked, so a refused picture still uses up an id.
    const std::string id = std::to_string(m_world->nextId++);
    // An activity published without a photo has no picture address.
    std::string pictureUrl;
    // The address is stored in the activity only if the picture decodes and looks like an image;
    // otherwise the request is refused and nothing is kept.
    if (r.value("pic")) {
        pictureUrl = m_world->appBaseUrl() + "uploads/act/" + id + ".jpg";
        std::string bytes;
        if (!decodeBase64(r.text("pic"), bytes) || !looksLikePicture(bytes)) return refuse(0, "图片数据无效");
        m_world->pictures["/uploads/act/" + id + ".jpg"] = std::move(bytes);
        m_world->keepPicture("/uploads/act/" + id + ".jpg");
    }
    const Json* user = m_world->account(r.text("uid"));
    std::string founder = "匿名用户";
    // The founder is the account's uname, or its e-mail when uname is empty, and "匿名用户" when the
    // uid has no account.
    if (user) founder = (*user)["uname"] != "" ? (*user)["uname"].get<std::string>() : (*user)["email"].get<std::string>();
    // endTime is always start plus two hours (7200 seconds).
    Json act = Json{{"kind", 1},
                    {"id", id},
                    {"title", title},
                    {"founder", founder},
                    {"acttype", r.text("actmode")},
                    {"update_time", m_world->localTime(m_world->now(), "%Y-%m-%d %H:%M:%S")},
                    {"pic_url", pictureUrl},
                    {"actTime", m_world->localTime(start, "%Y-%m-%d %H:%M")},
                    {"endTime", m_world->localTime(start + 2 * 3600, "%Y-%m-%d %H:%M")},
                    {"address", adr},
                    {"join_nums", "0"},
                    {"content", r.text("content")}};
    // Inserted at the front, so the activities list shows the newest first.
    m_world->acts.insert(m_world->acts.begin(), std::move(act));
    m_world->keepActivity(id);
    m_world->changed();
    return ok("发布成功");
}

Json AppServer::messageCategories(const RecordedRequest& r) {
    const std::string uid = r.text("uid");
    if (!m_world->account(uid)) return refuse(0, kNoUser);
    Json data = Json::array();
    for (const auto& category : m_world->categories) {
        if (category["uid"] == uid) data.push_back(category);
    }
    return withData("", std::move(data));
}

Json AppServer::messagesOf(const RecordedRequest& r) {
    const std::string uid = r.text("uid");
    if (!m_world->account(uid)) return refuse(0, kNoUser);
    // Without a type every message of the user is sent; with one only messages of that type.
    const std::optional<std::string> type = r.value("type");
    Json data = Json::array();
    for (const auto& message : m_world->messages) {
        if (message["uid"] == uid && (!type || message["type"] == *type)) data.push_back(message);
    }
    return withData("", std::move(data));
}

Json AppServer::favourites(const RecordedRequest& r) {
    const std::string uid = r.text("uid");
    if (!m_world->account(uid)) return refuse(0, kNoUser);
    const std::string k = r.text("k");
    Json data = Json::array();
    for (const auto& favourite : m_world->collects) {
        if (favourite["uid"] != uid) continue;
        const std::string title = favourite.value("title", "");
        // A non-string desc counts as empty, both in the reply filter and in the search.
        const std::string desc = favourite["desc"].is_string() ? favourite["desc"].get<std::string>() : "";
        if (!k.empty() && title.find(k) == std::string::npos && desc.find(k) == std::string::npos) continue;
        data.push_back(favourite);
    }
    return withData("", std::move(data));
}

// A favourite is unique per uid and cid; the type defaults to "1", and the url falls back to the
// news item's own url when the request gives none.
Json AppServer::addFavourite(const RecordedRequest& r) {
    const std::string uid = r.text("uid");
    if (!m_world->account(uid)) return refuse(0, kNoUser);
    const std::string cid = r.text("cid");
    const Json* item = m_world->newsItem(cid);
    if (!item) return refuse(0, "资讯不存在");
    for (const auto& favourite : m_world->collects) {
        if (favourite["uid"] == uid && favourite["cid"] == cid) return refuse(0, "已收藏过该资讯");
    }
    const std::string url = r.text("url");
    m_world->collects.push_back(Json{{"title", (*item)["title"]},
                                     {"desc", (*item)["desc"].is_string() ? (*item)["desc"] : Json("")},
                                     {"type", r.value("t").value_or("1")},
                                     {"update_time", m_world->localTime(m_world->now(), "%Y-%m-%d %H:%M:%S")},
                                     {"uid", uid},
                                     {"cid", cid},
                                     {"pic_url", (*item)["pic_url"]},
                                     {"url", url.empty() ? (*item)["url"] : Json(url)}});
    m_world->keepAdded("collects", m_world->collects.back());
    m_world->changed();
    return ok("收藏成功");
}

// Only name and content are required; uid need not be an account, and phone may be empty.
Json AppServer::addFeedback(const RecordedRequest& r) {
    if (r.text("rn").empty()) return refuse(0, "请输入您的姓名");
    if (r.text("content").empty()) return refuse(0, "请输入您要提交的意见和建议");
    m_world->feedback.push_back(Json{{"uid", r.text("uid")},
                                     {"rn", r.text("rn")},
                                     {"phone", r.text("phone")},
                                     {"content", r.text("content")},
                                     {"time", m_world->localTime(m_world->now(), "%Y-%m-%d %H:%M:%S")}});
    m_world->keepAdded("feedback", m_world->feedback.back());
    m_world->changed();
    return ok("提交成功，感谢您的反馈");
}

Reply AppServer::aboutPage() {
    // Links are appended to the base address without a separator, and they lead to the media and
    // article routes that operationFor maps.
    const std::string& base = m_world->appBaseUrl();
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width\"><title>关于我们</title></head>\n<body><h2>Qirv自考</h2>"
        "<p>为自学考试考生提供资讯、专业与课程查询、考试日程、座位号与成绩查询、网上报考与缴费服务。</p>\n"
        "<p>客服邮箱：service@example.com</p>\n"
        "<p><a href=\"" + base + "media/intro.mp4\">观看使用介绍视频</a></p>\n"
        "<p><a href=\"" + base + "news/101.html\">最新公告</a></p>\n</body></html>\n";
    return Reply::page("text/html;charset=UTF-8", std::move(html));
}

Reply AppServer::articlePage(const RecordedRequest& r) {
    // operationFor guaranteed the "/news/" prefix (6 characters) and the ".html" suffix (5), so
    // "/news/101.html" gives id "101".
    const std::string id = r.path.substr(6, r.path.size() - 6 - 5);
    const Json* item = m_world->newsItem(id);
    if (!item) return Reply::notFound();
    const std::string& base = m_world->appBaseUrl();
    const std::string title = escapeHtml(item->value("title", ""));
    const std::string desc = (*item)["desc"].is_string() ? escapeHtml((*item)["desc"].get<std::string>()) : "";
    // The next article of the same category, for a second link to follow.
    std::string next;
    bool seen = false;
    // The next article is the first later item with the same cid; seen is set only after the
    // comparison, so the article itself is never chosen, and it is found by its address in the
    // news list.
    for (const auto& other : m_world->news) {
        if (seen && other["cid"] == (*item)["cid"]) {
            next = other.value("id", "");
            break;
        }
        if (&other == item) seen = true;
    }
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                       "content=\"width=device-width\"><title>" +
                       title + "</title></head>\n<body><h2>" + title + "</h2>\n<p>" +
                       escapeHtml(item->value("cate_title", "")) + " " +
                       escapeHtml(item->value("update_time", "").substr(0, 10)) + "</p>\n<img src=\"" +
                       escapeHtml(item->value("pic_url", "")) + "\" alt=\"\">\n<p>" + desc +
                       "</p>\n<p>详细内容请以省教育考试院发布的正式文件为准。</p>\n<p><a href=\"" + base + "media/" + id +
                       ".mp4\">观看视频解读</a></p>\n";
    // The last article of a category has no later one, so it gets no next link.
    if (!next.empty()) html += "<p><a href=\"" + base + "news/" + next + ".html\">下一篇</a></p>\n";
    html += "<p><a href=\"" + base + "api/app2/about\">关于我们</a></p>\n</body></html>\n";
    return Reply::page("text/html;charset=UTF-8", std::move(html));
}

// Pictures uploaded with an activity are served as stored, as JPEG; any other address gets a
// picture made from its path, PNG or JPEG by its suffix.
Reply AppServer::picture(const RecordedRequest& r) {
    auto it = m_world->pictures.find(r.path);
    if (it != m_world->pictures.end()) return Reply::page("image/jpeg", it->second);
    if (endsWith(r.path, ".png")) return Reply::page("image/png", pngPicture(r.path));
    return Reply::page("image/jpeg", jpegPicture(r.path));
}

} // namespace demo
