#pragma once

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>
#include <string>

class UserModel;

// The feedback form (scene "Information" of storyboard "Activity", opened from the account menu, which gives it
// its title): name, mobile number and text in a static table, sent to the application server with "提交". The
// number field takes digits only, at most 11; the form checks its fields before sending and goes back to the
// menu once the server has taken the feedback.
class InformationController : public kit::TableViewController,
                              public kit::TextFieldDelegate,
                              public kit::TextViewDelegate {
public:
    InformationController();
    ~InformationController() override;

    std::shared_ptr<UserModel> user;
    std::weak_ptr<kit::TextField> rnField;
    std::weak_ptr<kit::TextField> phoneField;
    std::weak_ptr<kit::TextView> contentField;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void getUserInfo();
    void TextFieldConfig();
    // The "提交" button: checks the fields in order and sends the feedback. Ignored while a sending is under way.
    void clickRightButton();
    // Sends "addfb"; "uid" always comes from the stored user.
    void infoSeverWithUid(const std::string& uid, const std::string& rname, const std::string& phone,
                          const std::string& content);
    // Whether a feedback is being sent now.
    bool isSending() const { return m_sending; }

    static bool isMobileNumber(const std::string& text);

    bool shouldChangeCharactersInRange(kit::TextField& field, kit::Range range, const std::string& text) override;

    void connect(kit::Connections& c) override;

private:
    bool m_sending = false;
};
