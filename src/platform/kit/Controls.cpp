/*
 * Implements the kit's controls: target-action dispatch, the console lines each control renders,
 * keyboard editing shared by fields, text views and search bars, and the bar-button and
 * navigation-item helpers. A Control keeps a multimap from event to actions. User-facing
 * operations such as toggle, selectSegment, tapClearButton and a text field's edits end in
 * sendActions, while programmatic setters such as setOn and setText do not. EditableText sends
 * every keyboard operation through change, which clamps the range, asks the subclass's delegate
 * hook, stores the text, reports didChange and moves the caret. Each editor's becomeFirstResponder
 * asks the current first responder to resign before recording itself through
 * detail::setFirstResponder.
 */
#include "kit/Controls.h"

#include "kit/Internal.h"
#include "kit/Renderer.h"
#include "kit/TableView.h"

#include "foundation/Text.h"

#include <algorithm>
#include <string_view>

namespace kit {

// ---- Control ----------------------------------------------------------------------------------------------

void Control::addTarget(ControlEvent event, Action action) { m_actions.emplace(event, std::move(action)); }

// Wraps an argument-less action into the two-argument Action form, so both overloads share one
// multimap and one dispatch path.
void Control::addTarget(ControlEvent event, std::function<void()> action) {
    m_actions.emplace(event, [action = std::move(action)](View&, const Touch&) { action(); });
}

void Control::removeAllTargets() { m_actions.clear(); }

// Actions for one event run in the order they were added, since equal_range over a std::multimap
// yields equal keys in insertion order.
void Control::sendActions(ControlEvent event, const Touch& touch) {
    assertMainThread("sendActions");
    // A handler may remove targets or release this control (a cell refilled, a screen popped): work on copies
    // and keep the control alive until all handlers ran.
    auto keep = weak_from_this().lock();
    // The matching actions are copied before any runs, so removeAllTargets or addTarget inside a
    // handler cannot disturb the loop; a target added during dispatch first runs on the next send.
    std::vector<Action> due;
    auto [from, to] = m_actions.equal_range(event);
    for (auto it = from; it != to; ++it) due.push_back(it->second);
    for (auto& action : due) action(*this, touch);
}

void Control::sendActions(ControlEvent event) {
    // With no real touch, a synthetic one is built from the centre of the bounds passed through
    // convertPoint with no target view, naming this control as the touched view.
    Touch touch{convertPoint(bounds().center(), nullptr), this};
    sendActions(event, touch);
}

std::size_t Control::targetCount(ControlEvent event) const { return m_actions.count(event); }

// ---- Label, ImageView -------------------------------------------------------------------------------------

std::vector<std::string> Label::visibleTexts() const {
    // An empty label yields no entry rather than one empty string.
    if (text.empty()) return {};
    return {text};
}

void Label::render(RenderContext& out) const {
    // Hidden views, and views with alpha at or below 0.01, write nothing, subviews included; the
    // same cut-off opens each render in this file.
    if (hidden || alpha <= 0.01) return;
    if (!text.empty()) {
        // Each newline-separated piece becomes its own output line: "a\nb" writes "a" then "b",
        // and "a\n" writes "a" then an empty line, because the last piece after the final newline
        // is still written.
        const std::string shown = consoleText(text);
        std::string_view rest = shown;
        while (true) {
            const auto end = rest.find('\n');
            out.line(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    renderSubviews(out);
}

ImageView::ImageView(std::optional<Image> img) : image(std::move(img)) {
    // A view built with an image takes the image's pixel size as its frame at the origin; with no
    // image the frame is left as the base constructor set it.
    if (image) setFrame({0, 0, static_cast<double>(image->width()), static_cast<double>(image->height())});
}

// Walks every ancestor, not only the direct parent, so an image nested in a cell's inner views
// still counts as inside a cell.
bool ImageView::isInCell() const {
    for (const View* up = superview(); up; up = up->superview())
        if (dynamic_cast<const TableViewCell*>(up)) return true;
    return false;
}

std::optional<std::string> ImageView::pictureDescription() const {
    if (!image) return std::nullopt;
    // A name wins over size: a named 40x40 image reads "[picture icon]", an unnamed one "[picture
    // 40x40]".
    if (!image->name().empty()) return "[picture " + image->name() + "]";
    return "[picture " + std::to_string(image->width()) + "x" + std::to_string(image->height()) + "]";
}

void ImageView::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    // A row's picture or icon is part of what the row says; elsewhere a picture is decoration unless marked.
    if (describesPicture || isInCell())
        if (auto description = pictureDescription()) out.line(*description);
    View::render(out);
}

// ---- Button -----------------------------------------------------------------------------------------------

Button::Button(ButtonType type) : Button(Rect{}, type) {}

// A System button takes its normal title colour from tintColor as it is at construction; a Custom
// one starts white. refresh then fills the label and image view for the starting state.
Button::Button(Rect frame, ButtonType type)
    : Control(frame), m_type(type), m_titleLabel(std::make_shared<Label>()), m_imageView(std::make_shared<ImageView>()) {
    if (type == ButtonType::System) m_titleColors[ControlState::Normal] = tintColor;
    else m_titleColors[ControlState::Normal] = Color::whiteColor();
    refresh();
}

// Disabled outranks Selected, so a selected, disabled button reads as Disabled; Highlighted is
// never returned.
ControlState Button::currentState() const {
    if (!enabled) return ControlState::Disabled;
    if (selected) return ControlState::Selected;
    return ControlState::Normal;
}

void Button::setTitle(const std::string& title, ControlState state) {
    m_titles[state] = title;
    refresh();
}

// A title stored as an empty string is found and does not fall back. A missing state falls back to
// Normal once; Normal has no fallback, so a button with no titles yields null.
const std::string* Button::titleOf(ControlState state) const {
    auto it = m_titles.find(state);
    if (it != m_titles.end()) return &it->second;
    if (state != ControlState::Normal) return titleOf(ControlState::Normal);
    return nullptr;
}

std::optional<std::string> Button::titleForState(ControlState state) const {
    if (const std::string* title = titleOf(state)) return *title;
    return std::nullopt;
}

void Button::setTitleColor(const Color& color, ControlState state) {
    m_titleColors[state] = color;
    refresh();
}

std::optional<Color> Button::titleColorForState(ControlState state) const {
    auto it = m_titleColors.find(state);
    if (it != m_titleColors.end()) return it->second;
    if (state != ControlState::Normal) return titleColorForState(ControlState::Normal);
    return std::nullopt;
}

void Button::setImage(std::optional<Image> image, ControlState state) {
    m_images[state] = std::move(image);
    refresh();
}

// Unlike titles, an entry holding an empty optional falls through to Normal, so setImage(nullopt,
// Selected) shows the normal image while selected.
std::optional<Image> Button::imageForState(ControlState state) const {
    auto it = m_images.find(state);
    if (it != m_images.end() && it->second) return it->second;
    if (state != ControlState::Normal) return imageForState(ControlState::Normal);
    return std::nullopt;
}

void Button::setBackgroundImage(std::optional<Image> image, ControlState state) {
    // No refresh here: background images are only read back through backgroundImageForState and
    // are not pushed into a subview.
    m_backgroundImages[state] = std::move(image);
}

std::optional<Image> Button::backgroundImageForState(ControlState state) const {
    auto it = m_backgroundImages.find(state);
    if (it != m_backgroundImages.end() && it->second) return it->second;
    if (state != ControlState::Normal) return backgroundImageForState(ControlState::Normal);
    return std::nullopt;
}

void Button::setSelected(bool value) {
    selected = value;
    refresh();
}

void Button::setEnabled(bool value) {
    enabled = value;
    refresh();
}

// Recomputes the label text, colour and image for the current state, and records the text it wrote
// so shownTitle can tell whether a screen later overwrote the label. If no colour resolves, the
// label's colour stays as it was.
void Button::refresh() {
    m_titleLabel->text = titleForState(currentState()).value_or("");
    m_refreshedLabel = m_titleLabel->text;
    if (auto color = titleColorForState(currentState())) m_titleLabel->textColor = *color;
    m_imageView->image = imageForState(currentState());
}

const std::string& Button::shownTitle() const {
    // A static empty string covers the no-title case, so the function never returns a reference to
    // a temporary.
    static const std::string none;
    // A screen may write the title label directly; that text shows until the next state change.
    if (m_titleLabel->text != m_refreshedLabel) return m_titleLabel->text;
    // While the label still holds what refresh wrote, the title is read from the map again, which
    // gives the same text.
    const std::string* title = titleOf(currentState());
    return title ? *title : none;
}

std::string Button::currentTitle() const {
    return shownTitle();
}

std::optional<Image> Button::currentImage() const { return imageForState(currentState()); }

// Title first, then the image name: a button titled "OK" with an image named "check" yields both
// entries.
std::vector<std::string> Button::visibleTexts() const {
    std::vector<std::string> texts;
    auto title = currentTitle();
    if (!title.empty()) texts.push_back(title);
    if (auto image = currentImage(); image && !image->name().empty()) texts.push_back(image->name());
    return texts;
}

void Button::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    // The label falls back in order: the title, "image NAME", the outlet name, then "#tag". A
    // button with none of these renders as "[]".
    std::string shown = consoleText(shownTitle());
    if (shown.empty()) {
        if (auto image = currentImage(); image && !image->name().empty()) shown = "image " + image->name();
        else if (!outletName.empty()) shown = outletName;
        else if (tag != 0) shown = "#" + std::to_string(tag);
    }
    std::string line = "[" + shown + "]";
    // The second 支付 on screen reads [支付](2), the name "tap 支付 2" gives it.
    if (int n = detail::repeatedButtonCount(shown); n > 1) line += "(" + std::to_string(n) + ")";
    // Both flags can appear, selected before disabled.
    if (selected) line += " (selected)";
    if (!enabled) line += " (disabled)";
    out.line(line);
    renderSubviews(out);
}

// ---- EditableText -----------------------------------------------------------------------------------------

void EditableText::setCaret(std::size_t utf16Offset) { m_caret = std::min(utf16Offset, m_text.length()); }

void EditableText::caretToEnd() { m_caret = m_text.length(); }

// Replaces the whole buffer without askShouldChange or didChange, then puts the caret at the end.
void EditableText::storeText(std::string text) {
    m_text = foundation::TextBuffer(std::move(text));
    caretToEnd();
}

bool EditableText::change(Range range, const std::string& replacement) {
    std::size_t length = m_text.length();
    // Clamping happens before the delegate sees the range: with a text of length 5, range {7, 3}
    // becomes {5, 0} and {3, 10} becomes {3, 2}.
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    if (!askShouldChange(range, replacement)) return false;
    // The delegate may have set the text itself and still said yes: the range applies to that text, clamped.
    const std::size_t inserted = m_text.replace(range.location, range.length, replacement);
    // didChange runs before the caret moves, so a handler reading caret() still sees the old
    // position.
    didChange();
    // The caret lands right after the units replace reports inserted: replacing {2, 1} with two
    // units leaves the caret at 4.
    m_caret = range.location + inserted;
    return true;
}

// Splits the UTF-8 input into one change per character by its lead byte: below 0x80 one byte,
// below 0xE0 two, below 0xF0 three, otherwise four. "aé" becomes two changes, "a" then the
// two-byte "é". Each change inserts at the caret the previous change left.
bool EditableText::typeText(const std::string& text) {
    bool all = true;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Near the end of the input the count is cut, so a truncated sequence never reads past the
        // string.
        n = std::min(n, text.size() - i);
        // Putting all on the right keeps change from being skipped after a refusal: a rejected
        // character is dropped, typing goes on, and the result is true only if every change was
        // accepted.
        all = change({m_caret, 0}, text.substr(i, n)) && all;
        i += n;
    }
    return all;
}

// A paste is a single change, so the delegate sees the whole pasted text in one call.
bool EditableText::pasteText(const std::string& text) { return change({m_caret, 0}, text); }

bool EditableText::deleteBackward() {
    if (m_caret == 0) return false;
    // If the caret lies past the text, one unit is removed. Otherwise n is the unit count of the
    // character before the caret, 2 for a surrogate pair.
    const std::size_t n = m_caret <= m_text.length() ? m_text.unitsOfCharacterBefore(m_caret) : 1;
    return change({m_caret - n, n}, "");
}

bool EditableText::replaceRange(Range range, const std::string& text) { return change(range, text); }

// ---- TextField --------------------------------------------------------------------------------------------

void TextField::setText(const std::string& text) { storeText(text); }

bool TextField::becomeFirstResponder() {
    assertMainThread("becomeFirstResponder");
    // Order matters: the delegate may veto first, then the current first responder must agree to
    // resign, and only then is editing marked and the field registered. A refusal at either step
    // returns false before this field changes.
    if (m_editing) return true;
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return false;
    if (View* current = firstResponder(); current && current != this && !current->resignFirstResponder())
        return false;
    m_editing = true;
    detail::setFirstResponder(this);
    // Clearing goes through storeText, so no shouldChange call or EditingChanged event comes from
    // it.
    if (clearsOnBeginEditing) storeText({});
    caretToEnd();
    if (delegate) delegate->textFieldDidBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!m_editing) return true;
    // The delegate can refuse to end editing. Otherwise the first-responder slot is cleared, but
    // only if it still points at this field.
    if (delegate && !delegate->textFieldShouldEndEditing(*this)) return false;
    m_editing = false;
    if (firstResponder() == this) detail::setFirstResponder(nullptr);
    if (delegate) delegate->textFieldDidEndEditing(*this);
    // EditingDidEnd is sent after textFieldDidEndEditing, once the field has stopped editing.
    sendActions(ControlEvent::EditingDidEnd);
    return true;
}

// With no delegate the return key answers true; the field does not resign here either way.
bool TextField::pressReturn() { return delegate ? delegate->textFieldShouldReturn(*this) : true; }

bool TextField::tapClearButton() {
    if (delegate && !delegate->textFieldShouldClear(*this)) return false;
    // Empties the text through storeText, so shouldChangeCharactersInRange is skipped, then sends
    // EditingChanged once.
    storeText({});
    sendActions(ControlEvent::EditingChanged);
    return true;
}

bool TextField::askShouldChange(Range range, const std::string& replacement) {
    return !delegate || delegate->shouldChangeCharactersInRange(*this, range, replacement);
}

void TextField::didChange() { sendActions(ControlEvent::EditingChanged); }

std::vector<std::string> TextField::visibleTexts() const {
    std::vector<std::string> texts;
    // A secure field's text never appears among the visible texts, and the placeholder shows only
    // while the text is empty, so a non-empty secure field yields no entries.
    if (!text().empty() && !secureTextEntry) texts.push_back(text());
    if (text().empty() && !placeholder.empty()) texts.push_back(placeholder);
    return texts;
}

namespace {
// A dot for every UTF-16 unit of the hidden text, as the phone shows a secret, but only as many as the
// console shows.
std::string masked(std::size_t units) {
    static constexpr std::string_view dot = "•";
    // Capping at one past kConsoleTextLimit keeps the dot string small for long secrets while
    // still exceeding the limit, so consoleText handles it as it would long plain text.
    const std::size_t count = std::min(units, kConsoleTextLimit + 1);
    std::string dots;
    dots.reserve(count * dot.size());
    for (std::size_t i = 0; i < count; ++i) dots += dot;
    return consoleText(dots);
}
} // namespace

void TextField::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    // An empty field shows its placeholder in parentheses, as "{(Name)}". A field with text shows
    // "{text}", or, when secure, one dot per UTF-16 unit.
    if (text().empty()) out.line("{(" + placeholder + ")}");
    else out.line("{" + (secureTextEntry ? masked(storedLength()) : consoleText(text())) + "}");
    renderSubviews(out);
}

// ---- TextView ---------------------------------------------------------------------------------------------

void TextView::setText(const std::string& text) { storeText(text); }

bool TextView::becomeFirstResponder() {
    // Unlike TextField, a text view that is not editable refuses outright, does no main-thread
    // check and has no did-begin callback.
    if (m_editing) return true;
    if (!editable) return false;
    if (delegate && !delegate->textViewShouldBeginEditing(*this)) return false;
    if (View* current = firstResponder(); current && current != this && !current->resignFirstResponder())
        return false;
    m_editing = true;
    detail::setFirstResponder(this);
    caretToEnd();
    return true;
}

bool TextView::resignFirstResponder() {
    // Resigning cannot be refused here; there is no should-end delegate call.
    if (!m_editing) return true;
    m_editing = false;
    if (firstResponder() == this) detail::setFirstResponder(nullptr);
    if (delegate) delegate->textViewDidEndEditing(*this);
    return true;
}

bool TextView::askShouldChange(Range range, const std::string& replacement) {
    return !delegate || delegate->shouldChangeTextInRange(*this, range, replacement);
}

void TextView::didChange() {
    if (delegate) delegate->textViewDidChange(*this);
}

std::vector<std::string> TextView::visibleTexts() const {
    if (text().empty()) return {};
    return {text()};
}

void TextView::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    out.line("{" + consoleText(text()) + "}");
    renderSubviews(out);
}

// ---- Switch, SegmentedControl -----------------------------------------------------------------------------

void Switch::setOn(bool on, bool /*animated*/) { m_on = on; }

void Switch::toggle() {
    // Flips before sending, so handlers read the new isOn().
    m_on = !m_on;
    sendActions(ControlEvent::ValueChanged);
}

// Neither this nor the segmented control renders subviews.
void Switch::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    out.line(m_on ? "<on>" : "<off>");
}

SegmentedControl::SegmentedControl(std::vector<std::string> t) : titles(std::move(t)) {}

void SegmentedControl::selectSegment(int index) {
    // -1 is accepted and clears the selection. Anything outside -1 to count-1 throws KitError
    // before any state changes. Selecting the index that is already selected still sends
    // ValueChanged.
    if (index < -1 || index >= static_cast<int>(titles.size()))
        throw KitError("segment " + std::to_string(index) + " out of range (" + std::to_string(titles.size()) +
                       " segments)");
    selectedSegmentIndex = index;
    sendActions(ControlEvent::ValueChanged);
}

void SegmentedControl::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    std::string line = "(";
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i) line += "|";
        // The selected segment is starred: titles {A, B} with index 1 render "(A|*B*)".
        line += static_cast<int>(i) == selectedSegmentIndex ? "*" + titles[i] + "*" : titles[i];
    }
    out.line(line + ")");
}

// ---- SearchBar --------------------------------------------------------------------------------------------

void SearchBar::setText(const std::string& text) { storeText(text); }

bool SearchBar::becomeFirstResponder() {
    if (m_editing) return true;
    if (delegate && !delegate->searchBarShouldBeginEditing(*this)) return false;
    if (View* current = firstResponder(); current && current != this && !current->resignFirstResponder())
        return false;
    m_editing = true;
    detail::setFirstResponder(this);
    caretToEnd();
    if (delegate) delegate->searchBarTextDidBeginEditing(*this);
    return true;
}

bool SearchBar::resignFirstResponder() {
    if (!m_editing) return true;
    m_editing = false;
    if (firstResponder() == this) detail::setFirstResponder(nullptr);
    if (delegate) delegate->searchBarTextDidEndEditing(*this);
    return true;
}

bool SearchBar::clearText() {
    // An empty bar returns true without asking the delegate. Otherwise the whole text is removed
    // in one replaceRange, so shouldChangeTextInRange and textDidChange each run once.
    if (text().empty()) return true;
    return replaceRange({0, storedLength()}, "");
}

void SearchBar::tapSearchButton() {
    if (delegate) delegate->searchBarSearchButtonClicked(*this);
}

void SearchBar::setShowsCancelButton(bool shows) {
    // Hiding a button that was never made does nothing. The button is made on first show, 60
    // points wide against the bar's right edge with x kept at 0 or more, sized from the bar's
    // frame at that moment.
    if (!shows && !m_cancelButton) return;
    if (!m_cancelButton) {
        m_cancelButton = std::make_shared<Button>(ButtonType::System);
        m_cancelButton->setTitle("取消");
        const Rect bar = frame();
        m_cancelButton->setFrame({std::max(0.0, bar.width() - 60), 0, 60, bar.height()});
        // The button lives inside the bar, so the bar outlives every tap on it.
        m_cancelButton->addTarget(ControlEvent::TouchUpInside, [this] { tapCancelButton(); });
        addSubview(m_cancelButton);
    }
    m_cancelButton->hidden = !shows;
}

void SearchBar::tapCancelButton() {
    if (delegate) delegate->searchBarCancelButtonClicked(*this);
}

bool SearchBar::askShouldChange(Range range, const std::string& replacement) {
    return !delegate || delegate->shouldChangeTextInRange(*this, range, replacement);
}

void SearchBar::didChange() {
    if (delegate) delegate->textDidChange(*this, text());
}

std::vector<std::string> SearchBar::visibleTexts() const {
    if (!text().empty()) return {text()};
    if (!placeholder.empty()) return {placeholder};
    return {};
}

void SearchBar::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    out.line(text().empty() ? "{search: (" + placeholder + ")}" : "{search: " + consoleText(text()) + "}");
    renderSubviews(out);
}

// ---- Bar buttons, navigation item and bar -----------------------------------------------------------------

std::shared_ptr<BarButtonItem> BarButtonItem::titled(const std::string& title, BarButtonStyle style,
                                                     std::function<void()> action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title = title;
    item->style = style;
    // An empty action adds no target, so targetCount(TouchUpInside) stays 0 for an item made
    // without one.
    if (action) item->addTarget(ControlEvent::TouchUpInside, std::move(action));
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::system(BarButtonSystemItem systemItem, std::function<void()> action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem = systemItem;
    if (action) item->addTarget(ControlEvent::TouchUpInside, std::move(action));
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(const Image& image, BarButtonStyle style,
                                                        std::function<void()> action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image = image;
    item->style = style;
    if (action) item->addTarget(ControlEvent::TouchUpInside, std::move(action));
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    // No target is added here; any taps come through the custom view.
    item->customView = std::move(view);
    return item;
}

std::string BarButtonItem::displayText() const {
    // Checked in order: title, system item, image name, the custom view's first visible text, then
    // outletName. A FlexibleSpace item returns "" at once, without reaching the later fallbacks.
    if (!title.empty()) return title;
    if (systemItem) {
        switch (*systemItem) {
        case BarButtonSystemItem::Add: return "+";
        case BarButtonSystemItem::Done: return "Done";
        case BarButtonSystemItem::Cancel: return "Cancel";
        case BarButtonSystemItem::Edit: return "Edit";
        case BarButtonSystemItem::Save: return "Save";
        case BarButtonSystemItem::Refresh: return "Refresh";
        case BarButtonSystemItem::FlexibleSpace: return "";
        }
    }
    if (image && !image->name().empty()) return image->name();
    if (customView) {
        auto texts = customView->visibleTexts();
        if (!texts.empty()) return texts.front();
    }
    return outletName;
}

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
    // Returns only the first of the left items; an empty list yields null.
    return m_left.empty() ? nullptr : m_left.front();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool /*animated*/) {
    // Passing null clears the left items rather than storing a null entry.
    m_left.clear();
    if (item) m_left.push_back(std::move(item));
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool /*animated*/) {
    m_left = std::move(items);
}

std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
    return m_right.empty() ? nullptr : m_right.front();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool /*animated*/) {
    // As on the left: null clears the right items, and any other item becomes the only one.
    m_right.clear();
    if (item) m_right.push_back(std::move(item));
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool /*animated*/) {
    m_right = std::move(items);
}

// The bar starts at y 20, below the status bar, and is 320 wide and 44 high.
NavigationBar::NavigationBar() : View(Rect{0, 20, 320, 44}) {}

} // namespace kit
