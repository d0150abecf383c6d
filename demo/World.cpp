#include "demo/World.h"

#include "demo/EmbeddedData.h"

#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace demo {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

} // namespace

World::World(std::string examBaseUrl, std::string appBaseUrl, NowFunction now)
    : m_examBaseUrl(std::move(examBaseUrl)), m_appBaseUrl(std::move(appBaseUrl)), m_now(std::move(now)) {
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
        replaceAll(*text, "{T_PAID}", std::to_string(start - 10 * 24 * 3600));
        replaceAll(*text, "{T_NEW}", std::to_string(start - 3600));
        return Json::parse(*text);
    };
    // Each part is moved out of its parsed document, not copied.
    Json people = load("accounts.json");
    accounts = std::move(people["accounts"]);
    candidates = std::move(people["candidates"]);
    Json exam = load("exam.json");
    seats = std::move(exam["seats"]);
    scores = std::move(exam["scores"]);
    majors = std::move(exam["majors"]);
    orders = std::move(exam["orders"]);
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
        if (c.value("zkzh", "") == zkzh) return c["uname"].get_ptr<const std::string*>();
    }
    return nullptr;
}

std::string World::newUserKey() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a user key");
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key.push_back(digits[b >> 4]);
        key.push_back(digits[b & 0x0F]);
    }
    return key;
}

void World::addMessage(const std::string& uid, const std::string& type, const std::string& title,
                       const std::string& content) {
    const std::string uptime = localTime(now(), "%Y-%m-%d %H:%M");
    // Newest first, as the category screen lists them.
    messages.insert(messages.begin(),
                    Json{{"title", title}, {"content", content}, {"uid", uid}, {"type", type}, {"uptime", uptime}});
    for (auto& category : categories) {
        if (category.value("uid", "") == uid && category.value("type", "") == type) {
            category["content"] = content;
            category["uptime"] = uptime;
        }
    }
}

bool World::markPaid(const std::string& oid, const std::string& totalFee) {
    Json* found = order(oid);
    if (!found || (*found)["money"] != totalFee) return false;
    if ((*found)["orderstatus"] != "1") {
        (*found)["orderstatus"] = "1";
        (*found)["uptime"] = std::to_string(now());
        addMessage(found->value("owner", ""), "2", "订单支付成功", "您的报考订单 " + oid + " 已支付成功。");
    }
    return true;
}

} // namespace demo
