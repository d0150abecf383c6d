// Small helpers shared by the benchmarks: interleaved timing with medians, whole-process runs with their
// peak memory, instruction counts through callgrind when valgrind is installed, and the machine's load.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double timed(const std::function<void()>& work) {
    const double start = nowSeconds();
    work();
    return nowSeconds() - start;
}

// Runs every side once per round, the order turning each round, so that a change in the machine's load falls
// on all sides alike. Returns each side's times.
inline std::vector<std::vector<double>> interleave(int rounds, const std::vector<std::function<void()>>& sides) {
    std::vector<std::vector<double>> times(sides.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t side = (k + static_cast<std::size_t>(round)) % sides.size();
            times[side].push_back(timed(sides[side]));
        }
    return times;
}

inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline void printHeader(const char* what) {
    std::printf("== %s (load average %s, %ld processors)\n", what, loadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
}

inline void printVerdict(const char* what, double value, double target, const char* unit) {
    std::printf("%-58s %10.3f %-4s target <= %.3f %s: %s\n", what, value, unit, target, unit,
                value <= target ? "met" : "NOT met");
}

// A figure shown for reference, judged by no target: a wall-clock ratio measures the machine's scheduler
// (thread wake-ups, page faults) as much as this code.
inline void printReference(const char* what, double value, const char* unit) {
    std::printf("%-58s %10.3f %-4s (for reference, no target)\n", what, value, unit);
}

struct ProcessRun {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs argv to its end with standard output sent to output (/dev/null unless given) and error to /dev/null.
inline ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const double start = nowSeconds();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = nowSeconds() - start;
    run.peakKilobytes = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The peak memory wait4 reports for a process this program starts is at least this program's own peak: when
// the new process executes its program, Linux keeps the peak of the address space it leaves, which is this
// program's (shared with the child until then). A benchmark whose own process holds much (servers, large
// replies) measures its runs through a launcher instead: this program started again with nothing in memory,
// which starts the run and reports the run's own figures. Such a benchmark's main() begins with
//     if (auto launched = bench::launcherMain(argc, argv)) return *launched;
inline std::optional<int> launcherMain(int argc, char** argv) {
    if (argc < 4 || std::string(argv[1]) != "--bench-launch") return std::nullopt;
    const double start = nowSeconds();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(127);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    std::printf("%d %ld %.6f\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss, nowSeconds() - start);
    return 0;
}

// runProcess through the launcher (see launcherMain): the peak is the run's own.
inline ProcessRun runProcessAlone(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto report = std::filesystem::temp_directory_path() / ("qirv-bench-launch-" + std::to_string(getpid()));
    std::vector<std::string> launcher{self, "--bench-launch", output};
    launcher.insert(launcher.end(), argv.begin(), argv.end());
    runProcess(launcher, report.string());
    ProcessRun run;
    std::ifstream(report) >> run.status >> run.peakKilobytes >> run.seconds;
    std::filesystem::remove(report);
    return run;
}

// A shell script that opens a screen needing a signed-in user (the tap on `opening`), signs the sample
// candidate in on the login screen that comes instead, and leaves: the user record stays in the home.
inline std::string signInScript(const std::string& opening) {
    return "tap " + opening +
           "\n"
           "type uidTextField zhangwei@example.com\n"
           "type passwordTextField 123456\n"
           "tap login:\n"
           "wait 3\n"
           "quit\n";
}

// The command line of qirv against one local server playing both the exam office and the application server,
// at a fixed moment before the exam.
inline std::vector<std::string> qirvAgainst(const std::string& qirv, const std::string& url) {
    return {qirv, "--exam-server", url, "--app-server", url, "--now", "2016-04-05T09:00:00"};
}

// One item of a news page the benchmarks' application servers answer: its picture and its page at the given
// addresses.
inline nlohmann::json newsItem(const std::string& id, const std::string& picUrl, const std::string& pageUrl) {
    return {{"id", id},
            {"title", "资讯 " + id},
            {"cate_title", "公告"},
            {"desc", "摘要"},
            {"update_time", "2016-04-05 09:00:00"},
            {"pic_url", picUrl},
            {"url", pageUrl}};
}

// The exam office's answer to the sample candidate's sign-in (see signInScript).
inline nlohmann::json signedInReply() {
    return {{"status", 1},
            {"data",
             {{{"email", "zhangwei@example.com"},
               {"uk", "3f9a1c0e7b2d4a68"},
               {"uname", "张伟"},
               {"zkzh", "010116100001"},
               {"mobphone", "13800000000"}}}}};
}

// The command line of a `qirv --script` run; `base` is the program and its server options.
inline std::vector<std::string> scriptArgv(const std::vector<std::string>& base, const std::filesystem::path& home,
                                           const std::filesystem::path& script) {
    auto argv = base;
    argv.insert(argv.end(), {"--home", home.string(), "--script", script.string()});
    return argv;
}

// One `qirv --script` run through the launcher.
inline ProcessRun runScript(const std::vector<std::string>& base, const std::filesystem::path& home,
                            const std::filesystem::path& script, const std::string& output = "/dev/null") {
    return runProcessAlone(scriptArgv(base, home, script), output);
}

// Signs the sample candidate in once into `home` (see signInScript), through a script written beside it; false
// when that run failed. The measured runs then start from copies of this home.
inline bool signIn(const std::vector<std::string>& base, const std::filesystem::path& home,
                   const std::string& opening) {
    const std::filesystem::path script = home.parent_path() / "signin.qirv";
    std::ofstream(script) << signInScript(opening);
    return runProcess(scriptArgv(base, home, script)).status == 0;
}

// The figures of several runs of one script, one entry per run.
struct ScriptRounds {
    std::vector<double> peakMegabytes;
    std::vector<double> seconds;
    // Only when the runs' console output was kept.
    std::vector<double> outputMegabytes;
    // The runs' exit statuses or-ed together: 0 when every run ended well.
    int status = 0;
    int failures = 0;
};

struct RoundsOptions {
    // Each run starts from a new copy of this home; without it the runs share the home as each leaves it.
    std::optional<std::filesystem::path> freshFrom;
    // Where each run's console output goes (measured, and its last lines shown when a run fails); without it
    // the output is dropped.
    std::optional<std::filesystem::path> output;
};

// `rounds` runs of the script in `home`, each through the launcher, so that each peak is the run's own.
inline ScriptRounds runScriptRounds(const std::vector<std::string>& base, const std::filesystem::path& home,
                                    const std::filesystem::path& script, int rounds,
                                    const RoundsOptions& options = {}) {
    namespace fs = std::filesystem;
    ScriptRounds figures;
    for (int round = 0; round < rounds; ++round) {
        if (options.freshFrom) {
            fs::remove_all(home);
            fs::copy(*options.freshFrom, home, fs::copy_options::recursive);
        }
        const auto run = runScript(base, home, script, options.output ? options.output->string() : "/dev/null");
        figures.status |= run.status;
        figures.failures += run.status != 0;
        figures.peakMegabytes.push_back(static_cast<double>(run.peakKilobytes) / 1024.0);
        figures.seconds.push_back(run.seconds);
        if (!options.output) continue;
        figures.outputMegabytes.push_back(static_cast<double>(fs::file_size(*options.output)) / (1024.0 * 1024.0));
        if (run.status != 0) {
            // What the script saw where it stopped.
            std::ifstream in(*options.output);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line.substr(0, 160));
            for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
                std::printf("  | %s\n", lines[i].c_str());
        }
    }
    return figures;
}

inline std::optional<std::string> valgrind() {
    if (std::getenv("QIRV_BENCH_NO_VALGRIND")) return std::nullopt;
    for (const char* dir : {"/usr/bin/valgrind", "/usr/local/bin/valgrind"})
        if (access(dir, X_OK) == 0) return std::string(dir);
    return std::nullopt;
}

// The "totals:" or "summary:" count of one callgrind output file (instructions executed).
inline std::optional<double> callgrindTotal(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::optional<double> total;
    while (std::getline(in, line)) {
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            double value = 0;
            if (fields >> value) total = value;
        }
    }
    return total;
}

// Instructions of a whole run of argv under callgrind; nothing without valgrind.
inline std::optional<double> processInstructions(const std::vector<std::string>& argv) {
    auto tool = valgrind();
    if (!tool) return std::nullopt;
    const auto out = std::filesystem::temp_directory_path() / ("qirv-bench-cg-" + std::to_string(getpid()));
    std::vector<std::string> full{*tool, "--tool=callgrind", "--callgrind-out-file=" + out.string()};
    full.insert(full.end(), argv.begin(), argv.end());
    runProcess(full);
    auto total = callgrindTotal(out);
    std::filesystem::remove(out);
    return total;
}

// Reads fd into text until it holds `wanted` after `from`, the output ends, or limitSeconds pass.
inline bool readUntil(int fd, std::string& text, std::size_t from, const std::string& wanted, double limitSeconds) {
    const double deadline = nowSeconds() + limitSeconds;
    while (wanted.empty() || text.find(wanted, from) == std::string::npos) {
        const double left = deadline - nowSeconds();
        if (left <= 0) return false;
        pollfd polled{fd, POLLIN, 0};
        if (::poll(&polled, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return wanted.empty();
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace bench
