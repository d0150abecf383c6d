#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace demo {

using Json = nlohmann::ordered_json;

// Seconds since 1970; tests may pin it.
using NowFunction = std::function<std::int64_t()>;

// The sample world both servers answer from: accounts, tickets, seats, scores, majors, orders, the catalogue,
// plans, news, activities, messages and favourites. Seeded from the embedded demo/data files, with the address and
// date placeholders filled in for this run. Every access holds mutex().
class World {
public:
    World(std::string examBaseUrl, std::string appBaseUrl, NowFunction now = {});

    std::mutex& mutex() { return m_mutex; }

    std::int64_t now() const;
    // "yyyy-MM-dd" (time of day optional, "HH:mm" or "HH:mm:ss") into its parts; false when it is not a real date.
    static bool parseDate(const std::string& text, std::tm& tm, bool withTime);
    // Local-time text of `seconds` in strftime form.
    std::string localTime(std::int64_t seconds, const char* format) const;
    int currentYear() const;

    const std::string& examBaseUrl() const { return m_examBaseUrl; }
    const std::string& appBaseUrl() const { return m_appBaseUrl; }

    Json* account(const std::string& email);
    Json* accountByUserKey(const std::string& uk);
    Json* order(const std::string& oid);
    const Json* subject(const std::string& kmdm) const;
    const Json* newsItem(const std::string& id) const;
    Json* activity(const std::string& id);
    const std::string* candidateName(const std::string& zkzh) const;

    // A fresh user key: 32 lowercase hex digits.
    static std::string newUserKey();
    // Adds a message of category `type` ("1"–"4") for `uid` and makes it that category's preview; it is dated
    // now unless `uptime` ("yyyy-MM-dd HH:mm") is given.
    void addMessage(const std::string& uid, const std::string& type, const std::string& title,
                    const std::string& content, const std::string& uptime = {});
    // One more person joined the activity.
    static void countJoin(Json& act);
    // Marks an order paid (payment notification); false when the order is unknown or the amount differs.
    bool markPaid(const std::string& oid, const std::string& totalFee);
    // Puts a plan entry dated `dtime` under its account's plan of that month, made when the account has none for
    // that month yet; false when `dtime` is no date (see parseDate). The entry and a month's plan it makes take
    // the next ids unless they are given (an entry put back from the kept world keeps its own).
    bool addPlanEntry(const std::string& uid, const std::string& content, const std::string& dtime,
                      const std::string& updated, std::string id = {}, std::string monthId = {});

    // What a change did to the kept state (see keptState()), noted by the operation as it makes it, in the form
    // the kept state holds it: a record added to an append-only list ("categories", "messages", "plans", "joins",
    // "collects", "feedback", "paymentReports"), an account, order, published activity or picture as it stands
    // now. Noted only while a change observer is set (the world is kept); the note goes out with changed().
    void keepAdded(const char* list, const Json& record);
    void keepAccount(const Json& account);
    void keepOrder(const std::string& oid);
    void keepActivity(const std::string& id);
    void keepPicture(const std::string& path);

    // The servers call this, holding mutex(), after every request that changed the world: the observer (the kept
    // world's writer) gets the change's number and its note (a kept-state edit, see applyEdit()). The number of
    // the last change, for waitUntilKept().
    void changed();
    std::uint64_t changeCount() const { return m_changes; }
    using ChangeObserver = std::function<void(std::uint64_t change, const Json& edit)>;
    void setChangeObserver(ChangeObserver observer);
    // Called without mutex(): returns once the change numbered `change` is kept (at once in a world not kept). The
    // servers answer a change only after it. Set before the servers answer and cleared after they stopped.
    void setKeptWaiter(std::function<void(std::uint64_t change)> waiter) { m_keptWaiter = std::move(waiter); }
    void waitUntilKept(std::uint64_t change) const {
        if (m_keptWaiter) m_keptWaiter(change);
    }
    // Puts one change's note into a kept state, as the next start reads it back; false (with the reason in
    // `error`) when the edit is not one changed() makes. What it puts is checked whole by restore().
    static bool applyEdit(Json& kept, const Json& edit, std::string* error);

    // What is kept between starts: what people changed (accounts, orders and their payment, plans, activities
    // published and joined, messages, favourites, feedback, payment reports, uploaded pictures), without what the
    // sample world takes from the clock and from the servers' addresses, which a later start makes anew.
    Json keptState() const;
    // Puts a kept state into this world, made just now and not changed yet. False (and the world unchanged)
    // with the reason in `error` when `kept` is not a state keptState() writes.
    bool restore(const Json& kept, std::string* error);

    Json accounts;     // [{email, passwd (MD5 hex), uk, ukNext?, uname, mobphone, zkzh, picture}]
    Json candidates;   // [{zkzh, uname}]: the exam office's register of tickets
    Json seats;        // {zkzh: [seat]}
    Json scores;       // {zkzh: [score]}
    Json majors;       // [{zydm, zymc, keywords, bz, courses: [course]}]
    Json orders;       // [{owner, oid, orderstatus, …}] in creation order
    Json catalogue;    // the data document: {subject, area}
    Json init;         // the init document
    Json plans;        // shared calendar: [plan with children]
    Json openCourses;  // [{ksjd, kmmc, kmdm, kssj, month}]
    Json news;         // [{id, cid, title, cate_title, desc, update_time, pic_url, url}] newest first per category
    Json acts;         // [{kind (0 system, 1 personal), id, title, …}]
    Json actmodes;     // [{id, title, children}]
    Json categories;   // [{title, content, uid, type, uptime}] message categories per account
    Json messages;     // [{title, content, uid, type, uptime}]
    Json collects;     // [{title, desc, type, update_time, uid, cid, pic_url, url}] favourites, oldest first
    Json joins;        // [{id, uid, rn, phone, remark}] who joined which activity
    Json feedback;     // [{uid, rn, phone, content, time}]
    Json paymentReports; // [{pairs of the report}]
    int nextOrderNumber = 100043;
    std::string feePerSubject = "30.00";
    int newsPageSize = 10;
    int nextId = 1000;
    // Uploaded pictures by request path ("/kvt/upload/head/zhangwei.jpg", "/uploads/act/1001.jpg").
    std::map<std::string, std::string> pictures;

private:
    void applyKept(const Json& kept);

    std::mutex m_mutex;
    std::string m_examBaseUrl;
    std::string m_appBaseUrl;
    NowFunction m_now;
    ChangeObserver m_changeObserver;
    std::function<void(std::uint64_t)> m_keptWaiter;
    std::uint64_t m_changes = 0;
    // The note of the change under way (see keepAdded()).
    Json m_edit = Json::object();
    // Every plan entry added since the sample, as keptState() keeps it.
    Json m_addedPlans = Json::array();

    // The sample world as it was made, to tell what people changed in it.
    struct Sample {
        std::map<std::string, std::pair<std::string, std::string>> orders; // oid: (orderstatus, uptime)
        std::set<std::string> planIds;
        std::set<std::string> actIds;
        std::size_t categories = 0;
        std::size_t messages = 0;
        std::size_t collects = 0;
        int nextOrderNumber = 0;
        int nextId = 0;
    } m_sample;
};

// Runs `answer` holding the world's mutex, then (without it, so that other requests go on) waits until every
// change it made is kept: a server answers a change as done only once it is on disk.
template <typename Answer>
auto answerOnceKept(World& world, Answer&& answer) {
    std::unique_lock lock(world.mutex());
    const std::uint64_t before = world.changeCount();
    auto reply = answer();
    const std::uint64_t after = world.changeCount();
    lock.unlock();
    if (after != before) world.waitUntilKept(after);
    return reply;
}

} // namespace demo
