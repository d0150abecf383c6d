/*
 * Fetches the messages of one category from the server's message endpoint and lists them in a
 * single section, one MessageListCell per message. viewDidLoad loads the stored user, wires the
 * table, shows the screen's own spinner and starts requsetData. The reply is parsed on the
 * callback's thread, and only the finished list is passed to appendMessages on the main queue,
 * which appends it to _mArray and reloads. The spinner is dismissed on every path of the reply.
 */
#include "community/MessageViewController.h"

#include "community/MessageListCell.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/RunLoop.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

MessageViewController::MessageViewController() : kit::TableViewController(kit::TableStyle::Plain) {}

MessageViewController::~MessageViewController() {
    // The spinner belongs to this screen, so it is dismissed and detached when the screen goes
    // away, even while a request is still pending.
    if (hud) {
        hud->dismiss();
        hud->removeFromSuperview();
    }
}

void MessageViewController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    getUserInfo();
    setupTableview();
    table()->rowHeight = 100;
    hud = kit::Hud::over(view());
    hud->show();
    // Emptied before the request, so the rows come only from this screen's own reply.
    _mArray.clear();
    requsetData();
}

void MessageViewController::getUserInfo() { user = UserModel::load(); }

kit::TableView* MessageViewController::table() {
    // Prefers the table connected as "tableview" and falls back to the controller's own table view
    // when that outlet is absent or released.
    if (auto outlet = tableview.lock()) return outlet.get();
    return &tableView();
}

void MessageViewController::setupTableview() {
    kit::TableView* list = table();
    list->dataSource = this;
    list->delegate = this;
}

void MessageViewController::refreshUI() { table()->reloadData(); }

void MessageViewController::requsetData() {
    ui::setNetworkActivity(true);
    foundation::Json params = foundation::Json::object();
    if (user && user->email) params["uid"] = *user->email;
    if (type) params["type"] = *type;
    // The loud test shows "没有网络" itself.
    if (!HttpHelper::isNetWorkReachable()) {
        if (hud) hud->dismiss();
        ui::setNetworkActivity(false);
        return;
    }
    const std::string url = Config::shared().appBase() + "api/" + "app2/message?";
    // Held weakly, so a screen popped before the reply is not kept alive and its messages are
    // dropped.
    auto weak = weakSelf<MessageViewController>();
    HttpHelper::get(url, params,
                    [weak](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // The spinner goes away first, whatever the reply turns out to be.
                        foundation::MainQueue::async([weak] {
                            if (auto screen = weak.lock(); screen && screen->hud) screen->hud->dismiss();
                        });
                        if (body && !error) {
                            // The messages are built here as their elements are read, and handed over
                            // whole; an element that is no object is no message.
                            std::vector<std::shared_ptr<MessageCellModel>> messages;
                            // A body that does not parse gives no reply, which shows nothing and
                            // adds no rows.
                            const auto reply = ReplyEnvelope::parseObjectWithRows(
                                *body, messages,
                                [](foundation::Json&& element) -> std::optional<std::shared_ptr<MessageCellModel>> {
                                    if (!element.is_object()) return std::nullopt;
                                    return std::make_shared<MessageCellModel>(element);
                                });
                            if (reply && !ReplyEnvelope::statusIntegerValueIsOne(*reply)) {
                                // A refusal without "msg" shows nothing.
                                if (auto message = ReplyEnvelope::msg(*reply))
                                    foundation::MainQueue::async([message] { ui::showNotice(message); });
                            } else if (reply) {
                                const foundation::Json* data = ReplyEnvelope::data(*reply);
                                // Rows are added only when "data" is a list. For example, three
                                // objects and one number in "data" give two messages.
                                if (foundation::isArray(data)) {
                                    foundation::MainQueue::async([weak, messages = std::move(messages)] {
                                        if (auto screen = weak.lock()) screen->appendMessages(messages);
                                    });
                                }
                            }
                        }
                        // The activity indicator is switched off on the main queue on every path,
                        // including failed transport.
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void MessageViewController::appendMessages(const std::vector<std::shared_ptr<MessageCellModel>>& messages) {
    _mArray.insert(_mArray.end(), messages.begin(), messages.end());
    refreshUI();
}

int MessageViewController::numberOfSectionsInTableView(kit::TableView&) { return 1; }

int MessageViewController::numberOfRowsInSection(kit::TableView&, int) { return static_cast<int>(_mArray.size()); }

std::shared_ptr<kit::TableViewCell> MessageViewController::cellForRowAtIndexPath(kit::TableView& list,
                                                                                 kit::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<MessageListCell>(
        list.dequeueReusableCellWithIdentifier(MessageListCell::getMessageListCellID()));
    if (!cell) cell = MessageListCell::createMessageListCell();
    // The row count comes from _mArray.size(), so the row index always lies within the vector.
    const auto& message = *_mArray.at(static_cast<std::size_t>(indexPath.row));
    cell->setName(message.title.value_or(""));
    cell->setDec(message.content.value_or(""));
    cell->setUptime(message.uptime.value_or(""));
    return cell;
}

std::optional<double> MessageViewController::heightForFooterInSection(kit::TableView&, int) { return 0.5; }

void MessageViewController::didSelectRowAtIndexPath(kit::TableView& list, kit::IndexPath indexPath) {
    // Selecting only clears the highlight; a message opens nothing.
    list.deselectRowAtIndexPath(indexPath, true);
}

void MessageViewController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    c.outlet("tableview", tableview);
}
