#pragma once

#include "kit/ViewController.h"

#include <memory>
#include <string>

class UserModel;

// A screen for one seat in fixed labels, reading the seat fields from the top level of the exam office's
// reply. Nothing in the application opens it; it lives in storyboard "Activity" as the scene "MySeat".
class MySeatListViewController : public kit::ViewController {
public:
    std::shared_ptr<UserModel> user;

    std::weak_ptr<kit::Label> uidLabel;
    std::weak_ptr<kit::Label> kcdmLabel;
    std::weak_ptr<kit::Label> kcmcLabel;
    std::weak_ptr<kit::Label> kcdzLabel;
    std::weak_ptr<kit::Label> zwhLabel;
    std::weak_ptr<kit::Label> zkzhLabel;
    std::weak_ptr<kit::Label> unameLabel;
    std::weak_ptr<kit::Label> kstimeLabel;

    void viewDidLoad() override;
    void getUserInfo();
    void requsetData();
    // The reply body, on the main thread.
    void loadData4(const std::string& body);

    void connect(kit::Connections& c) override;
};
