/*
 * Builds the two kinds of launcher and runs one of them. fixtureLauncher moves the storyboard path
 * and scene into the returned closure; when the closure is called, it instantiates a root from the
 * storyboard, puts the root in a new window sized to the main screen, and makes that window key.
 * applicationLauncher loads the settings file, lays the environment's addresses and keys over it,
 * then calls launchApplication. launch runs either launcher, turns a thrown std::exception into
 * error text, and then checks the window left on kit::Application.
 */
#include "shell/Launch.h"

#include "app/AppDelegate.h"
#include "core/Config.h"
#include "kit/Application.h"
#include "kit/Storyboard.h"
#include "registry/AppClasses.h"

#include <exception>

namespace shell {

Launcher fixtureLauncher(std::filesystem::path storyboardFile, std::optional<std::string> scene) {
    return [file = std::move(storyboardFile), scene = std::move(scene)](const Environment&) {
        LaunchResult result;
        auto& app = kit::Application::shared();
        auto storyboard = kit::Storyboard::fromFile(file);
        auto root = scene ? storyboard->instantiateViewControllerWithIdentifier(*scene)
                          : storyboard->instantiateInitialViewController();
        auto window = std::make_shared<kit::Window>(app.mainScreenBounds());
        window->setRootViewController(root);
        app.setWindow(window);
        window->makeKeyAndVisible();
        return result;
    };
}

std::optional<Launcher> applicationLauncher() {
    return Launcher([](const Environment& environment) {
        LaunchResult result;
        Config& config = Config::shared();
        std::string error;
        // A settings file that fails to load stops the launch before any address or key is set;
        // load's own error text ends the message.
        if (environment.settingsFile && !config.load(*environment.settingsFile, &error)) {
            result.error = "the settings file " + environment.settingsFile->string() + " cannot be used: " + error;
            return result;
        }
        // The addresses the shell was given (or its demo servers') win over the settings file's.
        if (!environment.examBaseUrl.empty()) config.setExamBase(environment.examBaseUrl);
        if (!environment.appBaseUrl.empty()) config.setAppBase(environment.appBaseUrl);
        if (!environment.merchantPrivateKeyPem.empty())
            config.setSecret(Config::kMerchantPrivateKey, environment.merchantPrivateKeyPem);
        // Unlike the merchant key, which overrides whenever it is given, the demo sharing key
        // fills in only when the settings hold no secret of that name.
        if (!environment.demoSharingAppKey.empty() && !config.secret(Config::kSharingAppKey))
            config.setSecret(Config::kSharingAppKey, environment.demoSharingAppKey);
        launchApplication();
        return result;
    });
}

LaunchResult launch(const Launcher& launcher, const Environment& environment) {
    LaunchResult result;
    try {
        result = launcher(environment);
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    // A launcher's error is returned as it is; the window is checked only after a launcher
    // succeeded.
    if (!result.error.empty()) return result;
    auto window = kit::Application::shared().window();
    // Any of the three fails the launch: no window, a window that is not key, or a key window with
    // no root.
    if (!window || !window->isKeyWindow() || !window->rootViewController())
        result.error = "the application opened no window";
    return result;
}

} // namespace shell
