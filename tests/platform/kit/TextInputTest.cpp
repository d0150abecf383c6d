/*
 * Exercises text fields, a search bar and a text view through the test driver and delegates that
 * log each question they are asked. Table-driven cases each build a screen with one field, begin
 * editing, run one action, then compare the logged questions and the final text. A seeded random
 * run checks the field against a reference model that converts the whole text to UTF-16 on every
 * change, comparing text, caret and questions after each step. Ranges and carets are counted in
 * UTF-16 code units throughout.
 */
#include "KitFixture.h"

#include "foundation/Text.h"

#include <functional>
#include <random>

namespace {

// Records every question the keyboard asks; a filter may refuse or rewrite.
struct Watcher : kit::TextFieldDelegate {
    // Change questions are logged as "location,length replacement"; every other callback logs a
    // fixed word, and the end of editing also logs the text at that moment.
    std::vector<std::string> log;
    std::function<bool(kit::TextField&, kit::Range, const std::string&)> filter;
    bool textFieldShouldBeginEditing(kit::TextField&) override { log.push_back("should-begin"); return true; }
    void textFieldDidBeginEditing(kit::TextField&) override { log.push_back("did-begin"); }
    bool shouldChangeCharactersInRange(kit::TextField& f, kit::Range r, const std::string& s) override {
        log.push_back(std::to_string(r.location) + "," + std::to_string(r.length) + " " + s);
        // With no filter set, every change is accepted.
        return filter ? filter(f, r, s) : true;
    }
    bool textFieldShouldReturn(kit::TextField&) override { log.push_back("return"); return true; }
    void textFieldDidEndEditing(kit::TextField& f) override { log.push_back("did-end " + f.text()); }
    bool textFieldShouldClear(kit::TextField&) override { log.push_back("clear"); return true; }
};

struct TypingCase {
    std::string name;
    std::string initial;
    std::function<void(kit::Driver&)> act;
    std::vector<std::string> asked;
    std::string result;
    // Left empty by most cases, so their Watcher accepts every change.
    std::function<bool(kit::TextField&, kit::Range, const std::string&)> filter = {};
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class Typing : public kittest::KitTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, GoesThroughTheDelegateInUtf16Ranges) {
    auto screen = std::make_shared<kit::ViewController>();
    auto field = std::make_shared<kit::TextField>();
    field->outletName = "field";
    field->setText(GetParam().initial);
    auto watcher = std::make_shared<Watcher>();
    watcher->filter = GetParam().filter;
    field->delegate = watcher.get();
    screen->view().addSubview(field);
    auto window = show(screen);
    ASSERT_TRUE(driver.beginEditing("field"));
    // Cleared after editing begins, so should-begin and did-begin never appear in a case's
    // expected questions.
    watcher->log.clear();
    GetParam().act(driver);
    EXPECT_EQ(watcher->log, GetParam().asked);
    EXPECT_EQ(field->text(), GetParam().result);
}

// Only the first byte of the replacement is tested; an empty replacement, as a deletion sends, is
// always accepted.
bool refuseDigits(kit::TextField&, kit::Range, const std::string& s) {
    return s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]));
}

// The delegate writes the field itself and refuses, as screens that cap a field's length do.
bool capAtFour(kit::TextField& f, kit::Range r, const std::string& s) {
    // The delegate computes the text the change would give. Pasting "defg" into "abc" gives 7
    // units, so the field is set to "abcd" and the change is refused, which keeps the field from
    // applying it again.
    auto next = foundation::utf16Replace(f.text(), r.location, r.length, s);
    if (foundation::utf16Length(next) <= 4) return true;
    f.setText(foundation::utf16Prefix(next, 4));
    return false;
}

// Each instantiated test takes its case's name.
INSTANTIATE_TEST_SUITE_P(
    Kit, Typing,
    ::testing::Values(
        TypingCase{"TypeCharacterByCharacter", "", [](kit::Driver& d) { d.type("field", "ab"); }, {"0,0 a", "1,0 b"}, "ab"},
        TypingCase{"TypeAtTheEndOfExistingText", "中文", [](kit::Driver& d) { d.type("field", "字"); }, {"2,0 字"}, "中文字"},
        TypingCase{"SurrogatePairCountsTwo", "a", [](kit::Driver& d) { d.type("field", "😀b"); }, {"1,0 😀", "3,0 b"}, "a😀b"},
        TypingCase{"PasteIsOneChange", "x", [](kit::Driver& d) { d.paste("field", "你好"); }, {"1,0 你好"}, "x你好"},
        TypingCase{"DeleteBackwardOneUnit", "abc", [](kit::Driver& d) { d.deleteBackward("field"); }, {"2,1 "}, "ab"},
        TypingCase{"DeleteBackwardAWholePair", "a😀", [](kit::Driver& d) { d.deleteBackward("field"); }, {"1,2 "}, "a"},
        TypingCase{"DeleteOnEmptyAsksNothing", "", [](kit::Driver& d) { d.deleteBackward("field", 2); }, {}, ""},
        TypingCase{"ReplaceARange", "abc", [](kit::Driver& d) { d.replace("field", {1, 1}, "XY"); }, {"1,1 XY"}, "aXYc"},
        TypingCase{"RefusedCharactersAreDropped", "", [](kit::Driver& d) { d.type("field", "a1b"); },
                   {"0,0 a", "1,0 1", "1,0 b"}, "ab", refuseDigits},
        TypingCase{"DelegateWritesTheFieldItself", "abc", [](kit::Driver& d) { d.paste("field", "defg"); },
                   {"3,0 defg"}, "abcd", capAtFour},
        TypingCase{"CaretFollowsTheDelegatesText", "abc", [](kit::Driver& d) {
                       // After the paste is capped to "abcd" the caret sits at 4, so "z" is asked
                       // at 4,0; it would make 5 units and is cut back to "abcd".
                       d.paste("field", "de");
                       d.type("field", "z");
                   },
                   {"3,0 de", "4,0 z"}, "abcd", capAtFour},
        TypingCase{"ClearButtonSkipsShouldChange", "abc", [](kit::Driver& d) { d.clear("field"); }, {"clear"}, ""},
        TypingCase{"ReturnAsksTheDelegate", "abc", [](kit::Driver& d) { d.pressReturn("field"); }, {"return"}, "abc"},
        TypingCase{"ARangeInsideAPairLeavesReplacementCharacters", "a😀b",
                   [](kit::Driver& d) { d.replace("field", {2, 0}, "x"); }, {"2,0 x"}, "a\uFFFDx\uFFFDb"},
        TypingCase{"DeletingAfterHalfAPairTakesOneUnit", "😀",
                   [](kit::Driver& d) {
                       // Removing the pair's second unit leaves one unit, so the backward delete
                       // that follows takes one unit at 0,1 rather than a pair.
                       d.replace("field", {1, 1}, "");
                       d.deleteBackward("field");
                   },
                   {"1,1 ", "0,1 "}, ""},
        TypingCase{"TextThatIsNotUtf8IsReadAsReplacementCharactersAtTheFirstChange", "a\xFF",
                   [](kit::Driver& d) { d.type("field", "b"); }, {"2,0 b"}, "a\uFFFDb"},
        TypingCase{"BackgroundTouchEndsEditing", "abc", [](kit::Driver& d) { d.touchBackground(); }, {"did-end abc"},
                   "abc"}),
    [](const auto& info) { return info.param.name; });

class TextInput : public kittest::KitTest {};

// What a field did before its text was kept with its UTF-16 length: each change worked on the whole text
// converted to UTF-16 and back. The field must give the same texts, carets and delegate questions.
struct WholeTextField {
    // UTF-8 text that the model edits by converting it to UTF-16 and back.
    std::string text;
    // Caret position in UTF-16 units.
    std::size_t caret = 0;
    // Questions in the same format as Watcher's log, so the two lists compare directly.
    std::vector<std::string> asked;

    // The range is clamped before it is logged: in a 3-unit text, {5,4} becomes {3,0}. The caret
    // then lands just after the replacement's UTF-16 length.
    void change(kit::Range range, const std::string& replacement) {
        const std::size_t length = foundation::utf16Length(text);
        range.location = std::min(range.location, length);
        range.length = std::min(range.length, length - range.location);
        asked.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + " " + replacement);
        text = foundation::utf16Replace(text, range.location, range.length, replacement);
        caret = range.location + foundation::utf16Length(replacement);
    }
    // Typed text is cut into pieces by each lead byte, with the piece size capped at the bytes
    // left. "\xF0\x9F" thus makes one 2-byte piece, and each piece is asked as its own insertion
    // at the caret.
    void type(const std::string& typed) {
        for (std::size_t i = 0; i < typed.size();) {
            const auto lead = static_cast<unsigned char>(typed[i]);
            const std::size_t n = std::min<std::size_t>(lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4,
                                                        typed.size() - i);
            change({caret, 0}, typed.substr(i, n));
            i += n;
        }
    }
    // Takes two units only when a high surrogate is directly followed by a low one just before the
    // caret; otherwise it takes one. At caret 0 nothing is asked.
    void deleteBackward() {
        if (caret == 0) return;
        const auto units = foundation::toUtf16(text);
        std::size_t n = 1;
        // The size check keeps the unit lookups inside the converted text.
        if (caret >= 2 && caret <= units.size() && units[caret - 1] >= 0xDC00 && units[caret - 1] <= 0xDFFF &&
            units[caret - 2] >= 0xD800 && units[caret - 2] <= 0xDBFF)
            n = 2;
        change({caret - n, n}, "");
    }
};

// Thousands of edits of every kind (typing, pastes, backward deletes, ranges that cut surrogate pairs, the
// caret moved anywhere, text that is not UTF-8), from a fixed seed, against the whole-text field above.
TEST_F(TextInput, EditsGiveTheSameTextsCaretsAndQuestionsAsEditsOfTheWholeText) {
    auto screen = std::make_shared<kit::ViewController>();
    auto field = std::make_shared<kit::TextField>();
    field->outletName = "field";
    Watcher watcher;
    field->delegate = &watcher;
    screen->view().addSubview(field);
    auto window = show(screen);
    ASSERT_TRUE(driver.beginEditing("field"));
    watcher.log.clear();
    WholeTextField reference;
    // Includes an invalid byte, a cut-off four-byte sequence and the empty string; two pieces are
    // joined on each step.
    const std::vector<std::string> pieces = {"a", "中", "😀", "é", "\xFF", "\xF0\x9F", "", "ab中😀"};
    // A fixed seed makes any failing step repeat exactly.
    std::mt19937 random(20160405);
    // Uniform in [0, below-1], so below must be at least 1.
    auto pick = [&](std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random); };
    for (int step = 0; step < 4000; ++step) {
        const std::string piece = pieces[pick(pieces.size())] + pieces[pick(pieces.size())];
        const std::size_t length = foundation::utf16Length(reference.text);
        const std::size_t caretBefore = reference.caret;
        std::string did;
        // Cases 0 and 1 both type, so typing is twice as likely as each other edit.
        switch (pick(6)) {
        case 0:
        case 1:
            did = "type";
            field->typeText(piece);
            reference.type(piece);
            break;
        case 2:
            did = "paste";
            field->pasteText(piece);
            reference.change({reference.caret, 0}, piece);
            break;
        case 3:
            did = "delete backward";
            field->deleteBackward();
            reference.deleteBackward();
            break;
        case 4: {
            // Locations reach length+2 and lengths reach 4, so some ranges run past the end or
            // split surrogate pairs.
            const kit::Range range{pick(length + 3), pick(5)};
            did = "replace " + std::to_string(range.location) + "," + std::to_string(range.length);
            field->replaceRange(range, piece);
            reference.change(range, piece);
            break;
        }
        default: {
            const std::size_t at = pick(length + 3);
            did = "caret to " + std::to_string(at);
            field->setCaret(at);
            // The field is expected to clamp the caret the same way the model does.
            reference.caret = std::min(at, length);
            break;
        }
        }
        // Declared after the edit, so a failure reports the edit together with the caret and
        // length from before it.
        SCOPED_TRACE("step " + std::to_string(step) + ": " + did + " \"" + piece + "\" with the caret at " +
                     std::to_string(caretBefore) + " of " + std::to_string(length));
        // ASSERT stops the run at the first step where the two differ, so later steps cannot pile
        // up errors.
        ASSERT_EQ(field->text(), reference.text);
        ASSERT_EQ(field->caret(), reference.caret);
        ASSERT_EQ(watcher.log, reference.asked);
    }
    // Without enough growth, edits far from the start would rarely be exercised.
    EXPECT_GT(foundation::utf16Length(reference.text), 100u) << "the text grew long enough to matter";
}

TEST_F(TextInput, BeginningToTypeAsksToBeginAndOnlyOneFieldEdits) {
    auto screen = std::make_shared<kit::ViewController>();
    auto a = std::make_shared<kit::TextField>();
    a->outletName = "a";
    auto b = std::make_shared<kit::TextField>();
    b->outletName = "b";
    Watcher wa, wb;
    a->delegate = &wa;
    b->delegate = &wb;
    screen->view().addSubview(a);
    screen->view().addSubview(b);
    auto window = show(screen);
    // Typing into a field that is not editing first asks to begin, then reports the start of
    // editing, then asks for the change.
    ASSERT_TRUE(driver.type("a", "1"));
    EXPECT_EQ(wa.log, (std::vector<std::string>{"should-begin", "did-begin", "0,0 1"}));
    EXPECT_TRUE(a->isEditing());
    // Starting to type in b ends a's editing and makes b the first responder.
    ASSERT_TRUE(driver.type("b", "2"));
    EXPECT_FALSE(a->isEditing());
    EXPECT_TRUE(b->isEditing());
    EXPECT_EQ(wa.log.back(), "did-end 1");
    EXPECT_EQ(kit::firstResponder(), b.get());
}

TEST_F(TextInput, SearchBarReportsEveryAcceptedChange) {
    struct Search : kit::SearchBarDelegate {
        std::vector<std::string> log;
        bool shouldChangeTextInRange(kit::SearchBar&, kit::Range r, const std::string& s) override {
            log.push_back("should " + std::to_string(r.location) + "," + std::to_string(r.length) + " " + s);
            // Any replacement of exactly "!" is refused.
            return s != "!";
        }
        void textDidChange(kit::SearchBar&, const std::string& text) override { log.push_back("changed " + text); }
        void searchBarSearchButtonClicked(kit::SearchBar& bar) override { log.push_back("search " + bar.text()); }
        void searchBarCancelButtonClicked(kit::SearchBar&) override { log.push_back("cancel"); }
    };
    auto screen = std::make_shared<kit::ViewController>();
    auto bar = std::make_shared<kit::SearchBar>();
    bar->outletName = "SearchBar";
    Search search;
    bar->delegate = &search;
    screen->view().addSubview(bar);
    auto window = show(screen);
    // The refused "!" gets no "changed" entry, and unlike the text field's clear, the search bar's
    // clear goes through a change question of 0,1.
    driver.type("SearchBar", "C!");
    driver.pressReturn("SearchBar");
    driver.clear("SearchBar");
    driver.cancelButton("SearchBar");
    EXPECT_EQ(search.log, (std::vector<std::string>{"should 0,0 C", "changed C", "should 1,0 !", "search C",
                                                    "should 0,1 ", "changed ", "cancel"}));
}

TEST_F(TextInput, TextViewTakesTypingThroughItsDelegate) {
    struct Notes : kit::TextViewDelegate {
        int changes = 0;
        void textViewDidChange(kit::TextView&) override { ++changes; }
    };
    auto screen = std::make_shared<kit::ViewController>();
    auto text = std::make_shared<kit::TextView>();
    text->outletName = "contentField";
    Notes notes;
    text->delegate = &notes;
    screen->view().addSubview(text);
    auto window = show(screen);
    // Each of the two characters is a separate change, so the delegate hears of two.
    ASSERT_TRUE(driver.type("contentField", "好用"));
    EXPECT_EQ(text->text(), "好用");
    EXPECT_EQ(notes.changes, 2);
}

} // namespace
