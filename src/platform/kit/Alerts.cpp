/*
 * Keeps alerts and action sheets in one process-wide queue, in the order they are shown, and
 * answers them by button index. Showing puts a modal at the back of both the visible queue and a
 * history that only modals::reset clears. A tap takes the modal out of the visible queue and
 * records the answer, then tells the delegate and last of all onClick. Each concrete class lays
 * out its own button order, so the same index means different buttons in an alert and a sheet.
 * modals::tap and tapIndex always answer the front modal, and showing and tapping assert the main
 * thread.
 */
#include "kit/Alerts.h"

#include "kit/Internal.h"
#include "kit/Renderer.h"

#include <algorithm>

namespace kit {

namespace {
// Function-local statics, so both lists exist on first use whatever the order of static
// initialisation.
std::vector<std::shared_ptr<Modal>>& queue() {
    static std::vector<std::shared_ptr<Modal>> shown;
    return shown;
}
std::vector<std::shared_ptr<Modal>>& everShown() {
    static std::vector<std::shared_ptr<Modal>> all;
    return all;
}
} // namespace

bool Modal::hasDelegate() const { return m_hadDelegate; }

void Modal::enqueue() {
    assertMainThread("show");
    // A modal already on screen is not queued again, so showing it twice neither duplicates it in
    // the queue or the history nor clears its answer.
    if (m_visible) return;
    // The queue and the history hold shared pointers, so a listed modal stays alive even after the
    // caller drops its own pointer.
    auto me = std::static_pointer_cast<Modal>(shared_from_this());
    m_visible = true;
    // A modal shown again after an answer starts out unanswered.
    m_answer.reset();
    queue().push_back(me);
    everShown().push_back(me);
}

void Modal::tapButton(int index) {
    assertMainThread("tapButton");
    auto titles = buttonTitles();
    // Checked against the titles as they are now, because addButtonWithTitle can add buttons after
    // the modal was shown.
    if (index < 0 || index >= static_cast<int>(titles.size()))
        throw KitError("button " + std::to_string(index) + " out of range; buttons: " + detail::joinNames(titles));
    auto me = std::static_pointer_cast<Modal>(shared_from_this());
    auto& q = queue();
    // Removes this modal wherever it sits in the queue, so tapping one behind the front takes it
    // out without disturbing the others.
    q.erase(std::remove(q.begin(), q.end(), me), q.end());
    m_visible = false;
    // Set before the delegate runs, so the delegate and onClick already see isVisible false and
    // answeredIndex holding this index.
    m_answer = index;
    // The delegate hears of the tap once the modal has left the screen, so a new alert it shows queues behind
    // the ones already waiting.
    deliver(index);
    if (onClick) onClick(index);
}

// ---- AlertView --------------------------------------------------------------------------------------------

AlertView::AlertView(std::optional<std::string> t, std::optional<std::string> m,
                     std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::optional<std::string>> otherButtonTitles)
    : m_delegate(std::move(delegate)), m_cancel(std::move(cancelButtonTitle)) {
    title = std::move(t);
    message = std::move(m);
    // Recorded here, so hasDelegate still holds after the delegate has gone away.
    m_hadDelegate = !m_delegate.expired();
    for (auto& other : otherButtonTitles) {
        // Titles after the first absent one are dropped: {"A", absent, "B"} gives the single other
        // button "A".
        if (!other) break;
        m_others.push_back(*other);
    }
}

std::shared_ptr<AlertView> AlertView::make(std::optional<std::string> title, std::optional<std::string> message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::optional<std::string>> otherButtonTitles) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(delegate),
                                       std::move(cancelButtonTitle), std::move(otherButtonTitles));
}

void AlertView::show() { enqueue(); }

int AlertView::addButtonWithTitle(const std::string& buttonTitle) {
    m_others.push_back(buttonTitle);
    // The index counts the cancel button: with cancel "No" and other "A", adding "B" returns 2;
    // with no cancel button it returns 1.
    return static_cast<int>(buttonTitles().size()) - 1;
}

std::vector<std::string> AlertView::buttonTitles() const {
    std::vector<std::string> titles;
    if (m_cancel) titles.push_back(*m_cancel);
    titles.insert(titles.end(), m_others.begin(), m_others.end());
    return titles;
}

std::optional<int> AlertView::cancelButtonIndex() const {
    if (m_cancel) return 0;
    return std::nullopt;
}

void AlertView::deliver(int index) {
    // When the delegate has expired the answer is still recorded and onClick still runs, but no
    // delegate is told.
    if (auto delegate = m_delegate.lock()) delegate->clickedButtonAtIndex(*this, index);
}

// ---- ActionSheet ------------------------------------------------------------------------------------------

ActionSheet::ActionSheet(std::optional<std::string> t, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : m_delegate(std::move(delegate)), m_cancel(std::move(cancelButtonTitle)),
      m_destructive(std::move(destructiveButtonTitle)), m_others(std::move(otherButtonTitles)) {
    title = std::move(t);
    m_hadDelegate = !m_delegate.expired();
}

std::shared_ptr<ActionSheet> ActionSheet::make(std::optional<std::string> title,
                                               std::weak_ptr<ActionSheetDelegate> delegate,
                                               std::optional<std::string> cancelButtonTitle,
                                               std::optional<std::string> destructiveButtonTitle,
                                               std::vector<std::string> otherButtonTitles) {
    return std::make_shared<ActionSheet>(std::move(title), std::move(delegate), std::move(cancelButtonTitle),
                                         std::move(destructiveButtonTitle), std::move(otherButtonTitles));
}

// The view is not used; a sheet queues exactly like an alert.
void ActionSheet::showInView(View&) { enqueue(); }

std::vector<std::string> ActionSheet::buttonTitles() const {
    std::vector<std::string> titles;
    // Example: destructive "Delete", others {"Copy"}, cancel "Cancel" gives Delete 0, Copy 1,
    // Cancel 2.
    if (m_destructive) titles.push_back(*m_destructive);
    titles.insert(titles.end(), m_others.begin(), m_others.end());
    if (m_cancel) titles.push_back(*m_cancel);
    return titles;
}

std::optional<int> ActionSheet::cancelButtonIndex() const {
    if (!m_cancel) return std::nullopt;
    // Cancel is always last, so its index is one less than the button count (2 in the example
    // above).
    return static_cast<int>(buttonTitles().size()) - 1;
}

std::optional<int> ActionSheet::destructiveButtonIndex() const {
    if (m_destructive) return 0;
    return std::nullopt;
}

void ActionSheet::deliver(int index) {
    if (auto delegate = m_delegate.lock()) delegate->clickedButtonAtIndex(*this, index);
}

// ---- the queue --------------------------------------------------------------------------------------------

namespace modals {

// Returns a copy, so tapping while walking the result cannot invalidate it.
std::vector<std::shared_ptr<Modal>> visible() { return queue(); }

std::shared_ptr<Modal> front() { return queue().empty() ? nullptr : queue().front(); }

// A live reference that changes as modals are shown and as reset clears it.
const std::vector<std::shared_ptr<Modal>>& history() { return everShown(); }

bool tap(const std::string& buttonTitle) {
    auto modal = front();
    if (!modal) return false;
    auto titles = modal->buttonTitles();
    // When two buttons share a title, the first one is tapped.
    auto it = std::find(titles.begin(), titles.end(), buttonTitle);
    if (it == titles.end()) return false;
    modal->tapButton(static_cast<int>(it - titles.begin()));
    return true;
}

bool tapIndex(int index) {
    auto modal = front();
    // Checked here so that an index out of range returns false rather than reaching tapButton,
    // which would throw KitError.
    if (!modal || index < 0 || index >= static_cast<int>(modal->buttonTitles().size())) return false;
    modal->tapButton(index);
    return true;
}

void reset() {
    // Clearing drops the lists' references without telling any delegate; a modal held nowhere else
    // is destroyed here.
    queue().clear();
    everShown().clear();
}

} // namespace modals

} // namespace kit
