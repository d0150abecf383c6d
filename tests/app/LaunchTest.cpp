/*
 * Launches the application against scripted servers and checks the shell it builds, the requests
 * it starts, its periodic silent re-login of a stored user, and its handling of memory warnings,
 * termination and leftover temporary files. The fixture installs a transport observer that records
 * every request URL under a mutex, because requests go out on threads of their own. TearDown
 * removes that observer before the base teardown. Tests advance the main run loop's clock by hand
 * and then settle, so timer firings and the requests they cause happen at exact simulated times.
 */
#include "AppFixture.h"

#include "app/AppDelegate.h"
#include "app/HomePageViewController.h"
#include "app/NavViewController.h"
#include "app/TabBarViewController.h"
#include "core/UserModel.h"
#include "foundation/PropertyList.h"
#include "kit/Alerts.h"
#include "kit/Graphics.h"
#include "kit/ImageLoader.h"
#include "kit/Renderer.h"
#include "net/HttpClient.h"
#include "registry/AppClasses.h"
#include "services/ObjectStore.h"
#include "ui/CoreUMeng.h"

#include <algorithm>
#include <mutex>
#include <vector>

using nlohmann::json;
using support::Reply;

namespace {

// Path of the exam office's login action, which both the launch re-login and the timer re-login
// request.
const char* const kLoginPath = "/kvt/appAction_getLogin.action";

class LaunchTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Every launch gets an init reply with a date and a month, giving the home menu values to
        // show.
        app.reply("/api/app2/init", Reply::json({{"kaoshi_time", "2016-10-22"}, {"kaoshi_month", "10"}}));
        // The observer runs on the request threads, so m_sent is only touched under m_mutex.
        net::Transport::setObserver([this](const net::Request& r) {
            std::lock_guard lock(m_mutex);
            m_sent.push_back(r.url);
        });
    }
    void TearDown() override {
        // Cleared before the base teardown, so no request recorded during teardown calls into this
        // fixture.
        net::Transport::setObserver(nullptr);
        AppFixture::TearDown();
    }

    // Saves the user with uk UK0, so a later uk of UK1 or UK-new shows that a re-login reply was
    // applied.
    static void storeUser(const std::string& email, const std::string& hash) {
        UserModel user;
        user.email = email;
        user.pw_MD5 = hash;
        user.uk = "UK0";
        ASSERT_TRUE(user.save());
    }
    // Status 1 with a one-element data array holding email and uk is the reply shape the re-login
    // tests treat as accepted.
    static Reply accepted(const std::string& email, const std::string& uk) {
        return Reply::json({{"status", 1}, {"data", json::array({{{"email", email}, {"uk", uk}}})}});
    }
    // The application launched with a stored user whose silent re-login the exam office accepts.
    void launchSignedIn() {
        storeUser("zhangwei@example.com", "e14fcd72fc01736928c70c08a0328de5");
        exam.reply(kLoginPath, accepted("zhangwei@example.com", "UK1"));
        observeUserActs();
        launchApplication();
        settle();
    }
    // Returns a copy taken under the lock, so callers can read it while requests are still being
    // recorded.
    std::vector<std::string> sent() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    int countUserActs() const { return m_userActs; }
    // Counts only userAct notifications whose info is login, with m_owner as the observer's owner
    // token; the late-reply test registers it only while the count is zero, so one observer serves
    // all its cases.
    void observeUserActs() {
        foundation::NotificationCenter::defaultCenter().addObserver(m_owner, "userAct", [this](const auto& n) {
            if (n.userInfo.value("info", "") == "login")
                ++m_userActs;
        });
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_sent;
    // A shared int that serves only as the owner token for the notification observer.
    std::shared_ptr<int> m_owner = std::make_shared<int>(0);
    int m_userActs = 0;
};

TEST_F(LaunchTest, LaunchBuildsTheShellAndStartsEverythingInOrder) {
    Config::shared().setSecret(Config::kSharingAppKey, "56168a88548c6fd02842ab79");
    Config::shared().setSecret(Config::kChatAppSecret, "0123456789abcdef0123456789abcdef");
    Config::shared().setSecret(Config::kQQAppKey, "AbCdEf0123456789");
    // Only the weixin scheme counts as installed; the expectations below have qq and qzone hidden.
    kit::Application::shared().setInstalledSchemes({"weixin"});
    storeUser("zhangwei@example.com", "e14fcd72fc01736928c70c08a0328de5");
    exam.reply(kLoginPath, accepted("zhangwei@example.com", "UK1"));
    foundation::ConsoleCapture console;

    auto delegate = launchApplication();

    // Both requests are on their way (each on a thread of its own): the init document and the re-login.
    settle();
    auto urls = sent();
    const std::string init = app.baseUrl() + "api/app2/init";
    // The login query carries pt, the stored hash and the email with @ escaped as %40, and it ends
    // with a trailing &.
    const std::string login = exam.baseUrl() + "kvt/appAction_getLogin.action?pt=2&"
                                               "passwd=e14fcd72fc01736928c70c08a0328de5&uid=zhangwei%40example.com&";
    // Exactly two requests at launch, one of each, so neither is started twice.
    EXPECT_EQ(urls.size(), 2u);
    EXPECT_EQ(std::count(urls.begin(), urls.end(), init), 1);
    EXPECT_EQ(std::count(urls.begin(), urls.end(), login), 1);
    // The re-login timer is already armed when launch returns.
    EXPECT_TRUE(delegate->reLoginTimer().has_value());
    EXPECT_TRUE(net::Reachability::shared().isMonitoring());
    EXPECT_EQ(CoreUMeng::umengGetAppKey(), "56168a88548c6fd02842ab79");
    EXPECT_EQ(services::SharingClient::shared().hiddenServices(), (std::set<std::string>{"qq", "qzone"}));
    EXPECT_EQ(services::SharingClient::shared().microblogRedirectUrl(),
              "http://" + Config::shared().sharingRedirectHost() + "/sina2/callback");
    EXPECT_EQ(services::SharingClient::shared().followAccounts(),
              (json{{"sina", Config::shared().publisherMicroblogAccount()}}));
    // Launch writes the home folder's path to the console.
    EXPECT_TRUE(console.contains(foundation::AppFolders::home().string()));

    // The window: NavViewController > drawer (centre: Main's navigation > tab bar, left: LeftMenu).
    auto window = kit::Application::shared().window();
    ASSERT_TRUE(window && window->isKeyWindow());
    auto* outer = dynamic_cast<NavViewController*>(window->rootViewController());
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->navigationBar().barTintColor, kit::Color::rgb(36, 166, 253));
    EXPECT_EQ(outer->navigationBar().barStyle, kit::BarStyle::Black);
    EXPECT_TRUE(outer->isNavigationBarHidden()) << "the tab bar hides the outer bar";
    // The drawer is the outer navigation's root, and the delegate's _nav is the drawer's centre.
    ASSERT_EQ(delegate->drawer.get(), outer->viewControllers().front().get());
    EXPECT_EQ(delegate->drawer->centerViewController(), delegate->_nav.get());
    EXPECT_EQ(delegate->drawer->leftDrawerViewController()->sceneIdentifier, "LeftMenu");
    // Left drawer width is 70% of 320 points, which is 224.
    EXPECT_DOUBLE_EQ(delegate->drawer->maximumLeftDrawerWidth, 320 * 0.7);
    EXPECT_EQ(delegate->drawer->openDrawerGestureModeMask, 30u);
    EXPECT_EQ(delegate->drawer->closeDrawerGestureModeMask, 254u);
    EXPECT_EQ(delegate->drawer->visualState, kit::DrawerVisualState::SlideAndScale);
    auto tabs = std::dynamic_pointer_cast<TabBarViewController>(delegate->_nav->viewControllers().front());
    ASSERT_TRUE(tabs);
    ASSERT_GE(tabs->viewControllers().size(), 2u);
    auto home = std::dynamic_pointer_cast<HomePageViewController>(tabs->viewControllers()[0]);
    ASSERT_TRUE(home);
    EXPECT_EQ(kit::TabBarController::appearanceTintColor(), kit::Color::rgb(36, 166, 253));

    // The init reply was written and the home menu told.
    EXPECT_TRUE(console.contains("更新init.json数据成功"));
    EXPECT_EQ(home->dateText.lock()->text, "2016-10-22");
    EXPECT_EQ(home->_kaoshi_month, "10");
}

TEST_F(LaunchTest, MissingSecretsTurnOffOnlyWhatNeedsThem) {
    // Only the sharing app key is set: the analytics key is used, while chat and QQ sharing stay
    // unregistered and the console names each missing secret.
    Config::shared().setSecret(Config::kSharingAppKey, "56168a88548c6fd02842ab79");
    foundation::ConsoleCapture console;
    launchApplication();
    settle();
    EXPECT_EQ(CoreUMeng::umengGetAppKey(), "56168a88548c6fd02842ab79");
    EXPECT_FALSE(services::SharingClient::shared().isRegistered("wxsession"));
    EXPECT_FALSE(services::SharingClient::shared().isRegistered("qq"));
    EXPECT_TRUE(console.contains("chatAppSecret"));
    EXPECT_TRUE(console.contains("qqAppKey"));
    // No console line may contain the key that was set, even while the missing secrets are
    // reported.
    for (const auto& line : console.lines())
        EXPECT_EQ(line.find("56168a88548c6fd02842ab79"), std::string::npos) << line;
}

TEST_F(LaunchTest, StoredUserIsSignedInAgainAtLaunchAndEvery900Seconds) {
    launchSignedIn();
    ASSERT_EQ(exam.requestsTo(kLoginPath).size(), 1u);
    EXPECT_EQ(exam.requestsTo(kLoginPath)[0].param("passwd"), "e14fcd72fc01736928c70c08a0328de5");
    EXPECT_EQ(countUserActs(), 1);
    EXPECT_EQ(UserModel::load()->uk, "UK1");
    // The launch re-login shows no modal and no HUD message.
    EXPECT_TRUE(kit::modals::visible().empty());
    EXPECT_TRUE(kit::Hud::allMessages().empty()) << "the silent re-login shows nothing";

    // Each step advances the clock and expects a cumulative request count: at 899 s only the
    // launch login, at 900 s the second, at 1799 s still two, at 1800 s the third and at 2700 s
    // the fourth.
    const std::pair<double, std::size_t> steps[] = {{899, 1}, {1, 2}, {899, 2}, {1, 3}, {900, 4}};
    for (auto [seconds, requests] : steps) {
        foundation::RunLoop::main().advance(seconds);
        settle();
        EXPECT_EQ(exam.requestsTo(kLoginPath).size(), requests) << "after " << seconds;
    }
    // Four logins in total (launch plus three firings), each announced by one userAct login.
    EXPECT_EQ(countUserActs(), 4);
}

// How many entries a folder of /proc/self holds: the process's threads (task) or its open files (fd).
std::size_t countEntries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// A script's long wait while signed in: the re-login fires once for all the periods the wait passed over
// (not once per period, all at the same moment), so the process stays within a few threads and files, and
// it keeps its 900-second rhythm after the wait.
TEST_F(LaunchTest, ALongWaitSignsInAgainOnceAndStaysWithinAFewThreadsAndFiles) {
    launchSignedIn();
    ASSERT_EQ(exam.requestsTo(kLoginPath).size(), 1u);

    foundation::RunLoop::main().advance(9'000'000);
    // Threads and files are counted right after the clock jump and before settle, while any burst
    // of firings would still be running.
    const std::size_t threads = countEntries("/proc/self/task");
    const std::size_t files = countEntries("/proc/self/fd");
    settle();
    EXPECT_EQ(exam.requestsTo(kLoginPath).size(), 2u) << "one re-login for the whole wait";
    EXPECT_EQ(countUserActs(), 2);
    // Loose bounds: one request per passed period (10,000) would go far past them.
    EXPECT_LT(threads, 64u);
    EXPECT_LT(files, 256u);
    // The single late re-login still applies its reply's uk.
    EXPECT_EQ(UserModel::load()->uk, "UK1");

    // The wait was 10,000 periods exactly: the next firing is the grid point 900 seconds after its end.
    foundation::RunLoop::main().advance(899);
    settle();
    EXPECT_EQ(exam.requestsTo(kLoginPath).size(), 2u);
    foundation::RunLoop::main().advance(1);
    settle();
    EXPECT_EQ(exam.requestsTo(kLoginPath).size(), 3u);
}

TEST_F(LaunchTest, NoUserNoReLogin) {
    launchApplication();
    settle();
    // Two full periods pass; with no stored user, neither the launch nor the timer sends a login.
    foundation::RunLoop::main().advance(1800);
    settle();
    EXPECT_EQ(exam.requestsTo(kLoginPath).size(), 0u);
}

TEST_F(LaunchTest, RefusedReLoginLeavesTheRecordAndShowsNothing) {
    storeUser("zhangwei@example.com", "oldhash");
    // Status 0 is a refusal: the stored hash and uk stay as saved and no login is announced.
    exam.reply(kLoginPath, Reply::json({{"status", 0}, {"msg", "密码错误"}}));
    observeUserActs();
    launchApplication();
    settle();
    EXPECT_EQ(countUserActs(), 0);
    EXPECT_EQ(UserModel::load()->pw_MD5, "oldhash");
    EXPECT_EQ(UserModel::load()->uk, "UK0");
    EXPECT_TRUE(kit::modals::visible().empty());
}

// A re-login reply that comes back after the stored record changed must not undo the change.
TEST_F(LaunchTest, LateReLoginReplyIsDroppedUnlessTheRecordStillMatches) {
    struct Case {
        const char* name;
        // Runs while the login reply is held, between the request reaching the server and its
        // answer.
        std::function<void()> meanwhile;
        bool applied;
        std::optional<std::string> emailAfter;
        std::optional<std::string> hashAfter;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, true, "zhangwei@example.com", "h1"},
        {"logout", [] { foundation::UserDefaults::standard().remove("userData"); }, false, std::nullopt,
         std::nullopt},
        {"another account signed in", [] { storeUser("demo@qirv.cn", "h9"); }, false, "demo@qirv.cn", "h9"},
        {"password changed", [] { storeUser("zhangwei@example.com", "h2"); }, false, "zhangwei@example.com", "h2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeUser("zhangwei@example.com", "h1");
        exam.clearRequests();
        // held() keeps this reply back until releaseAll, so the stored record can change while the
        // request is outstanding.
        exam.reply(kLoginPath, accepted("zhangwei@example.com", "UK-new").held());
        int before = countUserActs();
        if (before == 0)
            observeUserActs();

        auto delegate = std::make_shared<AppDelegate>();
        delegate->reLogin();
        // Waiting until the request is held at the server makes sure reLogin has already sent it
        // from the unchanged record before meanwhile runs.
        ASSERT_TRUE(exam.waitForHeld(1));
        c.meanwhile();
        exam.releaseAll();
        settle();

        auto user = UserModel::load();
        // Compared as optionals, so after a logout the missing record is checked as nullopt.
        EXPECT_EQ(user ? user->email : std::nullopt, c.emailAfter);
        EXPECT_EQ(user ? user->pw_MD5 : std::nullopt, c.hashAfter);
        if (user) {
            // Only the unchanged record takes the new uk; the others keep what meanwhile stored.
            EXPECT_EQ(user->uk == "UK-new", c.applied);
        }
        EXPECT_EQ(countUserActs() - before, c.applied ? 1 : 0);
    }
}

TEST_F(LaunchTest, MemoryWarningCancelsPictureDownloadsAndKeepsThePicturesShown) {
    auto png = kit::Image::filled(2, 2, kit::Color::redColor()).png();
    app.reply("/pic/shown.png", Reply::text(std::string(png.begin(), png.end()), "image/png"));
    app.reply("/pic/slow.png", Reply::text(std::string(png.begin(), png.end()), "image/png").held());
    auto& loader = kit::ImageLoader::shared();
    // The loader is shared across tests, so it is reset before this test and again at its end.
    loader.reset();
    launchApplication();
    settle();

    auto shown = std::make_shared<kit::ImageView>();
    loader.setImage(shown, app.url("pic/shown.png"));
    settle();
    ASSERT_TRUE(shown->image.has_value());
    ASSERT_TRUE(loader.isInMemoryCache(app.url("pic/shown.png")));
    auto waiting = std::make_shared<kit::ImageView>();
    loader.setImage(waiting, app.url("pic/slow.png"));
    // The slow picture's request is waiting at the server, so the memory warning finds it pending.
    ASSERT_TRUE(app.waitForHeld(1));

    // The warning empties both the pending downloads and the in-memory cache at once.
    kit::Application::shared().memoryWarning();
    EXPECT_EQ(loader.pendingCount(), 0u);
    EXPECT_EQ(loader.memoryCacheCount(), 0u);
    app.releaseAll();
    settle();
    // Releasing the held reply after the cancel shows that its bytes are dropped rather than set
    // on the view.
    EXPECT_FALSE(waiting->image.has_value()) << "a cancelled download reaches no view";
    EXPECT_TRUE(shown->image.has_value()) << "pictures on screen stay";
    loader.reset();
}

TEST_F(LaunchTest, TerminationCreatesTheObjectStoreOnceAndAFailureOnlyLogs) {
    auto delegate = launchApplication();
    settle();
    // The object store's file in Documents; its existence after the first terminate shows that
    // termination created it.
    auto file = documents() / "Korvel.sqlite";
    kit::Application::shared().terminate();
    EXPECT_TRUE(foundation::fileExists(file));
    // A second terminate creates nothing new, and the context still holds no objects.
    kit::Application::shared().terminate();
    EXPECT_EQ(delegate->managedObjectContext().objectCount(), 0);

    // A Documents folder that cannot hold the store: the failure is written and the process goes on.
    auto broken = std::make_shared<AppDelegate>();
    // The new delegate's saveContext runs after Documents is gone, so the store has no folder to
    // go in.
    std::filesystem::remove_all(documents());
    foundation::ConsoleCapture console;
    broken->saveContext();
    EXPECT_TRUE(console.contains("Unresolved error"));
    // Both the error text and the number 9999 reach the console, and the test goes on past the
    // failure.
    EXPECT_TRUE(console.contains("9999"));
}

} // namespace

namespace {

// A kill in the middle of a write leaves its temporary file; launch removes those of the application's own
// files and nothing else, before anything is written anew.
TEST_F(LaunchTest, LeftoverTemporaryFilesOfOurOwnFilesAreRemovedAtLaunch) {
    namespace fs = std::filesystem;
    // The three folders in which the application writes its own files: documents, preferences and
    // the picture cache.
    const fs::path documents = foundation::AppFolders::documents();
    const fs::path preferences = foundation::AppFolders::preferences();
    const fs::path pictures = foundation::AppFolders::caches() / "images";
    fs::create_directories(pictures);
    struct Case {
        fs::path path;
        bool removed;
    };
    // Removed names are a dot, the exact name of one of the application's files, a dot and exactly
    // six ASCII letters or digits. Five or seven characters, a hyphen, another file's name, a
    // non-numeric news page, an uppercase picture hash or the home folder all keep the file.
    const Case cases[] = {
        {preferences / ".qirv.plist.a1B2c3", true},
        {documents / ".data.json.Zx9Yw8", true},
        {documents / ".init.json.000000", true},
        {documents / ".newsinfo_3.json.abcDEF", true},
        {pictures / ".0123456789abcdef0123456789abcdef.Qq1Ww2", true},
        // Not the temporary of a file of ours, or not a temporary at all.
        {documents / ".notes.txt.a1B2c3", false},
        {documents / ".newsinfo_x.json.abcDEF", false},
        {documents / ".data.json.a1B2c", false},
        {documents / ".data.json.a1B2c3d", false},
        {documents / ".data.json.a1-2c3", false},
        {documents / "data.json", false},
        {preferences / ".other.plist.a1B2c3", false},
        {pictures / ".0123456789ABCDEF0123456789ABCDEF.Qq1Ww2", false},
        {foundation::AppFolders::home() / ".data.json.a1B2c3", false},
    };
    // Every case file, including the leftovers, is written ahead of launch with 1 KB of content,
    // so none is empty.
    for (const auto& c : cases)
        ASSERT_TRUE(foundation::writeFileAtomically(c.path, std::string(1024, '{')));
    // A folder with a temporary's name is not a file of a cut-short write.
    fs::create_directory(documents / ".init.json.folder");
    foundation::ConsoleCapture console;

    // There is no settle here: the removal is expected to be finished when launchApplication
    // returns.
    launchApplication();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(fs::exists(c.path), !c.removed);
    }
    EXPECT_TRUE(fs::is_directory(documents / ".init.json.folder"));
    // The count of five matches the five cases marked removed; the folder is neither removed nor
    // counted.
    EXPECT_TRUE(console.contains("removed 5 temporary files left by unfinished writes"));
}

} // namespace
