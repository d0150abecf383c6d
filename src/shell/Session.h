#pragma once

#include "shell/CommandInterpreter.h"

#include "foundation/RunLoop.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace shell {

// Script mode: every line in turn, each echoed with what went to other applications and the screen after
// it (written out at once); every command ends with a turn of the main run loop; before the first command
// the launch settles (see CommandInterpreter::settleLaunch). A script waits for nothing it does not ask for
// ("sync", "expect", "wait"). The first failing line stops the run: its place, the line, why it failed and
// the screen go to errors, and the result is 1. "quit" or the end of the script ends the run with 0.
int runScript(std::istream& script, const std::string& scriptName, CommandInterpreter& interpreter,
              std::ostream& out, std::ostream& errors);

// How long interactive mode waits for the work a command started before it shows the screen anyway.
inline constexpr double kInteractiveSettleSeconds = 2.0;
// How long the screens that pictures landing close together call for are gathered into one.
inline constexpr double kGatherSeconds = 0.2;

struct InteractiveTiming {
    double settleSeconds = kInteractiveSettleSeconds;
    double gatherSeconds = kGatherSeconds;
};

// What an interactive session shows: the screen after each command, and between commands, on its own, the
// screen again when something changed it that the person would otherwise not see:
// - the work of a command that outlasted its wait (the screen was shown with its spinner) has ended;
// - a HUD message or an alert appeared (a HUD shown on a timer after a share): shown at once, so that no
//   command is refused for something the terminal never showed;
// - pictures landed (or a HUD repeated its message, a progress moving): the first opens a window of
//   gatherSeconds, and the screen is shown once at its end with everything landed meanwhile.
// A screen is shown again only when its text differs from the one shown last. Times are seconds on any steady
// clock, handed in by the caller, so that a test can feed them. Main thread only.
class PromptScreens {
public:
    PromptScreens(CommandInterpreter& interpreter, std::ostream& out, bool prompt, double gatherSeconds);

    // The screen after a command (or the first one), with the prompt. settled: the work it waited for (of cause;
    // all but pictures for none) had ended; if not, the screen is owed until it has.
    void commandShown(const foundation::Background::Cause& cause, bool settled);
    // Whether look() has something to do now, or at the latest at lookBy().
    bool wantsLook() const;
    std::optional<double> lookBy() const { return m_gatherUntil; }
    // Shows the screen again if something above calls for it at time now.
    void look(double now);
    // A command is about to run: a HUD or alert no screen has shown yet is shown first (without a prompt);
    // what else was gathered is left to the command's own screen.
    void beforeCommand();
    // The end of the session: whatever was gathered or is owed is shown if it changed the screen.
    void flush();
    // Whether the work of the screen owed has ended (nothing owed: true).
    bool owedWorkDone() const;

private:
    enum class HudNews { None, Repeated, Appeared };
    // The HUD messages since the last look: none, only repeats of the message before, or a new one.
    HudNews hudNews() const;
    bool modalOrHudAppeared() const;
    bool landed() const;
    void markSeen();
    void show(bool withPrompt);
    void showIfChanged(bool withPrompt);

    CommandInterpreter& m_interpreter;
    std::ostream& m_out;
    bool m_prompt;
    double m_gatherSeconds;
    bool m_owed = false;
    foundation::Background::Cause m_owedCause;
    std::uint64_t m_picturesSeen = 0;
    std::optional<double> m_gatherUntil;
    std::uint64_t m_hudSeen = 0;
    std::size_t m_modalsSeen = 0;
    std::string m_lastScreen;
};

// At the end of input, how long a screen still owed waits for its work: the end of a session comes within
// about two seconds of the last screen.
inline constexpr double kLastScreenSeconds = 1.0;

// Interactive mode on the real clock: lines are read from input on a thread of their own and carried out
// on the main thread while its run loop keeps running (timers fire, replies arrive between commands).
// The first screen comes once the launch has settled (the work of launch, or for none all work but pictures),
// and the screen after a command once the work that command started has settled (its requests, the requests
// and main-thread tasks their replies lead to, and its animations), each waiting at most
// timing.settleSeconds: work still out then leaves the screen shown as it stands. Work an earlier command
// left behind holds no screen back, and pictures are never waited for. Between commands the screen comes
// again as PromptScreens says. A failed command only prints why. Ends at "quit" at once, or at the end of
// input once what is owed or gathered has been shown if it changed the screen (the work owed given at most
// kLastScreenSeconds). Called on the main thread; returns when the session is over.
void runInteractive(std::istream& input, CommandInterpreter& interpreter, std::ostream& out, bool prompt,
                    InteractiveTiming timing = {}, const foundation::Background::Cause& launch = {});

// Interactive mode at a terminal (input and output both one): as runInteractive, with the lines typed in the
// line editor (see LineEditor; its history in historyFile) and everything the session shows printed above the
// line being typed, so that a screen that comes on its own never mixes with what the person types. The prompt
// shows while the session waits for a line; Ctrl-D on an empty line ends the input.
void runAtTerminal(std::FILE* input, std::FILE* output, const std::filesystem::path& historyFile,
                   CommandInterpreter& interpreter, InteractiveTiming timing = {},
                   const foundation::Background::Cause& launch = {});

} // namespace shell
