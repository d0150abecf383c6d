#pragma once

#include "kit/Controls.h"
#include "kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>

// Creates an account at the exam office: an e-mail address as the account, the password sent as its MD5
// and an optional mobile number. Reached from the sign-in screen; after "注册成功" it returns there, where
// the new account signs in.
class RegisterViewController : public kit::ViewController, public kit::TextFieldDelegate {
public:
    void viewDidLoad() override;
    void connect(kit::Connections& c) override;
    void touchesBegan() override;

    void TextFieldConfig();
    void clickCheckbox();
    void setRetBtnWithEnable();
    // The checks in order; the first that fails is shown and nothing is sent.
    void regist();
    void requestSeverWithUid(const std::string& uid, const std::string& password, const std::string& mobphone);
    void alertMsg(const std::optional<std::string>& message);

    bool shouldChangeCharactersInRange(kit::TextField& field, kit::Range range, const std::string& text) override;
    bool textFieldShouldReturn(kit::TextField& field) override;

    std::weak_ptr<kit::TextField> uidTextField;
    std::weak_ptr<kit::TextField> passwordTextField;
    std::weak_ptr<kit::TextField> password2TextField;
    std::weak_ptr<kit::TextField> mobphoneTextField;
    std::weak_ptr<kit::Button> checkbox_btn;
    std::weak_ptr<kit::Button> registerBtn;

private:
    // On the main thread, with the body the exam office answered.
    void handleReply(const std::string& body);
};
