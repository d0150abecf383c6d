/*
 * Handles the extended gesture inputs. Each finder walks the window's visible views depth first
 * and returns the first match in screen order. Most gestures are refused, with the reason, while a
 * touch-blocking HUD, an alert or a picker sheet is up; pick, photo and cancelPhoto answer those
 * screens and skip that check. command() maps a shell word to one of these functions. photo()
 * reads the file with a size bound on the calling thread, decodes it on the picture lane, and
 * hands the result back on the main queue only if the picker still exists and the read was not
 * called off.
 */
#include "kit/DriverGestures.h"

#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "kit/ImagePicker.h"
#include "kit/PickerSheets.h"
#include "kit/PictureLane.h"
#include "kit/RefreshControl.h"
#include "kit/TableView.h"
#include "kit/WebView.h"

#include <algorithm>
#include <functional>

namespace kit::gestures {

namespace {

// Depth first, in screen order, leaving out hidden branches.
void collect(View& view, std::vector<View*>& out) {
    // A hidden view, or one with alpha at or below 0.01, is skipped together with its whole
    // subtree, so nothing beneath it can be found or reached.
    if (view.hidden || view.alpha <= 0.01) return;
    out.push_back(&view);
    for (const auto& child : view.subviews())
        collect(*child, out);
}

// Built again on every call, so each finder sees the window as it is at that moment; the list is
// empty when there is no window.
std::vector<View*> onScreen() {
    std::vector<View*> out;
    if (auto window = Application::shared().window()) collect(*window, out);
    return out;
}

// Returns the first view of type T, in screen order, that ACCEPT takes; an empty ACCEPT takes any
// T.
template <class T> T* first(const std::function<bool(T&)>& accept = {}) {
    for (View* v : onScreen())
        if (auto* t = dynamic_cast<T*>(v); t && (!accept || accept(*t))) return t;
    return nullptr;
}

// A gesture on the screen does not get through a HUD that catches touches, an alert or a picker sheet.
std::optional<std::string> blocked() {
    // The checks run in this order, so when several apply the HUD is the reason reported.
    if (Hud::shared().blocksTouches() || Hud::svp().blocksTouches()) return "a HUD that blocks touches shows";
    if (!modals::visible().empty()) return "an alert or sheet is waiting for an answer";
    if (PickerSheet::front()) return "a picker sheet is waiting for an answer";
    return std::nullopt;
}

// An empty name matches every view, which is how the default argument finds the first table on
// screen.
bool named(const View& view, const std::string& name) {
    return name.empty() || view.outletName == name;
}

// Lowercases ASCII letters only; the cast to unsigned char keeps tolower defined for bytes above
// 127, such as those in UTF-8 text.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TableView* tableWithRefresh(const std::string& tableName) {
    // A table must match both the name and the header test; a table with that name but no refresh
    // header is passed over.
    return first<TableView>([&](TableView& t) { return named(t, tableName) && RefreshHeader::of(t); });
}

PageViewController* visiblePageViewController() {
    // Takes the first view, in screen order, whose owning controller is a page view controller.
    for (View* v : onScreen())
        if (auto* pages = dynamic_cast<PageViewController*>(v->owningController())) return pages;
    return nullptr;
}

WebView* visibleWebView() {
    return first<WebView>();
}

Outcome pull(Driver&, const std::string& tableName) {
    if (auto why = blocked()) return Outcome::failure("cannot pull: " + *why);
    TableView* table = tableWithRefresh(tableName);
    if (!table) return Outcome::failure("no table with a pull-to-refresh header on screen");
    RefreshHeader* header = RefreshHeader::of(*table);
    // userPull() returning false is reported as a refresh already running.
    if (!header->userPull()) return Outcome::failure("the table is refreshing already");
    return Outcome::success("refreshing");
}

Outcome more(Driver&, const std::string& tableName) {
    if (auto why = blocked()) return Outcome::failure("cannot scroll: " + *why);
    TableView* table = first<TableView>([&](TableView& t) { return named(t, tableName) && LoadMoreFooter::of(t); });
    if (!table) return Outcome::failure("no table with a load-more footer on screen");
    LoadMoreFooter* footer = LoadMoreFooter::of(*table);
    // The hidden check comes first, so an empty list is reported as hidden rather than by its
    // state.
    if (footer->isHiddenNow()) return Outcome::failure("the load-more footer is hidden (the list is empty)");
    if (footer->state() != LoadMoreFooter::State::Idle)
        return Outcome::failure(std::string("the load-more footer is ") + toString(footer->state()));
    // The person scrolls the last row into view, which brings the footer on screen.
    int sections = table->numberOfSections();
    // Searches backwards for the last non-empty section: with sections of 5, 0 and 0 rows it
    // scrolls to {0, 4}. When every section is empty nothing scrolls, but the footer is still told
    // the end was reached.
    for (int s = sections - 1; s >= 0; --s) {
        int rows = table->numberOfRowsInSection(s);
        if (rows > 0) {
            table->scrollToRowAtIndexPath({s, rows - 1});
            break;
        }
    }
    footer->userReachedEnd();
    return Outcome::success("loading more");
}

Outcome swipe(Driver&, PageNavigationDirection direction, bool complete) {
    if (auto why = blocked()) return Outcome::failure("cannot swipe: " + *why);
    PageViewController* pages = visiblePageViewController();
    if (!pages) return Outcome::failure("no pages to swipe on screen");
    // Turned and Abandoned both succeed; the message depends only on what was asked for, not on
    // which of the two happened.
    switch (pages->swipe(direction, complete)) {
    case PageViewController::SwipeResult::Turned:
        break;
    case PageViewController::SwipeResult::Abandoned:
        break;
    case PageViewController::SwipeResult::NoPage:
        return Outcome::failure(direction == PageNavigationDirection::Forward ? "no page after this one"
                                                                              : "no page before this one");
    case PageViewController::SwipeResult::Busy:
        return Outcome::failure("the pages are still turning");
    }
    // Like every animation, the turn ends on the run loop's clock (a script's "wait 0.3").
    return Outcome::success(complete ? "turning" : "falling back");
}

Outcome swipe(Driver& driver, const std::string& words) {
    std::string w = lower(words);
    // "abandon" anywhere in the words lets go half way. The direction comes from a prefix test
    // (rfind at 0), so "left abandon" gives Forward with complete false, and "leftward" also
    // counts as left.
    bool complete = w.find("abandon") == std::string::npos;
    if (w.rfind("left", 0) == 0) return swipe(driver, PageNavigationDirection::Forward, complete);
    if (w.rfind("right", 0) == 0) return swipe(driver, PageNavigationDirection::Reverse, complete);
    return Outcome::failure("swipe left or swipe right (optionally followed by \"abandon\")");
}

Outcome pick(Driver&, const std::string& value) {
    auto sheet = PickerSheet::front();
    if (!sheet) return Outcome::failure("no picker sheet on screen");
    // done and cancel are checked before any row text, so a row whose text is exactly "done" or
    // "cancel" cannot be chosen through this command.
    if (value == "done") {
        sheet->pressDone();
        return Outcome::success();
    }
    if (value == "cancel") {
        sheet->pressCancel();
        return Outcome::success();
    }
    // When the value is not taken, a string picker lists the rows of every column; any other sheet
    // gets the date-format message.
    if (!sheet->chooseText(value)) {
        std::string offered;
        if (auto* strings = dynamic_cast<StringPickerSheet*>(sheet.get())) {
            for (const auto& column : strings->columns())
                for (const auto& row : column)
                    offered += (offered.empty() ? "" : ", ") + row;
            return Outcome::failure("the picker has no row \"" + value + "\"; rows: " + offered);
        }
        return Outcome::failure("\"" + value + "\" is not a date (yyyy-MM-dd, yyyy-MM-dd HH:mm)");
    }
    // The wheels stop at the picker's limits; the person is told where they stopped instead.
    if (auto* dates = dynamic_cast<DatePickerSheet*>(sheet.get()); dates && dates->wasHeld())
        return Outcome::success("held to " + dates->displayText());
    return Outcome::success();
}

namespace {

// Walks the visible chain from its end, so the last image picker in that chain is the one
// returned.
ImagePickerController* visiblePicker() {
    auto window = Application::shared().window();
    if (!window) return nullptr;
    auto chain = window->visibleChain();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto* picker = dynamic_cast<ImagePickerController*>(*it)) return picker;
    return nullptr;
}

} // namespace

Outcome photo(Driver&, const std::string& file) {
    ImagePickerController* shown = visiblePicker();
    if (!shown) return Outcome::failure("no image picker on screen");
    // The camera check comes before the file is read, so no bytes are read for a source the device
    // lacks.
    if (!ImagePickerController::isSourceTypeAvailable(shown->sourceType))
        return Outcome::failure("this device has no camera");
    // TooLarge reports the limit in MB by shifting right 20 bits: 64 << 20 bytes prints as 64.
    foundation::BoundedRead read = foundation::readFileWithin(file, kMaxPhotoFileBytes);
    if (read.outcome == foundation::BoundedRead::Outcome::TooLarge)
        return Outcome::failure(file + " is " + std::to_string(read.size) + " bytes, over the limit of " +
                                std::to_string(kMaxPhotoFileBytes >> 20) + " MB a file");
    if (read.outcome == foundation::BoundedRead::Outcome::NotRegular) return Outcome::failure(read.problem(file));
    if (read.outcome != foundation::BoundedRead::Outcome::Read)
        return Outcome::failure("cannot read the picture file " + file);
    // The photo is decoded on the picture lane, ahead of any server picture, while the console goes on; the
    // picker takes it, or says why not, when it ends. It is kept for the screen the picker shows it on (a camera
    // photo of 8000 x 6000 keeps about 760 x 570 pixels); the screens that take it draw it smaller still.
    auto picker = std::static_pointer_cast<ImagePickerController>(shown->weak_from_this().lock());
    std::weak_ptr<ImagePickerController> weak = picker;
    // The called-off flag is checked three times: before the decode starts, during it through the
    // decode bounds' callback, and again on the main queue before the picker is touched.
    auto calledOff = picker->beginReading(file);
    // The buffer, the result and the reason are shared between the work and completion lambdas,
    // which run apart, so each lives in a shared_ptr; the work lambda empties the bytes once they
    // are decoded.
    auto bytes = std::make_shared<foundation::BoundedRead>(std::move(read));
    auto decoded = std::make_shared<std::optional<Image>>();
    auto whyNot = std::make_shared<std::string>();
    // The screen size is taken here, on the calling thread, so the lane does not ask the
    // application for it.
    const Size shownIn = Application::shared().mainScreenBounds().size;
    PictureLane::run(
        PictureLane::Kind::Photo,
        [bytes, decoded, whyNot, calledOff, shownIn] {
            if (*calledOff) return;
            const DecodeBounds bounds{
                PictureLane::processorSeconds(PictureLane::Kind::Photo), [calledOff] { return calledOff->load(); }, {}};
            *decoded = Image::decodePhoto(bytesOf(bytes->bytes), shownIn, *whyNot, bounds);
            *bytes = {};
        },
        [weak, calledOff, decoded, whyNot, file] {
            // The picker is touched only on the main queue; the decode itself finishes on the
            // lane.
            foundation::MainQueue::async([weak, calledOff, decoded, whyNot, file] {
                auto picker = weak.lock();
                if (!picker || *calledOff) return;
                // An empty result ends the reading with the file name and the decoder's reason,
                // and no picture is picked.
                if (!*decoded) {
                    picker->endReading(file + " " + *whyNot);
                    return;
                }
                picker->endReading();
                picker->pick(**decoded);
            });
        });
    return Outcome::success();
}

Outcome photo(Driver&, const Image& image) {
    ImagePickerController* picker = visiblePicker();
    if (!picker) return Outcome::failure("no image picker on screen");
    // A false result from pick() is reported as the device having no camera.
    if (!picker->pick(image)) return Outcome::failure("this device has no camera");
    return Outcome::success();
}

Outcome cancelPhoto(Driver&) {
    ImagePickerController* picker = visiblePicker();
    if (!picker) return Outcome::failure("no image picker on screen");
    picker->cancel();
    return Outcome::success();
}

Outcome followLink(Driver&, int number) {
    if (auto why = blocked()) return Outcome::failure("cannot follow a link: " + *why);
    WebView* web = visibleWebView();
    if (!web) return Outcome::failure("no web page on screen");
    auto count = web->page().links.size();
    // Links are numbered from 1: on a page with 3 links, 4 and 0 are refused, and the error text
    // below reads the entry at number - 1.
    if (number < 1 || static_cast<std::size_t>(number) > count)
        return Outcome::failure("the page has " + std::to_string(count) + " link(s); no link " +
                                std::to_string(number));
    if (!web->followLink(static_cast<std::size_t>(number)))
        return Outcome::failure("link " + std::to_string(number) + " has no usable address: " +
                                web->page().links[static_cast<std::size_t>(number) - 1].url);
    return Outcome::success();
}

Outcome followLink(Driver&, const std::string& url) {
    if (auto why = blocked()) return Outcome::failure("cannot follow a link: " + *why);
    WebView* web = visibleWebView();
    if (!web) return Outcome::failure("no web page on screen");
    if (!web->navigate(url)) return Outcome::failure("not an address: " + url);
    return Outcome::success();
}

std::optional<Outcome> command(Driver& driver, const std::string& word, const std::string& argument) {
    std::string w = lower(word);
    if (w == "swipe") return swipe(driver, argument);
    // pull and more through the shell always use the first matching table; no table name is passed
    // on.
    if (w == "pull") return pull(driver);
    if (w == "more") return more(driver);
    if (w == "pick") return pick(driver, argument);
    if (w == "photo") return argument == "cancel" ? cancelPhoto(driver) : photo(driver, argument);
    if (w == "link") {
        // Only 1 to 5 digits count as a number, so stoi cannot overflow. "12" follows link 12,
        // while "123456" or an address is handed to navigate.
        bool number = !argument.empty() && argument.size() < 6 &&
                      std::all_of(argument.begin(), argument.end(), [](char c) { return c >= '0' && c <= '9'; });
        return number ? followLink(driver, std::stoi(argument)) : followLink(driver, argument);
    }
    // An empty result tells the caller the word is not a gesture command, so other commands can
    // still be tried.
    return std::nullopt;
}

} // namespace kit::gestures
