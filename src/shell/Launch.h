#pragma once

#include "shell/CommandInterpreter.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace shell {

// What the application is started with: the servers it talks to and the shell's other settings.
struct Environment {
    std::string examBaseUrl;
    std::string appBaseUrl;
    std::optional<std::filesystem::path> settingsFile;
    std::filesystem::path home;
    // The demo merchant's private key (PEM) when the demo servers run; empty otherwise.
    std::string merchantPrivateKeyPem;
    // A sharing application key for the sharing service's stand-in when the demo servers run (made up for
    // the run, never a real key); empty otherwise. A key from the secrets file or the environment wins.
    std::string demoSharingAppKey;
    // The demo payment service's address when the demo servers run; empty otherwise.
    std::string paymentServiceUrl;
};

struct LaunchResult {
    // Empty on success; otherwise why the application could not start.
    std::string error;
    OutsideAnswers answers;
};

// Starts "the application" on the main thread: afterwards kit::Application::shared() has a key window
// whose root is the application's tree of screens. The application's own start-up (its delegate's launch)
// is one launcher; a fixture storyboard is another.
using Launcher = std::function<LaunchResult(const Environment&)>;

// Opens a storyboard file: the scene with the identifier, or its initial scene, as the window's root.
Launcher fixtureLauncher(std::filesystem::path storyboardFile, std::optional<std::string> scene);

// The application's own start-up: the settings file, the server addresses and the merchant key go to its
// settings, then its delegate launches it.
std::optional<Launcher> applicationLauncher();

// Runs the launcher and checks that it left a key window behind; failures come back as text.
LaunchResult launch(const Launcher& launcher, const Environment& environment);

} // namespace shell
