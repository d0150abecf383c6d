#include "OrderFormFixture.h"

#include "orders/kmCell.h"

using nlohmann::json;

namespace {

// The picker as the form opens it from its first slot, over a catalogue whose entries carry no period, so
// that the slot is offered all of them.
class SelectKmTest : public ordertest::OrderFormTest {
protected:
    void SetUp() override {
        OrderFormTest::SetUp();
        writeCatalogue({{"subject", catalogue}, {"area", ordertest::sampleCatalogue()["area"]}});
        openForm();
        picker = openSlot(0);
        ASSERT_NE(picker, nullptr);
    }

    // The codes of the rows the table shows, as their cells show them.
    std::vector<std::string> rows() {
        std::vector<std::string> shown;
        auto& table = picker->tableView();
        const int count = picker->numberOfRowsInSection(table, 0);
        for (int r = 0; r < count; ++r) {
            auto cell = std::dynamic_pointer_cast<kmCell>(picker->cellForRowAtIndexPath(table, {0, r}));
            EXPECT_TRUE(cell && cell->kmdm && cell->kmmc);
            if (cell && cell->kmdm) shown.push_back(cell->kmdm->text);
        }
        return shown;
    }
    void search(const std::string& text) {
        // Typed into the bar as a keyboard would (the finders do not reach into a table's header).
        auto& bar = *picker->searchBar;
        ASSERT_TRUE(bar.becomeFirstResponder());
        if (!bar.text().empty()) {
            ASSERT_TRUE(bar.clearText());
        }
        if (!text.empty()) {
            ASSERT_TRUE(bar.pasteText(text));
        }
    }

    const json catalogue = {
        {{"kmdm", "00015"}, {"kmmc", "英语(二)"}},
        {{"kmdm", "ab101"}, {"kmmc", "会计学"}},
        {{"kmdm", "02331"}, {"kmmc", "数据结构AB"}},
        {{"kmdm", "03708"}, {"kmmc", "近代史"}},
        {{"kmdm", "04741"}, {"kmmc", "Abstract algebra"}},
        {{"kmdm", "07777"}},
        {{"kmmc", "无代码的科目"}},
        {{"kmdm", "04747"}, {"kmmc", "Java"}},
    };
    SelectKmControllerTableViewController* picker = nullptr;
};

TEST_F(SelectKmTest, SearchMatchesCodeOrNameIgnoringCaseAndStartsFromTheWholeList) {
    const std::vector<std::string> all = {"00015", "ab101", "02331", "03708", "04741", "07777", "", "04747"};
    ASSERT_EQ(rows(), all) << screen();
    EXPECT_FALSE(picker->showsubjectlist.has_value());

    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ab", {"ab101", "02331", "04741"}},  // code, name in upper case, name in mixed case
        {"AB", {"ab101", "02331", "04741"}},
        {"047", {"04741", "04747"}},
        {"代", {"03708", ""}},  // the entry without a code is found by its name
        {"JAVA", {"04747"}},
        {"7777", {"07777"}},    // the entry without a name is found by its code
        {"zz", {}},
        {"", all},
        {"1", {"00015", "ab101", "02331", "04741"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        search(c.text);
        EXPECT_EQ(rows(), c.expected) << screen();
    }
    EXPECT_EQ(picker->subjectlist, catalogue) << "the list handed over never changes";
}

TEST_F(SelectKmTest, ChoiceHandsTheShownEntryToTheSecondTabAndReturns) {
    struct Case {
        const char* search;
        int row;
        std::size_t entry;
    };
    const Case cases[] = {
        {"", 1, 1},       // no search: the row's entry
        {"047", 1, 7},    // rows 0 and 1 show the fifth and the eighth entries
        {"zz", 0, 99},    // nothing found: no row to tap
    };
    for (std::size_t slot = 0; slot < std::size(cases); ++slot) {
        const auto& c = cases[slot];
        SCOPED_TRACE(c.search);
        if (slot > 0) picker = openSlot(static_cast<int>(slot));
        ASSERT_NE(picker, nullptr);
        search(c.search);
        const bool tapped = static_cast<bool>(driver.selectRow(0, c.row));
        driver.runUntilIdle();
        const auto& code = *std::vector{form().kmdm1, form().kmdm2, form().kmdm3}[slot];
        const auto& name = *std::vector{form().kmmc1, form().kmmc2, form().kmmc3}[slot];
        if (c.entry >= catalogue.size()) {
            EXPECT_FALSE(tapped);
            EXPECT_EQ(driver.topViewController(), picker);
            EXPECT_TRUE(driver.back());
            driver.runUntilIdle();
            EXPECT_EQ(code.text, "科目三");
            continue;
        }
        ASSERT_TRUE(tapped) << screen();
        EXPECT_EQ(driver.topViewController(), &form()) << screen();
        EXPECT_EQ(kit::firstResponder(), nullptr) << "the popped picker's search bar no longer edits";
        EXPECT_EQ(tabs().selectedIndex(), 1);
        EXPECT_EQ(code.text, catalogue[c.entry].value("kmdm", ""));
        EXPECT_EQ(name.text, catalogue[c.entry].value("kmmc", ""));
    }
}

TEST_F(SelectKmTest, BackButtonSendsNothing) {
    search("ab");
    ASSERT_TRUE(driver.back());
    driver.runUntilIdle();
    EXPECT_EQ(kit::firstResponder(), nullptr);
    EXPECT_EQ(driver.topViewController(), &form());
    EXPECT_EQ(form().kmdm1->text, "科目一");
    EXPECT_TRUE(form().kmmc1->text.empty());
    EXPECT_FALSE(form().orderParam.contains("km1"));
    EXPECT_EQ(form().kmArray, json({0, 0, 0, 0}));
    EXPECT_TRUE(form().km1btn->hidden);
}

TEST_F(SelectKmTest, AnEmptyListShowsNoRowsAndFindsNothing) {
    picker->subject(json::array());
    picker->tableView().reloadData();
    EXPECT_TRUE(rows().empty());
    search("0");
    EXPECT_TRUE(rows().empty());
    search("");
    EXPECT_TRUE(rows().empty());
    picker->subject("not a list");
    EXPECT_TRUE(picker->subjectlist.is_array());
}

} // namespace
