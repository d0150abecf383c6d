#pragma once

#include "kit/Application.h"
#include "kit/Alerts.h"
#include "kit/Hud.h"
#include "kit/TableView.h"

#include <optional>
#include <string>
#include <vector>

namespace kit {

// The result of one input: refused or failed inputs say why ("no button named 登录 on screen; buttons: ...",
// "登录 is under a HUD that blocks touches").
struct Outcome {
    bool ok = true;
    std::string message;
    explicit operator bool() const { return ok; }
    static Outcome success(std::string message = {}) { return {true, std::move(message)}; }
    static Outcome failure(std::string message) { return {false, std::move(message)}; }
};

// Every user input and outside answer enters the application here; the shell and the tests use it alike.
// Names find views on the screen on top (see find()). Taps on a hidden or disabled control, on a view whose
// interaction is off, under a HUD that blocks touches or behind an alert are refused and reported.
class Driver {
public:
    Driver() = default;

    // --- finders ------------------------------------------------------------------------------------------
    // NAME is "#12" (a tag), an outlet name, an action name ("login:"), or a visible text (title, label text,
    // placeholder, bar button text). The first match in screen order; the navigation bar's buttons count.
    View* find(const std::string& name) const;
    std::vector<View*> findAll(const std::string& name) const;
    template <class T>
    T* findAs(const std::string& name) const {
        for (View* v : findAll(name))
            if (auto t = dynamic_cast<T*>(v)) return t;
        return nullptr;
    }
    View* findByTag(int tag) const;
    // The views a person reaches now, in screen order (navigation bar buttons, the top screen's tree, the
    // tab bar's screen is the selected one; an open drawer's menu first).
    std::vector<View*> screenViews() const;
    ViewController* topViewController() const;
    NavigationController* topNavigationController() const;
    TabBarController* visibleTabBarController() const;
    DrawerController* visibleDrawerController() const;
    // The first table on screen (or the one named).
    TableView* table(const std::string& name = "") const;
    // Why a tap on this view would be refused; success when it would be taken.
    Outcome checkTappable(const View& view) const;
    // Everything refused so far.
    const std::vector<std::string>& refusals() const { return m_refusals; }
    // Whether an alert or sheet on screen stops taps on the screen below (the phone's behaviour).
    bool modalsBlockTouches = true;

    // --- taps and gestures --------------------------------------------------------------------------------
    // A button (touch-up-inside, with the touch at its centre), bar button, switch (flips it), text field or
    // search bar (begins editing), table cell or a text inside a row that takes no taps itself (selects the
    // row).
    // NTH (from 1) picks among the matches in screen order, as the renderer numbers repeated buttons.
    Outcome tap(const std::string& name, int nth = 1);
    Outcome tap(View& view);
    // A touch at a point of a view (in its own coordinates).
    Outcome tapAt(View& view, Point point);
    // A control named NAME inside a table row (e.g. a join button in row 3).
    Outcome tapInRow(const std::string& name, IndexPath row, const std::string& tableName = "");
    Outcome tapInRow(const std::string& name, IndexPath row, TableView& table, int nth = 1);
    // The navigation bar's back button.
    Outcome back();
    Outcome selectTab(int index);
    // The drawer: toggle (a bar button would call this), or a gesture honouring the masks.
    Outcome toggleDrawer();
    Outcome drawerOpenGesture(OpenDrawerGesture kind = OpenPanningCenterView);
    Outcome drawerCloseGesture(CloseDrawerGesture kind = CloseTapCenterView);
    Outcome selectSegment(const std::string& name, int index);
    Outcome toggleSwitch(const std::string& name);
    // A touch on the screen's background: ends editing and tells the screen (touchesBegan).
    Outcome touchBackground();

    // --- keyboard -----------------------------------------------------------------------------------------
    // Each goes through the field's delegate in UTF-16 ranges, as the phone's keyboard does; the field begins
    // editing first when it is not.
    Outcome beginEditing(const std::string& name);
    Outcome type(const std::string& name, const std::string& text);
    Outcome paste(const std::string& name, const std::string& text);
    Outcome deleteBackward(const std::string& name, int times = 1);
    Outcome replace(const std::string& name, Range range, const std::string& text);
    // The field's clear button; for a search bar, emptying it through its delegate.
    Outcome clear(const std::string& name);
    Outcome pressReturn(const std::string& name);
    Outcome endEditing(const std::string& name);
    Outcome searchButton(const std::string& name);
    Outcome cancelButton(const std::string& name);

    // --- tables -------------------------------------------------------------------------------------------
    // Scrolls the row into view, then taps it.
    Outcome selectRow(int section, int row, const std::string& tableName = "");
    // The first row (visible, else reached by scrolling) whose text contains TEXT.
    Outcome selectRow(const std::string& text);
    Outcome scrollTo(IndexPath row, const std::string& tableName = "");
    Outcome scrollBy(double dy, const std::string& tableName = "");
    // The row selected last by selectRow() (by index or by text), while its table is still on screen and
    // still has that row; a tap on a row's text ends it.
    struct RowOnScreen {
        TableView* table;
        IndexPath row;
    };
    std::optional<RowOnScreen> lastSelectedRow() const;

    // --- alerts and sheets --------------------------------------------------------------------------------
    Outcome answerAlert(const std::string& buttonTitle);
    Outcome answerAlertIndex(int index);

    // --- the application and outside answers --------------------------------------------------------------
    Outcome openURL(const std::string& url, const std::string& sourceApplication = "");
    Outcome handleOpenURL(const std::string& url);
    void memoryWarning();
    void enterBackground();
    void enterForeground();
    void terminate();

    // --- time ---------------------------------------------------------------------------------------------
    // Manual clock: moves time forward, firing what falls due (animations, HUD auto-dismiss, delayed work).
    void wait(double seconds);
    void runUntilIdle();

    // For extensions in other files: records a refusal and returns it as a failure.
    Outcome refuse(const std::string& message) const;
    // Finds a view of a type by name, or a failure naming what is on screen.
    template <class T>
    std::pair<T*, Outcome> need(const std::string& name, const char* what) const {
        if (auto t = findAs<T>(name)) return {t, Outcome::success()};
        return {nullptr, notFound(name, what)};
    }
    Outcome notFound(const std::string& name, const char* what) const;

private:
    Outcome tapControl(View& view, Point pointInView);
    // The table row a view lies in; nothing for a view outside every table's rows.
    static std::optional<RowOnScreen> enclosingRow(const View& view);
    void selectRowOf(TableView& table, IndexPath row);
    Outcome withEditable(const std::string& name, const std::function<Outcome(View&)>& action);
    mutable std::vector<std::string> m_refusals;
    struct SelectedRow {
        std::weak_ptr<Object> table;
        IndexPath row;
    };
    std::optional<SelectedRow> m_lastRow;
};

} // namespace kit
