// qirv-demo-servers: the demo exam office, application server and payment service on 127.0.0.1 until
// interrupted, keeping their world in the state folder.

#include "demo/DemoServers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>

namespace {

// How long an end signal may take to end the servers.
constexpr std::chrono::milliseconds kEndTime{1800};

void printUsage(std::ostream& out, const char* program) {
    out << "usage: " << program << " [--exam-port N] [--app-port M] [--payment-port P] [--state DIR]\n"
        << "  ports default to 0 (a free port); DIR keeps the demo merchant key and the demo world\n"
        << "  (default: $XDG_STATE_HOME/qirv-demo or ~/.local/state/qirv-demo); remove DIR/world.json to\n"
        << "  start again from the sample world\n";
}

// A command line that cannot be followed: what is wrong first, so that the usage below it does not hide it.
int refuse(const char* program, const std::string& problem) {
    std::cerr << program << ": " << problem << "\n";
    printUsage(std::cerr, program);
    return 2;
}

bool parsePort(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

std::string defaultStateDir() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return std::string(state) + "/qirv-demo";
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string local = std::string(home) + "/.local";
        const std::string parent = local + "/state";
        // The key file sits two folders down; make them as private as the folder itself.
        ::mkdir(local.c_str(), 0700);
        ::mkdir(parent.c_str(), 0700);
        return parent + "/qirv-demo";
    }
    return "";
}

// A path as one shell word, so that the printed command line can be pasted as it is.
std::string shellWord(const std::string& text) {
    if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-:+=,@%") ==
        std::string::npos)
        return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The shell to run against these servers, as a command that works where it is pasted: the qirv program beside
// this one (an installation) or in the folder above (a build, where this one is in demo/), by its full path;
// otherwise the name alone, for a qirv on the PATH.
std::string shellProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        for (const auto& folder : {self.parent_path(), self.parent_path().parent_path()}) {
            const std::filesystem::path candidate = folder / "qirv";
            if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, error))
                return candidate.string();
        }
    }
    return "qirv";
}

} // namespace

int main(int argc, char** argv) {
    demo::DemoOptions options;
    options.keepWorld = true;
    options.paymentServer = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            printUsage(std::cout, argv[0]);
            return 0;
        }
        if (arg != "--exam-port" && arg != "--app-port" && arg != "--payment-port" && arg != "--state")
            return refuse(argv[0], (arg.starts_with("-") ? "unknown option " : "unexpected argument ") + arg);
        if (i + 1 == argc) return refuse(argv[0], arg + " needs a value");
        const char* value = argv[++i];
        int* port = arg == "--exam-port"      ? &options.examPort
                    : arg == "--app-port"     ? &options.appPort
                    : arg == "--payment-port" ? &options.paymentPort
                                              : nullptr;
        if (!port)
            options.stateDir = value;
        else if (!parsePort(value, *port))
            return refuse(argv[0], arg + ": not a port number: " + value);
    }
    if (options.stateDir.empty()) options.stateDir = defaultStateDir();
    if (options.stateDir.empty()) {
        std::cerr << "no state folder: give --state DIR\n";
        return 1;
    }

    // The servers' threads inherit this mask, so the signals reach only the sigwait below. A hang-up (the
    // terminal closed) ends them as a kill does, with the world's last changes written. A signal ignored by
    // whoever started them (nohup, a background job) stays ignored: blocked, it would still reach sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    demo::DemoServers servers(options);
    if (!servers.start()) {
        std::cerr << "qirv-demo-servers: " << servers.lastError() << "\n";
        return 1;
    }
    std::cout << "exam office:        " << servers.examBaseUrl() << "\n"
              << "application server: " << servers.appBaseUrl() << "\n"
              << "payment service:    " << servers.paymentUrl() << "\n"
              << "merchant key:       " << servers.merchantKeyPath() << "\n"
              << "demo world:         " << servers.keptWorldPath() << "\n"
              << "sample account:     demo@qirv.cn / 123456\n"
              << "shell:              " << shellWord(shellProgram()) << " --exam-server " << servers.examBaseUrl()
              << " --app-server " << servers.appBaseUrl() << " --payment-service " << servers.paymentUrl()
              << " --merchant-key " << shellWord(servers.merchantKeyPath()) << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    // Stopping writes the last changes of the world before the program ends. A stop held longer than that (a
    // request that does not end) does not hold the end: what the servers answered as done is on disk already.
    std::thread([] {
        std::this_thread::sleep_for(kEndTime);
        std::_Exit(0);
    }).detach();
    servers.stop();
    return 0;
}
