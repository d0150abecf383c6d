/*
 * Tests that one parsed catalogue version is shared by a dataDAO reader, the order form and the
 * subject picker, down to the same entries and the same folded search keys. The tests also check
 * that reopening the form after the catalogue file is rewritten gives a new version that is
 * searched with its own keys. A picker that is already open keeps the version it was given. The
 * last test covers SubjectList alone: odd entries, out-of-range indexes, selection by position,
 * non-array input and printing.
 */
#include "OrderFormFixture.h"

#include "orders/SubjectList.h"
#include "orders/dataDAO.h"
#include "orders/kmCell.h"

#include <sstream>

using nlohmann::json;

namespace {

// The catalogue's subjects are shared from the reader through the form to the picker: one parsed version
// of the file, positions in it, and one set of folded search keys per version.
class SubjectSharingTest : public ordertest::OrderFormTest {
protected:
    // Starts from the sample catalogue and replaces only its "subject" array, keeping the given
    // order, so each test controls exactly which codes and names exist.
    static json catalogueNamed(const std::vector<std::pair<std::string, std::string>>& subjects) {
        json document = ordertest::sampleCatalogue();
        document["subject"] = json::array();
        for (const auto& [code, name] : subjects)
            document["subject"].push_back({{"kmdm", code}, {"kmmc", name}});
        return document;
    }
    // The codes the picker shows after typing `text` into its search bar ("" shows the whole list).
    static std::vector<std::string> found(SelectKmControllerTableViewController& picker, const std::string& text) {
        // The bar is focused and any earlier text cleared before pasting, so each call searches
        // from an empty bar rather than appending to the last search. Rows whose cell is not a
        // kmCell are skipped, and a cell without a kmdm label reports "?".
        auto& bar = *picker.searchBar;
        EXPECT_TRUE(bar.becomeFirstResponder());
        if (!bar.text().empty()) {
            EXPECT_TRUE(bar.clearText());
        }
        if (!text.empty()) {
            EXPECT_TRUE(bar.pasteText(text));
        }
        std::vector<std::string> codes;
        auto& table = picker.tableView();
        for (int r = 0; r < picker.numberOfRowsInSection(table, 0); ++r)
            if (auto cell = std::dynamic_pointer_cast<kmCell>(picker.cellForRowAtIndexPath(table, {0, r})))
                codes.push_back(cell->kmdm ? cell->kmdm->text : "?");
        return codes;
    }
    void closePicker() {
        // Running until idle lets the back navigation finish before the test reopens the form or a
        // picker.
        ASSERT_TRUE(driver.back());
        driver.runUntilIdle();
    }
};

TEST_F(SubjectSharingTest, ReaderFormAndPickerShareOneCatalogueVersion) {
    openForm();
    auto* picker = openSlot(0);
    ASSERT_NE(picker, nullptr);
    const auto catalogue = form().data->catalogue();
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(picker->subjectlist.catalogue(), catalogue) << "the picker holds a copy of the catalogue";
    EXPECT_EQ(form().subject.catalogue(), catalogue);
    EXPECT_EQ(form().data->subject.catalogue(), catalogue);
    // Comparing addresses rather than values proves the picker reads the reader's storage instead
    // of a copy of it.
    EXPECT_EQ(&picker->subjectlist[0], &form().data->Allsubject()[0]) << "the entry itself, not a copy";
    // The address is kept so the later checks can show that reopening did not fold the codes and
    // names again.
    const auto* keys = &picker->subjectlist.foldedKeys();
    EXPECT_EQ(found(*picker, "数据"), std::vector<std::string>{"02331"});
    closePicker();

    // Another appearance of the form over the unchanged file, and another reader beside it: the same
    // version, whose codes and names were folded once.
    leaveForm();
    openForm();
    dataDAO other;
    other.loadJson();
    EXPECT_EQ(other.catalogue(), catalogue);
    EXPECT_EQ(form().data->catalogue(), catalogue);
    picker = openSlot(1);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->subjectlist.catalogue(), catalogue);
    EXPECT_EQ(&picker->subjectlist.foldedKeys(), keys);
    // A list taken from a second, independent reader points at the same key set, so folding
    // happens once per catalogue version, not once per reader.
    EXPECT_EQ(&other.getlistsubject({0, 0, 0, 0}, 4).foldedKeys(), keys);
    closePicker();
}

TEST_F(SubjectSharingTest, APickerAfterTheCatalogueChangedListsAndFindsTheNewSubjects) {
    writeCatalogue(catalogueNamed({{"10001", "旧科目甲"}, {"10002", "Old Subject"}}));
    openForm();
    auto* before = openSlot(0);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(found(*before, "old"), std::vector<std::string>{"10002"});
    closePicker();

    // Start-up replaces the file; the form sees it at its next appearance.
    writeCatalogue(catalogueNamed({{"20001", "新科目乙"}, {"20002", "NEW subject"}, {"20003", "Old Subject"}}));
    leaveForm();
    openForm();
    auto* after = openSlot(0);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(found(*after, ""), (std::vector<std::string>{"20001", "20002", "20003"}));
    EXPECT_EQ(found(*after, "new"), std::vector<std::string>{"20002"}) << "searched with the old version's keys";
    EXPECT_EQ(found(*after, "乙"), std::vector<std::string>{"20001"});
    // "甲" existed only in the replaced version, so an empty result shows the old keys are no
    // longer consulted.
    EXPECT_TRUE(found(*after, "甲").empty());
    EXPECT_EQ(found(*after, "OLD"), std::vector<std::string>{"20003"});
    // After the "OLD" search the only row shown is 20003, so row 0 selects it.
    ASSERT_TRUE(driver.selectRow(0, 0));
    driver.runUntilIdle();
    EXPECT_EQ(form().kmdm1->text, "20003");
    EXPECT_EQ(form().kmmc1->text, "Old Subject");
}

TEST_F(SubjectSharingTest, AnOpenPickerKeepsTheVersionItWasGivenWhenTheFileChanges) {
    openForm();
    auto* picker = openSlot(0);
    ASSERT_NE(picker, nullptr);
    const json shown = picker->subjectlist.toJson();
    writeCatalogue(catalogueNamed({{"30001", "别的科目"}}));
    dataDAO reader; // a read of the new file while the picker still shows the old one
    reader.loadJson();
    EXPECT_NE(reader.catalogue(), picker->subjectlist.catalogue());
    // The picker's contents still equal the JSON captured before the file was rewritten.
    EXPECT_EQ(picker->subjectlist, shown);
    EXPECT_EQ(found(*picker, "数据"), std::vector<std::string>{"02331"});
    ASSERT_TRUE(driver.selectRow(0, 0));
    driver.runUntilIdle();
    EXPECT_EQ(form().kmdm1->text, "02331");
    EXPECT_EQ(form().kmArray, json({3, 0, 0, 0}));
}

TEST(SubjectListTest, ListsOfTheirOwnSelectionsAndJson) {
    // The entries mix a numeric code, a bare string, and an entry with no code. SubjectList keeps
    // all four exactly as given.
    const json entries = {{{"kmdm", "A1"}, {"kmmc", "Alpha"}}, {{"kmdm", 42}}, "not an entry", {{"kmmc", "ÄBC"}}};
    const SubjectList list(entries);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list, entries);
    EXPECT_EQ(json(list), entries);
    // Indexing one past the end yields null instead of failing.
    EXPECT_TRUE(list[4].is_null()) << "past the end";
    const auto& keys = list.foldedKeys();
    EXPECT_EQ(keys.code(0), "a1");
    EXPECT_EQ(keys.name(0), "alpha");
    EXPECT_EQ(keys.code(1), "42") << "a number's text form";
    EXPECT_EQ(keys.code(2), "");
    EXPECT_EQ(keys.name(3), "äbc");

    // Selection keeps the given order and drops position 9, which is out of range. Each picked
    // entry remembers its source position, so position(0) is 3 and picked[1] is the same object as
    // list[0].
    const SubjectList picked = list.select({3, 0, 9});
    EXPECT_EQ(picked, json({entries[3], entries[0]}));
    EXPECT_EQ(picked.catalogue(), list.catalogue());
    EXPECT_EQ(picked.position(0), 3u);
    EXPECT_EQ(&picked[1], &list[0]);

    // Null, a string and a lone object are not arrays, so each gives an empty list with no key
    // ends.
    for (const json& notAList : {json(), json("x"), json::object({{"kmdm", "1"}})}) {
        const SubjectList empty(notAList);
        EXPECT_TRUE(empty.empty());
        EXPECT_EQ(empty, json::array());
        EXPECT_TRUE(empty.foldedKeys().ends.empty());
    }
    std::ostringstream printed;
    // Printing gives the same text as dumping the equivalent JSON array.
    printed << picked;
    EXPECT_EQ(printed.str(), json({entries[3], entries[0]}).dump());
}

} // namespace
