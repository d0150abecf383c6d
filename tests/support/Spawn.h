#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

// Starts command (a program's path or name, then its arguments) with the given file actions. The child starts
// with no signal blocked and the end signals (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE) at their standard
// actions, whatever this test runner was given. The child's pid, or -1 when it could not start.
pid_t spawnProgram(const std::vector<std::string>& command, const posix_spawn_file_actions_t& actions);

} // namespace support
