/*
 * Password recovery screen: a grouped table with one row holding an email field, and a footer with
 * a confirm button. Tapping the button checks the typed address, then sends it by GET to the exam
 * server's password-mail action and reports progress, errors and the server's message through a
 * HUD over the view. The HUD is made in viewDidLoad, so the button handler and the request rely on
 * the view having loaded first. The text field is built once, on the first row request, and then
 * reused.
 */
#include "account/ForgotPWTableViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "net/HttpClient.h"
#include "ui/InputPatterns.h"

ForgotPWTableViewController::ForgotPWTableViewController() : kit::TableViewController(kit::TableStyle::Grouped) {}

// The HUD exists only once the view has loaded, so a screen destroyed earlier has nothing to
// dismiss.
ForgotPWTableViewController::~ForgotPWTableViewController() {
    if (hud)
        hud->dismiss();
}

void ForgotPWTableViewController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    setTitle("找回密码");
    // The screen's own table is the grouped one it was made with, the size of its view.
    kit::TableView& table = tableView();
    table.dataSource = this;
    table.delegate = this;
    table.tableFooterView = tableFooterView();
    table.placeHeaderAndFooter();
    hud = kit::Hud::over(view());
}

// Every section reports one row, the email row.
int ForgotPWTableViewController::numberOfRowsInSection(kit::TableView&, int) { return 1; }

std::shared_ptr<kit::TableViewCell> ForgotPWTableViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                       kit::IndexPath) {
    auto cell = std::make_shared<kit::TableViewCell>(kit::CellStyle::Default);
    const kit::Rect bounds{0, 0, table.bounds().size.width, table.rowHeight};
    // The row is asked for again whenever the table lays out: the address typed so far stays in the one field.
    if (!textfield) {
        textfield = std::make_shared<kit::TextField>(kit::Rect{20, 0, bounds.size.width, bounds.size.height});
        textfield->placeholder = "请输入邮箱";
        textfield->font = kit::Font::system(14);
        textfield->clearButtonMode = kit::ClearButtonMode::WhileEditing;
        textfield->keyboardType = kit::KeyboardEmail;
        textfield->outletName = "textfield";
    }
    cell->contentView().addSubview(textfield);
    return cell;
}

void ForgotPWTableViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    // Deselects with animation so a tap leaves no lasting highlight; the row itself has no action.
    table.deselectRowAtIndexPath(path, true);
}

std::shared_ptr<kit::View> ForgotPWTableViewController::tableFooterView() {
    // Width comes from the main screen, not the table: on a 375-wide screen the button sits at x
    // 20 and is 335 wide, leaving a 20-point margin on each side.
    const double width = kit::Application::shared().mainScreenBounds().size.width;
    auto footer = std::make_shared<kit::View>(kit::Rect{0, 0, width, 40});
    auto button = std::make_shared<kit::Button>(kit::Rect{20, 0, width - 40, 40}, kit::ButtonType::System);
    button->setTitle("确  定");
    button->tintColor = kit::Color::whiteColor();
    button->backgroundColor = kit::Color::rgb(36, 166, 253);
    button->layer.cornerRadius = 5.0;
    button->addTarget(kit::ControlEvent::TouchUpInside, [this] { clickDoneBtn(); });
    // Named after its action, so the console can reach it (its title holds spaces).
    button->outletName = "clickDoneBtn";
    footer->addSubview(button);
    return footer;
}

void ForgotPWTableViewController::clickDoneBtn() {
    // With no row built yet there is no field, and the address counts as empty.
    const std::string email = textfield ? textfield->text() : std::string();
    if (email.empty()) {
        hud->showImage(std::nullopt, "请输入邮箱");
        return;
    }
    if (!account::isEmail(email)) {
        hud->showErrorWithStatus("邮箱格式错误");
        return;
    }
    requestWithEmail(email);
}

void ForgotPWTableViewController::requestWithEmail(const std::string& email) {
    // When the network is unreachable, it returns without touching the HUD or sending anything.
    if (!HttpHelper::isNetWorkReachable())
        return;
    hud->showWithStatus("请求数据...", kit::Hud::Mask::Clear);
    net::HttpClient client(net::HttpClient::ReplyKind::Json);
    // Replies labelled text/html are accepted and still read as JSON.
    client.setAcceptableContentTypes(std::set<std::string>{"text/html"});
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_findPasswordMail.action?";
    // The HUD lives on this screen's view: a reply after the screen left shows nowhere.
    std::weak_ptr<kit::Hud> weakHud = hud;
    client.GET(
        url, {{"email", email}},
        [weakHud](const net::HttpReply& reply) {
            auto shown = weakHud.lock();
            // A reply whose body did not parse as a JSON object is reported like a network error.
            const nlohmann::json* answer = reply.object && reply.object->is_object() ? &*reply.object : nullptr;
            if (!answer) {
                if (shown)
                    shown->showErrorWithStatus("网络错误");
                return;
            }
            // On success the alert is shown even if the screen has left; only the HUD depends on
            // the screen still existing.
            if (ReplyEnvelope::statusEqualsNumberOne(*answer)) {
                kit::AlertView::make("温馨提示", ReplyEnvelope::msg(*answer), {}, "好的")->show();
                if (shown)
                    shown->dismiss();
            } else if (shown) {
                // If the server gives no message, the error shows an empty status.
                shown->showErrorWithStatus(ReplyEnvelope::msg(*answer).value_or(""));
            }
        },
        [weakHud](const net::HttpFailure&) {
            // Transport failures show the same network error.
            if (auto shown = weakHud.lock())
                shown->showErrorWithStatus("网络错误");
        });
}
