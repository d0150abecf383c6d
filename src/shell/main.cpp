#include "shell/EndSignals.h"
#include "shell/Launch.h"
#include "shell/LineEditor.h"
#include "shell/Options.h"
#include "shell/Outside.h"
#include "shell/Session.h"

#include "core/Config.h"
#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "foundation/TerminalText.h"
#include "foundation/UserDefaults.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "net/Transport.h"

#include "demo/DemoServers.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <future>
#include <iostream>
#include <memory>
#include <random>
#include <set>

namespace {

// A sharing application key for this run only: 24 hexadecimal digits, as the sharing service issues them.
std::string demoSharingKey() {
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 24; ++i) key += digits[random() % 16];
    return key;
}

// How long the end of a session waits for work still running, so that the process ends within about two
// seconds of the last screen.
constexpr double kEndSeconds = 0.5;

int refuse(const std::string& why) {
    std::cerr << "qirv: " << foundation::terminalText(why) << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    auto parsed = shell::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) return refuse(parsed.error + "\n" + shell::usageText());
    const shell::Options& options = parsed.options;
    if (options.help) {
        std::cout << shell::usageText() << "\n";
        return 0;
    }

    std::optional<shell::ScriptFile> script;
    if (options.script) {
        script.emplace(*options.script);
        if (!*script) return refuse("cannot read the script " + *options.script);
    }
    if (options.settings && !foundation::fileExists(*options.settings))
        return refuse("no settings file at " + *options.settings);
    if (options.storyboard && !foundation::fileExists(*options.storyboard))
        return refuse("no storyboard file at " + *options.storyboard);

    // Typed at a terminal, lines are read with the line editor; its locale is set before any thread starts.
    const bool atTerminal = !options.script && shell::LineEditor::prepare();

    // A script runs on the manual clock, so that what it sees does not depend on the machine's speed.
    auto& loop = foundation::RunLoop::main();
    loop.bindToCurrentThread();
    const bool manual = options.script.has_value();
    if (manual)
        loop.setClock(std::make_shared<foundation::ManualClock>(
            shell::scriptClockStart(options, foundation::RealClock().wallNow())));
    else loop.setClock(std::make_shared<foundation::RealClock>());
    std::unique_ptr<demo::DemoServers> demoServers;
    std::future<bool> demoServing;
    // A kill or an interrupt writes what the person has done before the process ends by it: the defaults, and
    // the demo world once its servers have stopped (a request being answered finishes first, so a change a
    // person was told of is in the world written). A main thread that does not come to it in time (held by an
    // output nobody reads) leaves the end to the signals' watcher, which writes the defaults (safe from any
    // thread) and leaves the demo servers alone: what they answered as done is on disk already.
    shell::EndSignals endSignals(
        [&demoServers, &demoServing] {
            shell::LineEditor::releaseTerminal();
            // What is still on its way (a payment the service has not answered) is called off as at quit.
            net::Transport::cancelAll();
            foundation::UserDefaults::synchronizeAll();
            if (demoServing.valid()) demoServing.wait();
            if (demoServers) demoServers->stop();
            std::cout.flush();
        },
        [] { foundation::UserDefaults::synchronizeAll(); });

    shell::Environment environment;
    environment.home = options.home ? std::filesystem::path(*options.home) : foundation::AppFolders::defaultHome();
    if (!foundation::AppFolders::setHome(environment.home))
        return refuse("cannot use " + environment.home.string() + " as the home folder");
    // The home is one process's: two would each write back their own defaults and world over the other's.
    std::string homeInUse;
    const std::optional<foundation::FolderLock> homeLock = foundation::FolderLock::take(environment.home, &homeInUse);
    if (!homeLock) return refuse(homeInUse);
    if (options.settings) environment.settingsFile = *options.settings;
    if (auto file = shell::logFile(options, environment.home); file && !shell::startLog(*file))
        return refuse("cannot write the log to " + file->string() + ": " + std::strerror(errno));

    // The demo servers read their key, make their world and start answering on a thread of their own while the
    // application starts: its first requests wait in the listen queue meanwhile. Nothing else touches the
    // servers until this has finished (before the first command); the demo merchant key is handed to the
    // application then (it signs with it only when a person pays).
    if (options.needsDemoServers()) {
        demo::DemoOptions demoOptions;
        // The sample world's dates follow the shell's clock, so that a script's manual clock holds for both.
        demoOptions.now = [] { return static_cast<std::int64_t>(foundation::RunLoop::main().wallNow()); };
        // The demo merchant's key is kept beside the home's folders and made only at the first start: making
        // an RSA key costs more than the rest of the start-up together.
        demoOptions.stateDir = (environment.home / "demo").string();
        // On the ports of the last start when they are free: the addresses the application stored then (the
        // data document's address in init.json) stay right, and an unchanged init reply is not written again.
        demoOptions.samePortsAsLastStart = true;
        // What a person changes in the demo world is there at the next start, as the home's own files are.
        demoOptions.keepWorld = true;
        // The payment service answers at an address of its own, so that a payment is asked off the console's
        // thread as every request is.
        demoOptions.paymentServer = true;
        demoServers = std::make_unique<demo::DemoServers>(demoOptions);
        if (!demoServers->listen()) return refuse("the demo servers did not start: " + demoServers->lastError());
        environment.demoSharingAppKey = demoSharingKey();
        environment.examBaseUrl = demoServers->examBaseUrl();
        environment.appBaseUrl = demoServers->appBaseUrl();
        // The C library's time-zone state is set up once, here, before the demo's world reads local times on
        // its thread beside the application's own date code (which sets it up again when unset).
        ::tzset();
        demoServing = std::async(std::launch::async, [servers = demoServers.get()] { return servers->serve(); });
    }
    if (options.merchantKey) {
        foundation::BoundedRead pem = foundation::readFileWithin(*options.merchantKey, foundation::kSmallFileLimit);
        if (pem.outcome != foundation::BoundedRead::Outcome::Read)
            return refuse(pem.outcome == foundation::BoundedRead::Outcome::Unreadable
                              ? "cannot read the merchant key " + *options.merchantKey
                              : "the merchant key " + pem.problem(*options.merchantKey));
        environment.merchantPrivateKeyPem = std::move(pem.bytes);
    }
    if (options.examServer) environment.examBaseUrl = *options.examServer;
    if (options.appServer) environment.appBaseUrl = *options.appServer;

    auto& app = kit::Application::shared();
    app.setInstalledSchemes(std::set<std::string>(options.installedApps.begin(), options.installedApps.end()));

    std::optional<shell::Launcher> launcher;
    if (options.storyboard) launcher = shell::fixtureLauncher(*options.storyboard, options.scene);
    else launcher = shell::applicationLauncher();
    if (!launcher) return refuse("the application's start-up is not built yet; open a fixture with --storyboard FILE");

    // What the launch starts is the first screen's to wait for, as a command's work is its screen's.
    const auto launchCause = foundation::Background::Cause::make();
    shell::LaunchResult launched;
    {
        foundation::Background::CauseScope scope(launchCause);
        launched = shell::launch(*launcher, environment);
    }
    if (!launched.error.empty()) {
        std::cerr << "qirv: the application did not start: " << foundation::terminalText(launched.error) << "\n";
        return 1;
    }

    if (demoServing.valid()) {
        if (!demoServing.get()) return refuse("the demo servers did not start: " + demoServers->lastError());
        // As the launch hands over the key it is given (a key file named on the command line wins); a fixture
        // is launched without any.
        if (!options.merchantKey && !options.storyboard)
            Config::shared().setSecret(Config::kMerchantPrivateKey, demoServers->merchantPrivateKeyPem());
    }

    kit::Driver driver;
    // The payment service is asked at its own address, whether it runs in this process or apart: the console
    // goes on while it decides and notifies the exam office.
    shell::PaymentDesk desk;
    if (options.paymentService)
        desk = shell::paymentServiceAt(*options.paymentService);
    else if (demoServers && !demoServers->paymentUrl().empty())
        desk = shell::paymentServiceAt(demoServers->paymentUrl());
    shell::OutsideAnswers answers = shell::outsideAnswers(driver, desk);
    if (launched.answers.pay) answers.pay = launched.answers.pay;
    if (launched.answers.share) answers.share = launched.answers.share;
    shell::CommandInterpreter interpreter(driver, manual, answers);
    int status = 0;
    if (options.script) {
        status = shell::runScript(*script, *options.script, interpreter, std::cout, std::cerr);
    } else if (atTerminal) {
        shell::runAtTerminal(stdin, stdout, environment.home / shell::kHistoryFileName, interpreter, {}, launchCause);
    } else {
        shell::runInteractive(std::cin, interpreter, std::cout, isatty(STDIN_FILENO) != 0, {}, launchCause);
    }
    // A session cut short by a signal ends here, without waiting for what is still on its way.
    shell::EndSignals::endIfAsked();

    // What is still on its way was asked for by a screen no one will look at again, and a reply that never
    // comes must not hold the end: the transfers still out are called off (their completions end without
    // reaching a screen). Work already running (a reply being read, a completion writing what it got) is given
    // a moment to end before the application is told it terminates; pictures are not waited for. The demo
    // servers, stopped as main returns, finish the request they are answering before they write their world.
    net::Transport::cancelAll();
    foundation::Background::settleWork(kEndSeconds);
    app.terminate();
    // Defaults changed in the last turn are written before the process ends.
    foundation::UserDefaults::synchronizeAll();
    std::cout.flush();
    // A signal that came as the session ended still ends the process by it.
    shell::EndSignals::endIfAsked();
    return status;
}
