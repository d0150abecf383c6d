#pragma once

#include "foundation/TextBuffer.h"
#include "kit/View.h"

#include <map>
#include <optional>

namespace kit {

enum class ControlState { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };
enum class ControlEvent { TouchUpInside, ValueChanged, EditingChanged, EditingDidEnd };

// A control sends actions for events; storyboard actions bind to its primary event.
class Control : public View {
public:
    using Action = std::function<void(View& sender, const Touch& touch)>;

    using View::View;
    void addTarget(ControlEvent event, Action action);
    void addTarget(ControlEvent event, std::function<void()> action);
    void removeAllTargets();
    void sendActions(ControlEvent event, const Touch& touch);
    void sendActions(ControlEvent event);
    std::size_t targetCount(ControlEvent event) const;
    // The event storyboard actions bind to when the file names none.
    virtual ControlEvent primaryEvent() const { return ControlEvent::TouchUpInside; }

    bool enabled = true;
    bool selected = false;

private:
    std::multimap<ControlEvent, Action> m_actions;
};

class Label : public View {
public:
    using View::View;
    std::string text;
    Color textColor = Color::blackColor();
    Font font = Font::system(17);
    TextAlignment textAlignment = TextAlignment::Left;
    int numberOfLines = 1;
    bool adjustsFontSizeToFitWidth = false;
    double minimumScaleFactor = 0;

    const char* kind() const override { return "label"; }
    std::vector<std::string> visibleTexts() const override;
    void render(RenderContext& out) const override;
};

class ImageView : public View {
public:
    using View::View;
    explicit ImageView(std::optional<Image> image);
    std::optional<Image> image;
    std::optional<Image> highlightedImage;
    // Whether the screen's text shows this view's picture outside a table cell. Off by default (decoration
    // says nothing); a storyboard turns it on with describesPicture="true" where the picture is content a
    // person looks at. Inside a table cell every picture and icon is described.
    bool describesPicture = false;

    // How the screen's text shows the picture, the same wherever it is: "[picture NAME]" for a named image (a
    // placeholder, an icon), "[picture WxH]" for a bitmap (a downloaded or picked photo); nothing while the
    // view has no image.
    std::optional<std::string> pictureDescription() const;

    const char* kind() const override { return "image"; }
    void render(RenderContext& out) const override;

private:
    bool isInCell() const;
};

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(Rect frame, ButtonType type = ButtonType::Custom);

    void setTitle(const std::string& title, ControlState state = ControlState::Normal);
    std::optional<std::string> titleForState(ControlState state) const;
    void setTitleColor(const Color& color, ControlState state = ControlState::Normal);
    std::optional<Color> titleColorForState(ControlState state) const;
    void setImage(std::optional<Image> image, ControlState state = ControlState::Normal);
    std::optional<Image> imageForState(ControlState state) const;
    void setBackgroundImage(std::optional<Image> image, ControlState state = ControlState::Normal);
    std::optional<Image> backgroundImageForState(ControlState state) const;
    void setSelected(bool selected);
    void setEnabled(bool enabled);

    // The title shown now (the state's title, else the normal one), and what the title label holds: a screen
    // may write the label's text directly, which shows until the state changes again.
    std::string currentTitle() const;
    std::optional<Image> currentImage() const;
    Label& titleLabel() { return *m_titleLabel; }
    ImageView& imageView() { return *m_imageView; }
    ButtonType buttonType() const { return m_type; }

    const char* kind() const override { return "button"; }
    std::vector<std::string> visibleTexts() const override;
    void render(RenderContext& out) const override;

private:
    ControlState currentState() const;
    // The state's title (else the normal one) and the title shown now, without copying them.
    const std::string* titleOf(ControlState state) const;
    const std::string& shownTitle() const;
    void refresh();
    ButtonType m_type;
    std::map<ControlState, std::string> m_titles;
    std::map<ControlState, Color> m_titleColors;
    std::map<ControlState, std::optional<Image>> m_images;
    std::map<ControlState, std::optional<Image>> m_backgroundImages;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    std::string m_refreshedLabel;
};

// Text editing shared by fields, text views and search bars: a caret in UTF-16 units and the keyboard's
// operations. Every change asks shouldChange(range, replacement) first, exactly as the phone's keyboard does:
// typing a character is (caret, 0) -> character; a paste is (caret, 0) -> the pasted text; deleting backwards
// is (caret - n, n) -> "" where n is the length of the character before the caret (2 for a surrogate pair).
// A change costs what it inserts or passes over, not the whole text, so long texts type in linear time.
class EditableText {
public:
    virtual ~EditableText() = default;
    // Each returns whether the change was accepted.
    bool typeText(const std::string& text);  // character by character
    bool pasteText(const std::string& text);  // one change
    bool deleteBackward();
    bool replaceRange(Range range, const std::string& text);
    std::size_t caret() const { return m_caret; }
    void setCaret(std::size_t utf16Offset);

protected:
    const std::string& storedText() const { return m_text.text(); }
    // In UTF-16 units.
    std::size_t storedLength() const { return m_text.length(); }
    // Programmatic text (no delegate call); the caret goes to the end.
    void storeText(std::string text);
    virtual bool askShouldChange(Range range, const std::string& replacement) = 0;
    // An accepted change has been stored.
    virtual void didChange() = 0;
    void caretToEnd();

private:
    bool change(Range range, const std::string& replacement);
    foundation::TextBuffer m_text;
    std::size_t m_caret = 0;
};

class TextField;
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    // range is in UTF-16 units of the text before the change. The delegate may set the field's text itself and
    // answer false.
    virtual bool shouldChangeCharactersInRange(TextField&, Range, const std::string&) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
};

enum KeyboardType { KeyboardDefault = 0, KeyboardASCII = 1, KeyboardNumbersAndPunctuation = 2, KeyboardURL = 3,
                    KeyboardNumberPad = 4, KeyboardPhonePad = 5, KeyboardNamePhonePad = 6, KeyboardEmail = 7 };
enum class ClearButtonMode { Never, WhileEditing, UnlessEditing, Always };

class TextField : public Control, public EditableText {
public:
    using Control::Control;

    const std::string& text() const { return storedText(); }
    // Programmatic text: no delegate call; the caret goes to the end.
    void setText(const std::string& text);

    std::string placeholder;
    int keyboardType = KeyboardDefault;
    bool secureTextEntry = false;
    bool clearsOnBeginEditing = false;
    ClearButtonMode clearButtonMode = ClearButtonMode::Never;
    Font font = Font::system(17);
    Color textColor = Color::blackColor();
    TextAlignment textAlignment = TextAlignment::Left;
    TextFieldDelegate* delegate = nullptr;

    bool isEditing() const { return m_editing; }
    bool becomeFirstResponder();
    bool resignFirstResponder() override;
    bool isFirstResponder() const override { return m_editing; }
    // The keyboard's return key: asks the delegate; the field stays first responder unless the delegate ends it.
    bool pressReturn();
    // The clear button: asks textFieldShouldClear, then empties the text (no shouldChange, as on the phone).
    bool tapClearButton();

    ControlEvent primaryEvent() const override { return ControlEvent::EditingChanged; }
    const char* kind() const override { return "field"; }
    std::vector<std::string> visibleTexts() const override;
    void render(RenderContext& out) const override;

protected:
    bool askShouldChange(Range range, const std::string& replacement) override;
    void didChange() override;

private:
    bool m_editing = false;
};

class TextView;
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual bool shouldChangeTextInRange(TextView&, Range, const std::string&) { return true; }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
};

class TextView : public View, public EditableText {
public:
    using View::View;
    const std::string& text() const { return storedText(); }
    void setText(const std::string& text);
    Font font = Font::system(12);
    Color textColor = Color::blackColor();
    bool editable = true;
    TextViewDelegate* delegate = nullptr;

    bool becomeFirstResponder();
    bool resignFirstResponder() override;
    bool isFirstResponder() const override { return m_editing; }

    const char* kind() const override { return "text"; }
    std::vector<std::string> visibleTexts() const override;
    void render(RenderContext& out) const override;

protected:
    bool askShouldChange(Range range, const std::string& replacement) override;
    void didChange() override;

private:
    bool m_editing = false;
};

class Switch : public Control {
public:
    using Control::Control;
    bool isOn() const { return m_on; }
    // Programmatic: no action.
    void setOn(bool on, bool animated = false);
    // The user's flip: changes the state and sends ValueChanged.
    void toggle();
    ControlEvent primaryEvent() const override { return ControlEvent::ValueChanged; }
    const char* kind() const override { return "switch"; }
    void render(RenderContext& out) const override;

private:
    bool m_on = false;
};

class SegmentedControl : public Control {
public:
    using Control::Control;
    explicit SegmentedControl(std::vector<std::string> titles);
    std::vector<std::string> titles;
    // -1 when no segment is selected.
    int selectedSegmentIndex = -1;
    std::size_t numberOfSegments() const { return titles.size(); }
    // The user's choice: selects and sends ValueChanged.
    void selectSegment(int index);
    ControlEvent primaryEvent() const override { return ControlEvent::ValueChanged; }
    const char* kind() const override { return "segments"; }
    std::vector<std::string> visibleTexts() const override { return titles; }
    void render(RenderContext& out) const override;
};

class SearchBar;
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool shouldChangeTextInRange(SearchBar&, Range, const std::string&) { return true; }
    // On every accepted change, clearing included.
    virtual void textDidChange(SearchBar&, const std::string&) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
};

class SearchBar : public View, public EditableText {
public:
    using View::View;
    const std::string& text() const { return storedText(); }
    // Programmatic text: no delegate call.
    void setText(const std::string& text);
    std::string placeholder;
    // The cancel button beside the text: a button titled "取消" that a person taps like any other; a tap
    // tells the delegate searchBarCancelButtonClicked. Made the first time it is shown.
    bool showsCancelButton() const { return m_cancelButton && !m_cancelButton->hidden; }
    void setShowsCancelButton(bool shows);
    Button* cancelButton() const { return m_cancelButton.get(); }
    SearchBarDelegate* delegate = nullptr;

    bool becomeFirstResponder();
    bool resignFirstResponder() override;
    bool isFirstResponder() const override { return m_editing; }
    // Empties the text through the delegate (the clear button), reporting textDidChange.
    bool clearText();
    void tapSearchButton();
    void tapCancelButton();

    const char* kind() const override { return "search"; }
    std::vector<std::string> visibleTexts() const override;
    void render(RenderContext& out) const override;

protected:
    bool askShouldChange(Range range, const std::string& replacement) override;
    void didChange() override;

private:
    bool m_editing = false;
    std::shared_ptr<Button> m_cancelButton;
};

enum class BarButtonStyle { Plain, Bordered, Done };
enum class BarButtonSystemItem { Done = 0, Cancel = 1, Edit = 2, Save = 3, Add = 4, FlexibleSpace = 5, Refresh = 13 };

// A button of a navigation bar. It is a control so that taps, enabled and tags work as for buttons; it is
// not placed in a view tree (the bar shows the top screen's items).
class BarButtonItem : public Control {
public:
    BarButtonItem() = default;
    static std::shared_ptr<BarButtonItem> titled(const std::string& title, BarButtonStyle style,
                                                 std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> system(BarButtonSystemItem item, std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> withImage(const Image& image, BarButtonStyle style,
                                                    std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    std::string title;
    std::optional<Image> image;
    BarButtonStyle style = BarButtonStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem;
    std::shared_ptr<View> customView;

    // The text the bar shows: the title, the system item's name ("+" for Add) or the image's name.
    std::string displayText() const;
    const char* kind() const override { return "bar button"; }
    std::vector<std::string> visibleTexts() const override { return {displayText()}; }
};

class NavigationItem {
public:
    std::string title;
    std::shared_ptr<View> titleView;
    bool hidesBackButton = false;
    // The back button text the screen above this one shows ("" = this screen's title, else "Back").
    std::string backButtonTitle;

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return m_right; }
    // Replaces the whole list.
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

private:
    std::vector<std::shared_ptr<BarButtonItem>> m_left;
    std::vector<std::shared_ptr<BarButtonItem>> m_right;
};

enum class BarStyle { Default = 0, Black = 1 };

class NavigationBar : public View {
public:
    NavigationBar();
    BarStyle barStyle = BarStyle::Default;
    std::optional<Color> barTintColor;
    bool translucent = true;
    std::optional<Color> titleTextColor;
    const char* kind() const override { return "navigation bar"; }
};

} // namespace kit
