#include "shell/Session.h"

#include "foundation/RunLoop.h"
#include "kit/View.h"

#include <atomic>
#include <future>
#include <thread>

namespace shell {
namespace {

void showScreen(std::ostream& out, const std::string& screen) {
    out << screen;
    if (!screen.empty() && screen.back() != '\n') out << '\n';
}

// What went to other applications, then the screen.
void showState(std::ostream& out, CommandInterpreter& interpreter) {
    out << interpreter.takeOutsideNotices();
    showScreen(out, interpreter.takeScreen());
}

// No background work running but pictures and nothing waiting for the main thread, and no animation still
// running (a page half turned): what a screen shown to a person waits for. Pictures are not waited for: one
// that lands later shows the screen again.
bool settledNow() {
    return foundation::Background::inFlight(foundation::Background::Lane::Work) == 0 &&
           !foundation::RunLoop::main().hasPendingTasks() && kit::animationsInFlight() == 0;
}

// Pumps the loop until settledNow() or the limit (real seconds); whether it settled.
bool settleWithin(double seconds) { return foundation::RunLoop::main().runUntilWoken(settledNow, seconds); }

// At the end of input the screen still owed waits this long for its work, as the process's own end does.
constexpr double kLastScreenSeconds = 5.0;

} // namespace

int runScript(std::istream& script, const std::string& scriptName, CommandInterpreter& interpreter,
              std::ostream& out, std::ostream& errors) {
    std::string line;
    int number = 0;
    bool launchSettled = false;
    while (std::getline(script, line)) {
        ++number;
        ParsedLine parsed = parseLine(line);
        if (parsed.ok() && !parsed.command) continue;
        out << "> " << line << '\n';
        CommandInterpreter::Result result{
            parsed.ok() ? CommandInterpreter::Status::Ok : CommandInterpreter::Status::Failed, parsed.error};
        if (parsed.ok() && !launchSettled) {
            launchSettled = true;
            result = interpreter.settleLaunch();
        }
        if (parsed.ok() && result.ok()) result = interpreter.execute(*parsed.command);
        // A turn of the loop ends every command, as each interactive command is a task of the loop: what
        // it left for the end of the turn (the user defaults' write) is done before the screen shows it.
        foundation::RunLoop::main().runUntilIdle();
        if (result.status == CommandInterpreter::Status::Failed) {
            out.flush();
            errors << scriptName << ':' << number << ": " << line << '\n'
                   << "failed: " << result.message << '\n'
                   << "screen:\n";
            showScreen(errors, interpreter.screen());
            errors.flush();
            return 1;
        }
        if (!result.message.empty()) out << result.message << '\n';
        if (result.status == CommandInterpreter::Status::Quit) return 0;
        showState(out, interpreter);
        out << '\n' << std::flush;
    }
    return 0;
}

void runInteractive(std::istream& input, CommandInterpreter& interpreter, std::ostream& out, bool prompt,
                    double settleSeconds) {
    auto& loop = foundation::RunLoop::main();
    // Main thread only: the screen shown last was taken before its work had settled.
    bool owed = false;
    // The pictures landed and the screen as they were when it was shown last: a picture that changes the
    // screen shows it again.
    std::uint64_t picturesSeen = 0;
    std::string lastScreen;
    auto show = [&](bool settled) {
        picturesSeen = foundation::Background::picturesFinished();
        showState(out, interpreter);
        // Taken after the messages it told are marked told, so that only a real change shows it again.
        lastScreen = interpreter.screen();
        if (prompt) out << "qirv> ";
        out << std::flush;
        owed = !settled;
    };
    show(settleWithin(settleSeconds));

    // The reader hands one line at a time to the main thread and waits until it has been carried out, so
    // that a command waiting for requests (sync, expect) never has the next line run inside it.
    std::atomic<bool> finished{false};
    bool ended = false;  // main thread only
    bool quit = false;
    std::thread reader([&] {
        std::string line;
        while (!finished && std::getline(input, line)) {
            std::promise<bool> done;
            auto carriedOut = done.get_future();
            loop.post([&] {
                auto result = interpreter.execute(line);
                if (!result.message.empty()) out << result.message << '\n';
                const bool leaving = result.status == CommandInterpreter::Status::Quit;
                if (leaving) {
                    quit = true;
                } else if (result.status == CommandInterpreter::Status::Ok) {
                    // This screen supersedes one still owed for the command before.
                    show(settleWithin(settleSeconds));
                } else {
                    out << interpreter.takeOutsideNotices();
                    if (prompt) out << "qirv> ";
                }
                out << std::flush;
                done.set_value(leaving);
            });
            if (carriedOut.get()) break;
        }
        finished = true;
        loop.post([&ended] { ended = true; });
    });
    // Sleeps until something is posted, a timer falls due or background work ends: a screen owed is shown
    // as soon as its work has settled, without polling.
    auto pictureLanded = [&] { return foundation::Background::picturesFinished() != picturesSeen && settledNow(); };
    while (!ended) {
        loop.runUntilWoken([&] { return ended || (owed && settledNow()) || pictureLanded(); }, 3600);
        if (owed && settledNow()) {
            show(true);
        } else if (pictureLanded()) {
            if (interpreter.screen() != lastScreen) show(true);
            else picturesSeen = foundation::Background::picturesFinished();
        }
    }
    if (owed && !quit && settleWithin(kLastScreenSeconds)) show(true);
    finished = true;
    reader.join();
}

} // namespace shell
