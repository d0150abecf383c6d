/*
 * Fills the order list's two kinds of row from one order record. OrderCell keeps the order, its
 * first city and district and the folding details panel, and each subclass writes its own labels
 * in showFields(). setModel() always ends with the panel folded: it marks the order open, then
 * setupView() folds the panel and clears isopen, which OrdersController reads for the row height.
 * FirstCell, for unpaid orders, stores the "param" record and starts the payment through
 * AlipayRequestConfig, and it deletes an order with a request whose successful reply reloads the
 * list through its controller. SecondCell, for paid orders, only shows the order and folds.
 */
#include "orders/OrderCells.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/DateFormat.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "kit/Storyboard.h"
#include "orders/AlipayRequestConfig.h"
#include "orders/OrdersController.h"
#include "services/PaymentClient.h"
#include "ui/ScreenHelpers.h"

#include <cstdio>
#include <cstdlib>

namespace {

using foundation::Json;


// An absent text empties the label rather than leaving the nib's text, and a label that is gone is
// skipped.
void show(const std::shared_ptr<kit::Label>& label, const std::optional<std::string>& text) {
    if (label) label->text = text.value_or("");
}

void show(const std::weak_ptr<kit::Label>& label, const std::optional<std::string>& text) {
    show(label.lock(), text);
}

double screenWidth() { return kit::Application::shared().mainScreenBounds().size.width; }

// Folds or unfolds the panel; the table then measures the row again from the order's isopen.
void setPanel(const std::weak_ptr<kit::View>& panel, bool open, double height) {
    // The panel keeps its origin and its width follows the screen. A folded panel gets height 0
    // and is hidden, and the caller keeps the order's isopen matching.
    if (auto p = panel.lock()) {
        const kit::Rect frame = p->frame();
        p->setFrame({frame.origin.x, frame.origin.y, screenWidth(), open ? height : 0.0});
        p->hidden = !open;
    }
}

// An empty update pair inserts and removes nothing, so the table only measures its rows again. It
// does nothing once the table is gone or when none was set.
void remeasure(const std::weak_ptr<kit::TableView>& tableview) {
    if (auto table = tableview.lock()) {
        table->beginUpdates();
        table->endUpdates();
    }
}

// The first city of the order and that city's first district.
std::shared_ptr<OrdersAreaModel> firstArea(const OrdesDataModel& order) {
    // Null when the order has no area list or the list is empty; callers then show blank city and
    // district labels.
    if (!order.area || order.area->empty()) return nullptr;
    return order.area->front();
}

std::shared_ptr<OrderAreaChildernModel> firstDistrict(const std::shared_ptr<OrdersAreaModel>& city) {
    // Null for a null city or a city without districts, so an order without areas leaves both
    // references null.
    if (!city || !city->children || city->children->empty()) return nullptr;
    return city->children->front();
}

void showSubjects(OrderCell& cell, const OrdesDataModel& order) {
    // There are only four labels, so a fifth or later subject is never shown. orderSubject ends on
    // the last subject shown, which is the fourth at most.
    const std::weak_ptr<kit::Label>* labels[] = {&cell.km1, &cell.km2, &cell.km3, &cell.km4};
    for (std::size_t n = 0; n < 4; ++n) {
        auto text = ordercells::subjectText(order, n);
        if (!text) continue;  // the nib's text stays
        cell.orderSubject = order.subject->at(n);
        show(*labels[n], text);
    }
}


} // namespace

namespace ordercells {

std::string orderTime(const OrderValue& xdtime) {
    // Anything but plausible seconds since 1970 would show a made-up time.
    const auto seconds = xdtime ? foundation::epochSeconds(*xdtime) : std::nullopt;
    if (!seconds) return "";
    return foundation::DateFormat::format(*seconds, "yyyy-MM-dd HH:mm:ss");
}

std::optional<std::string> subjectText(const OrdesDataModel& order, std::size_t n) {
    // n counts from 0, so asking for n equal to the count or past it gives nothing.
    if (!order.subject || order.subject->size() <= n) return std::nullopt;
    const auto& subject = *order.subject->at(n);
    // A missing name or code becomes an empty part: a subject named "A" with no code reads "A()".
    return orderText(subject.kmmc).value_or("") + "(" + orderText(subject.kmdm).value_or("") + ")";
}

} // namespace ordercells

// --- OrderCell ----------------------------------------------------------------------------------------------

OrderCell::OrderCell(const std::string& nibName, double panelHeight)
    : kit::TableViewCell(kit::CellStyle::Default, nibName), m_panelHeight(panelHeight) {}

void OrderCell::setModel(std::shared_ptr<OrdesDataModel> model) {
    // Whatever state the order had, it is folded once setupView() runs, because isopen set here
    // sends setupView() through its folding branch.
    m_model = std::move(model);
    if (m_model) m_model->isopen = true;
    loadModelData();
    setupView();
}

void OrderCell::loadModelData() {
    // A null model clears both references. district() lets each subclass keep the district under
    // its own field name.
    orderarea = m_model ? firstArea(*m_model) : nullptr;
    district() = firstDistrict(orderarea);
}

void OrderCell::setupView() {
    // Without an order nothing is written, and the nib's texts stay.
    if (!m_model) return;
    if (m_model->isopen) {
        // isopen is cleared before the remeasure so the table reads the folded height from
        // OrdersController::rowHeight.
        setPanel(view, false, m_panelHeight);
        m_model->isopen = false;
        remeasure(m_tableview);
    }
    // The cell's own labels are written first, then the subjects, which overwrite only the labels
    // that have a subject.
    showFields(*m_model);
    showSubjects(*this, *m_model);
}

void OrderCell::toggleDetails(kit::Button* moreButton) {
    if (!m_model) return;
    // The new state goes into the order before the remeasure, so the height the table reads
    // matches the panel.
    const bool open = !m_model->isopen;
    setPanel(view, open, m_panelHeight);
    m_model->isopen = open;
    // A missing button leaves the title unchanged, but the panel still toggles.
    if (moreButton) moreButton->setTitle(open ? "收起" : "详情");
    remeasure(m_tableview);
}

void OrderCell::connect(kit::Connections& c) {
    // The names must match the outlet names in the nibs, and the base class's outlets are
    // connected first.
    kit::TableViewCell::connect(c);
    c.outlet("km1", km1);
    c.outlet("km2", km2);
    c.outlet("km3", km3);
    c.outlet("km4", km4);
    c.outlet("view", view);
}

// --- FirstCell ----------------------------------------------------------------------------------------------

FirstCell::FirstCell() : OrderCell("Order", kPanelHeight) {}

void FirstCell::showFields(const OrdesDataModel& order) {
    // Absent values show empty. City and district come from loadModelData(), which setModel() runs
    // before this.
    show(money, orderText(order.money));
    show(area, orderarea ? orderText(orderarea->dqmc) : std::nullopt);
    show(children, orderareaChildren ? orderText(orderareaChildren->dqmc) : std::nullopt);
    show(zkzh, orderText(order.zkzh));
    show(zkzxm, orderText(order.uname));
    show(xdtime, ordercells::orderTime(order.xdtime));
}

void FirstCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    // This runs on every layout pass, so the styling still holds after the nib's own layout.
    if (auto button = payBtn.lock()) button->layer.cornerRadius = 5.0;
    if (auto button = delBtn.lock()) {
        button->layer.cornerRadius = 5.0;
        button->layer.borderWidth = 1.0;
        button->layer.borderColor = kit::Color::grayColor();
    }
}

// A button that is gone gives a null pointer, so the panel toggles and no title changes.
void FirstCell::More(kit::View&) { toggleDetails(moreBtn.lock().get()); }

void FirstCell::pay(kit::View&) {
    if (!m_model) return;
    // The candidate is still at the payment service with an earlier order: its record must stay.
    if (services::PaymentClient::shared().pendingPayment()) return;
    // The current time is printed with "%f", which gives six digits after the point; 64 bytes hold
    // it.
    char addtime[64];
    std::snprintf(addtime, sizeof addtime, "%f", foundation::DateFormat::now());
    auto user = UserModel::load();
    Json param = Json::object();
    // Only present values become keys, so with no stored user the record has no "uk" or "uid".
    auto put = [&param](const char* key, const std::optional<std::string>& value) {
        if (value) param[key] = *value;
    };
    put("uk", user ? user->uk : std::nullopt);
    put("uid", user ? user->email : std::nullopt);
    put("oid", orderText(m_model->oid));
    put("ordertime", orderText(m_model->xdtime));
    put("addtime", std::string(addtime));
    auto& defaults = foundation::UserDefaults::standard();
    // This replaces any earlier record under "param"; AlipayRequestConfig::reportParams reads it
    // when the service answers.
    defaults.set(AlipayRequestConfig::kParamKey, param);
    // On disk before the candidate is sent to the payment service: the process may be ended while they are
    // away there.
    defaults.synchronize();
    // The console line names the order being paid; the user key stays out of it.
    Json logged = param;
    // Only the copy is masked, and the stored record keeps the real key.
    if (logged.contains("uk")) logged["uk"] = "***";
    foundation::Console::log(logged.dump());

    const auto& config = Config::shared();
    const auto zkzhText = orderText(m_model->zkzh);
    // The admission number serves as both the subject and the description of the order. The notify
    // address is the exam office's checkPay action, and the last argument is itBPay.
    AlipayRequestConfig::alipayWithPartner(config.paymentPartner(), config.paymentSeller(), orderText(m_model->oid),
                                           zkzhText, zkzhText, orderText(m_model->money),
                                           config.examBase() + "kvt/appAction_checkPay.action", std::string("30m"));
}

void FirstCell::delbtn(kit::View&) {
    // A second tap while a deletion is under way only warns. delclick is cleared by loadData() or
    // by failed, so one of them must run before the button works again.
    if (delclick) {
        ui::showTitledNotice("警告", "请勿重复点击按钮");
        return;
    }
    delclick = true;
    kit::Hud::shared().showWithStatus("订单删除中..");
    auto user = UserModel::load();
    Json params = Json::object();
    if (user && user->uk) params["uk"] = *user->uk;
    if (m_model) {
        if (auto oid = orderText(m_model->oid)) params["oid"] = *oid;
    }
    if (user && user->email) params["uid"] = *user->email;
    // The cell is held weakly because it may be gone when the reply comes; the HUD and the notice
    // are still handled then.
    auto failed = [weak = weakSelf<FirstCell>()] {
        if (auto cell = weak.lock()) cell->delclick = false;
        kit::Hud::shared().dismiss();
        ui::showTitledNotice("提示", "请检查网络");
    };
    // The HUD is already up, so failed() has to dismiss it here too.
    if (!HttpHelper::NetWorkIsOK()) {
        failed();
        return;
    }
    ui::setNetworkActivity(true);
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_delPaymentOrder.action?";
    HttpHelper::get(url, params,
                    [weak = weakSelf<FirstCell>(), failed](const HttpHelper::Response&,
                                                           const std::optional<std::string>& body,
                                                           const std::optional<net::Error>& error) {
                        // Anything but a body without an error counts as a network failure and
                        // gets the same notice.
                        if (!error && body) {
                            // sync keeps the [&] capture of body valid until loadData() returns.
                            foundation::MainQueue::sync([&] {
                                if (auto cell = weak.lock()) {
                                    cell->loadData(*body);
                                } else {
                                    // With the cell gone the HUD still has to be dismissed;
                                    // delclick went away with the cell.
                                    kit::Hud::shared().dismiss();
                                }
                            });
                        } else {
                            foundation::MainQueue::async(failed);
                        }
                        // This is queued whatever the outcome, success or failure.
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void FirstCell::loadData(const std::string& body) {
    // parseObject gives nothing for a body that is not a JSON object, and that case shows the
    // warning with no message.
    auto reply = ReplyEnvelope::parseObject(body);
    kit::Hud::shared().dismiss();
    // Cleared in every outcome, so a failed deletion can be tried again.
    delclick = false;
    if (reply && ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        // refreshUI requests the whole list again, so the deleted order disappears with the reload
        // and not from this cell.
        if (auto list = m_vc.lock()) list->refreshUI();
        return;
    }
    ui::showTitledNotice("警告", reply ? ReplyEnvelope::msg(*reply) : std::nullopt);
}

void FirstCell::connect(kit::Connections& c) {
    OrderCell::connect(c);
    c.outlet("zkzh", zkzh);
    c.outlet("zkzxm", zkzxm);
    c.outlet("area", area);
    c.outlet("children", children);
    c.outlet("orderstatus", orderstatus);
    c.outlet("money", money);
    c.outlet("xdtime", xdtime);
    c.outlet("payBtn", payBtn);
    c.outlet("delBtn", delBtn);
    c.outlet("moreBtn", moreBtn);
    // The action names carry the trailing colon that the nib uses.
    c.action("More:", [this](kit::View& sender) { More(sender); });
    c.action("pay:", [this](kit::View& sender) { pay(sender); });
    c.action("delbtn:", [this](kit::View& sender) { delbtn(sender); });
}

// --- SecondCell ---------------------------------------------------------------------------------------------

SecondCell::SecondCell() : OrderCell("OrdersTwo", kPanelHeight) {}

void SecondCell::showFields(const OrdesDataModel& order) {
    // Here "area" is the district label, and the district is kept in orderareachildren.
    show(city, orderarea ? orderText(orderarea->dqmc) : std::nullopt);
    show(area, orderareachildren ? orderText(orderareachildren->dqmc) : std::nullopt);
    show(name, orderText(order.uname));
    show(zkzh, orderText(order.zkzh));
    show(xdtime, ordercells::orderTime(order.xdtime));
    // The subjects are logged as a JSON array with null for a missing code or name; nothing on
    // screen comes from it.
    Json subjects = Json::array();
    if (order.subject) {
        for (const auto& s : *order.subject)
            subjects.push_back({{"kmdm", s->kmdm.value_or(nullptr)}, {"kmmc", s->kmmc.value_or(nullptr)}});
    }
    foundation::Console::log(subjects.dump());
}

// moreBtn is a shared pointer here; a null one passes null, so the panel toggles without a title
// change.
void SecondCell::moreBtnTapped(kit::View&) { toggleDetails(moreBtn.get()); }

void SecondCell::connect(kit::Connections& c) {
    OrderCell::connect(c);
    c.outlet("name", name);
    c.outlet("city", city);
    c.outlet("area", area);
    c.outlet("xdtime", xdtime);
    c.outlet("zkzh", zkzh);
    c.outlet("moreBtn", moreBtn);
    c.action("moreBtn:", [this](kit::View& sender) { moreBtnTapped(sender); });
}
