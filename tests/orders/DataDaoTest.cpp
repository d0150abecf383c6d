/*
 * Tests dataDAO, which reads the catalogue data.json from Documents. It checks subject lists
 * filtered by the exam periods chosen in other slots, districts by city index, and the empty
 * results for missing or malformed files. It also checks that the parsed document is shared by
 * readers until the file changes. A test writes the file, calls loadJson, then queries. A missing
 * file raises an alert and sends a request to /api/app2/init, which the installed but unlaunched
 * AppDelegate lets reach the scripted server.
 */
#include "app/AppDelegate.h"
#include "app/AppFixture.h"
#include "foundation/Files.h"
#include "kit/Alerts.h"
#include "orders/dataDAO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// The catalogue reader over a private Documents folder, with an application delegate installed (not
// launched) so that a missing catalogue's init fetch reaches the scripted application server.
class DataDaoTest : public apptest::AppFixture {
protected:
    // Clears the modal history so each test counts only its own alerts.
    void SetUp() override {
        AppFixture::SetUp();
        kit::modals::reset();
        kit::Application::shared().setDelegate(std::make_shared<AppDelegate>());
    }
    void TearDown() override {
        kit::modals::reset();
        AppFixture::TearDown();
    }

    // Writes to the same Documents path that loadJson reads.
    void writeDocument(const std::string& bytes) {
        ASSERT_TRUE(foundation::writeFileAtomically(documents() / "data.json", bytes));
    }
    // Each call makes a new reader, so every load reads the file as it is now.
    dataDAO load(const json& document) {
        writeDocument(document.dump());
        dataDAO reader;
        reader.loadJson();
        return reader;
    }

    // A catalogue whose entries carry the given periods (absent where the value is a JSON null), coded
    // "s0", "s1", ... in order.
    static json catalogueOf(const std::vector<json>& periods) {
        json subjects = json::array();
        for (std::size_t i = 0; i < periods.size(); ++i) {
            json entry = {{"kmdm", "s" + std::to_string(i)}, {"kmmc", "科目" + std::to_string(i)}};
            if (!periods[i].is_null()) entry["ksjd"] = periods[i];
            subjects.push_back(entry);
        }
        return {{"subject", subjects}, {"area", json::array()}};
    }
    static std::vector<std::string> codes(const json& list) {
        std::vector<std::string> out;
        // An entry without "kmdm" shows as "?" rather than being skipped.
        for (const auto& entry : list) out.push_back(entry.value("kmdm", "?"));
        return out;
    }
};

// For slots 0 to 3, an entry is left out when its "ksjd" equals the value of any other slot, zeros
// included. The slot's own value is never compared. Slots above 3 return the whole catalogue.
// Comparison is numeric, so 1.0 matches 1, while a text or a missing period matches no number.
TEST_F(DataDaoTest, SubjectsOfASlotLeaveOutThePeriodsOfTheOtherSlots) {
    struct Case {
        const char* what;
        std::vector<json> periods;
        json kmArray;
        std::size_t slot;
        std::vector<std::string> expected;
    };
    const std::vector<json> oneOneTwoThree = {1, 1, 2, 3};
    // Example: periods {2,0,3,4} with slots {2,3,4,0} and slot 0. The other slots hold 3, 4 and 0,
    // which drop s2, s3 and s1, leaving s0.
    const std::vector<Case> cases = {
        {"all slots empty, slot 0", oneOneTwoThree, {0, 0, 0, 0}, 0, {"s0", "s1", "s2", "s3"}},
        {"all slots empty, slot 3", oneOneTwoThree, {0, 0, 0, 0}, 3, {"s0", "s1", "s2", "s3"}},
        {"its own period is not tested", oneOneTwoThree, {1, 0, 0, 0}, 0, {"s0", "s1", "s2", "s3"}},
        {"slot 1 beside period 1", oneOneTwoThree, {1, 0, 0, 0}, 1, {"s2", "s3"}},
        {"slot 2 beside period 1", oneOneTwoThree, {1, 0, 0, 0}, 2, {"s2", "s3"}},
        {"slot 3 beside period 1", oneOneTwoThree, {1, 0, 0, 0}, 3, {"s2", "s3"}},
        {"every period taken: an empty list, not the catalogue", {1, 2, 3, 3}, {1, 2, 3, 0}, 3, {}},
        {"period 0 only when the three others are filled", {2, 0, 3, 4}, {2, 3, 4, 0}, 3, {"s1"}},
        {"period 0 clashes with an empty slot (slot 0)", {2, 0, 3, 4}, {2, 3, 4, 0}, 0, {"s0"}},
        {"period 0 clashes with an empty slot (slot 2)", {2, 0, 3, 4}, {2, 3, 4, 0}, 2, {"s3"}},
        {"numbers compare by value: 1.0 equals 1", {1, 2}, {0, 1.0, 0, 0}, 0, {"s1"}},
        {"a period of 2.5 equals only 2.5", {2.5, 2}, {0, 2.5, 0, 0}, 0, {"s1"}},
        {"a text or missing period equals nothing", {"1", nullptr, 1}, {1, 1, 1, 1}, 0, {"s0", "s1"}},
        {"a text in the period array equals nothing", {1, 2}, {0, "1", 0, 0}, 0, {"s0", "s1"}},
        {"slot 4 is not filtered", oneOneTwoThree, {1, 2, 3, 0}, 4, {"s0", "s1", "s2", "s3"}},
        {"slot 9 is not filtered", oneOneTwoThree, {1, 1, 1, 1}, 9, {"s0", "s1", "s2", "s3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dataDAO reader = load(catalogueOf(c.periods));
        const json list = reader.getlistsubject(c.kmArray, c.slot);
        EXPECT_EQ(codes(list), c.expected);
        // Only slots 0 to 3 store the result in subject. subjectinfo keeps the last catalogue
        // entry tested, whether it was kept or not. In the "every period taken" case the list is
        // empty, yet subjectinfo is still s3.
        if (c.slot <= 3) {
            EXPECT_EQ(reader.subject, list);
            ASSERT_FALSE(c.periods.empty());
            EXPECT_EQ(reader.subjectinfo.value("kmdm", ""), "s" + std::to_string(c.periods.size() - 1))
                << "the last entry tested stays in subjectinfo";
        }
    }
    // A readable catalogue never raises an alert.
    EXPECT_TRUE(kit::modals::history().empty());
}

TEST_F(DataDaoTest, EachListStartsAfreshAndEntriesPassUnchanged) {
    json document = catalogueOf({1, 2});
    document["subject"][0]["extra"] = {{"kept", true}};
    dataDAO reader = load(document);
    // Slot 0 beside a period of 2 drops s1. The next call, with all slots empty, must get both
    // entries back, so no filtering from the first call carries over.
    EXPECT_EQ(codes(reader.getlistsubject({0, 2, 0, 0}, 0)), std::vector<std::string>{"s0"});
    const json second = reader.getlistsubject({0, 0, 0, 0}, 1);
    EXPECT_EQ(codes(second), (std::vector<std::string>{"s0", "s1"}));
    // A kept entry passes through whole, including keys the reader does not use.
    EXPECT_EQ(second[0], document["subject"][0]);
}

TEST_F(DataDaoTest, DistrictsOfTheCityAtTheIndexReadWhenCalled) {
    const json document = {
        {"area",
         {{{"dqmc", "广州市"}, {"dqdm", "4401"}, {"children", {{{"dqmc", "越秀区"}, {"dqdm", "440104"}}}}},
          {{"dqmc", "深圳市"}, {"dqdm", 4403}, {"children", "none"}},
          {{"dqmc", "东莞市"},
           {"dqdm", "4419"},
           {"children", {{{"dqmc", "莞城街道"}, {"dqdm", "441901"}}, {{"dqmc", "东城街道"}, {"dqdm", 441902}}}}},
          {{"dqmc", "佛山市"}, {"dqdm", "4406"}},
          "not a city"}},
    };
    dataDAO reader = load(document);
    // The area list comes back as stored, including the entry that is not a city.
    EXPECT_EQ(reader.getlistcities(), document["area"]);

    struct Case {
        std::size_t index;
        json expected;
    };
    // Only an object with a "children" array gives districts. A text "children", a missing key, a
    // non-object entry, or an index at or past the end each give an empty array.
    const Case cases[] = {
        {0, document["area"][0]["children"]},
        {1, json::array()},  // "children" is not an array
        {2, document["area"][2]["children"]},
        {3, json::array()},  // a city without "children"
        {4, json::array()},  // an entry that is no city
        {5, json::array()},  // the number of cities
        {99, json::array()},
    };
    std::size_t row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("getlistarea(" + std::to_string(c.index) + ")");
        row = c.index;
        EXPECT_EQ(reader.getlistarea(row), c.expected);
    }
}

TEST_F(DataDaoTest, MissingCatalogueAlertsAndFetchesTheInitDocumentAtEveryLoad) {
    // Every init request is answered, so only the alert and the request count are checked.
    app.reply("/api/app2/init", support::Reply::json({{"status", 1}}));
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        dataDAO reader;
        reader.loadJson();
        // One alert per load: a second missing load alerts again.
        ASSERT_EQ(kit::modals::history().size(), static_cast<std::size_t>(load));
        const auto& alert = kit::modals::history().back();
        EXPECT_EQ(alert->title, "警告");
        EXPECT_EQ(alert->message, "请检查网络");
        EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
        // The alert has a single "确定" button and no delegate, so dismissing it does nothing else.
        EXPECT_FALSE(alert->hasDelegate());
        EXPECT_TRUE(reader.getlistcities().empty());
        EXPECT_TRUE(reader.getlistsubject({0, 0, 0, 0}, 0).empty());
        EXPECT_TRUE(reader.getlistsubject({0, 0, 0, 0}, 4).empty());
        std::size_t first = 0;
        EXPECT_TRUE(reader.getlistarea(first).empty());
        // settle lets the init request go out before it is counted, again once per load.
        settle();
        EXPECT_EQ(app.requestsTo("/api/app2/init").size(), static_cast<std::size_t>(load));
    }
}

TEST_F(DataDaoTest, DocumentsOfAnyShapeGiveEmptyListsWithoutAWord) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t cities;
        std::size_t subjects;
    };
    // None of these shapes raises an alert. An area array without subjects gives its one city. A
    // subject array keeps both elements, even the non-object 7, whether the slot is 0 or 4.
    const Case cases[] = {
        {"not JSON", "<html>502</html>", 0, 0},
        {"empty file", "", 0, 0},
        {"a JSON array", R"([{"subject": []}])", 0, 0},
        {"a bare number", "42", 0, 0},
        {"no keys", "{}", 0, 0},
        {"subject and area of the wrong kind", R"({"subject": "x", "area": {"dqmc": "广州市"}})", 0, 0},
        {"area without subject", R"({"area": [{"dqmc": "广州市"}]})", 1, 0},
        {"subject without area", R"({"subject": [{"kmdm": "1", "ksjd": 1}, 7]})", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeDocument(c.bytes);
        dataDAO reader;
        reader.loadJson();
        EXPECT_EQ(reader.getlistcities().size(), c.cities);
        EXPECT_EQ(reader.getlistsubject({0, 0, 0, 0}, 0).size(), c.subjects);
        EXPECT_EQ(reader.getlistsubject({0, 0, 0, 0}, 4).size(), c.subjects);
        std::size_t row = 0;
        EXPECT_TRUE(reader.getlistarea(row).empty());
    }
    EXPECT_TRUE(kit::modals::history().empty());
    // A file that exists, whatever it holds, never triggers the init fetch.
    settle();
    EXPECT_TRUE(app.requestsTo("/api/app2/init").empty());
}

// The form loads a reader at every appearance: an unchanged file is parsed once and shared, and every kind
// of change (a replaced file, an edit in place, a removed file, an unreadable one) is seen at the next load.
TEST_F(DataDaoTest, AnUnchangedCatalogueIsParsedOnceAndAChangedOneIsReadAgain) {
    const auto path = documents() / "data.json";
    const json first = catalogueOf({1, 2});
    writeDocument(first.dump());
    dataDAO a;
    a.loadJson();
    dataDAO b;
    b.loadJson();
    // Two readers of an unchanged file share one parsed document, so their dic() addresses are
    // equal.
    EXPECT_EQ(&a.dic(), &b.dic()) << "the unchanged file was parsed again";
    EXPECT_EQ(codes(b.getlistsubject({0, 0, 0, 0}, 4)), (std::vector<std::string>{"s0", "s1"}));

    struct Change {
        const char* what;
        std::function<void()> apply;
        std::vector<std::string> expected;
    };
    const Change changes[] = {
        // Start-up's download renames a new file over the old one; the same size, written at once.
        {"replaced by a file of the same size",
         [&] { writeDocument(catalogueOf({3, 4}).dump()); }, {"s1"}},
        {"edited in place to another length",
         [&] {
             // Truncates and rewrites the same path, giving the file another length.
             std::ofstream out(path, std::ios::trunc);
             out << catalogueOf({1, 2, 3}).dump();
         },
         {"s0", "s1"}},
    };
    // Each new reader must get a document different from the reader before it.
    const dataDAO* previous = &b;
    std::vector<std::unique_ptr<dataDAO>> readers;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        auto reader = std::make_unique<dataDAO>();
        reader->loadJson();
        EXPECT_NE(&reader->dic(), &previous->dic());
        // The second slot's subjects beside a first slot of period 3.
        EXPECT_EQ(codes(reader->getlistsubject({3, 0, 0, 0}, 1)), c.expected);
        previous = reader.get();
        readers.push_back(std::move(reader));
    }
    EXPECT_EQ(codes(readers.back()->getlistsubject({0, 0, 0, 0}, 4)), (std::vector<std::string>{"s0", "s1", "s2"}));
    EXPECT_EQ(codes(a.getlistsubject({0, 0, 0, 0}, 4)), (std::vector<std::string>{"s0", "s1"}))
        << "a reader keeps what it read when it was loaded";
    EXPECT_TRUE(kit::modals::history().empty());

    // Gone, or no longer readable: the missing-catalogue alert, never the document read before.
    app.reply("/api/app2/init", support::Reply::json({{"status", 1}}));
    // Removing every permission makes the file unreadable for an ordinary user only, so the check
    // below decides whether an alert is expected.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const bool unreadable = !std::ifstream(path).is_open();  // a privileged user reads anything
    dataDAO denied;
    denied.loadJson();
    if (unreadable) {
        EXPECT_EQ(kit::modals::history().size(), 1u);
        EXPECT_TRUE(denied.getlistsubject({0, 0, 0, 0}, 4).empty());
    }
    ASSERT_TRUE(foundation::removeFile(path));
    dataDAO gone;
    gone.loadJson();
    // The removed file always alerts, so the count is 2 when the unreadable load has already
    // alerted.
    EXPECT_EQ(kit::modals::history().size(), unreadable ? 2u : 1u);
    EXPECT_TRUE(gone.getlistsubject({0, 0, 0, 0}, 4).empty());
    // Lets the init requests from the missing-catalogue loads run before TearDown.
    settle();
}

} // namespace
