#include "app/AppDelegate.h"

#include "app/HomePageViewController.h"
#include "app/LoginViewController.h"
#include "app/NavViewController.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/StoredDocuments.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/DateFormat.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"
#include "kit/Hud.h"
#include "kit/ImageLoader.h"
#include "kit/Storyboard.h"
#include "net/HttpClient.h"
#include "net/Reachability.h"
#include "net/Url.h"
#include "services/ObjectStore.h"
#include "services/PaymentClient.h"
#include "services/SharingClient.h"
#include "ui/CoreUMeng.h"

using foundation::Console;
using nlohmann::json;

namespace {

void logResult(const json& result) { Console::log("result = " + result.dump()); }

} // namespace

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

std::shared_ptr<AppDelegate> AppDelegate::shared() {
    return std::dynamic_pointer_cast<AppDelegate>(kit::Application::shared().delegatePtr());
}

std::shared_ptr<AppDelegate> AppDelegate::launch() {
    auto delegate = std::make_shared<AppDelegate>();
    kit::Application::shared().setDelegate(delegate);
    kit::Application::shared().launch();
    return delegate;
}

bool AppDelegate::didFinishLaunchingWithOptions() {
    removeLeftoverTemporaryFiles();
    // The request helper's loud reachability test speaks through the screens' HUD.
    HttpHelper::setPresenter([](const std::string& message) { kit::Hud::shared().showImage(std::nullopt, message); });
    // The init request goes out before the screens are built, so that its round trip overlaps the building;
    // its reply is handled on the main queue, after the launch, as before.
    initData();
    // The date formats' zone and locale data (the home screen's countdown needs them first) and the object
    // store (saved at the end) are read off the main thread while the screens are built.
    foundation::Background::run([store = managedObjectContextHandle()] {
        foundation::DateFormat::prepare();
        store->open();
    });
    initDrawerController();
    reLogin();
    // The re-login keeps the user's key fresh for as long as the process lives.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    m_reLoginTimer = foundation::RunLoop::main().scheduleTimer(kReLoginInterval, true, [weak] {
        if (auto self = weak.lock())
            self->reLogin();
    });
    net::HttpClient::setDrivesActivityIndicator(true);
    net::Reachability::shared().startMonitoring();
    registerSharingService();
    Console::log(foundation::AppFolders::home().string());
    return true;
}

void AppDelegate::registerSharingService() {
    auto& config = Config::shared();
    auto appKey = config.secret(Config::kSharingAppKey);
    if (!appKey) {
        Console::log(std::string("sharing is off: the secret \"") + Config::kSharingAppKey + "\" is not set");
        return;
    }
    CoreUMeng::umengSetAppKey(*appKey);
    services::SharingClient::shared().openMicroblogSSO("http://" + config.sharingRedirectHost() + "/sina2/callback");

    if (auto secret = config.secret(Config::kChatAppSecret))
        CoreUMeng::umengSetWXAppId(config.chatAppId(), *secret, config.publisherWebsite());
    else
        Console::log(std::string("sharing to the chat platform is off: the secret \"") + Config::kChatAppSecret +
                     "\" is not set");

    if (auto key = config.secret(Config::kQQAppKey))
        CoreUMeng::umengSetQQAppId(config.qqAppId(), *key, config.publisherWebsite());
    else
        Console::log(std::string("sharing to QQ is off: the secret \"") + Config::kQQAppKey + "\" is not set");
    // A registration left out above did not hide its services; the share sheet still offers only the
    // applications the device has.
    CoreUMeng::hiddenNotInstallPlatforms();

    services::SharingClient::shared().setFollowAccounts({{"sina", config.publisherMicroblogAccount()}});
}

void AppDelegate::initDrawerController() {
    auto& app = kit::Application::shared();
    window = std::make_shared<kit::Window>(app.mainScreenBounds());
    window->backgroundColor = kit::Color::blackColor();

    auto main = kit::Storyboard::named("Main");
    _nav = std::dynamic_pointer_cast<kit::NavigationController>(main->instantiateInitialViewController());
    if (!_nav)
        throw kit::KitError("the initial scene of storyboard \"Main\" is not a navigation controller");
    auto leftMenu = main->instantiateViewControllerWithIdentifier("LeftMenu");

    drawer = std::make_shared<kit::DrawerController>(_nav, leftMenu);
    auto outer = std::make_shared<NavViewController>(drawer);

    drawer->visualState = kit::DrawerVisualState::SlideAndScale;
    drawer->maximumLeftDrawerWidth = app.mainScreenBounds().size.width * 0.7;
    drawer->openDrawerGestureModeMask = kit::OpenGestureAll;
    drawer->closeDrawerGestureModeMask = kit::CloseGestureAll;

    window->setRootViewController(outer);
    app.setWindow(window);
    window->makeKeyAndVisible();
}

std::filesystem::path AppDelegate::applicationDocumentsDirectory() const { return foundation::AppFolders::documents(); }

void AppDelegate::initData() {
    net::HttpClient client;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    client.GET(
        Config::shared().appBase() + "api/" + "app2/init", json::object(),
        [weak](const net::HttpReply& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!reply.object) {
                Console::log("更新init.json数据失败");
                return;
            }
            self->initFetchSucceeded(*reply.object, reply.body.size());
        },
        [](const net::HttpFailure& failure) {
            Console::log(failure.error.message);
            Console::log("更新init.json数据失败");
        });
}

void AppDelegate::initFetchSucceeded(const json& reply, std::size_t replySize) {
    auto documents = applicationDocumentsDirectory();
    // A reply past the init document's limit is not kept and the stored one stays in use, as after a failed
    // write; its "update" and "data" below are obeyed all the same, so that a new catalogue it announces still
    // arrives. The reply is mostly the one stored at the last start: the same bytes leave the file as it is.
    if (StoredDocuments::fits("init.json", replySize, StoredDocuments::kInitReplyLimit) &&
        StoredDocuments::writeInit(withoutNulls(reply))) {
        Console::log("更新init.json数据成功");
        tellHomeMenu();
    } else {
        Console::log("更新init.json数据失败");
    }

    const json* data = foundation::find(reply, "data");
    if (!foundation::isText(data))
        return;
    // Without a data document the order form cannot work, so a device that has none fetches it whatever
    // "update" says.
    bool missing = !foundation::isReadableFile(documents / "data.json");
    if (foundation::isEqualToNumberOne(foundation::find(reply, "update")) || missing)
        loadData(data->get<std::string>());
}

void AppDelegate::tellHomeMenu() {
    if (!_nav || _nav->viewControllers().empty())
        return;
    auto tabs = std::dynamic_pointer_cast<kit::TabBarController>(_nav->viewControllers().front());
    if (!tabs || tabs->viewControllers().empty())
        return;
    if (auto home = std::dynamic_pointer_cast<HomePageViewController>(tabs->viewControllers().front()))
        home->update();
}

void AppDelegate::loadData(const std::string& url) {
    Console::log(url);
    net::HttpClient client(net::HttpClient::ReplyKind::Raw);
    client.setAcceptableContentTypes(std::nullopt);
    auto file = applicationDocumentsDirectory() / "data.json";
    client.GET(
        url, json::object(),
        [file](const net::HttpReply& reply) {
            if (!StoredDocuments::fits("data.json", reply.body.size(), StoredDocuments::kDataLimit)) {
                Console::log("更新data.json数据失败");
                return;
            }
            // Only a catalogue that reads as a JSON object may replace the one the order form relies on.
            auto parsed = foundation::parseJson(reply.body);
            if (!parsed || !parsed->is_object()) {
                Console::log("the data document is not a JSON object");
                Console::log("更新data.json数据失败");
                return;
            }
            if (!foundation::writeFileIfChanged(file, reply.body))
                Console::log("更新data.json数据失败");
        },
        [](const net::HttpFailure& failure) {
            Console::log(failure.error.message);
            Console::log("更新data.json数据失败");
        });
}

json AppDelegate::withoutNulls(const json& value) {
    if (value.is_object()) {
        json out = json::object();
        for (auto& [key, item] : value.items())
            if (!item.is_null())
                out[key] = withoutNulls(item);
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& item : value)
            if (!item.is_null())
                out.push_back(withoutNulls(item));
        return out;
    }
    return value;
}

void AppDelegate::removeLeftoverTemporaryFiles() {
    using foundation::AppFolders;
    auto isDocument = [](std::string_view name) {
        if (name == "init.json" || name == "data.json") return true;
        // The news pages' cache: "newsinfo_<category>.json".
        constexpr std::string_view prefix = "newsinfo_";
        constexpr std::string_view suffix = ".json";
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            return false;
        auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        return digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    auto isDefaults = [](std::string_view name) {
        return name == std::string(foundation::UserDefaults::kStandardName) + ".plist";
    };
    // Cached pictures are named by the MD5 of their address.
    auto isCachedPicture = [](std::string_view name) {
        return name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    std::size_t removed = foundation::removeLeftoverTemporaryFiles(AppFolders::documents(), isDocument) +
                          foundation::removeLeftoverTemporaryFiles(AppFolders::preferences(), isDefaults) +
                          foundation::removeLeftoverTemporaryFiles(AppFolders::caches() / "images", isCachedPicture);
    if (removed > 0) Console::log("removed " + std::to_string(removed) + " temporary files left by unfinished writes");
}

std::shared_ptr<UserModel> AppDelegate::getUserInfo() {
    _user = UserModel::load();
    return _user;
}

void AppDelegate::reLogin() {
    auto user = getUserInfo();
    if (!user)
        return;
    auto login = std::make_shared<LoginViewController>();
    login->checkLoginWithUid(user->email.value_or(""), user->pw_MD5.value_or(""), true);
}

bool AppDelegate::openURL(const std::string& url, const std::string& /*sourceApplication*/) {
    if (CoreUMeng::umengHandleOpenURL(url))
        return true;
    auto parsed = net::Url::parse(url);
    std::string host = parsed ? parsed->host() : std::string();
    if (host == "safepay")
        services::PaymentClient::shared().processOrderResult(url, logResult);
    if (host == "platformapi")
        services::PaymentClient::shared().processAuthResult(url, [](const json& result) {
            logResult(result);
            auto& defaults = foundation::UserDefaults::standard();
            defaults.set("orderresult", withoutNulls(result));
            // The payment service's answer is not sent again: it is kept on disk at once.
            defaults.synchronize();
        });
    return true;
}

// Back in the application: a payment result comes in through openURL before this. A payment still pending
// now was left at the payment service without an answer; it no longer holds the order cells' pay guard, but
// its result callback keeps waiting: the candidate may go back and finish, and that result is still shown
// and reported.
void AppDelegate::applicationDidBecomeActive() { services::PaymentClient::shared().releasePendingPayment(); }

bool AppDelegate::handleOpenURL(const std::string& url) { return CoreUMeng::umengHandleOpenURL(url); }

void AppDelegate::applicationDidReceiveMemoryWarning() {
    auto& loader = kit::ImageLoader::shared();
    loader.cancelAll();
    loader.clearMemoryCache();
}

services::ObjectStore& AppDelegate::managedObjectContext() { return *managedObjectContextHandle(); }

std::shared_ptr<services::ObjectStore> AppDelegate::managedObjectContextHandle() {
    if (!m_store)
        m_store = std::make_shared<services::ObjectStore>("Korvel", applicationDocumentsDirectory() / "Korvel.sqlite");
    return m_store;
}

void AppDelegate::saveContext() {
    auto& store = managedObjectContext();
    if (auto error = store.save()) {
        // Losing the (always empty) store is no reason to stop the process: the failure is only reported.
        json userInfo = {{"NSLocalizedDescription", error->description},
                         {"NSLocalizedFailureReason", error->failureReason},
                         {"NSUnderlyingError", error->underlying}};
        Console::log("Unresolved error Error Domain=" + error->domain + " Code=" + std::to_string(error->code) +
                     " \"" + error->description + "\", " + userInfo.dump());
    }
}

void AppDelegate::applicationWillTerminate() { saveContext(); }
