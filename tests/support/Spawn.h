#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace support {

// Starts command (a program's path or name, then its arguments) with the given file actions. The child starts
// with no signal blocked and the end signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE) at their standard actions, whatever this
// test runner was given; with environment ("NAME=value" each), with that environment instead of this process's;
// with newSession, in a session of its own (whose controlling terminal is the first terminal it opens). The
// child's pid, or -1 when it could not start.
pid_t spawnProgram(const std::vector<std::string>& command, const posix_spawn_file_actions_t& actions,
                   const std::optional<std::vector<std::string>>& environment = std::nullopt, bool newSession = false);

// Starts command as spawnProgram does, as a person at a console meets it through pipes: its standard input and
// output are pipes whose other ends come back in `input` and `output` (-1 when it did not start), its standard
// error is added to errorsFile. The child's pid, or -1.
pid_t spawnOnPipes(const std::vector<std::string>& command, const std::string& errorsFile, int& input, int& output);

} // namespace support
