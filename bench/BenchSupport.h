// Small helpers shared by the benchmarks: interleaved timing with medians, whole-process runs with their
// peak memory, instruction counts through callgrind when valgrind is installed, and the machine's load.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include <initializer_list>
#include <iterator>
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
    std::printf("== %s (load average %s, %ld processors)\n", what, loadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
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
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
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

// The command line of an interactive qirv in home against one local server playing both servers (on the real
// clock: an interactive console takes no --now).
inline std::vector<std::string> consoleAgainst(const std::string& qirv, const std::string& url,
                                               const std::filesystem::path& home) {
    return {qirv, "--exam-server", url, "--app-server", url, "--home", home.string()};
}

// An interactive qirv: lines written to its standard input as a person types them, its screens read from its
// standard output as they come (standard input is a pipe, so no prompt is shown: a command's end is known by
// what its screen shows). Ended by closing its input; killed if it is still there 30 s later.
class Console {
public:
    explicit Console(const std::vector<std::string>& args) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Console() {
        if (m_in >= 0) ::close(m_in);
        if (m_pid > 0) {
            // What is left of its output is read, so that it never blocks writing it.
            waitFor({"\x01never\x01"}, 30);
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool running() const { return m_pid > 0; }
    // Types lines (each ended by a line feed).
    bool type(const std::string& lines) {
        const std::string text = lines + "\n";
        return ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // What is read from now on is looked at by waitFor.
    void mark() { m_from = m_text.size(); }
    // Seconds until the output past the mark shows one of wanted, which is then past; negative when none does
    // within limitSeconds (or the output ends).
    double waitFor(std::initializer_list<std::string> wanted, double limitSeconds) {
        const double start = nowSeconds();
        for (;;) {
            for (const auto& text : wanted)
                if (auto at = m_text.find(text, m_from); at != std::string::npos) {
                    m_seen = text;
                    m_from = at + text.size();
                    return nowSeconds() - start;
                }
            const double left = start + limitSeconds - nowSeconds();
            if (left <= 0) return -1;
            pollfd polled{m_out, POLLIN, 0};
            if (::poll(&polled, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(m_out, buffer, sizeof buffer);
            if (got <= 0) return -1;
            m_text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Types the lines and then `help`, and waits for help's answer: the lines have all been carried out.
    bool run(const std::string& lines, double limitSeconds = 60) {
        mark();
        return type(lines + "\nhelp") && waitFor({kHelpShown}, limitSeconds) >= 0;
    }
    // Which of the texts the last waitFor saw.
    const std::string& seen() const { return m_seen; }
    const std::string& output() const { return m_text; }
    // Processor seconds the process has used so far (user and system, all its threads).
    double processorSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        // After the name: state (3rd field) ... utime is the 14th field, stime the 15th.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stod(field);
            if (i == 15) system = std::stod(field);
        }
        return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // A line of `help`'s answer.
    static constexpr const char* kHelpShown = "photo FILE|cancel";

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_text;
    std::size_t m_from = 0;
    std::string m_seen;
};

// What picking a photo at the console came to: how long the console took to answer the command typed right
// after it, and how long until the photo's outcome showed (the upload starting, or the refusal); negative
// when it did not come.
struct PhotoPicked {
    double answered = -1;
    double outcome = -1;
    std::string seen;
};

// Picks file at the console, whose image picker is on screen, and types `help` right after it.
inline PhotoPicked pickPhoto(Console& console, const std::string& file, double limitSeconds = 60) {
    PhotoPicked picked;
    console.mark();
    const double start = nowSeconds();
    if (!console.type("photo " + file + "\nhelp")) return picked;
    if (console.waitFor({Console::kHelpShown}, limitSeconds) < 0) return picked;
    picked.answered = nowSeconds() - start;
    console.mark();
    if (console.waitFor({"正在上传头像", "上传成功", "too costly", "too large", "not a picture"},
                        limitSeconds - picked.answered) >= 0)
        picked.outcome = nowSeconds() - start;
    picked.seen = console.seen();
    return picked;
}

// The candidate at the console signs in (the account menu, 意见反馈 asks for it) and opens the avatar's
// picker; the seconds from the tap on the sign-in button until 登录成功 showed (negative when it did not).
inline double signInAndOpenThePicker(Console& console) {
    if (!console.run("drawer\ntap 意见反馈\ntype uidTextField zhangwei@example.com\ntype passwordTextField 123456"))
        return -1;
    console.mark();
    const double start = nowSeconds();
    if (!console.type("tap login:")) return -1;
    if (console.waitFor({"登录成功"}, 60) < 0) return -1;
    const double signedIn = nowSeconds() - start;
    if (!console.run("wait 2.5\ntap userHeaderBtn\nalert 从手机相册中选择")) return -1;
    return signedIn;
}

} // namespace bench
