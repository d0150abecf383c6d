#include "shell/Session.h"

#include "shell/LineEditor.h"

#include "foundation/RunLoop.h"
#include "foundation/TerminalText.h"
#include "kit/Alerts.h"
#include "kit/Hud.h"
#include "kit/View.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <sstream>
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

// The work a screen waits for has ended: the work, transfers and main-thread tasks of cause, or for none (the
// launch) all work but pictures and every task on the main queue; and no animation is still running (a page
// half turned).
bool workDone(const foundation::Background::Cause& cause) {
    const bool ended = cause ? cause.inFlight() == 0
                             : foundation::Background::inFlight(foundation::Background::Lane::Work) == 0 &&
                                   !foundation::RunLoop::main().hasPendingTasks();
    return ended && kit::animationsInFlight() == 0;
}

// Pumps the loop until the work of cause is done or the limit (real seconds); whether it is done.
bool settleWithin(const foundation::Background::Cause& cause, double seconds) {
    return foundation::RunLoop::main().runUntilWoken([&cause] { return workDone(cause); }, seconds);
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
        // A script may hold anything: what it says goes to the terminal with its control characters as marks.
        const std::string shown = foundation::terminalText(line);
        out << "> " << shown << '\n';
        CommandInterpreter::Result result{parsed.ok() ? CommandInterpreter::Status::Ok
                                                      : CommandInterpreter::Status::Failed,
                                          foundation::terminalText(parsed.error)};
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
            errors << foundation::terminalText(scriptName) << ':' << number << ": " << shown << '\n'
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

PromptScreens::PromptScreens(CommandInterpreter& interpreter, std::ostream& out, bool prompt, double gatherSeconds)
    : m_interpreter(interpreter), m_out(out), m_prompt(prompt), m_gatherSeconds(gatherSeconds) {}

void PromptScreens::markSeen() {
    m_picturesSeen = foundation::Background::picturesFinished();
    if (const auto& messages = kit::Hud::allMessages(); !messages.empty()) m_hudSeen = messages.back().sequence;
    m_modalsSeen = kit::modals::history().size();
}

void PromptScreens::show(bool withPrompt) {
    markSeen();
    m_gatherUntil.reset();
    showState(m_out, m_interpreter);
    // Taken after the messages it told are marked told, so that only a real change shows it again.
    m_lastScreen = m_interpreter.screen();
    if (withPrompt && m_prompt) m_out << kPrompt;
    m_out << std::flush;
}

void PromptScreens::showIfChanged(bool withPrompt) {
    if (m_interpreter.screen() != m_lastScreen) {
        show(withPrompt);
        return;
    }
    // Nothing to show; what called for a look has been looked at.
    markSeen();
    m_gatherUntil.reset();
}

void PromptScreens::commandShown(const foundation::Background::Cause& cause, bool settled) {
    show(true);
    m_owed = !settled;
    m_owedCause = cause;
}

bool PromptScreens::owedWorkDone() const {
    return !m_owed || workDone(m_owedCause);
}

PromptScreens::HudNews PromptScreens::hudNews() const {
    const auto& messages = kit::Hud::allMessages();
    HudNews news = HudNews::None;
    for (auto it = messages.rbegin(); it != messages.rend() && it->sequence > m_hudSeen; ++it) {
        const auto before = std::next(it);
        const bool repeat =
            before != messages.rend() && before->hud == it->hud && before->kind == it->kind && before->text == it->text;
        if (!repeat) return HudNews::Appeared;
        news = HudNews::Repeated;
    }
    return news;
}

bool PromptScreens::modalOrHudAppeared() const {
    return hudNews() == HudNews::Appeared || kit::modals::history().size() != m_modalsSeen;
}

bool PromptScreens::landed() const {
    return foundation::Background::picturesFinished() != m_picturesSeen || hudNews() == HudNews::Repeated;
}

bool PromptScreens::wantsLook() const {
    return (m_owed && owedWorkDone()) || modalOrHudAppeared() || (!m_gatherUntil && landed());
}

void PromptScreens::look(double now) {
    // The screen a person waits for, and one that may refuse their next tap, come at once, with whatever
    // pictures landed meanwhile.
    if ((m_owed && owedWorkDone()) || modalOrHudAppeared()) {
        if (owedWorkDone()) m_owed = false;
        showIfChanged(true);
        return;
    }
    if (!m_gatherUntil && landed()) {
        m_gatherUntil = now + m_gatherSeconds;
        markSeen();
    }
    if (m_gatherUntil && now >= *m_gatherUntil) showIfChanged(true);
}

void PromptScreens::beforeCommand() {
    if (modalOrHudAppeared()) showIfChanged(false);
    m_gatherUntil.reset();
    // The command's own screen supersedes one still owed.
    m_owed = false;
}

void PromptScreens::flush() {
    if (m_owed || m_gatherUntil || modalOrHudAppeared() || landed()) showIfChanged(true);
    m_owed = false;
}

namespace {

// Carries out one typed line on the main thread and shows what it did; whether it ends the session (quit).
bool carryOut(const std::string& line, CommandInterpreter& interpreter, PromptScreens& screens, std::ostream& out,
              bool prompt, double settleSeconds) {
    using foundation::Background::Cause;
    screens.beforeCommand();
    // What the command starts, and what that leads to, is this command's: its screen waits for that and for
    // nothing an earlier command left behind.
    const Cause cause = Cause::make();
    CommandInterpreter::Result result;
    {
        foundation::Background::CauseScope scope(cause);
        result = interpreter.execute(line);
    }
    if (!result.message.empty()) out << result.message << '\n';
    const bool leaving = result.status == CommandInterpreter::Status::Quit;
    if (result.status == CommandInterpreter::Status::Ok) {
        screens.commandShown(cause, settleWithin(cause, settleSeconds));
    } else if (!leaving) {
        out << interpreter.takeOutsideNotices();
        if (prompt) out << kPrompt;
    }
    out << std::flush;
    return leaving;
}

// Between commands: sleeps until over() holds, input waits (handed to takeInput()), something is posted, a timer
// falls due, background work ends or a gathering window closes, so that what calls for the screen again is seen
// as soon as it happens, without polling.
void atThePrompt(PromptScreens& screens, const std::function<bool()>& over, const std::function<bool()>& inputWaiting,
                 const std::function<void()>& takeInput) {
    auto& loop = foundation::RunLoop::main();
    while (!over()) {
        const auto by = screens.lookBy();
        const double limit = by ? std::max(0.0, *by - steadySeconds()) : 3600;
        loop.runUntilWoken([&] { return over() || inputWaiting() || screens.wantsLook(); }, limit);
        if (!over() && inputWaiting()) takeInput();
        if (!over()) screens.look(steadySeconds());
    }
}

// The end of the input: what is owed or gathered is shown if it changed the screen.
void endOfInput(PromptScreens& screens) {
    foundation::RunLoop::main().runUntilWoken([&] { return screens.owedWorkDone(); }, kLastScreenSeconds);
    screens.flush();
}

// A stream whose text, at each flush, is printed above the line being typed.
class AboveTheLine : public std::stringbuf {
public:
    explicit AboveTheLine(LineEditor& editor) : m_editor(editor) {}

protected:
    int sync() override {
        m_editor.printAbove(str());
        str({});
        return 0;
    }

private:
    LineEditor& m_editor;
};

} // namespace

void runInteractive(std::istream& input, CommandInterpreter& interpreter, std::ostream& out, bool prompt,
                    InteractiveTiming timing, const foundation::Background::Cause& launch) {
    auto& loop = foundation::RunLoop::main();
    // Main thread only.
    PromptScreens screens(interpreter, out, prompt, timing.gatherSeconds);
    screens.commandShown(launch, settleWithin(launch, timing.settleSeconds));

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
                quit = carryOut(line, interpreter, screens, out, prompt, timing.settleSeconds);
                done.set_value(quit);
            });
            if (carriedOut.get()) break;
        }
        finished = true;
        loop.post([&ended] { ended = true; });
    });
    atThePrompt(
        screens, [&ended] { return ended; }, [] { return false; }, [] {});
    if (!quit) endOfInput(screens);
    finished = true;
    reader.join();
}

void runAtTerminal(std::FILE* input, std::FILE* output, const std::filesystem::path& historyFile,
                   CommandInterpreter& interpreter, InteractiveTiming timing,
                   const foundation::Background::Cause& launch) {
    LineEditor editor(input, output, historyFile);
    AboveTheLine above(editor);
    std::ostream out(&above);
    PromptScreens screens(interpreter, out, false, timing.gatherSeconds);
    screens.commandShown(launch, settleWithin(launch, timing.settleSeconds));
    editor.showPrompt(true);
    bool quit = false;
    atThePrompt(
        screens, [&] { return quit || editor.ended(); }, [&] { return editor.hasInput(); },
        [&] {
            editor.readAvailable();
            while (!quit) {
                const auto line = editor.takeLine();
                if (!line) break;
                editor.remember(*line, !interpreter.entersSecret(*line));
                quit = carryOut(*line, interpreter, screens, out, false, timing.settleSeconds);
            }
            if (!quit) editor.showPrompt(true);
        });
    if (!quit) endOfInput(screens);
}

} // namespace shell
