// How long an unrelated request waits when a page's thirty pictures come from a host that accepts and never
// answers: the pictures start as the image loader starts them (picture work, origin "image"), then the
// request helper sends a news-list request; the row is the time from the call until the news server has the
// request, over rounds that each start thirty fresh stalled pictures. The threads of the process are shown
// beside it (the pool's workers must not be held by the stalled transfers).
//
// A second row: the console's end with a request stalled. qirv runs as a person at the console meets it
// (standard input a pipe), with the in-process demo exam office and an application server that accepts and
// never answers; "tab 2" leaves the news list's request stalled, and the row is the time from its screen until
// the process has ended after "quit".
#include "BenchSupport.h"

#include "core/HttpHelper.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "support/SilentHost.h"
#include "support/TestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

namespace {

std::size_t threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
    return 0;
}

// Reads fd into text until it holds `wanted` after `from`, the output ends, or limitSeconds pass.
bool readUntil(int fd, std::string& text, std::size_t from, const std::string& wanted, double limitSeconds) {
    const double deadline = bench::nowSeconds() + limitSeconds;
    while (wanted.empty() || text.find(wanted, from) == std::string::npos) {
        const double left = deadline - bench::nowSeconds();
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

// One interactive qirv in home against a silent application server: the seconds from the screen after "tab 2"
// (its news list stalled) until the process has ended after "quit"; nothing when a step did not come.
std::optional<double> quitWithARequestStalled(const std::string& qirv, const std::filesystem::path& home,
                                              const std::string& appServer) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{qirv, "--home", home.string(), "--app-server", appServer};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    std::optional<double> seconds;
    std::string text;
    const std::string tab = "tab 2\n";
    const std::string quit = "quit\n";
    if (spawned && ::write(in[1], tab.data(), tab.size()) == static_cast<ssize_t>(tab.size()) &&
        readUntil(out[0], text, 0, "tabs: 首页 | 报考 | *资讯*", 60)) {
        const double shown = bench::nowSeconds();
        if (::write(in[1], quit.data(), quit.size()) == static_cast<ssize_t>(quit.size()) &&
            readUntil(out[0], text, text.size(), "", 60))
            seconds = bench::nowSeconds() - shown;
    }
    ::close(in[1]);
    ::close(out[0]);
    if (spawned) {
        if (!seconds) ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) seconds.reset();
    }
    return seconds;
}

} // namespace

int main() {
    foundation::RunLoop::main().bindToCurrentThread();
    foundation::ConsoleCapture quiet;
    constexpr int kRounds = 10;
    constexpr int kPictures = 30;

    support::TestServer news;
    std::atomic<double> arrived{0};
    news.handle("/api/app2/news", [&arrived](const support::RecordedRequest&) {
        arrived = bench::nowSeconds();
        return support::Reply::json({{"status", 1}, {"data", nlohmann::json::array()}});
    });

    bench::printHeader("an unrelated request behind 30 stalled picture downloads");
    std::vector<double> waits;
    std::size_t mostThreads = 0;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        support::SilentHost silent;
        foundation::Background::run(foundation::Background::Lane::Pictures, [&silent] {
            for (int i = 0; i < kPictures; ++i) {
                net::Request request;
                request.url = silent.url("pic/" + std::to_string(i) + ".jpg");
                request.origin = "image";
                request.timeoutSeconds = 15;
                net::Transport::begin(request, [](net::Result) {});
            }
        });
        // The pictures are out (the host holds the first of them) before the request is sent.
        silent.waitForAccepted(1);
        std::promise<void> done;
        const double sent = bench::nowSeconds();
        HttpHelper::get(news.url("api/app2/news?"), {{"cid", 1}, {"k", 1}},
                        [&done](const HttpHelper::Response&, const std::optional<std::string>&,
                                const std::optional<net::Error>&) { done.set_value(); });
        if (done.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) ++failures;
        waits.push_back(arrived.load() - sent);
        mostThreads = std::max(mostThreads, threadCount());
        silent.close();
        foundation::Background::settle(30);
        quiet.clear();
    }
    double longest = 0;
    for (double wait : waits)
        longest = std::max(longest, wait);
    std::printf("request reached its server after median %.1f ms, longest %.1f ms over %d rounds; at most %zu threads"
                "%s\n",
                bench::median(waits) * 1e3, longest * 1e3, kRounds, mostThreads,
                failures ? " (SOME REQUESTS FAILED)" : "");
    bench::printVerdict("unrelated request behind 30 stalled pictures (longest)", longest, 0.5, "s");
    bench::printVerdict("threads of the process with 30 stalled pictures", static_cast<double>(mostThreads), 63, "");

    bench::printHeader("quit at the console with the news list's request stalled");
    constexpr int kEndRounds = 5;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("qirv-bench-quit-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    support::SilentHost quietServer;
    std::vector<double> ends;
    int endFailures = 0;
    for (int round = 0; round < kEndRounds; ++round) {
        if (auto seconds = quitWithARequestStalled(QIRV_EXECUTABLE, home, quietServer.url("")))
            ends.push_back(*seconds);
        else
            ++endFailures;
    }
    std::filesystem::remove_all(home);
    double longestEnd = 0;
    for (double end : ends)
        longestEnd = std::max(longestEnd, end);
    std::printf("the process ended after median %.2f s, longest %.2f s over %zu rounds%s\n", bench::median(ends),
                longestEnd, ends.size(), endFailures ? " (SOME RUNS FAILED)" : "");
    bench::printVerdict("quit with a request stalled, to the process's end (longest)", longestEnd, 2.0, "s");
    return failures == 0 && endFailures == 0 ? 0 : 1;
}
