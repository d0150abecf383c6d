#include "Entries.h"
#include "BuildPaths.h"

#include "account/LeftMenuViewController.h"
#include "app/AppDelegate.h"
#include "app/HomePageViewController.h"
#include "community/JoinActViewController.h"
#include "community/MessageViewController.h"
#include "community/MovableAddController.h"
#include "community/SubNewsInfoViewController.h"
#include "core/Config.h"
#include "core/MyMD5.h"
#include "core/UserModel.h"
#include "exam/ClassMoreController.h"
#include "exam/MySeatListViewController.h"
#include "foundation/Clock.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/DriverGestures.h"
#include "kit/Hud.h"
#include "kit/ImageLoader.h"
#include "kit/PickerSheets.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"
#include "kit/TableView.h"
#include "net/Reachability.h"
#include "net/Transport.h"
#include "orders/OrderCells.h"
#include "orders/OrdersController.h"
#include "orders/sorderViewController.h"
#include "registry/AppClasses.h"
#include "services/PaymentClient.h"
#include "ui/WebViewController.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Every screen's reply handling. The first byte of an input picks an operation (a screen and what a person
// does on it, see kOperations); the rest is the body of every reply the application receives meanwhile,
// given through the transport seam without any socket, as the exam office or the application server would
// send it (the same content type). The launched application runs on a manual clock with a signed-in
// candidate; every input starts from the same stored account, documents and screens.
//
// The same operations run against real servers make the seeds (screenSeeds(), used by the test suite with
// the demo servers).
namespace fuzzing {

namespace {

constexpr const char* kEmail = "zhangwei@example.com";
constexpr const char* kPassword = "123456";
constexpr const char* kTicket = "010116100123";
constexpr const char* kMobile = "13800138000";
// Never contacted while fuzzing: the transport answers everything. Two addresses, so that each reply comes
// with its own server's content type.
constexpr const char* kExamBase = "http://127.0.0.1:9/";
constexpr const char* kAppBase = "http://127.0.0.2:9/";

std::string withoutBase(const std::string& url, const std::string& base) {
    return url.rfind(base, 0) == 0 ? url.substr(base.size()) : std::string();
}

// What each server names its replies: the exam office sends JSON as HTML text; the application server
// sends JSON as JSON, and its pages as HTML.
std::string contentTypeFor(const std::string& url) {
    const std::string exam = withoutBase(url, Config::shared().examBase());
    if (!exam.empty()) return "text/html;charset=UTF-8";
    const std::string app = withoutBase(url, Config::shared().appBase());
    const bool page =
        app.rfind("api/app2/about", 0) == 0 || (app.find(".html") != std::string::npos && app.rfind("news/", 0) == 0);
    return page ? "text/html;charset=UTF-8" : "application/json;charset=UTF-8";
}

struct Exchange {
    std::string url;
    std::string contentType;
    std::string body;
};

// Answers every request with the body set last, and the content type of the server asked. While forwarding
// (making seeds) the requests go to a real engine instead and every exchange is kept.
class ReplyingTransport : public net::Transport {
public:
    void setBody(std::string body) {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
    }
    void forwardTo(std::shared_ptr<net::Transport> engine) {
        std::lock_guard lock(m_mutex);
        m_forward = std::move(engine);
        m_recorded.clear();
    }
    std::vector<Exchange> takeRecorded() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_recorded, {});
    }
    net::Result perform(const net::Request& request) override {
        std::shared_ptr<net::Transport> forward;
        {
            std::lock_guard lock(m_mutex);
            forward = m_forward;
        }
        if (forward) {
            net::Result result = forward->perform(request);
            std::lock_guard lock(m_mutex);
            const auto* response = result.response ? &*result.response : nullptr;
            m_recorded.push_back({request.url, response ? response->contentType.value_or("") : "", result.body});
            return result;
        }
        net::Result result;
        net::Response response;
        response.status = 200;
        response.url = request.url;
        response.contentType = contentTypeFor(request.url);
        result.response = std::move(response);
        std::lock_guard lock(m_mutex);
        result.body = m_body;
        return result;
    }

private:
    std::mutex m_mutex;
    std::string m_body;
    std::shared_ptr<net::Transport> m_forward;
    std::vector<Exchange> m_recorded;
};

// A merchant key made once, so that a payment gets as far as the payment client.
std::string madeMerchantKey() {
    std::string pem;
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIO* out = BIO_new(BIO_s_mem());
    if (key && out && PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* text = nullptr;
        const long length = BIO_get_mem_data(out, &text);
        pem.assign(text, static_cast<std::size_t>(length));
    }
    BIO_free(out);
    EVP_PKEY_free(key);
    if (pem.empty()) fail("no merchant key");
    return pem;
}

struct World {
    std::shared_ptr<ReplyingTransport> transport = std::make_shared<ReplyingTransport>();
    std::shared_ptr<foundation::ManualClock> clock =
        std::make_shared<foundation::ManualClock>(static_cast<double>(kScreensClockStart));
    std::shared_ptr<AppDelegate> delegate;
    // The signed-in account every input starts with.
    UserModel user;
    // The documents every input starts with (operations on start-up replace them).
    foundation::Json init = {{"status", 1}, {"vc", 13.0}, {"tips", "报考尚未开始"}};
    std::string catalogue =
        R"j({"subject":[{"kmdm":"00015","kmmc":"英语(二)","ksjd":1},{"kmdm":"03708","kmmc":"中国近现代史纲要",)j"
        R"j("ksjd":2}],"area":[{"dqmc":"广州市","dqdm":"4401","children":[{"dqmc":"越秀区","dqdm":"440104"}]}]})j";
    kit::Driver driver;
};

const std::filesystem::path documents() {
    return foundation::AppFolders::documents();
}

void writeDocuments(const World& w) {
    foundation::PropertyList::writeDictionaryIfChanged(documents() / "init.json", w.init);
    foundation::writeFileIfChanged(documents() / "data.json", w.catalogue);
}

// Until no request is in flight and the main queue is empty; a reply not handled within a minute is a hang.
void settle() {
    if (!foundation::Background::settle(60)) fail("a reply was never handled");
    foundation::RunLoop::main().runUntilIdle();
}

// Lets seconds pass on the manual clock (HUDs go, delayed pops and shares happen), then settles.
void pass(double seconds) {
    settle();
    foundation::RunLoop::main().advance(seconds);
    settle();
}

kit::TabBarController& tabs(World& w) {
    auto tabBar = std::dynamic_pointer_cast<kit::TabBarController>(w.delegate->_nav->viewControllers().front());
    if (!tabBar) fail("no tab bar");
    return *tabBar;
}

HomePageViewController& home(World& w) {
    auto screen = std::dynamic_pointer_cast<HomePageViewController>(tabs(w).viewControllers().at(0));
    if (!screen) fail("no home menu");
    return *screen;
}

sorderViewController& orderForm(World& w) {
    auto screen = std::dynamic_pointer_cast<sorderViewController>(tabs(w).viewControllers().at(1));
    if (!screen) fail("no order form");
    return *screen;
}

LeftMenuViewController& menu(World& w) {
    auto* screen = dynamic_cast<LeftMenuViewController*>(w.delegate->drawer->leftDrawerViewController());
    if (!screen) fail("no account menu");
    return *screen;
}

// The navigation the account menu pushes on (around the drawer).
kit::NavigationController& outer(World& w) {
    auto* navigation = w.delegate->drawer->navigationController();
    if (!navigation) fail("no outer navigation");
    return *navigation;
}

template <class T> std::shared_ptr<T> topAs(World& w) {
    auto* top = w.driver.topViewController();
    return top ? top->self<T>() : nullptr;
}

// What a person would read now: every label, row and field of the screen on top goes through the renderer.
void read() {
    (void)kit::renderScreen();
}

// The rows of the first table on screen (up to 50 sections of 50), brought into view and drawn.
void readRows(World& w) {
    auto* table = w.driver.table();
    if (!table) return;
    for (int section = 0; section < table->numberOfSections() && section < 50; ++section)
        for (int row = 0; row < table->numberOfRowsInSection(section) && row < 50; ++row) {
            table->scrollToRowAtIndexPath({section, row});
            (void)table->cellForRowAtIndexPath({section, row});
        }
    read();
}

// Taps the control that sends, lets the reply be handled, reads what the screen says and gives its alert the
// answer (when it shows one), then lets the screen's delayed work run.
void send(World& w, const std::string& control, const char* answer = "确定") {
    w.driver.tap(control);
    settle();
    read();
    kit::modals::tap(answer);
    pass(1);
}

// Presents the sign-in screen as the account menu does for a person who is not signed in.
void presentLogin(World& w) {
    auto login = kit::Storyboard::named("Main")->instantiateViewControllerWithIdentifier("LoginNav");
    w.delegate->drawer->presentViewController(login, false);
    settle();
}

// Opens an entry of the home menu (tab 0) as its button does.
void openFromHome(World& w, int tag) {
    home(w).openEntry(tag);
    pass(1);
}

// Opens an entry of the account menu as its button does.
void openFromMenu(World& w, int tag) {
    w.delegate->drawer->openDrawerSide(kit::DrawerSide::Left, false);
    menu(w).openEntry(tag);
    pass(1);
}

template <class T> std::shared_ptr<T> pushScene(World& w, const char* storyboard, const char* scene) {
    auto screen = kit::Storyboard::named(storyboard)->instantiate<T>(scene);
    w.delegate->_nav->pushViewController(screen, false);
    return screen;
}

// --- account -------------------------------------------------------------------------------------------------

void login(World& w) {
    presentLogin(w);
    w.driver.type("uidTextField", kEmail);
    w.driver.type("passwordTextField", kPassword);
    send(w, "login:", "好的");
}

void silentLogin(World& w) {
    w.delegate->reLogin();
    pass(1);
}

void registration(World& w) {
    presentLogin(w);
    w.driver.tap("注册新用户");
    settle();
    w.driver.type("uidTextField", "newbie@example.com");
    w.driver.type("passwordTextField", "abc123");
    w.driver.type("password2TextField", "abc123");
    w.driver.type("mobphoneTextField", "17012345678");
    send(w, "registerBtn", "好的");
}

void passwordRecovery(World& w) {
    presentLogin(w);
    w.driver.tap("forgotPW:");
    settle();
    w.driver.type("textfield", kEmail);
    send(w, "clickDoneBtn", "好的");
}

void passwordChange(World& w) {
    openFromMenu(w, 1);
    w.driver.selectRow("密码修改");
    settle();
    // The same password again, so that the account stays as it was when this runs against real servers.
    w.driver.type("_PasswdTextField", kPassword);
    w.driver.type("_n_PasswdTextField", kPassword);
    w.driver.type("_nPasswd2TextField", kPassword);
    send(w, "提交");
}

void binding(World& w) {
    openFromMenu(w, 1);
    w.driver.selectRow("绑定信息");
    settle();
    w.driver.type("mobphoneTextField", kMobile);
    w.driver.type("zkzhTextField", kTicket);
    send(w, "提交");
}

void avatarUpload(World& w) {
    openFromMenu(w, 0);
    kit::modals::tap("从手机相册中选择");
    settle();
    kit::gestures::photo(w.driver, kit::Image::filled(4, 4, kit::Color::rgb(36, 166, 253)));
    settle();
    read();
    pass(3);
}

void versionCheck(World& w) {
    w.delegate->drawer->openDrawerSide(kit::DrawerSide::Left, false);
    menu(w).checkVersion();
    settle();
    // The check reads the document the fetch it started has written, as a second tap would.
    menu(w).checkVersion();
    settle();
    read();
    if (!kit::modals::tap("更新")) kit::modals::tap("好的");
    pass(1);
}

// --- start-up ------------------------------------------------------------------------------------------------

// The screens that read the documents: the home menu's countdown and the order form with its pickers.
void readDocuments(World& w) {
    home(w).update();
    read();
    tabs(w).setSelectedIndex(1);
    settle();
    read();
    if (w.driver.selectRow(0, 1)) {
        kit::gestures::pick(w.driver, "done");
        settle();
        if (w.driver.selectRow(0, 2)) kit::gestures::pick(w.driver, "done");
    }
    settle();
    if (w.driver.selectRow(1, 0)) {
        settle();
        w.driver.selectRow(0, 0);
        settle();
    }
    read();
}

void initDocument(World& w) {
    // Without a data document the fetch of the one the init document names follows.
    std::filesystem::remove(documents() / "data.json");
    w.delegate->initData();
    settle();
    readDocuments(w);
}

void dataDocument(World& w) {
    w.delegate->loadData(Config::shared().appBase() + "static/data.json");
    settle();
    readDocuments(w);
}

// --- exam services -------------------------------------------------------------------------------------------

void planCalendar(World& w) {
    openFromHome(w, 0);
    readRows(w);
    // Each month row unfolds its days.
    w.driver.tap("btn", 1);
    settle();
    readRows(w);
}

void addPlan(World& w) {
    openFromHome(w, 0);
    w.driver.tap("+");
    settle();
    w.driver.type("_textfield", "背诵英语单词");
    if (w.driver.selectRow(0, 0)) kit::gestures::pick(w.driver, "done");
    send(w, "确定", "好的");
    readRows(w);
}

void seats(World& w) {
    openFromHome(w, 5);
    readRows(w);
}

// The single seat screen nothing opens.
void seat(World& w) {
    pushScene<MySeatListViewController>(w, "Activity", "MySeat");
    settle();
    read();
}

void scores(World& w) {
    openFromHome(w, 4);
    readRows(w);
    kit::gestures::pull(w.driver);
    settle();
    readRows(w);
}

void majors(World& w) {
    openFromHome(w, 6);
    w.driver.type("searchBar", "会计");
    settle();
    readRows(w);
    // The first major's courses.
    w.driver.selectRow(0, 0);
    pass(1);
    readRows(w);
}

void courses(World& w) {
    auto screen = kit::Storyboard::named("ClassMoreBody")->instantiate<ClassMoreController>("ClassMore");
    screen->zydm = "120203K";
    w.delegate->_nav->pushViewController(screen, false);
    settle();
    readRows(w);
}

void openCourses(World& w) {
    openFromHome(w, 1);
    w.driver.type("SearchBar", "英语");
    w.driver.tap("搜索");
    settle();
    readRows(w);
}

// --- orders --------------------------------------------------------------------------------------------------

// The order list with the first order's details unfolded.
std::shared_ptr<OrdersController> orderList(World& w) {
    openFromHome(w, 3);
    auto list = topAs<OrdersController>(w);
    readRows(w);
    w.driver.tap("详情");
    settle();
    readRows(w);
    return list;
}

// The first order still to be paid, on screen.
std::shared_ptr<FirstCell> unpaidOrder(const std::shared_ptr<OrdersController>& list) {
    if (!list || !list->tableView) return nullptr;
    auto& table = *list->tableView;
    for (int section = 0; section < table.numberOfSections() && section < 20; ++section) {
        if (table.numberOfRowsInSection(section) < 1) continue;
        table.scrollToRowAtIndexPath({section, 0});
        if (auto cell = std::dynamic_pointer_cast<FirstCell>(table.cellForRowAtIndexPath({section, 0}))) return cell;
    }
    return nullptr;
}

void orders(World& w) {
    orderList(w);
}

void orderDelete(World& w) {
    auto cell = unpaidOrder(orderList(w));
    if (auto button = cell ? cell->delBtn.lock() : nullptr) {
        w.driver.tap(*button);
        settle();
        kit::modals::tap("确定");
        settle();
    }
    readRows(w);
    pass(1);
}

// A payment of the first unpaid order, which the payment service answers as paid; the report of it goes to
// the exam office.
void payment(World& w) {
    auto cell = unpaidOrder(orderList(w));
    if (auto button = cell ? cell->payBtn.lock() : nullptr) {
        w.driver.tap(*button);
        settle();
    }
    auto waiting = services::PaymentClient::shared().pendingPayment();
    w.driver.openURL(
        services::PaymentClient::resultUrl(waiting ? waiting->scheme : Config::shared().appScheme(), "safepay", "9000"),
        "com.alipay.iphoneclient");
    settle();
    read();
    kit::modals::tap("确定");
    pass(1);
    readRows(w);
}

void nameLookup(World& w) {
    tabs(w).setSelectedIndex(1);
    settle();
    auto& form = orderForm(w);
    if (form.textfield) {
        w.driver.type("textfield", kTicket);
        w.driver.endEditing("textfield");
        settle();
    }
    read();
}

void orderSubmission(World& w) {
    tabs(w).setSelectedIndex(1);
    settle();
    auto& form = orderForm(w);
    form.click = false;
    form.requestOrder({{"uk", w.user.uk.value_or("")},
                       {"uid", kEmail},
                       {"zkzh", kTicket},
                       {"pt", 2},
                       {"bkcs", "4401"},
                       {"bkdq", "440104"},
                       {"km1", "00023"}});
    settle();
    read();
    kit::modals::tapIndex(0);
    pass(1);
    form.click = false;
}

// --- news and the web page -----------------------------------------------------------------------------------

// The first news category, asked for again (the tab keeps its pages: only its first showing asks by itself).
std::shared_ptr<SubNewsInfoViewController> newsPage(World& w) {
    tabs(w).setSelectedIndex(2);
    settle();
    kit::gestures::pull(w.driver);
    pass(1);
    readRows(w);
    auto* top = tabs(w).selectedViewController();
    if (!top) return nullptr;
    for (const auto& child : top->childViewControllers())
        if (auto page = std::dynamic_pointer_cast<SubNewsInfoViewController>(child); page && page->isViewLoaded())
            return page;
    return nullptr;
}

void news(World& w) {
    newsPage(w);
    kit::gestures::more(w.driver);
    settle();
    readRows(w);
}

// The first page is kept; without the network it is what shows.
void newsOffline(World& w) {
    newsPage(w);
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    settle();
    kit::gestures::pull(w.driver);
    settle();
    readRows(w);
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::ViaWiFi);
    pass(1);
}

// The web page gets the same bytes: its links are followed and offered as the page's.
void followFirstLink(World& w) {
    if (auto page = topAs<WebViewController>(w); page && page->webView) {
        page->webView->followLink(1);
        settle();
    }
    read();
}

void newsArticle(World& w) {
    newsPage(w);
    w.driver.selectRow(0, 0);
    settle();
    read();
    followFirstLink(w);
    w.driver.tap("doShare");
    pass(1);
}

void aboutPage(World& w) {
    openFromMenu(w, 5);
    read();
    followFirstLink(w);
}

void favouriteAdd(World& w) {
    auto page = std::make_shared<WebViewController>();
    page->setTitle("资讯详情");
    page->url = Config::shared().appBase() + "news/102.html";
    page->cid = "102";
    w.delegate->_nav->pushViewController(page, false);
    settle();
    send(w, "addcollects", "好的");
}

// --- activities ----------------------------------------------------------------------------------------------

void activities(World& w) {
    openFromHome(w, 2);
    readRows(w);
    kit::gestures::swipe(w.driver, "left");
    pass(1);
    readRows(w);
}

void activityDetail(World& w) {
    openFromHome(w, 2);
    w.driver.selectRow(0, 0);
    settle();
    read();
}

void joinActivity(World& w) {
    auto form = pushScene<JoinActViewController>(w, "Activity", "JoinAct");
    form->actId = "31";
    settle();
    w.driver.type("rnField", "王芳");
    w.driver.type("phoneField", kMobile);
    w.driver.type("remarkField", "周六下午参加");
    send(w, "提交");
}

void publishActivity(World& w) {
    pushScene<MovableAddController>(w, "Activity", "ActAdd");
    settle();
    w.driver.type("titleField", "概率论互助小组");
    w.driver.type("adrTextField", "天河区图书馆三楼");
    w.driver.type("contentTextField", "每周六一起刷题");
    // The first mode and its first sub-mode, from the server's lists.
    for (int row : {4, 5}) {
        if (!w.driver.selectRow(0, row)) continue;
        if (auto sheet = std::dynamic_pointer_cast<kit::StringPickerSheet>(kit::PickerSheet::front())) {
            sheet->move(0, 0);
            sheet->pressDone();
        }
        kit::modals::tap("确定");
        settle();
    }
    read();
    send(w, "提交");
}

// --- messages, favourites, feedback --------------------------------------------------------------------------

void messageCategories(World& w) {
    openFromMenu(w, 3);
    readRows(w);
    // The first category's messages get the same bytes.
    w.driver.selectRow(0, 0);
    settle();
    readRows(w);
}

void messages(World& w) {
    auto list = kit::Storyboard::named("Activity")->instantiate<MessageViewController>("MessageList");
    list->setTitle("资讯消息");
    list->type = "1";
    outer(w).pushViewController(list, false);
    settle();
    readRows(w);
}

void favourites(World& w) {
    openFromMenu(w, 2);
    readRows(w);
    // A favourite opens in the web page, which gets the same bytes.
    w.driver.selectRow(0, 0);
    settle();
    read();
}

void favouriteSearch(World& w) {
    openFromMenu(w, 2);
    w.driver.type("search", "高等数学");
    w.driver.pressReturn("search");
    settle();
    readRows(w);
    w.driver.tap("取消");
    settle();
}

void feedback(World& w) {
    openFromMenu(w, 4);
    w.driver.paste("rnField", "张伟");
    w.driver.type("phoneField", kMobile);
    w.driver.paste("contentField", "希望增加考试成绩发布提醒");
    send(w, "提交");
}

// A seed of an operation: the reply to the first request whose address holds the text, and the seed file's
// name.
struct Seed {
    const char* request;
    const char* file;
};

// One operation: the byte that picks it (never changed once given, so that stored inputs keep their meaning)
// and the replies its seeds are made of.
struct Operation {
    char key;
    std::vector<Seed> seeds;
    void (*run)(World&);
};

// In the order seeds are made against real servers: the avatar goes up before the binding changes the key, the
// payment comes before the order is deleted.
const std::vector<Operation> kOperations = {
    {'a', {{"appAction_getLogin.", "login"}}, login},
    {'b', {{"appAction_getLogin.", "silent-login"}}, silentLogin},
    {'c', {{"appAction_register.", "registration"}}, registration},
    {'d', {{"appAction_findPasswordMail.", "password-recovery"}}, passwordRecovery},
    {'e', {{"appAction_updatePassword.", "password-change"}}, passwordChange},
    {'g', {{"appAction_savePicture.", "avatar-upload"}}, avatarUpload},
    {'f', {{"appAction_updateData.", "binding"}}, binding},
    {'h', {{"api/app2/init", "version-check"}}, versionCheck},
    {'i', {{"api/app2/init", "init-document"}}, initDocument},
    {'j', {{"static/data.json", "data-document"}}, dataDocument},
    {'k', {{"api/app2/plans", "plan-calendar"}}, planCalendar},
    {'l', {{"api/app2/plans", "add-plan-plans"}, {"api/app2/addplans", "add-plan"}}, addPlan},
    {'m', {{"appAction_querySeat.", "seats"}}, seats},
    {'n', {{"appAction_querySeat.", "seat"}}, seat},
    {'o', {{"appAction_queryScore.", "scores"}}, scores},
    {'p', {{"appAction_queryZYKCAP.", "majors"}, {"appAction_queryZYKCAPByKMDM.", "majors-courses"}}, majors},
    {'q', {{"appAction_queryZYKCAPByKMDM.", "courses"}}, courses},
    {'r', {{"api/app2/kkkc", "open-courses"}}, openCourses},
    {'s', {{"appAction_PaymentOrderList.", "orders"}}, orders},
    {'t', {{"appAction_PaymentOrderList.", "payment-orders"}, {"appAction_PaymentOrderRecords.", "payment"}}, payment},
    {'u',
     {{"appAction_PaymentOrderList.", "order-delete-orders"}, {"appAction_delPaymentOrder.", "order-delete"}},
     orderDelete},
    {'v', {{"appAction_queryExaminmeeByName.", "name-lookup"}}, nameLookup},
    {'w', {{"appAction_createPaymentOrder.", "order-submission"}}, orderSubmission},
    {'x', {{"api/app2/news", "news"}}, news},
    {'y', {{"api/app2/news", "news-offline"}}, newsOffline},
    {'z', {{"api/app2/news", "news-article"}}, newsArticle},
    {'A', {{"api/app2/about", "about-page"}}, aboutPage},
    {'B', {{"api/app2/addcollects", "favourite-add"}}, favouriteAdd},
    {'C', {{"api/app2/acts", "activities"}}, activities},
    {'D', {{"api/app2/acts", "activity-detail"}}, activityDetail},
    {'E', {{"api/app2/joinact", "join-activity"}}, joinActivity},
    {'F', {{"api/app2/actmodes", "publish-activity-modes"}, {"api/app2/addact", "publish-activity"}}, publishActivity},
    {'G', {{"api/app2/mymessage", "message-categories"}}, messageCategories},
    {'H', {{"api/app2/message?", "messages"}}, messages},
    {'I', {{"api/app2/collects", "favourites"}}, favourites},
    {'J', {{"api/app2/collects", "favourite-search"}}, favouriteSearch},
    {'K', {{"api/app2/addfb", "feedback"}}, feedback},
};

// A byte that is no operation's key still picks one, so that every input does something.
const Operation& operationFor(std::uint8_t byte) {
    for (const auto& operation : kOperations)
        if (static_cast<std::uint8_t>(operation.key) == byte) return operation;
    return kOperations[byte % kOperations.size()];
}

bool everythingClosed(World& w) {
    return !outer(w).presentedViewController() && outer(w).viewControllers().size() <= 1 &&
           w.delegate->_nav->viewControllers().size() <= 1 && !w.delegate->drawer->isLeftOpen() &&
           tabs(w).selectedIndex() == 0 && kit::modals::visible().empty() && kit::PickerSheet::visible().empty();
}

// Back to the home menu with nothing on top; what the closed screens still had to do (delayed pops, HUDs
// going) runs meanwhile, and may open something again.
void closeEverything(World& w) {
    settle();
    for (int round = 0; round < 3; ++round) {
        kit::modals::reset();
        kit::PickerSheet::reset();
        // Whatever is presented sits on the window's root, the outer navigation.
        if (outer(w).presentedViewController()) outer(w).dismissViewControllerAnimated(false);
        outer(w).popToRootViewControllerAnimated(false);
        w.delegate->_nav->popToRootViewControllerAnimated(false);
        w.delegate->drawer->closeDrawerAnimated(false);
        tabs(w).setSelectedIndex(0);
        pass(5);
        if (everythingClosed(w)) break;
    }
    kit::modals::reset();
    kit::PickerSheet::reset();
    kit::Hud::resetShared();
    services::PaymentClient::shared().reset();
}

// What every input starts from.
void prepare(World& w) {
    forgetConsole();
    w.user.save();
    writeDocuments(w);
    foundation::UserDefaults::standard().remove(UserModel::userPictureKey);
    foundation::UserDefaults::standard().remove("param");
    // Pictures and news pages kept by an earlier input would answer in place of this one's bytes.
    kit::ImageLoader::shared().reset();
    kit::ImageLoader::shared().clearDiskCache();
    for (int category = 1; category <= 4; ++category)
        std::filesystem::remove(documents() / SubNewsInfoViewController::cacheFileName(category));
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::ViaWiFi);
}

World& world() {
    static World* made = [] {
        auto* w = new World();
        net::Transport::setShared(w->transport);
        foundation::RunLoop::main().setClock(w->clock);
        Config::shared().load(std::filesystem::path(QIRV_SOURCE_RESOURCES) / "Settings.json");
        Config::shared().setExamBase(kExamBase);
        Config::shared().setAppBase(kAppBase);
        Config::shared().setSecret(Config::kMerchantPrivateKey, madeMerchantKey());
        w->user.email = kEmail;
        w->user.uk = "UK1";
        w->user.uname = "张伟";
        w->user.pw_MD5 = MyMD5::stringFromMD5(kPassword);
        w->user.zkzh = kTicket;
        w->user.mobphone = kMobile;
        writeDocuments(*w);
        w->user.save();
        w->transport->setBody(w->init.dump());
        w->delegate = launchApplication();
        settle();
        // The operations sign in again themselves; a re-login now and then would make inputs depend on
        // how many ran before.
        if (auto timer = w->delegate->reLoginTimer()) foundation::RunLoop::main().cancel(*timer);
        closeEverything(*w);
        return w;
    }();
    return *made;
}

} // namespace

int screens(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    if (size == 0) return 0;
    const Operation& operation = operationFor(data[0]);
    prepare(w);
    w.transport->setBody(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    operation.run(w);
    closeEverything(w);
    return 0;
}

namespace {

// The servers' addresses in a reply (with or without the scheme) as those the entry answers for while fuzzing,
// so that seeds do not change with the ports the servers happened to get.
std::string withFuzzedAddresses(std::string body, const std::string& examBase, const std::string& appBase) {
    auto hostOf = [](const std::string& base) { return base.rfind("http://", 0) == 0 ? base.substr(7) : base; };
    for (const auto& [from, to] : {std::pair{hostOf(examBase), hostOf(kExamBase)}, {hostOf(appBase), hostOf(kAppBase)}})
        for (auto at = body.find(from); !from.empty() && at != std::string::npos; at = body.find(from, at + to.size()))
            body.replace(at, from.size(), to);
    return body;
}

} // namespace

std::vector<ScreenSeed> screenSeeds(const std::string& examBase, const std::string& appBase) {
    World& w = world();
    Config::shared().setExamBase(examBase);
    Config::shared().setAppBase(appBase);
    w.transport->forwardTo(std::make_shared<net::CurlTransport>());
    // The account as the servers know it, with the key they issue.
    prepare(w);
    login(w);
    closeEverything(w);
    auto stored = UserModel::load();
    if (!stored) fail("the servers refused the sign-in");
    w.user = *stored;
    w.transport->takeRecorded();

    std::vector<ScreenSeed> seeds;
    for (const auto& operation : kOperations) {
        prepare(w);
        operation.run(w);
        closeEverything(w);
        // The binding has the servers issue a new key, which the stored record took.
        if (auto now = UserModel::load(); now && now->email == w.user.email) w.user = *now;
        const auto exchanges = w.transport->takeRecorded();
        for (const auto& wanted : operation.seeds) {
            ScreenSeed seed;
            seed.file = wanted.file;
            seed.request = wanted.request;
            for (const auto& exchange : exchanges) {
                if (exchange.url.find(wanted.request) == std::string::npos) continue;
                seed.url = exchange.url;
                seed.contentType = exchange.contentType;
                seed.fuzzedContentType = contentTypeFor(exchange.url);
                seed.bytes = std::string(1, operation.key) + withFuzzedAddresses(exchange.body, examBase, appBase);
                break;
            }
            seeds.push_back(std::move(seed));
        }
    }

    w.transport->forwardTo(nullptr);
    Config::shared().setExamBase(kExamBase);
    Config::shared().setAppBase(kAppBase);
    w.user.uk = "UK1";
    prepare(w);
    return seeds;
}

} // namespace fuzzing
