/*
 * Builds the sample world from the embedded JSON files, filling in placeholders for years, base
 * URLs and timestamps for this run. It also records a Sample snapshot of orders, plan and activity
 * ids, counts and counters, to tell later what people changed. Lookups scan their arrays linearly
 * and return pointers into them; a pointer stays valid only until that array is changed. The
 * mutating operations note what they add through keepAdded() and keepOrder(). changed() then hands
 * the note collected so far, together with both counters, to the change observer, and starts a new
 * note.
 */
#include "demo/World.h"

#include "demo/EmbeddedData.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace demo {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // The search goes on past the inserted text, so a replacement that contains `from` is not
        // replaced again.
        at += to.size();
    }
}

} // namespace

World::World(std::string examBaseUrl, std::string appBaseUrl, NowFunction now)
    : m_examBaseUrl(std::move(examBaseUrl)), m_appBaseUrl(std::move(appBaseUrl)), m_now(std::move(now)) {
    // The clock is read once, so both timestamps below are measured from the same moment.
    const std::int64_t start = this->now();
    const int year = currentYear();
    std::string examHost = m_examBaseUrl;
    if (examHost.rfind("http://", 0) == 0) examHost = examHost.substr(7);
    // The placeholders never stand next to quotes or backslashes, so they are filled in the text.
    auto load = [&](const char* name) {
        std::optional<std::string> text = embeddedFile(name);
        if (!text) throw std::runtime_error(std::string("demo data file missing: ") + name);
        replaceAll(*text, "{YP}", std::to_string(year - 1));
        replaceAll(*text, "{YN}", std::to_string(year + 1));
        replaceAll(*text, "{Y}", std::to_string(year));
        replaceAll(*text, "{A}", m_appBaseUrl);
        replaceAll(*text, "{E}", m_examBaseUrl);
        replaceAll(*text, "{E_HOST}", examHost);
        // The paid timestamp is ten days (864000 seconds) before start, and the new one is one
        // hour before.
        replaceAll(*text, "{T_PAID}", std::to_string(start - 10 * 24 * 3600));
        replaceAll(*text, "{T_NEW}", std::to_string(start - 3600));
        return Json::parse(*text);
    };
    // Each part is moved out of its parsed document, not copied.
    Json people = load("accounts.json");
    // On a non-const object, operator[] inserts null for a missing key, so a part absent from its
    // file becomes null here rather than throwing.
    accounts = std::move(people["accounts"]);
    candidates = std::move(people["candidates"]);
    Json exam = load("exam.json");
    seats = std::move(exam["seats"]);
    scores = std::move(exam["scores"]);
    majors = std::move(exam["majors"]);
    orders = std::move(exam["orders"]);
    // value() falls back to the given default when the key is missing.
    nextOrderNumber = exam.value("nextOrderNumber", 100043);
    feePerSubject = exam.value("feePerSubject", std::string("30.00"));
    catalogue = load("catalogue.json");
    Json app = load("app.json");
    init = std::move(app["init"]);
    plans = std::move(app["plans"]);
    openCourses = std::move(app["openCourses"]);
    news = std::move(app["news"]);
    acts = std::move(app["acts"]);
    actmodes = std::move(app["actmodes"]);
    categories = std::move(app["categories"]);
    messages = std::move(app["messages"]);
    collects = std::move(app["collects"]);
    newsPageSize = app.value("newsPageSize", 10);
    joins = Json::array();
    feedback = Json::array();
    paymentReports = Json::array();

    // The snapshot records each sample order's status and uptime by oid, every plan id including
    // the children's, the activity ids, and the list sizes.
    for (const auto& o : orders) m_sample.orders[o.value("oid", "")] = {o.value("orderstatus", ""), o.value("uptime", "")};
    for (const auto& plan : plans) {
        m_sample.planIds.insert(plan.value("id", ""));
        for (const auto& child : plan.value("children", Json::array())) m_sample.planIds.insert(child.value("id", ""));
    }
    for (const auto& act : acts) m_sample.actIds.insert(act.value("id", ""));
    m_sample.categories = categories.size();
    m_sample.messages = messages.size();
    m_sample.collects = collects.size();
    m_sample.nextOrderNumber = nextOrderNumber;
    // nextId is not read from the data, so this is still the member's initial value.
    m_sample.nextId = nextId;
}

bool World::parseDate(const std::string& text, std::tm& tm, bool withTime) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    int fields = 0;
    if (withTime) {
        // The trailing %c counts only when text follows the last field. With time, 5 fields means
        // the time stops at minutes and 6 means it has seconds. Seven fields (trailing text), or a
        // date with no time at all, is refused.
        fields = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
        if (fields != 5 && fields != 6) return false;
    } else {
        // A date without time must match exactly: text after the day makes 4 fields.
        fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail);
        if (fields != 3) return false;
    }
    // February allows 29 here, and the leap check below rejects it in years that are not leap
    // years; for example 2100 is divisible by 100 but not by 400.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || h > 23 || mi > 59 || s > 59) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return false;
    tm = std::tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 leaves it to mktime to work out whether daylight saving applies.
    tm.tm_isdst = -1;
    return true;
}

std::int64_t World::now() const {
    if (m_now) return m_now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string World::localTime(std::int64_t seconds, const char* format) const {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[64];
    // strftime returns 0 when the text does not fit in 64 bytes, so an oversized format gives an
    // empty string.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

int World::currentYear() const {
    return std::stoi(localTime(now(), "%Y"));
}

Json* World::account(const std::string& email) {
    for (auto& a : accounts) {
        if (a.value("email", "") == email) return &a;
    }
    return nullptr;
}

Json* World::accountByUserKey(const std::string& uk) {
    // An account without "uk" reads as "", so an empty key would match the first such account; the
    // check makes it match none.
    if (uk.empty()) return nullptr;
    for (auto& a : accounts) {
        if (a.value("uk", "") == uk) return &a;
    }
    return nullptr;
}

Json* World::order(const std::string& oid) {
    for (auto& o : orders) {
        if (o.value("oid", "") == oid) return &o;
    }
    return nullptr;
}

const Json* World::subject(const std::string& kmdm) const {
    for (const auto& s : catalogue["subject"]) {
        if (s.value("kmdm", "") == kmdm) return &s;
    }
    return nullptr;
}

const Json* World::newsItem(const std::string& id) const {
    for (const auto& n : news) {
        if (n.value("id", "") == id) return &n;
    }
    return nullptr;
}

Json* World::activity(const std::string& id) {
    for (auto& a : acts) {
        if (a.value("id", "") == id) return &a;
    }
    return nullptr;
}

const std::string* World::candidateName(const std::string& zkzh) const {
    for (const auto& c : candidates) {
        // get_ptr returns null when "uname" is not a string.
        if (c.value("zkzh", "") == zkzh) return c["uname"].get_ptr<const std::string*>();
    }
    return nullptr;
}

std::string World::newUserKey() {
    unsigned char bytes[16];
    // RAND_bytes returns 1 only on success; a failed call throws instead of giving a weak key.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a user key");
    static const char digits[] = "0123456789abcdef";
    std::string key;
    // Each byte becomes two hex digits, high nibble first: 16 bytes give 32 characters.
    for (unsigned char b : bytes) {
        key.push_back(digits[b >> 4]);
        key.push_back(digits[b & 0x0F]);
    }
    return key;
}

void World::addMessage(const std::string& uid, const std::string& type, const std::string& title,
                       const std::string& content, const std::string& dated) {
    // This time format matches the "yyyy-MM-dd HH:mm" form that callers pass as `dated`.
    const std::string uptime = dated.empty() ? localTime(now(), "%Y-%m-%d %H:%M") : dated;
    // Newest first, as the category screen lists them.
    messages.insert(messages.begin(),
                    Json{{"title", title}, {"content", content}, {"uid", uid}, {"type", type}, {"uptime", uptime}});
    keepAdded("messages", messages.front());
    // Only existing categories for this uid and type get the new preview; no category is created
    // when none matches.
    for (auto& category : categories) {
        if (category.value("uid", "") == uid && category.value("type", "") == type) {
            category["content"] = content;
            category["uptime"] = uptime;
        }
    }
}

void World::countJoin(Json& act) {
    const std::string count = act.value("join_nums", "0");
    // Fewer than 19 digits always fits in a signed 64-bit integer for stoll. A count that is
    // empty, not all digits, or longer restarts at 0, so it becomes "1"; "41" becomes "42".
    const bool digits = !count.empty() && count.size() < 19 &&
                        std::all_of(count.begin(), count.end(), [](unsigned char c) { return std::isdigit(c); });
    act["join_nums"] = std::to_string((digits ? std::stoll(count) : 0) + 1);
}

bool World::markPaid(const std::string& oid, const std::string& totalFee) {
    Json* found = order(oid);
    // The amount is compared as JSON, so "30.00" and "30" differ, and so does a numeric value.
    if (!found || (*found)["money"] != totalFee) return false;
    // A repeated notification for an order that is already paid still returns true, but it changes
    // nothing and sends no second message.
    if ((*found)["orderstatus"] != "1") {
        (*found)["orderstatus"] = "1";
        (*found)["uptime"] = std::to_string(now());
        keepOrder(oid);
        addMessage(found->value("owner", ""), "2", "订单支付成功", "您的报考订单 " + oid + " 已支付成功。");
    }
    return true;
}

bool World::addPlanEntry(const std::string& uid, const std::string& content, const std::string& dtime,
                         const std::string& updated, std::string id, std::string monthId) {
    std::tm tm{};
    // A date without a time of day is required; with a time, parseDate refuses it.
    if (!parseDate(dtime, tm, false)) return false;
    const std::string year = std::to_string(tm.tm_year + 1900);
    const std::string month = std::to_string(tm.tm_mon + 1);
    const std::string day = std::to_string(tm.tm_mday);
    // These slices assume the zero-padded "yyyy-MM-dd" form. For "yyyy-03-15", ym is the year
    // followed by "03", monthStart is "yyyy-03-01", month is "3" and day is "15".
    const std::string ym = dtime.substr(0, 4) + dtime.substr(5, 2);
    const std::string monthStart = dtime.substr(0, 8) + "01";

    auto plan = std::find_if(plans.begin(), plans.end(), [&](const Json& p) {
        return p["type"] == "1" && p["uid"] == uid && p["plan_time_ym"] == ym;
    });
    if (plan == plans.end()) {
        // The month's own plan is created with the first entry of that month, and takes its id before the entry.
        // A kept entry's month may have been a sample plan at the clock it was made on; its id stays the sample's.
        if (monthId.empty() || m_sample.planIds.count(monthId)) monthId = std::to_string(nextId++);
        Json created = Json{{"id", monthId},
                            {"title", ""},
                            {"content", month + "月学习计划"},
                            {"plan_time", monthStart},
                            {"plan_time_y", year},
                            {"plan_time_m", month},
                            {"plan_time_d", "1"},
                            {"plan_time_ym", ym},
                            {"type", "1"},
                            {"uid", uid},
                            {"update_time", updated},
                            {"url", ""},
                            {"children", Json::array()}};
        // Zero-padded dates sort as strings, so the new month's plan goes in front of the first
        // plan that starts later.
        auto later = std::find_if(plans.begin(), plans.end(),
                                  [&](const Json& p) { return p.value("plan_time", "") > monthStart; });
        // insert invalidates iterators into plans, so `plan` is taken from its result.
        plan = plans.insert(later, std::move(created));
    }
    // An entry put back from the kept state brings its own id and does not use up nextId.
    if (id.empty()) id = std::to_string(nextId++);
    Json entry = Json{{"id", id},
                      {"content", content},
                      {"plan_time", dtime},
                      {"plan_time_y", year},
                      {"plan_time_m", month},
                      {"plan_time_d", day},
                      {"title", ""},
                      {"type", "1"},
                      {"uid", uid},
                      {"update_time", updated},
                      {"url", ""}};
    Json& children = (*plan)["children"];
    // An entry goes before the first child dated later, so entries with the same date keep the
    // order in which they were added.
    auto after = std::find_if(children.begin(), children.end(),
                              [&](const Json& c) { return c.value("plan_time", "") > dtime; });
    children.insert(after, std::move(entry));
    (*plan)["update_time"] = updated;
    // The record keeps the id of the month plan actually used, which may be an existing plan or
    // the one just made.
    m_addedPlans.push_back(Json{{"id", id},
                                {"month", (*plan)["id"]},
                                {"uid", uid},
                                {"content", content},
                                {"dtime", dtime},
                                {"update_time", updated}});
    keepAdded("plans", m_addedPlans.back());
    return true;
}

void World::changed() {
    ++m_changes;
    if (!m_changeObserver) return;
    // The note is taken and replaced with an empty object, so the next change starts a fresh note.
    Json edit = std::exchange(m_edit, Json::object());
    // The counters go with every note, so reading the kept state back restores the next order
    // number and the next id.
    edit["nextOrderNumber"] = nextOrderNumber;
    edit["nextId"] = nextId;
    m_changeObserver(m_changes, edit);
}

void World::setChangeObserver(ChangeObserver observer) {
    m_changeObserver = std::move(observer);
    // Any note left from before the observer was set is dropped.
    m_edit = Json::object();
}

} // namespace demo
