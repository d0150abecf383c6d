#include "shell/Session.h"

#include "foundation/RunLoop.h"

#include <atomic>
#include <future>
#include <thread>

namespace shell {
namespace {

void showScreen(std::ostream& out, const std::string& screen) {
    out << screen;
    if (!screen.empty() && screen.back() != '\n') out << '\n';
}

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
        showScreen(out, interpreter.screen());
        out << '\n' << std::flush;
    }
    return 0;
}

void runInteractive(std::istream& input, CommandInterpreter& interpreter, std::ostream& out, bool prompt) {
    auto& loop = foundation::RunLoop::main();
    showScreen(out, interpreter.screen());
    if (prompt) out << "qirv> " << std::flush;

    // The reader hands one line at a time to the main thread and waits until it has been carried out, so
    // that a command waiting for requests (sync, expect) never has the next line run inside it.
    std::atomic<bool> finished{false};
    std::thread reader([&] {
        std::string line;
        while (!finished && std::getline(input, line)) {
            std::promise<bool> done;
            auto carriedOut = done.get_future();
            loop.post([&] {
                auto result = interpreter.execute(line);
                if (!result.message.empty()) out << result.message << '\n';
                bool quit = result.status == CommandInterpreter::Status::Quit;
                if (!quit) {
                    if (result.status == CommandInterpreter::Status::Ok) showScreen(out, interpreter.screen());
                    if (prompt) out << "qirv> ";
                }
                out << std::flush;
                done.set_value(quit);
            });
            if (carriedOut.get()) break;
        }
        finished = true;
        // Stopping from a task of the loop itself: a stop() before run() began would be forgotten by run().
        loop.post([&loop] { loop.stop(); });
    });
    loop.run();
    finished = true;
    reader.join();
}

} // namespace shell
