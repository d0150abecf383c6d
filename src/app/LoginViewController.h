#pragma once

#include "kit/Controls.h"
#include "kit/Hud.h"
#include "kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>

// The sign-in screen (root of scene "LoginNav" of storyboard "Main"), and, never shown, the carrier of the
// silent re-login that start-up runs with the stored account.
class LoginViewController : public kit::ViewController, public kit::TextFieldDelegate {
public:
    void viewDidLoad() override;
    void connect(kit::Connections& c) override;
    void touchesBegan() override;

    void goback();
    // The visible login: input checks, reachability, the HUD, then the request.
    void login();
    // Sends the login request. hidden: the silent re-login, with the stored hash and nothing shown.
    void checkLoginWithUid(const std::string& uid, const std::string& password, bool hidden);
    void forgotPW();
    void alertMsg(const std::optional<std::string>& message);
    // True only when the text is exactly one white-space character.
    static bool isSpace(const std::string& text);

    bool shouldChangeCharactersInRange(kit::TextField& field, kit::Range range, const std::string& text) override;
    bool textFieldShouldReturn(kit::TextField& field) override;

    // Lives on the screen's view and goes away with it.
    std::shared_ptr<kit::Hud> hud;
    std::weak_ptr<kit::TextField> uidTextField;
    std::weak_ptr<kit::TextField> passwordTextField;

private:
    // Runs on the request's background queue.
    void handleReply(const std::optional<std::string>& body, bool failed, const std::string& uid,
                     const std::string& passwordSent, bool hidden);
    void showNetworkError(bool hidden);
    void storeAvatar(const std::optional<std::string>& bytes, const std::string& uid, const std::string& passwordSent,
                     bool hidden);
    // Tells the rest of the application of the login, and the person when it was theirs.
    void announceLogin(const std::string& uid, const std::string& passwordSent, bool hidden);
};
