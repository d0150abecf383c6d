#pragma once

#include "shell/CommandInterpreter.h"

#include <istream>
#include <ostream>
#include <string>

namespace shell {

// Script mode: every line in turn, each echoed with the screen after it (written out at once); every command
// ends with a turn of the main run loop; before the first command the launch settles (see
// CommandInterpreter::settleLaunch). The first failing line stops the
// run: its place, the line, why it failed and the screen go to errors, and the result is 1. "quit" or the
// end of the script ends the run with 0.
int runScript(std::istream& script, const std::string& scriptName, CommandInterpreter& interpreter,
              std::ostream& out, std::ostream& errors);

// Interactive mode on the real clock: lines are read from input on a thread of their own and carried out
// on the main thread while its run loop keeps running (timers fire, replies arrive between commands). The
// screen is shown after each command; a failed command only prints why. Ends at "quit" or the end of input.
// Called on the main thread; returns when the session is over.
void runInteractive(std::istream& input, CommandInterpreter& interpreter, std::ostream& out, bool prompt);

} // namespace shell
