/*
 * Starts child programs with posix_spawnp. spawnProgram sets the child's signal mask, resets its
 * end signals, can give it a new session, and turns the command and environment into
 * null-terminated pointer arrays. spawnOnPipes builds two pipes, wires their child ends to
 * standard input and output, and hands them to spawnProgram.
 */
#include "support/Spawn.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

extern char** environ;

namespace support {

namespace {

// The words as the C array a new program takes, ending with a null pointer; points into words.
std::vector<char*> cArray(std::vector<std::string>& words) {
    // The pointers stay valid only while words lives unchanged, so spawnProgram keeps its own
    // copies for the call.
    std::vector<char*> array;
    for (auto& word : words)
        array.push_back(word.data());
    array.push_back(nullptr);
    return array;
}

} // namespace

pid_t spawnProgram(const std::vector<std::string>& command, const posix_spawn_file_actions_t& actions,
                   const std::optional<std::vector<std::string>>& environment, bool newSession) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t ends;
    sigemptyset(&none);
    sigemptyset(&ends);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        sigaddset(&ends, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Ignored dispositions survive exec, so the end signals are reset explicitly.
    posix_spawnattr_setsigdefault(&attributes, &ends);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                             (newSession ? POSIX_SPAWN_SETSID : 0)));
    std::vector<std::string> words = command;
    std::vector<char*> argv = cArray(words);
    std::vector<std::string> variables = environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = cArray(variables);
    pid_t pid = -1;
    // posix_spawnp searches PATH for a bare name and returns an error number, so any nonzero
    // result becomes -1.
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment ? envp.data() : environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    return pid;
}

pid_t spawnOnPipes(const std::vector<std::string>& command, const std::string& errorsFile, int& input, int& output) {
    input = -1;
    output = -1;
    int in[2];
    int out[2];
    // Both pipes are close-on-exec; the dup2 actions give the child plain copies on 0 and 1 and no
    // other ends.
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const pid_t pid = spawnProgram(command, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent's child ends are closed already, so reading output sees end of file once the
    // child closes its side.
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return -1;
    }
    input = in[1];
    output = out[0];
    return pid;
}

} // namespace support
