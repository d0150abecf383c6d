/*
 * Implements a pull-to-refresh header and a load-more footer that live as subviews of a TableView.
 * install removes any earlier control of the same type from the table before adding a new one, and
 * of finds a control again by scanning the table's subviews. beginRefreshing marks the control
 * busy and posts its action to the main run loop instead of calling it at once; endRefreshing
 * clears the busy mark. The footer also has a no-more-data state and, when automaticallyHidden is
 * set, hides itself while the table has no rows.
 */
#include "kit/RefreshControl.h"

#include "kit/Renderer.h"

#include "foundation/RunLoop.h"

namespace kit {

namespace {

template <class T>
T* findOn(const TableView& table) {
    // Returns the first subview whose type is T or derives from it, or nullptr when there is none.
    for (const auto& child : table.subviews())
        if (auto* found = dynamic_cast<T*>(child.get())) return found;
    return nullptr;
}

template <class T>
std::shared_ptr<T> installOn(TableView& table, std::function<void()> action) {
    assertMainThread("refresh control install");
    // Removes the earlier control of this type so a table holds at most one of each.
    if (T* old = findOn<T>(table)) old->removeFromSuperview();
    auto control = std::make_shared<T>(std::move(action));
    // Spans the table's width at install time and is 54 points tall.
    control->setFrame({0, 0, table.frame().width(), 54});
    table.addSubview(control);
    return control;
}

// The action runs after the current event is over, so that a screen calling beginRefreshing inside its own
// viewWillAppear finishes that first. A control that is gone by then runs nothing.
template <class T>
void runLater(T& control, const std::function<void()>& action) {
    if (!action) return;
    // Captures only a weak pointer, so the posted task does not keep the control alive.
    std::weak_ptr<T> weak = control.template weakSelf<T>();
    foundation::RunLoop::main().post([weak, action] {
        if (weak.lock()) action();
    });
}

} // namespace

// ---- RefreshHeader ----------------------------------------------------------------------------------------

RefreshHeader::RefreshHeader(std::function<void()> action) : m_action(std::move(action)) {}

std::shared_ptr<RefreshHeader> RefreshHeader::install(TableView& table, std::function<void()> action) {
    return installOn<RefreshHeader>(table, std::move(action));
}

RefreshHeader* RefreshHeader::of(const TableView& table) { return findOn<RefreshHeader>(table); }

void RefreshHeader::beginRefreshing() {
    assertMainThread("RefreshHeader::beginRefreshing");
    // A second begin while refreshing neither counts another start nor runs the action again.
    if (m_refreshing) return;
    m_refreshing = true;
    ++m_starts;
    runLater(*this, m_action);
}

void RefreshHeader::endRefreshing() {
    assertMainThread("RefreshHeader::endRefreshing");
    // Clears the mark without running anything, even when no refresh was in progress.
    m_refreshing = false;
}

bool RefreshHeader::userPull() {
    // Returns whether this pull started a refresh; a pull during a refresh is ignored.
    if (m_refreshing) return false;
    beginRefreshing();
    return true;
}

void RefreshHeader::render(RenderContext& out) const {
    if (m_refreshing) out.line("(( 刷新中... ))");
}

// ---- LoadMoreFooter ---------------------------------------------------------------------------------------

LoadMoreFooter::LoadMoreFooter(std::function<void()> action) : m_action(std::move(action)) {}

std::shared_ptr<LoadMoreFooter> LoadMoreFooter::install(TableView& table, std::function<void()> action) {
    return installOn<LoadMoreFooter>(table, std::move(action));
}

LoadMoreFooter* LoadMoreFooter::of(const TableView& table) { return findOn<LoadMoreFooter>(table); }

const TableView* LoadMoreFooter::table() const { return dynamic_cast<const TableView*>(superview()); }

bool LoadMoreFooter::isHiddenNow() const {
    if (hidden) return true;
    if (!automaticallyHidden) return false;
    const TableView* t = table();
    // A footer that is not inside a table counts as hidden.
    if (!t) return true;
    // One row in any section is enough to show the footer.
    for (int s = 0; s < t->numberOfSections(); ++s)
        if (t->numberOfRowsInSection(s) > 0) return false;
    return true;
}

void LoadMoreFooter::beginRefreshing() {
    assertMainThread("LoadMoreFooter::beginRefreshing");
    // Starts only from Idle; after endRefreshingWithNoMoreData it stays blocked until
    // resetNoMoreData.
    if (m_state != State::Idle) return;
    m_state = State::Refreshing;
    ++m_starts;
    runLater(*this, m_action);
}

void LoadMoreFooter::endRefreshing() {
    assertMainThread("LoadMoreFooter::endRefreshing");
    // Leaves only Refreshing, so it does not undo NoMoreData.
    if (m_state == State::Refreshing) m_state = State::Idle;
}

void LoadMoreFooter::endRefreshingWithNoMoreData() {
    assertMainThread("LoadMoreFooter::endRefreshingWithNoMoreData");
    // Applies from any state, Refreshing included.
    m_state = State::NoMoreData;
}

void LoadMoreFooter::resetNoMoreData() {
    assertMainThread("LoadMoreFooter::resetNoMoreData");
    if (m_state == State::NoMoreData) m_state = State::Idle;
}

bool LoadMoreFooter::userReachedEnd() {
    // Returns false without starting when the footer is hidden, already loading or out of data.
    if (isHiddenNow() || m_state != State::Idle) return false;
    beginRefreshing();
    return true;
}

void LoadMoreFooter::render(RenderContext& out) const {
    if (isHiddenNow()) return;
    switch (m_state) {
    case State::Idle: out.line("(上拉加载更多)"); break;
    case State::Refreshing: out.line("(( 正在加载更多的数据... ))"); break;
    case State::NoMoreData: out.line("(已经全部加载完毕)"); break;
    }
}

const char* toString(LoadMoreFooter::State state) {
    switch (state) {
    case LoadMoreFooter::State::Idle: return "idle";
    case LoadMoreFooter::State::Refreshing: return "refreshing";
    case LoadMoreFooter::State::NoMoreData: return "no more data";
    }
    // Reached only for a value outside the three named states.
    return "?";
}

} // namespace kit
