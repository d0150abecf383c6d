#pragma once

#include "shell/CommandInterpreter.h"

#include <istream>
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

// Interactive mode on the real clock: lines are read from input on a thread of their own and carried out
// on the main thread while its run loop keeps running (timers fire, replies arrive between commands).
// The first screen comes once the launch has settled, and the screen after a command once the work it
// started has settled (replies in, as "sync" settles it, and its animations over), each waiting at most
// settleSeconds: a reply still out then leaves the screen shown as it stands, and the screen is shown again
// when the work settles. Pictures are never waited for: one that lands and changes the screen shows it
// again. A
// failed command only prints why. Ends at "quit" or the end of input (a screen still owed is shown first,
// when the work settles within a few seconds). Called on the main thread; returns when the session is over.
void runInteractive(std::istream& input, CommandInterpreter& interpreter, std::ostream& out, bool prompt,
                    double settleSeconds = kInteractiveSettleSeconds);

} // namespace shell
