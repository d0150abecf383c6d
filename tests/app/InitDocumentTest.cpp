/*
 * Exercises how the delegate fetches the init reply and the data document, filters and size-limits
 * them, and stores them as init.json and data.json in the Documents folder. Each case first writes
 * known old files and scripts the fake server's replies. It then builds a fresh AppDelegate, calls
 * initData or loadData, and settles the asynchronous work before comparing the files, the requests
 * made and the console lines. StoredDocuments supplies the byte limits and the readers, so sizes
 * are derived from its constants. A parameterised suite covers a stored init.json read at launch,
 * and a standalone test pins withoutNulls.
 */
#include "AppFixture.h"

#include "app/AppDelegate.h"
#include "app/HomePageViewController.h"
#include "core/StoredDocuments.h"
#include "foundation/PropertyList.h"
#include "registry/AppClasses.h"
#include "support/OddFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

using nlohmann::json;
using support::Reply;

namespace {

class InitDocumentTest : public apptest::AppFixture {
protected:
    // Every case starts from these old files; comparing against them shows whether a reply
    // replaced a file or left it.
    const json kOldInit = {{"kaoshi_time", "2015-10-17"}, {"vc", 12}};
    const std::string kOldData = R"({"subject":[],"area":["old"]})";
    const std::string kNewData = R"({"subject":[{"kmdm":"00015"}],"area":[]})";

    // init.json is read back as a property list dictionary, the form in which it is written at the
    // start of each case.
    std::optional<json> initFile() const {
        return foundation::PropertyList::readDictionary(documents() / "init.json");
    }
    std::optional<std::string> dataFile() const { return foundation::readFile(documents() / "data.json"); }
};

// A JSON object of exactly `size` bytes: the given members and a padding text.
std::string objectOfSize(const json& members, std::size_t size) {
    // The dump is measured with an empty pad, and pad is then filled with size minus that length;
    // for example, members dumping to {"a":1,"pad":""} (16 bytes) with size 20 get 4 'x's. 'x'
    // needs no escaping, so each one adds exactly one byte, and size must be at least the bare
    // length.
    json padded = members;
    padded["pad"] = "";
    const std::size_t bare = padded.dump().size();
    padded["pad"] = std::string(size - bare, 'x');
    return padded.dump();
}

// Every kind of init reply, against the two files it leaves and the requests it makes.
TEST_F(InitDocumentTest, RepliesAgainstTheFilesTheyLeave) {
    struct Case {
        const char* name;
        Reply initReply;
        bool dataPresentBefore;
        std::optional<json> initAfter;  // absent: the old file stays
        bool dataFetched;
        std::string consoleLine;
    };
    // A reply with update 1 and a text data address is the one that makes the delegate fetch the
    // data document, as the first case shows.
    const std::string dataUrl = app.url("static/data.json");
    const json fresh = {{"update", 1}, {"data", dataUrl}, {"vc", 13.0}, {"kaoshi_time", "2016-10-22"},
                        {"kaoshi_month", "10"}, {"status", 1}, {"tips", "报考已开始"}};
    // Copies the fresh reply and overwrites or adds each member of the patch, so each case differs
    // from fresh only in what it names.
    auto with = [&](json patch) {
        json j = fresh;
        for (auto& [k, v] : patch.items())
            j[k] = v;
        return j;
    };
    auto without = [&](const char* key) {
        json j = fresh;
        j.erase(key);
        return j;
    };
    // A body one byte over kInitReplyLimit; the cases expect it to be refused for storage while
    // its update and data members are still obeyed.
    auto pastTheLimit = [](const json& members) {
        return Reply::text(objectOfSize(members, StoredDocuments::kInitReplyLimit + 1), "application/json");
    };
    // For a limit of, say, 1000, this reads "init.json: 1001 bytes, more than the 1000 kept".
    const std::string refusal = "init.json: " + std::to_string(StoredDocuments::kInitReplyLimit + 1) +
                                " bytes, more than the " + std::to_string(StoredDocuments::kInitReplyLimit) + " kept";
    // Across the table, the data document is fetched only when update is the number 1, or when no
    // data.json exists and the data address is text. Any reply that is not a JSON object with a
    // success status (wrong type, error code, array, dropped connection, deep nesting) leaves
    // init.json as it was.
    const Case cases[] = {
        {"update 1 fetches the data document", Reply::json(fresh), true, fresh, true, "更新init.json数据成功"},
        {"update 0 leaves it", Reply::json(with({{"update", 0}})), true, with({{"update", 0}}), false,
         "更新init.json数据成功"},
        {"update absent leaves it", Reply::json(without("update")), true, without("update"), false,
         "更新init.json数据成功"},
        {"update as text \"1\" leaves it", Reply::json(with({{"update", "1"}})), true, with({{"update", "1"}}), false,
         "更新init.json数据成功"},
        {"update 0 without a data document still fetches one", Reply::json(with({{"update", 0}})), false,
         with({{"update", 0}}), true, "更新init.json数据成功"},
        {"nulls are dropped before writing", Reply::json(with({{"tips", nullptr}, {"vc", nullptr}})), true,
         [&] {
             json j = fresh;
             j.erase("tips");
             j.erase("vc");
             return j;
         }(),
         true, "更新init.json数据成功"},
        {"nested nulls too", Reply::json(with({{"extra", {{"a", nullptr}, {"b", json::array({1, nullptr})}}}})), true,
         with({{"extra", {{"b", json::array({1})}}}}), true, "更新init.json数据成功"},
        {"data address missing", Reply::json(without("data")), false, without("data"), false, "更新init.json数据成功"},
        {"data address not text", Reply::json(with({{"data", 5}})), false, with({{"data", 5}}), false,
         "更新init.json数据成功"},
        {"not JSON", Reply::text("<html><body>502</body></html>"), true, std::nullopt, false, "更新init.json数据失败"},
        {"wrong content type", Reply::text(fresh.dump(), "text/html"), true, std::nullopt, false,
         "更新init.json数据失败"},
        {"server error", Reply::json(fresh, 500), true, std::nullopt, false, "更新init.json数据失败"},
        {"array instead of object", Reply::json(json::array({fresh})), true, std::nullopt, false,
         "更新init.json数据失败"},
        {"connection dropped", Reply::dropped(), true, std::nullopt, false, "更新init.json数据失败"},
        // Past the kept size: not stored, but what it says of the data document holds as for any reply.
        {"past the kept size, update 1 still fetches the data document", pastTheLimit(fresh), true, std::nullopt, true,
         refusal},
        {"past the kept size, update 0 leaves it", pastTheLimit(with({{"update", 0}})), true, std::nullopt, false,
         refusal},
        {"past the kept size without a data document still fetches one", pastTheLimit(with({{"update", 0}})), false,
         std::nullopt, true, refusal},
        // Nested past any real reply: not JSON, so nothing walks it and the old file stays.
        {"msg nesting 30,000 arrays",
         Reply::text(R"({"update":1,"data":")" + dataUrl + R"(","msg":)" + std::string(30000, '[') +
                         std::string(30000, ']') + "}",
                     "application/json"),
         true, std::nullopt, false, "更新init.json数据失败"},
        {"120 KB of nested objects",
         Reply::text(
             [] {
                 std::string deep;
                 for (int i = 0; i < 20000; ++i)
                     deep += R"({"a":)";
                 deep += "1";
                 return deep + std::string(20000, '}');
             }(),
             "application/json"),
         true, std::nullopt, false, "更新init.json数据失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten on every pass because the previous case may have replaced it.
        ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", kOldInit));
        if (c.dataPresentBefore) {
            ASSERT_TRUE(foundation::writeFileAtomically(documents() / "data.json", kOldData));
        }
        else
            foundation::removeFile(documents() / "data.json");
        // Clearing recorded requests keeps the per-case request counts free of earlier cases.
        app.clearRequests();
        app.reply("/api/app2/init", c.initReply);
        // The data document's reply is always available; whether it is asked for is what the case
        // checks.
        app.reply("/static/data.json", Reply::json(json::parse(kNewData)));
        foundation::ConsoleCapture console;

        auto delegate = std::make_shared<AppDelegate>();
        delegate->initData();
        // initData works asynchronously; settle waits for the init request and any data fetch it
        // starts before the files are compared.
        settle();

        // A case without initAfter expects the old init.json untouched.
        EXPECT_EQ(initFile(), c.initAfter.value_or(kOldInit));
        EXPECT_EQ(app.requestsTo("/static/data.json").size(), c.dataFetched ? 1u : 0u);
        if (c.dataFetched) {
            EXPECT_EQ(dataFile(), json::parse(kNewData).dump());
        } else if (c.dataPresentBefore) {
            EXPECT_EQ(dataFile(), kOldData);
        }
        EXPECT_TRUE(console.contains(c.consoleLine));
        // Exactly one init request per case, and its target is the bare path with no query.
        ASSERT_EQ(app.requestsTo("/api/app2/init").size(), 1u);
        EXPECT_EQ(app.requestsTo("/api/app2/init")[0].target, "/api/app2/init");
    }
}

// Each document the application keeps from a reply is kept up to its limit: a reply within it is stored, one
// byte more is refused with a console line and the document stored before stays.
TEST_F(InitDocumentTest, DocumentsPastTheirLimitAreNotStored) {
    struct Case {
        const char* name;
        const char* path;
        std::size_t size;
        bool stored;
    };
    const Case cases[] = {
        {"init reply within its limit", "/api/app2/init", StoredDocuments::kInitReplyLimit - 1, true},
        {"init reply past its limit", "/api/app2/init", StoredDocuments::kInitReplyLimit + 1, false},
        {"data document within its limit", "/static/data.json", StoredDocuments::kDataLimit, true},
        {"data document past its limit", "/static/data.json", StoredDocuments::kDataLimit + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", kOldInit));
        ASSERT_TRUE(foundation::writeFileAtomically(documents() / "data.json", kOldData));
        const bool init = std::string(c.path) == "/api/app2/init";
        // An init reply carries a null, which is dropped before the write as for any init reply.
        const json members =
            init ? json{{"kaoshi_time", "2016-10-22"}, {"tips", nullptr}} : json{{"subject", json::array()}};
        const std::string body = objectOfSize(members, c.size);
        // The body must be exactly the named size, or the boundary would not be tested.
        ASSERT_EQ(body.size(), c.size);
        app.reply(c.path, Reply::text(body, "application/json"));
        foundation::ConsoleCapture console;

        auto delegate = std::make_shared<AppDelegate>();
        if (init)
            delegate->initData();
        else
            delegate->loadData(app.url("static/data.json"));
        settle();

        // Only the part up to "bytes" is matched, the part the init and data refusals share.
        const std::string refusal = (init ? "init.json: " : "data.json: ") + std::to_string(c.size) + " bytes";
        EXPECT_EQ(console.contains(refusal), !c.stored);
        if (init) {
            const auto stored = initFile();
            // init.json exists either way: it is either the new reply or the old file.
            ASSERT_TRUE(stored);
            if (c.stored) {
                EXPECT_EQ(stored->value("kaoshi_time", ""), "2016-10-22");
                EXPECT_FALSE(stored->contains("tips"));
                EXPECT_TRUE(console.contains("更新init.json数据成功"));
            } else {
                EXPECT_EQ(*stored, kOldInit);
                EXPECT_TRUE(console.contains("更新init.json数据失败"));
            }
        } else {
            // For data.json, "stored" shows as the file no longer holding the old text.
            EXPECT_EQ(dataFile() == kOldData, !c.stored);
            EXPECT_EQ(console.contains("更新data.json数据失败"), !c.stored);
        }
    }
}

// PrintTo makes gtest show a case by its name instead of its raw bytes.
struct StoredInitCase {
    const char* name;
    std::size_t size;
    bool read;
    friend void PrintTo(const StoredInitCase& c, std::ostream* out) { *out << c.name; }
};

// Inherits the fixture, so each parameterised case gets the same Documents folder, servers and
// old-file helpers.
class StoredInitAtLaunch : public InitDocumentTest, public testing::WithParamInterface<StoredInitCase> {};

// An init.json past the limit (an older build kept any reply) is not read at launch: the home menu comes up
// as without one and the console says why, even when the init request then fails. One within the limit is
// read as always.
TEST_P(StoredInitAtLaunch, IsReadOnlyWithinTheLimit) {
    const StoredInitCase& c = GetParam();
    // A property list of exactly that size, padded inside a text.
    const json document = {{"kaoshi_time", "2016-10-22"}, {"kaoshi_month", "10"}, {"pad", ""}};
    std::string xml = foundation::PropertyList::toXml(document).value();
    const std::size_t at = xml.find("<string></string>");
    ASSERT_NE(at, std::string::npos);
    xml.insert(at + 8, std::string(c.size - xml.size(), 'x'));
    ASSERT_EQ(xml.size(), c.size);
    ASSERT_TRUE(foundation::writeFileAtomically(documents() / "init.json", xml));
    // The init request fails, so anything the home menu shows can only come from the stored file.
    app.reply("/api/app2/init", Reply::dropped());
    foundation::ConsoleCapture console;

    auto delegate = launchApplication();
    settle();

    // The home page is the first tab of the tab bar at the root of the delegate's navigation.
    auto tabs = std::dynamic_pointer_cast<kit::TabBarController>(delegate->_nav->viewControllers().front());
    ASSERT_TRUE(tabs);
    auto home = std::dynamic_pointer_cast<HomePageViewController>(tabs->viewControllers()[0]);
    ASSERT_TRUE(home);
    // The date text and exam month match the stored values only when the file was read.
    EXPECT_EQ(home->dateText.lock()->text == "2016-10-22", c.read);
    EXPECT_EQ(home->_kaoshi_month == "10", c.read);
    EXPECT_EQ(console.contains("init.json: " + std::to_string(c.size) + " bytes"), !c.read);
    EXPECT_TRUE(console.contains("更新init.json数据失败"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StoredInitAtLaunch,
    testing::Values(StoredInitCase{"WithinTheLimit", StoredDocuments::kInitFileLimit - 1, true},
                    StoredInitCase{"PastTheLimit", StoredDocuments::kInitFileLimit + 1, false},
                    StoredInitCase{"FarPastTheLimit", 4 * StoredDocuments::kInitFileLimit, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored document with something else in its place (a FIFO, a link to /dev/zero, a folder, a sparse file of
// 2 GB) is neither waited on nor read: it reads as missing, with a line naming it.
TEST_F(InitDocumentTest, StoredDocumentsOfAnyOtherKindAreLeftUnread) {
    // Each stored document is paired with the reader used for it, under its own limit.
    struct Document {
        std::string name;
        std::function<bool()> read;
    };
    // The inner lambda resolves documents() when it runs, not when the table is built.
    const auto readAs = [this](const char* name, std::size_t limit) {
        return [this, name, limit] { return StoredDocuments::read(documents() / name, limit).has_value(); };
    };
    const Document stored[] = {
        {"init.json", [] { return StoredDocuments::readInit().has_value(); }},
        {"data.json", readAs("data.json", StoredDocuments::kDataLimit)},
        {"newsinfo_1.json", readAs("newsinfo_1.json", StoredDocuments::kNewsPageLimit)},
    };
    for (const auto& document : stored) {
        // Every kind of odd file is made in the document's place, read and removed before the next
        // kind.
        for (const support::OddFile kind : support::kOddFiles) {
            SCOPED_TRACE(document.name + " as " + support::nameOf(kind));
            ASSERT_TRUE(support::makeOddFile(documents() / document.name, kind));
            foundation::ConsoleCapture console;
            EXPECT_FALSE(document.read());
            // The sparse 2 GB file is a regular file, so it is refused by its size (2147483648
            // bytes) rather than by its kind.
            EXPECT_TRUE(console.contains(document.name + ": " +
                                         (kind == support::OddFile::Sparse2GB ? "2147483648 bytes, more than the"
                                                                              : "not a regular file; left unread")))
                << testing::PrintToString(console.lines());
            // remove_all also clears a folder put in the document's place.
            std::filesystem::remove_all(documents() / document.name);
        }
    }
}

// The data document is replaced only by a JSON object; anything else leaves the old one and says so.
TEST_F(InitDocumentTest, DataDocumentIsReplacedOnlyByAJsonObject) {
    struct Case {
        const char* name;
        Reply dataReply;
        bool replaced;
    };
    // Replacement depends on the body being a JSON object, not on content type: an object sent as
    // text/plain replaces, while a non-object or any failed or truncated reply leaves the old
    // file.
    const Case cases[] = {
        {"object", Reply::json({{"subject", json::array()}, {"area", json::array()}}), true},
        {"object sent as text/plain", Reply::text(R"({"subject":[]})", "text/plain"), true},
        {"array", Reply::json(json::array({1, 2})), false},
        {"HTML page", Reply::text("<html>维护中</html>"), false},
        {"empty body", Reply::text("", "application/json"), false},
        {"truncated JSON", Reply::text(R"({"subject":[)", "application/json"), false},
        {"not found", Reply::text("missing", "text/plain", 404), false},
        {"connection dropped", Reply::dropped(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(foundation::writeFileAtomically(documents() / "data.json", kOldData));
        app.reply("/static/data.json", c.dataReply);
        foundation::ConsoleCapture console;

        auto delegate = std::make_shared<AppDelegate>();
        delegate->loadData(app.url("static/data.json"));
        settle();

        // The console names the data address on every case, whatever the reply.
        EXPECT_TRUE(console.contains(app.url("static/data.json")));
        if (c.replaced) {
            EXPECT_NE(dataFile(), kOldData);
            EXPECT_FALSE(console.contains("更新data.json数据失败"));
        } else {
            EXPECT_EQ(dataFile(), kOldData);
            EXPECT_TRUE(console.contains("更新data.json数据失败"));
        }
    }
}

// A start that gets the replies stored at the last one leaves both files as they are (no rewrite: same inode,
// same modification time); a reply that differs is written.
TEST_F(InitDocumentTest, RepliesLikeTheStoredOnesLeaveTheFilesAlone) {
    const json reply = {{"update", 1}, {"data", app.url("static/data.json")}, {"kaoshi_time", "2016-10-22"}};
    app.reply("/api/app2/init", Reply::json(reply));
    app.reply("/static/data.json", Reply::text(kNewData, "application/json"));
    // Each start is a fresh delegate running the init flow, including any data fetch, to
    // completion.
    auto start = [&] {
        auto delegate = std::make_shared<AppDelegate>();
        delegate->initData();
        settle();
    };
    // After a failed expectation, value_or yields a default identity so the comparisons below
    // still run.
    auto identity = [&](const char* name) {
        auto found = foundation::fileIdentity(documents() / name);
        EXPECT_TRUE(found) << name;
        return found.value_or(foundation::FileIdentity{});
    };
    // Sets both times to 1000 seconds after the epoch, so a rewrite within the same second would
    // still show a changed modification time.
    auto age = [&](const char* name) {
        const timespec old[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (documents() / name).c_str(), old, 0), 0);
    };
    start();
    ASSERT_EQ(initFile(), reply);
    ASSERT_EQ(dataFile(), kNewData);
    // Aged after the first write and before the identities are taken, so the identities record the
    // old times.
    age("init.json");
    age("data.json");
    const auto initBefore = identity("init.json");
    const auto dataBefore = identity("data.json");

    foundation::ConsoleCapture console;
    start();
    EXPECT_EQ(identity("init.json"), initBefore);
    EXPECT_EQ(identity("data.json"), dataBefore);
    EXPECT_TRUE(console.contains("更新init.json数据成功"));
    EXPECT_FALSE(console.contains("更新data.json数据失败"));
    // Two data requests in total: the second start fetches again even though it leaves the file
    // alone, so the decision not to write comes after the fetch.
    EXPECT_EQ(app.requestsTo("/static/data.json").size(), 2u);

    json changed = reply;
    changed["kaoshi_time"] = "2016-10-23";
    app.reply("/api/app2/init", Reply::json(changed));
    // The data reply now carries the old text, so a rewrite shows as data.json changing back.
    app.reply("/static/data.json", Reply::text(kOldData, "application/json"));
    start();
    EXPECT_EQ(initFile(), changed);
    EXPECT_EQ(dataFile(), kOldData);
    EXPECT_NE(identity("init.json"), initBefore);
    EXPECT_NE(identity("data.json"), dataBefore);
}

// A null member is dropped from objects and a null element from arrays, at any depth; 0, empty
// text, false and an empty object all stay.
TEST(InitDocumentNulls, WithoutNullsKeepsEverythingElse) {
    const json in = {{"a", nullptr}, {"b", 0}, {"c", ""}, {"d", json::array({nullptr, false, json::object()})},
                     {"e", {{"f", nullptr}, {"g", "x"}}}};
    const json out = {{"b", 0}, {"c", ""}, {"d", json::array({false, json::object()})}, {"e", {{"g", "x"}}}};
    EXPECT_EQ(AppDelegate::withoutNulls(in), out);
}

} // namespace
