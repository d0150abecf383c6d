#pragma once

#include "kit/TableView.h"

#include <memory>
#include <optional>
#include <string>

class UserModel;

// The join form (the scene "JoinAct" of storyboard "Activity"): a name, a mobile number and a remark sent
// with the activity's id to the application server. No signed-in user is needed; a stored user's account
// goes along as "uid". An accepted sign-up, or a refusal with a message, is shown and the form closes.
class JoinActViewController : public kit::TableViewController {
public:
    JoinActViewController();

    std::shared_ptr<UserModel> user;
    std::shared_ptr<kit::TextField> rnField;
    std::shared_ptr<kit::TextField> phoneField;
    std::shared_ptr<kit::TextField> remarkField;
    // Set by the opener before the form shows; may be absent.
    std::optional<std::string> actId;

    void viewDidLoad() override;
    void getUserInfo();
    // The "提交" button.
    void RightButton();
    void requestWithRname(const std::string& rname, const std::string& phone, const std::string& remark);

    // Whether a sign-up is under way (taps on "提交" are ignored meanwhile).
    bool isSending() const { return m_sending; }

    void connect(kit::Connections& c) override;

private:
    void answered(const std::optional<std::string>& body, bool transportFailed);
    bool m_sending = false;
};
