/*
 * Runs the "修改密码" form: a grouped table of three secure text fields, built lazily and kept in
 * members so typed text survives reloads. The "提交" button runs updatePasswd, which checks the
 * fields in order and calls requestSeverWithUk with the stored account's key and e-mail. The
 * request sends MD5 hashes of the old and new passwords. Its answer is moved to the main queue
 * before handleReply runs. On success, the stored record gets the new hash and the screen pops.
 */
#include "account/PasswordSettingViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/MyMD5.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/RunLoop.h"
#include "kit/Application.h"
#include "ui/ScreenHelpers.h"

void PasswordSettingViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle("修改密码");
    // The account is read before the table exists, since the submit button's request takes its key
    // and e-mail from it.
    getUserInfo();
    setupTableview();
    navigationItem().setRightBarButtonItem(
        kit::BarButtonItem::titled("提交", kit::BarButtonStyle::Done, [this] { updatePasswd(); }));
}

void PasswordSettingViewController::getUserInfo() { user = UserModel::load(); }

void PasswordSettingViewController::setupTableview() {
    const kit::Rect screen = kit::Application::shared().mainScreenBounds();
    // The table fills the whole screen bounds, starting at the view's origin.
    _tableview = std::make_shared<kit::TableView>(kit::Rect{0, 0, screen.size.width, screen.size.height},
                                                  kit::TableStyle::Grouped);
    _tableview->dataSource = this;
    _tableview->delegate = this;
    view().addSubview(_tableview);
}

// Every section has three rows: old password, new password, and the new password again.
int PasswordSettingViewController::numberOfRowsInSection(kit::TableView&, int) { return 3; }

// Any row other than 0 or 1 maps to the repeat field; callers clamp first.
std::shared_ptr<kit::TextField>& PasswordSettingViewController::fieldForRow(int row) {
    if (row == 0)
        return _PasswdTextField;
    if (row == 1)
        return _n_PasswdTextField;
    return _nPasswd2TextField;
}

std::shared_ptr<kit::TableViewCell> PasswordSettingViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                         kit::IndexPath path) {
    static const char* const placeholders[] = {"请输入原密码", "请输入新密码", "请重复新密码"};
    auto cell = std::make_shared<kit::TableViewCell>(kit::CellStyle::Default);
    cell->selectionStyle = kit::CellSelectionStyle::None;
    // The row is clamped into 0 to 2, so fieldForRow and both string tables stay in range. For
    // example, -1 becomes 0 and 5 becomes 2.
    const int row = path.row < 0 ? 0 : (path.row > 2 ? 2 : path.row);
    // The table asks for its rows again whenever it lays out: what was typed stays in the row's one field.
    auto& field = fieldForRow(row);
    // A field is created only the first time its row is asked for. Later calls reuse it, keeping
    // its text and outlet name.
    if (!field) {
        field = std::make_shared<kit::TextField>(kit::Rect{20, 0, table.bounds().size.width, table.rowHeight});
        field->placeholder = placeholders[row];
        field->keyboardType = kit::KeyboardEmail;
        field->clearButtonMode = kit::ClearButtonMode::WhileEditing;
        field->secureTextEntry = true;
        static const char* const names[] = {"_PasswdTextField", "_n_PasswdTextField", "_nPasswd2TextField"};
        field->outletName = names[row];
    }
    cell->contentView().addSubview(field);
    return cell;
}

// A touch outside the fields dismisses the keyboard of whichever field is editing; rows never
// built are skipped.
void PasswordSettingViewController::touchesBegan() {
    for (const auto* field : {&_PasswdTextField, &_n_PasswdTextField, &_nPasswd2TextField})
        if (*field)
            (*field)->resignFirstResponder();
}

void PasswordSettingViewController::TextFieldClean() {
    for (const auto* field : {&_PasswdTextField, &_n_PasswdTextField, &_nPasswd2TextField})
        if (*field)
            (*field)->setText("");
}

void PasswordSettingViewController::updatePasswd() {
    // A row never built reads as empty text, so its check below fails.
    auto textOf = [](const std::shared_ptr<kit::TextField>& field) { return field ? field->text() : std::string(); };
    const std::string password = textOf(_PasswdTextField);
    const std::string newpassword = textOf(_n_PasswdTextField);
    const std::string repeated = textOf(_nPasswd2TextField);
    const char* problem = nullptr;
    // Only the first failing check is reported. For example, an empty old password is named even
    // when the network is also down.
    if (password.empty())
        problem = "请输入的旧密码";
    else if (newpassword.empty())
        problem = "请输入密码";
    else if (repeated.empty())
        problem = "请确认密码";
    else if (newpassword != repeated)
        problem = "密码不一致";
    else if (!HttpHelper::NetWorkIsOK())
        problem = "请检查网络";
    if (problem) {
        ui::showNotice(problem);
        return;
    }
    // Without a stored account, the key and e-mail go out as empty strings.
    requestSeverWithUk(user ? user->uk.value_or("") : "", user ? user->email.value_or("") : "", password,
                       newpassword);
    TextFieldClean();
}

void PasswordSettingViewController::requestSeverWithUk(const std::string& uk, const std::string& uid,
                                                       const std::string& password, const std::string& newpassword) {
    ui::setNetworkActivity(true);
    nlohmann::json params = {{"uk", uk},
                             {"uid", uid},
                             {"passwd", MyMD5::stringFromMD5(password)},
                             {"newpasswd", MyMD5::stringFromMD5(newpassword)}};
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_updatePassword.action?";
    // The form stays alive until its answer is handled: the new hash must be kept even if the form was left.
    auto self = this->self<PasswordSettingViewController>();
    HttpHelper::get(url, params,
                    [self, uid, newpassword](const HttpHelper::Response&, const std::optional<std::string>& body,
                                             const std::optional<net::Error>& error) {
                        // An error discards any body, so only an error-free answer reaches
                        // handleReply.
                        std::optional<std::string> received = error ? std::nullopt : body;
                        foundation::MainQueue::async([self, received, uid, newpassword] {
                            if (received)
                                self->handleReply(*received, uid, newpassword);
                            else
                                ui::showNotice("网络异常");
                            // The activity indicator is switched off on both paths, after the
                            // reply has been handled.
                            ui::setNetworkActivity(false);
                        });
                    });
}

void PasswordSettingViewController::handleReply(const std::string& body, const std::string& uid,
                                                const std::string& newpassword) {
    auto reply = ReplyEnvelope::parseObject(body);
    // A body that does not parse as an object is shown as "网络异常". A status other than one shows
    // the office's msg, or nothing when there is none.
    if (!reply) {
        ui::showNotice("网络异常");
        return;
    }
    if (!ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        if (auto message = ReplyEnvelope::msg(*reply))
            ui::showNotice(message);
        return;
    }
    ui::showNotice("修改成功");
    // The record as stored now (a silent re-login may have rebuilt it meanwhile), and only if it is still
    // the account whose password changed.
    if (auto stored = UserModel::load(); stored && stored->email.value_or("") == uid) {
        // The record stores the hash of the new password, the same hash that was sent as
        // newpasswd.
        stored->pw_MD5 = MyMD5::stringFromMD5(newpassword);
        stored->save();
        user = stored;
    }
    // The screen pops only on success; on failure it stays so the person can try again.
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
}
