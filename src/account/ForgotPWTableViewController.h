#pragma once

#include "kit/Controls.h"
#include "kit/Hud.h"
#include "kit/TableView.h"

#include <memory>
#include <string>

// Asks the exam office to mail a password-recovery message to an account's e-mail address: one row with the
// address, a footer button, the answer as "温馨提示". Pushed by the sign-in screen.
class ForgotPWTableViewController : public kit::TableViewController {
public:
    ForgotPWTableViewController();
    ~ForgotPWTableViewController() override;

    void viewDidLoad() override;

    int numberOfSectionsInTableView(kit::TableView&) override { return 1; }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

    std::shared_ptr<kit::View> tableFooterView();
    void clickDoneBtn();
    void requestWithEmail(const std::string& email);

    std::shared_ptr<kit::Hud> hud;
    std::shared_ptr<kit::TextField> textfield;
};
