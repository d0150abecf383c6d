#pragma once

#include "foundation/DateFormat.h"
#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>
#include <optional>
#include <string>

class UserModel;

// Adding a study plan (built in code, pushed by the plan calendar's "+"): a date within one calendar year and
// the plan's text, sent to the application server's "addplans"; on success it says so and goes back to the
// calendar, which asks for its plans again.
class AddTaskTableViewController : public kit::TableViewController {
public:
    AddTaskTableViewController();

    std::shared_ptr<UserModel> _user;
    foundation::DateComponents comps;
    std::string _date; // "yyyy-MM-dd"
    std::shared_ptr<kit::TextField> _textfield;

    void viewDidLoad() override;
    void addFinishBtn();
    // The "确定" button: checks the input and sends the plan.
    void clickFinishBtn();
    void alertMsg(const std::optional<std::string>& message);
    void getUserInfo();
    // Whether a plan is on its way to the server (further taps on "确定" are ignored until it is answered).
    bool isSending() const { return m_sending; }

    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override;
    std::optional<double> heightForFooterInSection(kit::TableView&, int) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView&, int) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(kit::TableView&, int) override { return std::nullopt; }
    std::optional<std::string> titleForFooterInSection(kit::TableView&, int) override { return std::nullopt; }
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;

private:
    bool m_sending = false;
};
