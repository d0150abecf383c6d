#pragma once

#include "kit/TableView.h"

#include <functional>
#include <memory>

namespace kit {

// The pull-to-refresh header of a table. It lives inside the table (as a subview), so it goes away with it.
// One refresh at a time: beginRefreshing while refreshing does nothing. Entering the refreshing state runs
// the action on the next turn of the main loop, as the phone does once the header has slid into place.
class RefreshHeader : public View {
public:
    explicit RefreshHeader(std::function<void()> action);
    // Makes a header with the action and puts it on the table, replacing any header it had.
    static std::shared_ptr<RefreshHeader> install(TableView& table, std::function<void()> action);
    // The table's header, if it has one.
    static RefreshHeader* of(const TableView& table);

    void beginRefreshing();
    void endRefreshing();
    bool isRefreshing() const { return m_refreshing; }
    // The header fades in with the pull (cosmetic, stored).
    bool automaticallyChangeAlpha = false;
    // How many times the action has been started.
    int refreshCount() const { return m_starts; }

    // A person pulling the table down: the same as beginRefreshing (and refused in the same way).
    // Returns whether a refresh started.
    bool userPull();

    const char* kind() const override { return "refresh header"; }
    void render(RenderContext& out) const override;

private:
    std::function<void()> m_action;
    bool m_refreshing = false;
    int m_starts = 0;
};

// The load-more footer at the end of a table: idle, refreshing (loading the next page) or no more data.
// A person reaching the end of the list starts it, unless it shows no more data or is hidden (it hides
// itself while the table has no rows).
class LoadMoreFooter : public View {
public:
    enum class State { Idle, Refreshing, NoMoreData };

    explicit LoadMoreFooter(std::function<void()> action);
    static std::shared_ptr<LoadMoreFooter> install(TableView& table, std::function<void()> action);
    static LoadMoreFooter* of(const TableView& table);

    State state() const { return m_state; }
    bool isRefreshing() const { return m_state == State::Refreshing; }
    // Starts loading (from the idle state only); the action runs on the next turn of the main loop.
    void beginRefreshing();
    void endRefreshing();
    void endRefreshingWithNoMoreData();
    // Back to idle from the no-more-data state.
    void resetNoMoreData();
    // Hidden while the table has no rows.
    bool automaticallyHidden = true;
    bool isHiddenNow() const;
    int refreshCount() const { return m_starts; }

    // A person scrolling to the end of the list. Returns whether loading started.
    bool userReachedEnd();

    const char* kind() const override { return "load-more footer"; }
    void render(RenderContext& out) const override;

private:
    const TableView* table() const;
    std::function<void()> m_action;
    State m_state = State::Idle;
    int m_starts = 0;
};

const char* toString(LoadMoreFooter::State state);

} // namespace kit
