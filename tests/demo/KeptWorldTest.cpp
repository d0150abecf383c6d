#include "DemoTestSupport.h"

#include "demo/Pictures.h"
#include "foundation/Files.h"
#include "foundation/Values.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace demotest {
namespace {

namespace fs = std::filesystem;

// MD5 of "abc123".
constexpr const char* kOtherHash = "e99a18c428cb38d5f260853678922e03";
// demo@qirv.cn's key after a binding (its sample "ukNext").
constexpr const char* kDemoNextKey = "9e4f2b7a1c3d4e5f8a6b7c8d9e0f1a2b";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Servers that keep their world in a state folder of their own, started again (new ports, a given clock) as a
// later run of the program would start them.
class KeptWorld : public DemoTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qirv-kept-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir = pattern;
        DemoTest::SetUp();
    }
    void TearDown() override {
        DemoTest::TearDown();
        fs::remove_all(dir);
    }
    demo::DemoOptions options() override {
        return demo::DemoOptions{.stateDir = dir.string(),
                                 .now = [this] { return clock; },
                                 .keepWorld = true,
                                 .notice = [this](const std::string& text) { notices.push_back(text); }};
    }
    // The servers end as the program ends them, and a new run starts them on the same folder at `now`.
    void restart(std::int64_t now = kNow) {
        servers.reset();
        clock = now;
        servers = std::make_unique<demo::DemoServers>(options());
        ASSERT_TRUE(servers->start()) << servers->lastError();
    }
    // The folder as a kill at this moment leaves it (the servers' last answers given): the servers then end as
    // the program ends them, and the folder is put back as the kill left it.
    void killed() {
        const fs::path left = dir.string() + ".killed";
        fs::remove_all(left);
        fs::copy(dir, left, fs::copy_options::recursive);
        servers.reset();
        fs::remove_all(dir);
        fs::rename(left, dir);
    }
    std::string ordersOf(const std::string& uid, const std::string& uk) {
        return exam("PaymentOrderList", "pt=2&uk=" + uk + "&uid=" + uid + "&").body;
    }
    nlohmann::json zhangweisOrders() {
        return exam("PaymentOrderList", std::string("pt=2&uk=") + kZhangWeiKey + "&uid=" + kZhangWei + "&").json()["data"];
    }
    std::string statusOf(const std::string& oid) {
        for (const auto& order : zhangweisOrders()) {
            if (order["oid"] == oid) return order["orderstatus"];
        }
        return "absent";
    }
    nlohmann::json planEntry(const std::string& content) {
        const nlohmann::json plans = app("plans", "").json()["data"];
        for (const auto& plan : plans) {
            for (const auto& entry : plan.value("children", nlohmann::json::array())) {
                if (entry["content"] == content) {
                    nlohmann::json found = entry;
                    found["month"] = plan;
                    found["month"].erase("children");
                    return found;
                }
            }
        }
        return nullptr;
    }

    fs::path dir;
    std::int64_t clock = kNow;
    std::vector<std::string> notices;
};

// How the servers end: stopped (the program's own end, its signals' too), or killed at the last answer.
class KeptWorldEnds : public KeptWorld, public testing::WithParamInterface<const char*> {
protected:
    void end() {
        if (std::string(GetParam()) == "killed") killed();
    }
};

// Every kind of change a person makes, each seen again after the servers ended and started on other ports.
TEST_P(KeptWorldEnds, EveryChangeIsThereAtTheNextStart) {
    const std::string zw = std::string("uk=") + kZhangWeiKey + "&uid=" + kZhangWei + "&";
    const std::string photo = demo::jpegPicture("a photo of my own", 80);
    const std::string actPhoto = demo::jpegPicture("our study group", 40);
    struct Change {
        const char* name;
        std::function<void()> make;
        std::function<void()> see;
    };
    // Made in this order, so that each uses the keys the ones before it left.
    const std::vector<Change> changes = {
        {"registration",
         [&] {
             EXPECT_EQ(exam("register", "pt=2&uid=new@qirv.cn&passwd=" + std::string(kOtherHash) + "&mobphone=13700000000&")
                           .json()["status"],
                       1);
         },
         [&] {
             const nlohmann::json login = exam("getLogin", "pt=2&uid=new@qirv.cn&passwd=" + std::string(kOtherHash) + "&").json();
             EXPECT_EQ(login["status"], 1);
             EXPECT_EQ(login["data"][0]["mobphone"], "13700000000");
             EXPECT_EQ(login["data"][0]["picture"].get<std::string>().rfind(servers->examBaseUrl().substr(7), 0), 0u);
             EXPECT_EQ(app("mymessage", "uid=new@qirv.cn&").json()["data"].size(), 4u);
             EXPECT_EQ(app("message", "uid=new@qirv.cn&type=2&").json()["data"][0]["title"], "注册成功");
         }},
        {"password", [&] {
             EXPECT_EQ(exam("updatePassword", zw + "passwd=" + kPasswordHash + "&newpasswd=" + kOtherHash + "&").json()["status"], 1);
         },
         [&] {
             EXPECT_EQ(exam("getLogin", std::string("uid=") + kZhangWei + "&passwd=" + kOtherHash + "&").json()["status"], 1);
             EXPECT_EQ(exam("getLogin", std::string("uid=") + kZhangWei + "&passwd=" + kPasswordHash + "&").json()["status"], 0);
         }},
        {"avatar",
         [&] { EXPECT_EQ(exam("savePicture", zw + "imageBase64=" + demo::percentEncode(base64(photo)) + "&").json()["status"], 1); },
         [&] { EXPECT_EQ(fetch(servers->examBaseUrl(), "/kvt/upload/head/zhangwei.jpg").body, photo); }},
        {"sample order deleted",
         [&] {
             EXPECT_EQ(exam("delPaymentOrder", std::string("uk=") + kDemoKey + "&oid=BK100038&uid=" + kDemoAccount + "&")
                           .json()["msg"],
                       "订单已删除");
         },
         [&] { EXPECT_EQ(ordersOf(kDemoAccount, kDemoNextKey).find("BK100038"), std::string::npos); }},
        {"binding",
         [&] {
             EXPECT_EQ(exam("updateData", std::string("uk=") + kDemoKey + "&uid=" + kDemoAccount + "&mobphone=13911112222&")
                           .json()["uk"],
                       kDemoNextKey);
         },
         [&] {
             const nlohmann::json login = exam("getLogin", std::string("uid=") + kDemoAccount + "&passwd=" + kPasswordHash + "&").json();
             EXPECT_EQ(login["data"][0]["uk"], kDemoNextKey);
             EXPECT_EQ(login["data"][0]["mobphone"], "13911112222");
             EXPECT_EQ(exam("querySeat", std::string("uk=") + kDemoNextKey + "&uid=" + kDemoAccount + "&").json()["status"], 1);
         }},
        {"new order",
         [&] {
             EXPECT_EQ(exam("createPaymentOrder", zw + "zkzh=010116100123&bkcs=4401&bkdq=440106&km1=03709&").json()["data"][0]["oid"],
                       "BK100043");
         },
         [&] {
             EXPECT_EQ(statusOf("BK100043"), "0");
             // The order numbers go on from where they were.
             EXPECT_EQ(exam("createPaymentOrder", zw + "zkzh=010116100123&bkcs=4401&bkdq=440106&km1=00023&").json()["data"][0]["oid"],
                       "BK100044");
         }},
        {"sample order paid",
         [&] { EXPECT_TRUE(servers->payment().pay(signedOrder(*servers, "BK100042", "60.00")).notified); },
         [&] {
             EXPECT_EQ(statusOf("BK100042"), "1");
             EXPECT_EQ(app("message", std::string("uid=") + kZhangWei + "&type=2&").json()["data"][0]["title"], "订单支付成功");
         }},
        {"payment report",
         [&] { EXPECT_EQ(exam("PaymentOrderRecords", "pt=2&" + zw + "oid=BK100042&paystatus=1&paymsg=success&").json()["status"], 1); },
         [&] {
             std::lock_guard lock(servers->world().mutex());
             ASSERT_EQ(servers->world().paymentReports.size(), 1u);
             EXPECT_EQ(servers->world().paymentReports[0]["paymsg"], "success");
         }},
        {"plan entry",
         [&] { EXPECT_EQ(app("addplans", std::string("uid=") + kZhangWei + "&content=背单词&dtime=" + std::to_string(year()) + "-12-30&").json()["status"], 1); },
         [&] {
             const nlohmann::json entry = planEntry("背单词");
             ASSERT_TRUE(entry.is_object());
             EXPECT_EQ(entry["plan_time"], std::to_string(year()) + "-12-30");
             EXPECT_EQ(entry["uid"], kZhangWei);
         }},
        {"activity joined",
         [&] { EXPECT_EQ(app("joinact", std::string("id=31&uid=") + kZhangWei + "&rn=张伟&phone=13800138000&").json()["status"], 1); },
         [&] {
             EXPECT_EQ(app("acts", "t=0&").json()["data"][0]["join_nums"], "37");
             EXPECT_EQ(app("joinact", std::string("id=31&uid=") + kZhangWei + "&rn=张伟&phone=13800138000&").json()["msg"],
                       "您已报名参加该活动");
         }},
        {"activity published",
         [&] {
             EXPECT_EQ(app("addact", std::string("uid=") + kZhangWei + "&title=周末学习小组&adr=图书馆&actmode=1&commmode=11&dtime=" +
                                         std::to_string(year() + 1) + "-03-01 14:00&content=一起复习&pic=" +
                                         demo::percentEncode(base64(actPhoto)) + "&")
                           .json()["status"],
                       1);
         },
         [&] {
             const nlohmann::json act = app("acts", "t=1&").json()["data"][0];
             EXPECT_EQ(act["title"], "周末学习小组");
             const std::string picture = act["pic_url"];
             ASSERT_EQ(picture.rfind(servers->appBaseUrl(), 0), 0u) << picture;
             EXPECT_EQ(fetch(servers->appBaseUrl(), "/" + picture.substr(servers->appBaseUrl().size())).body, actPhoto);
         }},
        {"favourite",
         [&] { EXPECT_EQ(app("addcollects", std::string("uid=") + kZhangWei + "&cid=201&t=1&").json()["status"], 1); },
         [&] {
             const nlohmann::json favourites = app("collects", std::string("uid=") + kZhangWei + "&").json()["data"];
             ASSERT_FALSE(favourites.empty());
             EXPECT_EQ(favourites.back()["cid"], "201");
             EXPECT_EQ(favourites.back()["url"], servers->appBaseUrl() + "news/201.html");
             EXPECT_EQ(app("addcollects", std::string("uid=") + kZhangWei + "&cid=201&t=1&").json()["msg"], "已收藏过该资讯");
         }},
        {"feedback",
         [&] { EXPECT_EQ(app("addfb", std::string("uid=") + kZhangWei + "&rn=张伟&phone=&content=多些真题&").json()["status"], 1); },
         [&] {
             std::lock_guard lock(servers->world().mutex());
             ASSERT_EQ(servers->world().feedback.size(), 1u);
             EXPECT_EQ(servers->world().feedback[0]["content"], "多些真题");
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(std::string("making: ") + change.name);
        change.make();
    }
    const std::string examBase = servers->examBaseUrl();
    end();
    restart();
    EXPECT_NE(servers->examBaseUrl(), examBase);
    for (const Change& change : changes) {
        SCOPED_TRACE(std::string("after the restart: ") + change.name);
        change.see();
    }
    EXPECT_TRUE(notices.empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, KeptWorldEnds, testing::Values("stopped", "killed"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The folder a kill left (world.json, and the changes since in world.journal), as the next start finds it after
// what may have happened to it meanwhile: a journal that is not world.json's is removed, a last entry cut short
// is dropped, and neither sets the world aside.
TEST_F(KeptWorld, TheJournalIsPutOverTheWorldItBelongsTo) {
    const std::string zw = std::string("uid=") + kZhangWei + "&";
    auto addPlan = [&](const std::string& content) {
        ASSERT_EQ(app("addplans", zw + "content=" + content + "&dtime=" + std::to_string(year()) + "-12-30&").json()["status"], 1)
            << content;
    };
    // The first change writes world.json; the plans after it are in the journal alone.
    ASSERT_EQ(app("addfb", zw + "rn=张伟&content=第一条&").json()["status"], 1);
    addPlan("第一项");
    addPlan("第二项");
    killed();
    const fs::path left = dir.string() + ".left";
    fs::copy(dir, left, fs::copy_options::recursive);
    const std::string journal = readText(dir / "world.journal");
    ASSERT_NE(journal.find("第二项"), std::string::npos) << "not in the journal: the test shows nothing";
    ASSERT_EQ(readText(dir / "world.json").find("第一项"), std::string::npos);

    auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> plans; // what the next start has
        bool sample;                    // the sample world starts (world.json gone)
    };
    const std::vector<Case> cases = {
        {"as the kill left it", [] {}, {"第一项", "第二项"}, false},
        {"the last entry cut short", [&] { write("world.journal", journal.substr(0, journal.size() - 9)); }, {"第一项"}, false},
        {"a next entry's length alone", [&] { write("world.journal", journal + "57 "); }, {"第一项", "第二项"}, false},
        {"a byte of the last entry changed",
         [&] {
             std::string changed = journal;
             changed[changed.rfind("第二项")] ^= 1;
             write("world.journal", changed);
         },
         {"第一项"}, false},
        {"world.json removed to start afresh", [&] { fs::remove(dir / "world.json"); }, {}, true},
        {"world.json of another world",
         [&] {
             nlohmann::json other = nlohmann::json::parse(readText(dir / "world.json"));
             other["feedback"][0]["content"] = "另一个世界";
             write("world.json", other.dump());
         },
         {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::copy(left, dir, fs::copy_options::recursive);
        c.change();
        const bool another = std::string(c.name) == "world.json of another world";
        notices.clear();
        restart();
        EXPECT_TRUE(notices.empty()) << notices[0];
        EXPECT_FALSE(fs::exists(dir / "world.json.damaged"));
        for (const char* content : {"第一项", "第二项"}) {
            const bool kept = std::find(c.plans.begin(), c.plans.end(), content) != c.plans.end();
            EXPECT_EQ(planEntry(content).is_object(), kept) << content;
        }
        {
            std::lock_guard lock(servers->world().mutex());
            const nlohmann::json& feedback = servers->world().feedback;
            ASSERT_EQ(feedback.size(), c.sample ? 0u : 1u);
            if (!c.sample) {
                EXPECT_EQ(feedback[0]["content"], another ? "另一个世界" : "第一条");
            }
        }
        // A journal that is not world.json's is gone at once, and a change after the start is kept, the journal's
        // own changes with it, through a kill.
        if (c.sample || another) {
            EXPECT_FALSE(fs::exists(dir / "world.journal"));
        }
        addPlan("第三项");
        killed();
        restart();
        std::vector<std::string> expected = c.plans;
        expected.push_back("第三项");
        for (const std::string& content : expected) EXPECT_TRUE(planEntry(content).is_object()) << content;
        EXPECT_TRUE(notices.empty()) << notices[0];
        // Ended as the program ends them, world.json alone holds the world.
        servers.reset();
        fs::remove(dir / "world.journal");
        restart();
        for (const std::string& content : expected) EXPECT_TRUE(planEntry(content).is_object()) << "world.json alone: " << content;
    }
    fs::remove_all(left);
}

// What the sample world takes from the clock is made anew at every start: a world kept from one day (or one
// --now) and opened on another shows the sample's dates of the new day beside the changes as they were made.
TEST_F(KeptWorld, TheSampleFollowsTheClockOfEachStart) {
    const int keptYear = year();
    ASSERT_EQ(app("addplans", std::string("uid=") + kZhangWei + "&content=背单词&dtime=" + std::to_string(keptYear) + "-12-30&").json()["status"], 1);
    ASSERT_TRUE(servers->payment().pay(signedOrder(*servers, "BK100042", "60.00")).notified);
    const nlohmann::json kept = planEntry("背单词");

    const std::int64_t tenYearsEarlier = kNow - 3652 * 24 * 3600;
    restart(tenYearsEarlier);
    ASSERT_EQ(year(), keptYear - 10);
    // The sample plans are this start's year's.
    const std::string plans = app("plans", "").body;
    EXPECT_NE(plans.find(std::to_string(keptYear - 10) + "年4月自学考试"), std::string::npos);
    EXPECT_EQ(plans.find(std::to_string(keptYear) + "年4月自学考试"), std::string::npos);
    // The entry keeps its date, in a month plan of its own now that the sample has none for that month.
    const nlohmann::json entry = planEntry("背单词");
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry["id"], kept["id"]);
    EXPECT_EQ(entry["plan_time"], std::to_string(keptYear) + "-12-30");
    EXPECT_EQ(entry["month"]["plan_time_ym"], std::to_string(keptYear) + "12");
    EXPECT_EQ(entry["month"]["uid"], kZhangWei);
    EXPECT_EQ(app("plans", "").body.find("\"id\":\"" + entry["month"]["id"].get<std::string>() + "\""),
              app("plans", "").body.rfind("\"id\":\"" + entry["month"]["id"].get<std::string>() + "\""));
    // The paid order stays paid; the sample's other orders are dated by this start's clock.
    EXPECT_EQ(statusOf("BK100042"), "1");
    for (const auto& order : zhangweisOrders()) {
        if (order["oid"] == "BK100017") {
            EXPECT_EQ(order["xdtime"], std::to_string(tenYearsEarlier - 10 * 24 * 3600));
        }
    }

    // And back on the first clock the entry is in the sample's December plan again, not in a second one.
    restart(kNow);
    const nlohmann::json back = planEntry("背单词");
    ASSERT_TRUE(back.is_object());
    std::size_t decembers = 0;
    const nlohmann::json calendar = app("plans", "").json()["data"];
    for (const auto& plan : calendar) {
        if (plan["uid"] == kZhangWei && plan["plan_time_ym"] == std::to_string(keptYear) + "12") ++decembers;
    }
    EXPECT_EQ(decembers, 1u);
}

// A kept world that cannot be used is set aside where a person finds it, with a notice, and the sample world
// starts; the next change is kept in a new file.
TEST_F(KeptWorld, ADamagedFileIsSetAsideAndTheSampleWorldStarts) {
    ASSERT_EQ(exam("updatePassword", std::string("uk=") + kZhangWeiKey + "&uid=" + kZhangWei + "&passwd=" + kPasswordHash +
                                         "&newpasswd=" + kOtherHash + "&")
                  .json()["status"],
              1);
    servers.reset();
    const std::string good = readText(dir / "world.json");
    ASSERT_FALSE(good.empty());
    auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json world = nlohmann::json::parse(good);
        edit(world);
        return world.dump();
    };
    // The kept world with one payment report holding arrays nested `levels` deep.
    auto nestedReport = [&](int levels) {
        std::string text = edited([](nlohmann::json& w) { w["paymentReports"] = {{{"notice", "@@"}}}; });
        const std::size_t at = text.find("\"@@\"");
        return text.replace(at, 4, std::string(levels, '[') + std::string(levels, ']'));
    };
    const std::pair<const char*, std::string> damaged[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"not JSON", "\x01\x02 binary"},
        {"not an object", "[1, 2]"},
        {"another version", edited([](nlohmann::json& w) { w["version"] = 99; })},
        {"an account's e-mail a number", edited([](nlohmann::json& w) { w["accounts"][0]["email"] = 5; })},
        {"no list of plans", edited([](nlohmann::json& w) { w.erase("plans"); })},
        {"a plan on no date", edited([](nlohmann::json& w) {
             w["plans"] = {{{"id", "1000"}, {"month", "999"}, {"uid", kZhangWei}, {"content", "x"}, {"dtime", "2026-02-30"},
                            {"update_time", ""}}};
         })},
        {"a counter out of range", edited([](nlohmann::json& w) { w["nextOrderNumber"] = -1; })},
        {"a picture not Base64", edited([](nlohmann::json& w) { w["pictures"]["/kvt/upload/head/zhangwei.jpg"] = "@@"; })},
        // Deep enough to overflow the stack of any walk that recurses over it.
        {"a payment report nested 200,000 arrays deep", nestedReport(200000)},
        {"a payment report one level past the limit", nestedReport(foundation::kMaxNestingDepth - 2)},
    };
    for (const auto& [name, text] : damaged) {
        SCOPED_TRACE(name);
        notices.clear();
        fs::remove(dir / "world.json.damaged");
        std::ofstream(dir / "world.json", std::ios::binary) << text;
        restart();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("cannot be used"), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find("set aside as " + (dir / "world.json.damaged").string()), std::string::npos) << notices[0];
        EXPECT_EQ(readText(dir / "world.json.damaged"), text);
        EXPECT_FALSE(fs::exists(dir / "world.json"));
        // The sample world: the sample password signs in.
        EXPECT_EQ(exam("getLogin", std::string("uid=") + kZhangWei + "&passwd=" + kPasswordHash + "&").json()["status"], 1);
    }
    // The next change starts a new kept world.
    ASSERT_EQ(app("addfb", std::string("uid=") + kZhangWei + "&rn=张伟&content=好&").json()["status"], 1);
    restart();
    EXPECT_TRUE(notices.empty() || notices.size() == 1u);
    std::lock_guard lock(servers->world().mutex());
    EXPECT_EQ(servers->world().feedback.size(), 1u);
}

// One process per kept world's folder: a second set of servers there would write its own world over the first's.
// It is refused, naming the folder and the process that holds it, before it writes anything; the folder is free
// again once the first servers are gone.
TEST_F(KeptWorld, ASecondServerOnTheFolderIsRefusedAndWritesNothing) {
    ASSERT_EQ(app("addfb", std::string("uid=") + kZhangWei + "&rn=张伟&content=好&").json()["status"], 1);
    servers->stop();
    auto filesInDir = [&] {
        std::map<std::string, std::optional<foundation::FileIdentity>> files;
        for (const auto& entry : fs::directory_iterator(dir))
            files[entry.path().filename().string()] = foundation::fileIdentity(entry.path());
        return files;
    };
    const auto before = filesInDir();
    const std::string inUse = dir.string() + " is in use by process " + std::to_string(::getpid());
    {
        demo::DemoServers second(options());
        EXPECT_FALSE(second.start());
        EXPECT_EQ(second.lastError(), inUse);
        demo::DemoServers third(options());
        EXPECT_FALSE(third.listen());
        EXPECT_EQ(third.lastError(), inUse);
    }
    EXPECT_EQ(filesInDir(), before);
    restart();
    std::lock_guard lock(servers->world().mutex());
    EXPECT_EQ(servers->world().feedback.size(), 1u);
}

// What a reply confirmed is on disk before the reply; once the servers have stopped world.json alone holds it
// (the journal folded into it), in a file only its owner reads, with no temporary file left beside it.
TEST_F(KeptWorld, WhatARequestWasToldIsOnDiskWhenTheServersStop) {
    constexpr int kPlans = 300;
    for (int i = 0; i < kPlans; ++i) {
        ASSERT_EQ(app("addplans", std::string("uid=") + kZhangWei + "&content=第" + std::to_string(i) + "项&dtime=" +
                                      std::to_string(year()) + "-11-" + std::to_string(1 + i % 28) + "&")
                      .json()["status"],
                  1);
    }
    servers->stop();
    const nlohmann::json kept = nlohmann::json::parse(readText(dir / "world.json"));
    ASSERT_EQ(kept["plans"].size(), static_cast<std::size_t>(kPlans));
    EXPECT_EQ(kept["plans"].back()["content"], "第" + std::to_string(kPlans - 1) + "项");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "world.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string().rfind(".world.json.", 0), 0u) << entry.path();
        EXPECT_NE(entry.path().filename().string().rfind(".world.journal.", 0), 0u) << entry.path();
    }

    // Servers that do not keep their world leave none behind.
    fs::remove(dir / "world.json");
    demo::DemoServers unkept(demo::DemoOptions{.stateDir = dir.string(), .now = [] { return kNow; }});
    ASSERT_TRUE(unkept.start()) << unkept.lastError();
    EXPECT_EQ(fetch(unkept.appBaseUrl(), "/api/app2/addfb?uid=a&rn=b&content=c&").json()["status"], 1);
    unkept.stop();
    EXPECT_FALSE(fs::exists(dir / "world.json"));
}

#ifdef QIRV_DEMO_SERVERS_PROGRAM

// The standalone servers' program, on a state folder of its own, as a person runs it.
class StandaloneKeptWorld : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qirv-standalone-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Started (under nohup when asked) and serving: it has printed the shell's line, its last.
    std::unique_ptr<ChildProgram> start(bool nohup = false) {
        std::vector<std::string> command{QIRV_DEMO_SERVERS_PROGRAM, "--state", dir.string()};
        if (nohup) command.insert(command.begin(), "nohup");
        auto program = std::make_unique<ChildProgram>(command);
        EXPECT_TRUE(program->started());
        EXPECT_TRUE(program->readUntil("\nshell:")) << program->output() << program->errors();
        appBase = program->valueOf("application server:");
        return program;
    }
    void addPlan(const std::string& content) {
        EXPECT_EQ(fetch(appBase, std::string("/api/app2/addplans?uid=") + kZhangWei + "&content=" + content +
                                     "&dtime=2030-12-30&")
                      .json()["status"],
                  1)
            << content;
    }
    std::vector<std::string> keptPlans() const {
        const nlohmann::json kept = nlohmann::json::parse(readText(dir / "world.json"), nullptr, false);
        std::vector<std::string> contents;
        if (!kept.is_object()) return {"world.json is no JSON object"};
        for (const auto& plan : kept.value("plans", nlohmann::json::array()))
            contents.push_back(plan.value("content", ""));
        return contents;
    }

    fs::path dir;
    std::string appBase;
};

struct EndSignal {
    const char* name;
    int signal;
    bool caught; // the servers take it and end by themselves, world.json written
};

void PrintTo(const EndSignal& e, std::ostream* os) {
    *os << e.name;
}

class StandaloneSignalled : public StandaloneKeptWorld, public testing::WithParamInterface<EndSignal> {};

// Two plans added one right after the other, the signal right after the second's answer: both plans are kept.
// The signals the servers take end them soon, with world.json alone holding the world; the others (a kill, a
// quit, a broken pipe) end them where they are, and the next start has both plans from the journal.
TEST_P(StandaloneSignalled, EveryAnsweredChangeIsKeptWhenASignalEndsThem) {
    const EndSignal ending = GetParam();
    auto program = start();
    ASSERT_FALSE(appBase.empty()) << program->output();
    addPlan("第一项计划");
    addPlan("第二项计划");
    program->signal(ending.signal);
    ASSERT_TRUE(program->ends()) << "still running a minute after the signal";
    const std::vector<std::string> both{"第一项计划", "第二项计划"};
    if (ending.caught) {
        EXPECT_EQ(program->status(), "exited with 0") << program->errors();
        EXPECT_EQ(keptPlans(), both);
        return;
    }
    EXPECT_EQ(program->status(), "ended by signal " + std::to_string(ending.signal)) << program->errors();
    {
        demo::DemoServers next(demo::DemoOptions{.stateDir = dir.string(), .keepWorld = true});
        ASSERT_TRUE(next.start()) << next.lastError();
        std::lock_guard lock(next.world().mutex());
        const demo::Json kept = next.world().keptState();
        std::vector<std::string> contents;
        for (const auto& plan : kept["plans"]) contents.push_back(plan["content"].get<std::string>());
        EXPECT_EQ(contents, both);
    }
    EXPECT_EQ(keptPlans(), both) << "not folded into world.json when the next servers stopped";
}

INSTANTIATE_TEST_SUITE_P(Signals, StandaloneSignalled,
                         testing::Values(EndSignal{"SIGTERM", SIGTERM, true}, EndSignal{"SIGINT", SIGINT, true},
                                         EndSignal{"SIGHUP", SIGHUP, true}, EndSignal{"SIGKILL", SIGKILL, false},
                                         EndSignal{"SIGQUIT", SIGQUIT, false}, EndSignal{"SIGPIPE", SIGPIPE, false}),
                         [](const testing::TestParamInfo<EndSignal>& info) { return std::string(info.param.name); });

// Started under nohup, the servers outlive the terminal: a hang-up leaves them serving, and a kill later still
// ends them with their world written.
TEST_F(StandaloneKeptWorld, UnderNohupAHangUpIsIgnored) {
    auto program = start(/*nohup=*/true);
    ASSERT_FALSE(appBase.empty()) << program->output();
    addPlan("第一项计划");
    program->signal(SIGHUP);
    // Servers that took it would end within this time, closing their output.
    EXPECT_FALSE(program->ends(0.5)) << "ended by the hang-up: " << program->status();
    addPlan("第二项计划");
    program->signal(SIGTERM);
    ASSERT_TRUE(program->ends()) << "still running a minute after SIGTERM";
    EXPECT_EQ(program->status(), "exited with 0") << program->errors();
    EXPECT_EQ(keptPlans(), (std::vector<std::string>{"第一项计划", "第二项计划"}));
}

#endif

} // namespace
} // namespace demotest
