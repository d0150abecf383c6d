/*
 * Asks for the signed-in user's message categories once, when the screen loads. requsetData sends
 * a GET to "api/app2/mymessage?" with the user's email as uid. The reply body reaches loadData2 on
 * the main thread, which checks the envelope, appends the categories to _mArray and reloads the
 * table. The table is the "tableview" outlet while it exists, otherwise the controller's own. Each
 * row shows an icon chosen by its position plus its category, and a tap pushes "MessageList" with
 * that category's title and type. The network activity indicator is switched on for the request
 * and off after every reply and in the destructor.
 */
#include "community/MyMessageController.h"

#include "community/MessageCell.h"
#include "community/MessageViewController.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

MyMessageController::MyMessageController() : kit::TableViewController(kit::TableStyle::Plain) {}

// Also switched off here, in addition to after each reply.
MyMessageController::~MyMessageController() { ui::setNetworkActivity(false); }

void MyMessageController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    setTitle("我的消息");
    getUserInfo();
    setupTableview();
    // Cleared before the request because loadData2 appends to the list rather than replacing it.
    _mArray.clear();
    requsetData();
}

void MyMessageController::viewWillAppear(bool animated) {
    kit::TableViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void MyMessageController::getUserInfo() { _user = UserModel::load(); }

kit::TableView* MyMessageController::table() {
    if (auto outlet = tableview.lock()) return outlet.get();
    return &tableView();
}

void MyMessageController::setupTableview() {
    kit::TableView* list = table();
    list->dataSource = this;
    list->delegate = this;
}

void MyMessageController::refreshUI() { table()->reloadData(); }

void MyMessageController::requsetData() {
    // With no network only a notice shows, no request is sent and the list stays empty.
    if (!HttpHelper::NetWorkIsOK()) {
        ui::showNotice("请检查网络");
        return;
    }
    ui::setNetworkActivity(true);
    foundation::Json params = foundation::Json::object();
    // Without a user or an email the request carries no uid.
    if (_user && _user->email) params["uid"] = *_user->email;
    const std::string url = Config::shared().appBase() + "api/app2/mymessage?";
    // The reply holds the screen weakly; once the screen is gone the body is still logged but not
    // loaded.
    auto weak = weakSelf<MyMessageController>();
    HttpHelper::get(url, params,
                    [weak](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        if (error) {
                            foundation::MainQueue::async([] { ui::showNotice("网络错误"); });
                        } else if (body) {
                            foundation::Console::log(*body);
                            // Must be sync: the closure captures body by reference, and that
                            // reference is valid only while this callback runs.
                            foundation::MainQueue::sync([&] {
                                if (auto screen = weak.lock()) screen->loadData2(*body);
                            });
                        } else {
                            foundation::MainQueue::async([] { ui::showNotice("请检查网络"); });
                        }
                        // Runs after every outcome, error, empty body or data.
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void MyMessageController::loadData2(const std::string& body) {
    // Each category is built as its element is read; an element that is no object is no category.
    std::vector<std::shared_ptr<MessageCellModel>> categories;
    const auto reply = ReplyEnvelope::parseObjectWithRows(
        body, categories, [](foundation::Json&& element) -> std::optional<std::shared_ptr<MessageCellModel>> {
            if (!element.is_object()) return std::nullopt;
            return std::make_shared<MessageCellModel>(element);
        });
    // A body that is no JSON object has no status: it is refused like any other, with no text to show.
    if (!reply || !ReplyEnvelope::statusIntegerValueIsOne(*reply)) {
        // The notice carries the server's msg, or no text when the body held no object.
        ui::showNotice(reply ? ReplyEnvelope::msg(*reply) : std::nullopt);
        return;
    }
    const foundation::Json* data = ReplyEnvelope::data(*reply);
    // A "data" that is no list is read like a missing one.
    if (!foundation::isArray(data)) return;
    // Appended after the existing rows, so a second call would add the categories twice.
    for (auto& category : categories)
        _mArray.push_back(std::move(category));
    refreshUI();
}

std::optional<std::string> MyMessageController::iconNameForRow(int row) {
    // Row 0 gets "nav_mess_zixun" and row 2 "nav_mess_huodong"; row 4 and later get no icon, and
    // setImage receives nullopt.
    static const char* const icons[] = {"nav_mess_zixun", "nav_mess_xitong", "nav_mess_huodong", "nav_mess_tixing"};
    if (row < 0 || row >= 4) return std::nullopt;
    return icons[row];
}

int MyMessageController::numberOfSectionsInTableView(kit::TableView&) { return 1; }

int MyMessageController::numberOfRowsInSection(kit::TableView&, int) { return static_cast<int>(_mArray.size()); }

std::shared_ptr<kit::TableViewCell> MyMessageController::cellForRowAtIndexPath(kit::TableView& list,
                                                                               kit::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<MessageCell>(list.dequeueReusableCellWithIdentifier(MessageCell::getMessageCellID()));
    if (!cell) cell = MessageCell::createMessageCell();
    const auto icon = iconNameForRow(indexPath.row);
    cell->setImage(icon ? std::optional<kit::Image>(kit::Image::named(*icon)) : std::nullopt);
    // at() throws for a row past _mArray; the row count matches _mArray's size, so it holds for
    // rows the table asks for.
    cell->setModel(_mArray.at(static_cast<std::size_t>(indexPath.row)));
    cell->accessoryType = kit::CellAccessory::DisclosureIndicator;
    cell->selectionStyle = kit::CellSelectionStyle::None;
    return cell;
}

// Every row is 60 points high, with a 0.5-point header and a 1-point footer.
std::optional<double> MyMessageController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) { return 60.0; }

std::optional<double> MyMessageController::heightForHeaderInSection(kit::TableView&, int) { return 0.5; }

std::optional<double> MyMessageController::heightForFooterInSection(kit::TableView&, int) { return 1.0; }

void MyMessageController::didSelectRowAtIndexPath(kit::TableView& list, kit::IndexPath indexPath) {
    list.deselectRowAtIndexPath(indexPath, true);
    // A row outside the list is ignored after the deselection.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(_mArray.size())) return;
    const auto& category = _mArray[static_cast<std::size_t>(indexPath.row)];
    // The same storyboard fallback as elsewhere: the screen's own, otherwise "Activity".
    auto board = storyboard() ? storyboard() : kit::Storyboard::named("Activity");
    auto messages = board->instantiate<MessageViewController>("MessageList");
    messages->setTitle(category->title.value_or(""));
    messages->type = category->type;
    // Pushed without animation, and only when there is a navigation controller.
    if (auto* navigation = navigationController()) navigation->pushViewController(messages, false);
}

void MyMessageController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    // The outlet is weak; table() falls back to the controller's table whenever it is empty.
    c.outlet("tableview", tableview);
}
