#pragma once

#include "kit/Controls.h"
#include "kit/ViewController.h"

#include <memory>
#include <string>

class UserModel;

// "绑定信息": binds a mobile number and an admission-ticket number to the account at the exam office; the
// stored record takes the new numbers and the user key the office issues with them.
class ZkzSettingViewController : public kit::ViewController, public kit::TextFieldDelegate {
public:
    static constexpr std::size_t kMobileLength = 11;
    static constexpr std::size_t kTicketLength = 12;

    void viewDidLoad() override;
    void connect(kit::Connections& c) override;

    void TextFieldConfig();
    // The stored values as placeholders; the fields' own texts stay as typed.
    void showData();
    // The checks in order, then the request.
    void updateDocument();
    void requestSeverWithUk(const std::string& uk, const std::string& uid, const std::string& mobphone,
                            const std::string& zkzh);
    void getUserInfo();
    static bool isMobileNumber(const std::string& text);

    bool shouldChangeCharactersInRange(kit::TextField& field, kit::Range range, const std::string& text) override;
    bool textFieldShouldReturn(kit::TextField& field) override;

    std::shared_ptr<UserModel> user;
    std::weak_ptr<kit::TextField> accountTextField;
    std::weak_ptr<kit::TextField> mobphoneTextField;
    std::weak_ptr<kit::TextField> zkzhTextField;
    std::weak_ptr<kit::Button> submitBtn;

private:
    void handleReply(const std::string& body, const std::string& uid, const std::string& mobphone,
                     const std::string& zkzh);
};
