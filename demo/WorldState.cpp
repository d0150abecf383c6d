// The part of the world that is kept between starts, and putting it back into a world made anew.
//
// A world is made from the sample data at every start, its dates taken from the clock it is given and its
// addresses from the ports it runs on. What people did in it is kept beside: the accounts (passwords, bindings,
// registrations), the orders made here and what happened to the sample's (paid, deleted), plan entries,
// activities published and joined, messages, favourites, feedback, payment reports and uploaded pictures. Put
// back into a sample world of another day, another `--now` or other ports, the sample keeps following its clock
// and addresses while every change stands as it was made.

#include "demo/Pictures.h"
#include "demo/World.h"

#include "foundation/Digest.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>

namespace demo {

namespace {

constexpr int kKeptVersion = 1;

// Address prefixes are kept as the sample data writes them, so that a start on other ports puts its own in.
constexpr const char* kAppPlaceholder = "{A}";
constexpr const char* kExamHostPlaceholder = "{E_HOST}";

std::string withoutHost(const std::string& examBaseUrl) {
    return examBaseUrl.rfind("http://", 0) == 0 ? examBaseUrl.substr(7) : examBaseUrl;
}

// `record[key]` with a leading `from` written as `to`.
void swapPrefix(Json& record, const char* key, const std::string& from, const std::string& to) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return;
    const std::string& text = it->get_ref<const std::string&>();
    if (!from.empty() && text.rfind(from, 0) == 0) *it = to + text.substr(from.size());
}

bool hasStrings(const Json& record, std::initializer_list<const char*> keys) {
    if (!record.is_object()) return false;
    for (const char* key : keys) {
        auto it = record.find(key);
        if (it == record.end() || !it->is_string()) return false;
    }
    return true;
}

bool isCounter(const Json& value) {
    return value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() < 1000000000;
}

// What a kept state must look like for the servers to answer from it: every field a server reads, of the type
// it reads it as. Nothing is put back until the whole state passes.
std::string problemIn(const Json& kept) {
    if (!kept.is_object()) return "not a JSON object";
    if (kept.value("version", Json()) != kKeptVersion) return "not a version " + std::to_string(kKeptVersion) + " world";
    for (const char* key : {"nextOrderNumber", "nextId"}) {
        if (!isCounter(kept.value(key, Json()))) return std::string("no counter \"") + key + "\"";
    }
    auto each = [&](const char* key, auto valid) -> std::string {
        auto it = kept.find(key);
        if (it == kept.end() || !it->is_array()) return std::string("no list \"") + key + "\"";
        for (std::size_t i = 0; i < it->size(); ++i) {
            if (!valid((*it)[i])) return std::string("entry ") + std::to_string(i) + " of \"" + key + "\" is damaged";
        }
        return {};
    };
    const std::string problems[] = {
        each("accounts",
             [](const Json& a) {
                 return hasStrings(a, {"email", "passwd", "uk", "uname", "mobphone", "zkzh", "picture"}) &&
                        (!a.contains("ukNext") || a["ukNext"].is_string());
             }),
        each("categories", [](const Json& c) { return hasStrings(c, {"title", "content", "uid", "type", "uptime"}); }),
        each("messages", [](const Json& m) { return hasStrings(m, {"title", "content", "uid", "type", "uptime"}); }),
        each("orders",
             [](const Json& o) {
                 if (!hasStrings(o, {"owner", "oid", "orderstatus", "uname", "zkzh", "money", "xdtime", "uptime"}) ||
                     !o.contains("area") || !o["area"].is_array() || !o.contains("subject") || !o["subject"].is_array())
                     return false;
                 return std::all_of(o["subject"].begin(), o["subject"].end(),
                                    [](const Json& s) { return hasStrings(s, {"kmdm", "kmmc"}); });
             }),
        each("plans",
             [](const Json& p) {
                 std::tm tm{};
                 return hasStrings(p, {"id", "month", "uid", "content", "dtime", "update_time"}) &&
                        !p["id"].get_ref<const std::string&>().empty() &&
                        World::parseDate(p["dtime"].get<std::string>(), tm, false);
             }),
        each("acts",
             [](const Json& a) {
                 return hasStrings(a, {"id", "title", "founder", "acttype", "update_time", "pic_url", "actTime",
                                       "endTime", "address", "join_nums", "content"}) &&
                        a.contains("kind") && a["kind"].is_number_integer();
             }),
        each("joins", [](const Json& j) { return hasStrings(j, {"id", "uid", "rn", "phone", "remark"}); }),
        each("collects",
             [](const Json& c) {
                 return hasStrings(c, {"title", "desc", "type", "update_time", "uid", "cid", "pic_url", "url"});
             }),
        each("feedback", [](const Json& f) { return hasStrings(f, {"uid", "rn", "phone", "content", "time"}); }),
        each("paymentReports", [](const Json& r) { return r.is_object(); }),
    };
    for (const auto& problem : problems) {
        if (!problem.empty()) return problem;
    }
    const Json sampleOrders = kept.value("sampleOrders", Json());
    if (!sampleOrders.is_object()) return "no \"sampleOrders\"";
    for (const auto& [oid, change] : sampleOrders.items()) {
        if (!change.is_null() && !hasStrings(change, {"orderstatus", "uptime"}))
            return "the change of sample order " + oid + " is damaged";
    }
    const Json pictures = kept.value("pictures", Json());
    if (!pictures.is_object()) return "no \"pictures\"";
    for (const auto& [path, text] : pictures.items()) {
        std::string bytes;
        if (!text.is_string() || !decodeBase64(text.get_ref<const std::string&>(), bytes))
            return "the picture " + path + " is damaged";
    }
    return {};
}

} // namespace

Json World::keptState() const {
    const std::string examHost = withoutHost(m_examBaseUrl);
    Json kept = Json::object();
    kept["version"] = kKeptVersion;
    kept["nextOrderNumber"] = nextOrderNumber;
    kept["nextId"] = nextId;

    kept["accounts"] = accounts;
    for (auto& account : kept["accounts"]) swapPrefix(account, "picture", examHost, kExamHostPlaceholder);
    // Categories are only ever added (with a registration), messages only ever put in front.
    kept["categories"] = Json::array();
    for (std::size_t i = std::min(m_sample.categories, categories.size()); i < categories.size(); ++i)
        kept["categories"].push_back(categories[i]);
    // Oldest first, the order they are added back in.
    kept["messages"] = Json::array();
    for (std::size_t i = messages.size() > m_sample.messages ? messages.size() - m_sample.messages : 0; i > 0; --i)
        kept["messages"].push_back(messages[i - 1]);

    kept["orders"] = Json::array();
    Json sampleOrders = Json::object();
    for (const auto& [oid, state] : m_sample.orders) sampleOrders[oid] = nullptr;
    for (const auto& order : orders) {
        const std::string oid = order.value("oid", "");
        auto sample = m_sample.orders.find(oid);
        if (sample == m_sample.orders.end()) {
            kept["orders"].push_back(order);
            continue;
        }
        const std::pair<std::string, std::string> now = {order.value("orderstatus", ""), order.value("uptime", "")};
        if (now == sample->second) sampleOrders.erase(oid);
        else sampleOrders[oid] = Json{{"orderstatus", now.first}, {"uptime", now.second}};
    }
    kept["sampleOrders"] = std::move(sampleOrders);

    // Plan entries in the order they were added, each with the plan of its month.
    kept["plans"] = m_addedPlans;

    // Published activities, newest first as they are listed.
    kept["acts"] = Json::array();
    for (const auto& act : acts) {
        if (m_sample.actIds.count(act.value("id", ""))) continue;
        Json published = act;
        swapPrefix(published, "pic_url", m_appBaseUrl, kAppPlaceholder);
        kept["acts"].push_back(std::move(published));
    }
    kept["joins"] = joins;
    kept["collects"] = Json::array();
    for (std::size_t i = std::min(m_sample.collects, collects.size()); i < collects.size(); ++i) {
        Json favourite = collects[i];
        swapPrefix(favourite, "pic_url", m_appBaseUrl, kAppPlaceholder);
        swapPrefix(favourite, "url", m_appBaseUrl, kAppPlaceholder);
        kept["collects"].push_back(std::move(favourite));
    }
    kept["feedback"] = feedback;
    kept["paymentReports"] = paymentReports;
    kept["pictures"] = Json::object();
    for (const auto& [path, bytes] : pictures) kept["pictures"][path] = foundation::base64Encode(bytes);
    return kept;
}

void World::keepAdded(const char* list, const Json& record) {
    if (!m_changeObserver) return;
    Json kept = record;
    if (std::string_view(list) == "collects") {
        swapPrefix(kept, "pic_url", m_appBaseUrl, kAppPlaceholder);
        swapPrefix(kept, "url", m_appBaseUrl, kAppPlaceholder);
    }
    m_edit["add"][list].push_back(std::move(kept));
}

void World::keepAccount(const Json& account) {
    if (!m_changeObserver) return;
    Json kept = account;
    swapPrefix(kept, "picture", withoutHost(m_examBaseUrl), kExamHostPlaceholder);
    m_edit["put"]["accounts"][account.value("email", "")] = std::move(kept);
}

void World::keepOrder(const std::string& oid) {
    if (!m_changeObserver) return;
    const Json* now = order(oid);
    if (m_sample.orders.count(oid)) {
        m_edit["put"]["sampleOrders"][oid] =
            now ? Json{{"orderstatus", (*now)["orderstatus"]}, {"uptime", (*now)["uptime"]}} : Json();
    } else {
        m_edit["put"]["orders"][oid] = now ? *now : Json();
    }
}

void World::keepActivity(const std::string& id) {
    // The sample's activities are made anew at every start; what was joined there is kept as the joins.
    if (!m_changeObserver || m_sample.actIds.count(id)) return;
    Json kept = activity(id) ? *activity(id) : Json();
    swapPrefix(kept, "pic_url", m_appBaseUrl, kAppPlaceholder);
    m_edit["put"]["acts"][id] = std::move(kept);
}

void World::keepPicture(const std::string& path) {
    if (!m_changeObserver) return;
    auto it = pictures.find(path);
    m_edit["put"]["pictures"][path] = it != pictures.end() ? Json(foundation::base64Encode(it->second)) : Json();
}

bool World::applyEdit(Json& kept, const Json& edit, std::string* error) {
    auto fail = [&](const std::string& problem) {
        if (error) *error = problem;
        return false;
    };
    if (!kept.is_object() || !edit.is_object()) return fail("not a JSON object");
    for (const char* key : {"nextOrderNumber", "nextId"}) {
        if (edit.contains(key)) kept[key] = edit[key];
    }
    if (const auto added = edit.find("add"); added != edit.end()) {
        if (!added->is_object()) return fail("no list of added records");
        for (const auto& [list, records] : added->items()) {
            static const std::set<std::string> lists = {"categories", "messages", "plans",         "joins",
                                                        "collects",   "feedback", "paymentReports"};
            auto into = kept.find(list);
            if (!lists.count(list) || into == kept.end() || !into->is_array() || !records.is_array())
                return fail("records added to \"" + list + "\", which is no list of the kept world");
            into->insert(into->end(), records.begin(), records.end());
        }
    }
    const auto put = edit.find("put");
    if (put == edit.end()) return true;
    if (!put->is_object()) return fail("no records put");
    for (const auto& [section, records] : put->items()) {
        auto into = kept.find(section);
        if (!records.is_object() || into == kept.end()) return fail("records put into \"" + section + "\"");
        // A map by its key; lists by their records' key field, a new record going where the list keeps new ones.
        if (section == "sampleOrders" || section == "pictures") {
            if (!into->is_object()) return fail("\"" + section + "\" is no map");
            for (const auto& [key, value] : records.items()) {
                if (value.is_null() && section == "pictures") into->erase(key);
                else (*into)[key] = value;
            }
            continue;
        }
        static const std::map<std::string, std::pair<const char*, bool>> keyed = {
            {"accounts", {"email", false}}, {"orders", {"oid", false}}, {"acts", {"id", true}}};
        auto how = keyed.find(section);
        if (how == keyed.end() || !into->is_array()) return fail("records put into \"" + section + "\"");
        const auto& [keyField, newFirst] = how->second;
        for (const auto& [key, value] : records.items()) {
            auto same = std::find_if(into->begin(), into->end(), [&, field = keyField](const Json& record) {
                return record.is_object() && record.contains(field) && record[field] == key;
            });
            if (same != into->end()) {
                if (value.is_null()) into->erase(same);
                else *same = value;
            } else if (!value.is_null()) {
                into->insert(newFirst ? into->begin() : into->end(), value);
            }
        }
    }
    return true;
}

bool World::restore(const Json& kept, std::string* error) {
    const std::string problem = problemIn(kept);
    if (!problem.empty()) {
        if (error) *error = problem;
        return false;
    }
    applyKept(kept);
    return true;
}

void World::applyKept(const Json& kept) {
    const std::string examHost = withoutHost(m_examBaseUrl);
    // A sample of a later build may count further than the world kept from an earlier one.
    nextOrderNumber = std::max(m_sample.nextOrderNumber, kept["nextOrderNumber"].get<int>());
    nextId = std::max(m_sample.nextId, kept["nextId"].get<int>());

    accounts = kept["accounts"];
    for (auto& account : accounts) swapPrefix(account, "picture", kExamHostPlaceholder, examHost);
    for (const auto& category : kept["categories"]) categories.push_back(category);
    // Messages go back in as they came, each the preview of its category again.
    for (const auto& m : kept["messages"]) {
        addMessage(m["uid"].get<std::string>(), m["type"].get<std::string>(), m["title"].get<std::string>(),
                   m["content"].get<std::string>(), m["uptime"].get<std::string>());
    }

    for (const auto& [oid, change] : kept["sampleOrders"].items()) {
        auto it = std::find_if(orders.begin(), orders.end(), [&](const Json& o) { return o.value("oid", "") == oid; });
        if (it == orders.end()) continue;
        if (change.is_null()) {
            orders.erase(it);
        } else {
            (*it)["orderstatus"] = change["orderstatus"];
            (*it)["uptime"] = change["uptime"];
        }
    }
    for (const auto& order : kept["orders"]) orders.push_back(order);

    for (const auto& p : kept["plans"]) {
        addPlanEntry(p["uid"].get<std::string>(), p["content"].get<std::string>(), p["dtime"].get<std::string>(),
                     p["update_time"].get<std::string>(), p["id"].get<std::string>(), p["month"].get<std::string>());
    }

    Json published = kept["acts"];
    for (auto& act : published) swapPrefix(act, "pic_url", kAppPlaceholder, m_appBaseUrl);
    acts.insert(acts.begin(), published.begin(), published.end());
    joins = kept["joins"];
    // A published activity was kept with its count; the sample's count what was joined here.
    for (const auto& join : joins) {
        const std::string id = join["id"].get<std::string>();
        if (Json* act = m_sample.actIds.count(id) ? activity(id) : nullptr) countJoin(*act);
    }
    for (auto favourite : kept["collects"]) {
        swapPrefix(favourite, "pic_url", kAppPlaceholder, m_appBaseUrl);
        swapPrefix(favourite, "url", kAppPlaceholder, m_appBaseUrl);
        collects.push_back(std::move(favourite));
    }
    feedback = kept["feedback"];
    paymentReports = kept["paymentReports"];
    for (const auto& [path, text] : kept["pictures"].items()) {
        std::string bytes;
        decodeBase64(text.get_ref<const std::string&>(), bytes);
        pictures[path] = std::move(bytes);
    }
}

} // namespace demo
