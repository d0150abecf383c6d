#pragma once

#include "kit/Controls.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

#include <array>
#include <memory>
#include <string>

class UserModel;

// "修改密码": the old password and the new one twice; the exam office changes it and the stored record keeps
// the new password's hash for the next sign-in.
class PasswordSettingViewController : public kit::ViewController,
                                      public kit::TableViewDataSource,
                                      public kit::TableViewDelegate {
public:
    void viewDidLoad() override;
    void touchesBegan() override;

    void setupTableview();
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

    // The checks in order, then the request; the three fields are emptied as soon as it is sent.
    void updatePasswd();
    void requestSeverWithUk(const std::string& uk, const std::string& uid, const std::string& password,
                            const std::string& newpassword);
    void TextFieldClean();
    void getUserInfo();

    std::shared_ptr<UserModel> user;
    std::shared_ptr<kit::TableView> _tableview;
    std::shared_ptr<kit::TextField> _PasswdTextField;
    std::shared_ptr<kit::TextField> _n_PasswdTextField;
    std::shared_ptr<kit::TextField> _nPasswd2TextField;

private:
    std::shared_ptr<kit::TextField>& fieldForRow(int row);
    // On the main thread, with the body the exam office answered.
    void handleReply(const std::string& body, const std::string& uid, const std::string& newpassword);
};
