#pragma once

#include "foundation/RunLoop.h"
#include "kit/Application.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class UserModel;

namespace services {
class ObjectStore;
}

// The application's delegate: builds the window with its side drawer, keeps the init and data documents
// fresh, signs the stored user in again at launch and every 900 seconds, and routes the URLs other
// applications open into us. Other screens reach it through AppDelegate::shared() for initData() and
// getUserInfo().
class AppDelegate : public kit::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr double kReLoginInterval = 900.0;

    AppDelegate();
    ~AppDelegate() override;

    // The delegate of the shared application (absent when another delegate runs, e.g. in a kit test).
    static std::shared_ptr<AppDelegate> shared();
    // Installs a new delegate on the shared application and launches it. The classes the storyboards name
    // must be registered first: launchApplication() in registry/AppClasses.h does both.
    static std::shared_ptr<AppDelegate> launch();

    bool didFinishLaunchingWithOptions() override;
    void applicationDidReceiveMemoryWarning() override;
    void applicationWillTerminate() override;
    void applicationDidBecomeActive() override;
    bool openURL(const std::string& url, const std::string& sourceApplication) override;
    bool handleOpenURL(const std::string& url) override;

    // The window: an outer NavViewController around the drawer, whose centre is storyboard "Main"'s
    // initial navigation controller and whose left side is its "LeftMenu" scene.
    void initDrawerController();
    // Starts the fetch of the init document; returns at once.
    void initData();
    // Fetches the data document from url into Documents/"data.json".
    void loadData(const std::string& url);
    // The stored user (also kept in _user); null when nobody is signed in.
    std::shared_ptr<UserModel> getUserInfo();
    // The silent re-login of the stored user.
    void reLogin();
    // Opens the object store (creating it when absent) and saves it; failures are logged.
    void saveContext();

    std::filesystem::path applicationDocumentsDirectory() const;
    services::ObjectStore& managedObjectContext();
    // The same store for work off the main thread (it is safe from any thread).
    std::shared_ptr<services::ObjectStore> managedObjectContextHandle();

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::DrawerController> drawer;
    std::shared_ptr<kit::NavigationController> _nav;
    std::shared_ptr<UserModel> _user;

    // The repeating re-login timer, once launched.
    std::optional<foundation::RunLoop::TimerId> reLoginTimer() const { return m_reLoginTimer; }

    // Drops JSON nulls (keys whose value is null, null array elements) at every depth: a property list has
    // no null, and readers treat a missing key as they already treat an absent value.
    static nlohmann::json withoutNulls(const nlohmann::json& value);

    // Removes what writes cut short by a kill left behind: the temporary files of the documents, the user
    // defaults and the picture cache. Runs first at launch, before anything writes.
    static void removeLeftoverTemporaryFiles();

private:
    void registerSharingService();
    // replySize: the reply's bytes as received, which decide whether it is kept.
    void initFetchSucceeded(const nlohmann::json& reply, std::size_t replySize);
    void tellHomeMenu();

    std::optional<foundation::RunLoop::TimerId> m_reLoginTimer;
    std::shared_ptr<services::ObjectStore> m_store;
};
