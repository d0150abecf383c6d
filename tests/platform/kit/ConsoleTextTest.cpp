// The console shows at most kConsoleTextLimit characters of one text, cut with "…"; the views keep their
// whole values.
#include "KitFixture.h"

#include "kit/Alerts.h"
#include "kit/Controls.h"
#include "kit/Hud.h"

#include <functional>

namespace {

using kit::consoleText;
using kit::kConsoleTextLimit;

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct CutCase {
    const char* name;
    std::string text;
    std::string shown;
    friend void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }
};

class ConsoleCut : public testing::TestWithParam<CutCase> {};

TEST_P(ConsoleCut, ShowsTheBeginningOfALongText) {
    EXPECT_EQ(consoleText(GetParam().text), GetParam().shown);
}

const std::string kEmoji = "\xF0\x9F\x98\x80"; // U+1F600, four bytes, a surrogate pair on the phone

INSTANTIATE_TEST_SUITE_P(
    Kit, ConsoleCut,
    testing::Values(
        CutCase{"ShortTextUnchanged", "越秀区第七中学考点 12", "越秀区第七中学考点 12"},
        CutCase{"EmptyTextUnchanged", "", ""},
        CutCase{"TextOfExactlyTheLimitUnchanged", std::string(kConsoleTextLimit, 'a'),
                std::string(kConsoleTextLimit, 'a')},
        CutCase{"LongAscii", std::string(10u * 1024u * 1024u, 'a'), std::string(kConsoleTextLimit, 'a') + "…"},
        CutCase{"OneCharacterOverTheLimit", std::string(kConsoleTextLimit + 1, 'a'),
                std::string(kConsoleTextLimit, 'a') + "…"},
        CutCase{"LongChinese", repeat("考", 3 * kConsoleTextLimit), repeat("考", kConsoleTextLimit) + "…"},
        CutCase{"EmojiAsTheLastCharacterShownStaysWhole", std::string(kConsoleTextLimit - 1, 'a') + kEmoji + "tail",
                std::string(kConsoleTextLimit - 1, 'a') + kEmoji + "…"},
        CutCase{"EmojiJustPastTheLimitIsLeftOutWhole", std::string(kConsoleTextLimit, 'a') + kEmoji,
                std::string(kConsoleTextLimit, 'a') + "…"},
        CutCase{"EmojisOnly", repeat(kEmoji, kConsoleTextLimit + 5), repeat(kEmoji, kConsoleTextLimit) + "…"},
        // Bytes that begin no character are characters of their own: nothing escapes the cut, and each
        // shows as U+FFFD.
        CutCase{"StrayContinuationBytes", std::string(3 * kConsoleTextLimit, '\x80'),
                repeat("\xEF\xBF\xBD", kConsoleTextLimit) + "…"},
        CutCase{"TruncatedSequenceAtTheEnd", std::string(kConsoleTextLimit - 1, 'a') + "\xE8\x80",
                std::string(kConsoleTextLimit - 1, 'a') + "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // The cut counts the characters as received; the controls before it show as marks.
        CutCase{"ControlsInALongText", "\x1B[2J" + std::string(kConsoleTextLimit, 'a'),
                "^[[2J" + std::string(kConsoleTextLimit - 4, 'a') + "…"}),
    [](const auto& info) { return std::string(info.param.name); });

// A view showing one long text, how its line reads with the text shown as given, and the view's own value.
struct ViewCase {
    const char* name;
    std::function<std::shared_ptr<kit::View>(const std::string& text)> make;
    std::function<std::string(const std::string& shown)> line;
    std::function<std::string(kit::View& view)> value;
    friend void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }
};

class ConsoleCutOfViews : public kittest::KitTest, public testing::WithParamInterface<ViewCase> {};

TEST_P(ConsoleCutOfViews, RenderTheCutAndKeepTheWholeValue) {
    const auto& c = GetParam();
    const std::string text = repeat("座位号说明 seat ", 1000);
    auto view = c.make(text);
    EXPECT_EQ(kit::renderView(*view), c.line(consoleText(text)) + "\n");
    EXPECT_EQ(c.value(*view), text);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, ConsoleCutOfViews,
    testing::Values(ViewCase{"Label",
                             [](const std::string& text) {
                                 auto label = std::make_shared<kit::Label>();
                                 label->text = text;
                                 return label;
                             },
                             [](const std::string& shown) { return shown; },
                             [](kit::View& view) { return dynamic_cast<kit::Label&>(view).text; }},
                    ViewCase{"ButtonTitle",
                             [](const std::string& text) {
                                 auto button = std::make_shared<kit::Button>();
                                 button->setTitle(text);
                                 return button;
                             },
                             [](const std::string& shown) { return "[" + shown + "]"; },
                             [](kit::View& view) { return dynamic_cast<kit::Button&>(view).currentTitle(); }},
                    ViewCase{"FieldText",
                             [](const std::string& text) {
                                 auto field = std::make_shared<kit::TextField>();
                                 field->setText(text);
                                 return field;
                             },
                             [](const std::string& shown) { return "{" + shown + "}"; },
                             [](kit::View& view) { return dynamic_cast<kit::TextField&>(view).text(); }},
                    ViewCase{"TextViewText",
                             [](const std::string& text) {
                                 auto textView = std::make_shared<kit::TextView>();
                                 textView->setText(text);
                                 return textView;
                             },
                             [](const std::string& shown) { return "{" + shown + "}"; },
                             [](kit::View& view) { return dynamic_cast<kit::TextView&>(view).text(); }},
                    ViewCase{"SearchBarText",
                             [](const std::string& text) {
                                 auto bar = std::make_shared<kit::SearchBar>();
                                 bar->setText(text);
                                 return bar;
                             },
                             [](const std::string& shown) { return "{search: " + shown + "}"; },
                             [](kit::View& view) { return dynamic_cast<kit::SearchBar&>(view).text(); }}),
    [](const auto& info) { return std::string(info.param.name); });

class ConsoleCutTest : public kittest::KitTest {};

// Every way a text from outside reaches the screen shows its control characters as marks: the views' own
// lines, table rows and headers, the page's text and links, the HUD and the alerts with their buttons.
TEST_F(ConsoleCutTest, NoControlCharacterFromOutsideReachesTheScreen) {
    const std::string hostile = "成功\x1B[2J\x1B]0;title\x07\x1B]52;c;eA==\x1B\\\r\b\xC2\x9B" "1m\x7F完";
    const std::string shown = "成功^[[2J^[]0;title^G^[]52;c;eA==^[\\^M^H\xEF\xBF\xBD" "1m^?完";
    auto screen = std::make_shared<kit::ViewController>();
    screen->setTitle(hostile);
    auto label = std::make_shared<kit::Label>(kit::Rect{0, 70, 320, 20});
    label->text = "说明 " + hostile;
    screen->view().addSubview(label);
    auto button = std::make_shared<kit::Button>(kit::Rect{0, 100, 320, 20});
    button->setTitle(hostile);
    screen->view().addSubview(button);
    auto window = show(std::make_shared<kit::NavigationController>(screen));
    kit::Hud::resetShared();
    kit::Hud::shared().showErrorWithStatus(hostile);
    kit::AlertView::make(hostile, hostile, {}, hostile, {hostile})->show();

    const std::string text = kit::renderScreen();
    for (unsigned char byte : text) {
        ASSERT_TRUE(byte >= 0x20 || byte == '\n') << "control byte " << int(byte) << " in\n" << text;
        ASSERT_NE(byte, 0x7F) << text;
    }
    EXPECT_NE(text.find("说明 " + shown), std::string::npos) << text;
    EXPECT_NE(text.find("[" + shown + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("(( X " + shown + " ))"), std::string::npos) << text;
    EXPECT_NE(text.find("+-- alert: " + shown), std::string::npos) << text;
    EXPECT_NE(text.find("| [0 " + shown + "] [1 " + shown + "]"), std::string::npos) << text;
    // The views keep the text as received.
    EXPECT_EQ(label->text, "说明 " + hostile);
    EXPECT_EQ(kit::Hud::shared().status(), hostile);

    // A refusal that quotes the alert in the way quotes it as shown.
    const auto refused = driver.tap(hostile);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message.find('\x1B'), std::string::npos) << refused.message;
    kit::modals::reset();
    kit::Hud::resetShared();
}

// A line any view writes, whatever it put together, reaches the screen without control characters.
TEST_F(ConsoleCutTest, EveryRenderedLinePassesTheMarks) {
    kit::RenderContext out;
    out.line("- 行\x1B[31m红\x1B[0m");
    out.indent();
    out.line("# \x07头");
    EXPECT_EQ(out.text(), "- 行^[[31m红^[[0m\n  # ^G头\n");
}


// The lines of a long label are those of its cut text: a text of many short lines shows only the lines of
// its first characters.
TEST_F(ConsoleCutTest, ALabelOfManyLinesShowsTheLinesOfItsCut) {
    kit::Label label;
    label.text = repeat("第一行\n", 5000);
    const std::string shown = kit::renderView(label);
    EXPECT_EQ(shown, consoleText(label.text) + "\n");
    EXPECT_EQ(label.text.size(), 5000u * std::string("第一行\n").size());
}

// A secret shows a dot a character, as many as the console shows.
TEST_F(ConsoleCutTest, ALongSecretShowsTheDotsOfItsCut) {
    kit::TextField field;
    field.secureTextEntry = true;
    field.setText(std::string(3 * kConsoleTextLimit, 'x'));
    EXPECT_EQ(kit::renderView(field), "{" + repeat("•", kConsoleTextLimit) + "…}\n");
    field.setText("abc");
    EXPECT_EQ(kit::renderView(field), "{•••}\n");
}

TEST_F(ConsoleCutTest, AnAlertShowsTheCutOfItsTitleAndMessageAndKeepsBoth) {
    const std::string title = repeat("提示", kConsoleTextLimit);
    const std::string message = repeat("当前还没有座位号。", 2000);
    auto alert = kit::AlertView::make(title, message, {}, "确定");
    alert->show();
    kit::RenderContext out;
    kit::renderOverlays(out);
    EXPECT_EQ(out.text(), "+-- alert: " + consoleText(title) + "\n| " + consoleText(message) + "\n| [0 确定]\n+--\n");
    EXPECT_EQ(alert->title, title);
    EXPECT_EQ(alert->message, message);
    kit::modals::reset();
}

TEST_F(ConsoleCutTest, TheHudShowsTheCutOfItsStatusAndKeepsIt) {
    const std::string status = repeat("网络错误 ", 3000);
    kit::Hud::resetShared();
    kit::Hud::shared().showWithStatus(status);
    kit::RenderContext out;
    kit::renderOverlays(out);
    EXPECT_EQ(out.text(), "(( ... " + consoleText(status) + " ))\n");
    EXPECT_EQ(kit::Hud::shared().status(), status);
    kit::Hud::resetShared();
}

// A name the screen does not have is answered with what the screen does show, each text as the console
// shows it, not a copy of a long label.
TEST_F(ConsoleCutTest, ANameNotOnScreenListsTheCutTexts) {
    auto screen = std::make_shared<kit::ViewController>();
    auto label = std::make_shared<kit::Label>();
    label->text = std::string(1u << 20, 'a');
    screen->view().addSubview(label);
    auto window = show(screen);
    const auto outcome = driver.tap("没有这个按钮");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("\"" + consoleText(label->text) + "\""), std::string::npos)
        << outcome.message.size();
    EXPECT_LT(outcome.message.size(), 3 * kConsoleTextLimit);
}

} // namespace
