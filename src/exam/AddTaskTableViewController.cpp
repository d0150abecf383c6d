/*
 * Shows the add-plan screen as one grouped section of two rows. The first row shows the date and
 * opens a picker bounded to one calendar year; the second hosts a single text field that is reused
 * across reloads. viewDidLoad sets today's date, makes the field and installs the "确定" button. A
 * tap checks the text, reachability and the signed-in account, then sends uid, content and dtime
 * by GET. m_sending is set before the request and cleared in both reply callbacks, so further taps
 * are ignored while a request is open.
 */
#include "exam/AddTaskTableViewController.h"

#include "app/AppDelegate.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/UIColorHex.h"
#include "core/UserModel.h"
#include "exam/TitleValueMoreCell.h"
#include "foundation/Values.h"
#include "kit/PickerSheets.h"
#include "net/HttpClient.h"
#include "ui/ScreenHelpers.h"

#include <cstdio>

namespace {

// Month and day are zero-padded: month 3 and day 5 become "03" and "05", matching the yyyy-MM-dd
// form used to parse and format.
std::string dateText(long year, long month, long day) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%ld-%02ld-%02ld", year, month, day);
    return buffer;
}

} // namespace

AddTaskTableViewController::AddTaskTableViewController() : kit::TableViewController(kit::TableStyle::Grouped) {}

void AddTaskTableViewController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    setTitle("添加计划");
    // A new grouped table, sized to the current view's frame, replaces the controller's view and
    // serves as its own data source and delegate.
    auto table = std::make_shared<kit::TableView>(view().frame(), kit::TableStyle::Grouped);
    table->backgroundColor = UIColor::colorWithHexString("0xeeeeee");
    table->dataSource = this;
    table->delegate = this;
    setTableView(table);
    setView(table);

    // _date starts as today and afterwards changes only through the picker.
    comps = foundation::DateFormat::components(foundation::DateFormat::now());
    _date = dateText(comps.year, comps.month, comps.day);

    // One field is made here and moved into each new text-row cell, so typed text is not tied to
    // any one cell.
    _textfield = std::make_shared<kit::TextField>();
    _textfield->outletName = "_textfield";
    _textfield->placeholder = "计划内容";
    _textfield->clearButtonMode = kit::ClearButtonMode::WhileEditing;
    _textfield->font = kit::Font::system(14);

    addFinishBtn();
    table->reloadData();
}

void AddTaskTableViewController::addFinishBtn() {
    // A weak capture keeps the bar button from holding the controller alive.
    auto weak = weakSelf<AddTaskTableViewController>();
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::titled("确定", kit::BarButtonStyle::Plain,
                                                                      [weak] {
                                                                          if (auto self = weak.lock())
                                                                              self->clickFinishBtn();
                                                                      }),
                                           true);
}

void AddTaskTableViewController::clickFinishBtn() {
    // A second tap while the first plan is on its way would add it twice.
    if (m_sending) return;
    // The text is not trimmed, so a field of spaces is not empty and is sent.
    const std::string content = _textfield ? _textfield->text() : std::string();
    if (content.empty()) {
        alertMsg("内容不能为空");
        return;
    }
    // This method shows no alert of its own here and sends nothing; m_sending stays false.
    if (!HttpHelper::isNetWorkReachable()) return;
    // Refreshed at each tap, so a login made after the screen opened is seen.
    getUserInfo();
    // Without a signed-in account the plan would belong to nobody; say so and send nothing.
    if (!_user || !_user->email || _user->email->empty()) {
        alertMsg("未登录");
        return;
    }
    // The plan goes as query parameters: uid is the account's email and dtime is the chosen
    // yyyy-MM-dd.
    const foundation::Json params = {{"uid", *_user->email}, {"content", content}, {"dtime", _date}};
    // The Raw reply kind hands back the body unparsed; the success callback parses it itself.
    net::HttpClient client(net::HttpClient::ReplyKind::Raw);
    client.setAcceptableContentTypes(std::set<std::string>{"application/json"});
    const std::string url = Config::shared().appBase() + "api/" + "app2/addplans?";
    // Set only after every check has passed, so a refused tap never blocks later ones.
    m_sending = true;
    // A strong capture keeps the controller alive until a callback runs, so clearing m_sending and
    // showing the alert always have a target.
    auto self = this->self<AddTaskTableViewController>();
    client.GET(
        url, params,
        [self](const net::HttpReply& reply) {
            // Cleared first, so every reply, one that does not parse included, allows another tap.
            self->m_sending = false;
            const auto object = foundation::parseJson(reply.body);
            // json is null when the body does not parse, and the lookups below then receive null.
            const foundation::Json* json = object ? &*object : nullptr;
            // Only a number equal to 1 counts as success; the text "1" goes to the failure branch.
            if (foundation::isEqualToNumberOne(foundation::find(json, "status"))) {
                self->alertMsg("添加成功");
                // Popping returns to the screen that pushed this one. Without a navigation
                // controller the screen stays after the alert.
                if (auto* nav = self->navigationController()) nav->popViewControllerAnimated(true);
            } else {
                // The server's msg is shown as text, a number as its digits; an absent msg passes
                // nothing to the notice.
                self->alertMsg(foundation::textForm(foundation::find(json, "msg")));
            }
        },
        [self](const net::HttpFailure&) {
            self->m_sending = false;
            self->alertMsg("网络错误");
        });
}

void AddTaskTableViewController::alertMsg(const std::optional<std::string>& message) {
    ui::showNotice(message, "好的");
}

void AddTaskTableViewController::getUserInfo() {
    auto delegate = AppDelegate::shared();
    // Takes the app delegate's user when a delegate exists, and otherwise reads the user defaults
    // directly.
    _user = delegate ? delegate->getUserInfo() : UserModel::load();
}

int AddTaskTableViewController::numberOfSectionsInTableView(kit::TableView&) {
    return 1;
}

// Row 0 is the date and row 1 is the text field.
int AddTaskTableViewController::numberOfRowsInSection(kit::TableView&, int) {
    return 2;
}

std::optional<double> AddTaskTableViewController::heightForHeaderInSection(kit::TableView&, int) {
    return 20.0;
}

std::optional<double> AddTaskTableViewController::heightForFooterInSection(kit::TableView&, int) {
    return 0.5;
}

std::optional<double> AddTaskTableViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) {
    return 44.0;
}

std::shared_ptr<kit::View> AddTaskTableViewController::viewForHeaderInSection(kit::TableView&, int) {
    auto header = std::make_shared<kit::View>(kit::Rect{0, 0, view().frame().size.width, 20});
    header->backgroundColor = UIColor::colorWithHexString("0xeeeeee");
    return header;
}

std::shared_ptr<kit::TableViewCell> AddTaskTableViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                      kit::IndexPath indexPath) {
    if (indexPath.row == 0) {
        // The date cell is reused by identifier and made only when none is queued; the text row
        // always gets a new cell.
        auto cell = std::dynamic_pointer_cast<TitleValueMoreCell>(
            table.dequeueReusableCellWithIdentifier("TitleValueMoreCell"));
        if (!cell) cell = std::make_shared<TitleValueMoreCell>("TitleValueMoreCell");
        cell->setTitleStr("日期", _date);
        cell->backgroundColor = kit::Color::whiteColor();
        return cell;
    }
    auto cell = std::make_shared<kit::TableViewCell>();
    // The one field moves into each new cell, so what was typed survives the reload after a date is picked.
    const kit::Rect bounds{0, 0, table.frame().size.width, 44};
    // The field is detached first so that it sits only in the newest cell. Its x is inset by 20
    // while its width stays the table's width.
    _textfield->removeFromSuperview();
    _textfield->setFrame({bounds.origin.x + 20, bounds.origin.y, bounds.size.width, bounds.size.height});
    cell->contentView().addSubview(_textfield);
    return cell;
}

void AddTaskTableViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row != 0) return;
    // The picker starts at the current _date. When that does not parse it starts at a fixed
    // fallback, and it gives up if even that fails.
    auto date = foundation::DateFormat::parse(_date, "yyyy-MM-dd");
    if (!date) date = foundation::DateFormat::parse("1990-01-01", "yyyy-MM-dd");
    if (!date) return;
    // The year of that start date bounds the picker below.
    const long year = foundation::DateFormat::components(*date).year;
    auto weak = weakSelf<AddTaskTableViewController>();
    auto picker = kit::DatePickerSheet::make(
        std::nullopt, kit::DatePickerMode::Date, *date,
        [weak](double chosen) {
            auto self = weak.lock();
            if (!self) return;
            // The chosen date goes back into _date. The reload redraws the date row and moves the
            // field, with its text, into the new cell.
            self->_date = foundation::DateFormat::format(chosen, "yyyy-MM-dd");
            self->tableView().reloadData();
        },
        [] {}, view());
    // Every choice stays within the year of the date chosen last.
    picker->minimumDate = foundation::DateFormat::parse(dateText(year, 1, 1), "yyyy-MM-dd");
    picker->maximumDate = foundation::DateFormat::parse(dateText(year, 12, 31), "yyyy-MM-dd");
    // The bounds are set before show, so the picker is bounded from its first display.
    picker->show();
}
