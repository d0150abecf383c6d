#pragma once

#include "foundation/NotificationCenter.h"
#include "kit/Controls.h"
#include "kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class UserModel;

// The first tab: the board of entries with the next exam's date and the days until it.
class HomePageViewController : public kit::ViewController {
public:
    void viewDidLoad() override;
    void connect(kit::Connections& c) override;

    // Re-reads "init.json" and shows the exam date and the countdown.
    void update();
    // The whole calendar days from today to the date the date label shows; empty when it is no date.
    std::string getRemainingDays();
    void doUserHandle(const foundation::Notification& note);
    void getUserInfo();
    // The entries, by the sender's tag.
    void btnPressed(kit::View& sender);
    void openEntry(int tag);

    std::shared_ptr<UserModel> _user;
    std::optional<std::string> _kaoshi_month;
    std::weak_ptr<kit::Label> dateText;
    std::weak_ptr<kit::Label> days;
};
