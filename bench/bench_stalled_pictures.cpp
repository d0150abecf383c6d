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
//
// Then the screens a person leaves: in the launched application, the news tab's four categories and two
// `more` with every news picture from the silent host, then `tab 0` and `tap 活动`; the row is the time from
// the tap until the activity list's first picture reaches its server (the news pictures of the screens left
// must not hold the picture turns). Each round goes back to the news tab (its pictures are asked again and
// stall again) before it leaves once more.
#include "BenchSupport.h"
#include "InProcessApp.h"

#include "app/AppDelegate.h"
#include "core/HttpHelper.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "kit/Driver.h"
#include "kit/DriverGestures.h"
#include "registry/AppClasses.h"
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
        bench::readUntil(out[0], text, 0, "tabs: 首页 | 报考 | *资讯*", 60)) {
        const double shown = bench::nowSeconds();
        if (::write(in[1], quit.data(), quit.size()) == static_cast<ssize_t>(quit.size()) &&
            bench::readUntil(out[0], text, text.size(), "", 60))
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

// The news tab's pictures stall on the silent host; the activity list's pictures come from the application
// server, which notes when the first of them arrives.
class LeftScreens {
public:
    LeftScreens() {
        home = std::filesystem::temp_directory_path() / ("qirv-bench-stalled-" + std::to_string(getpid()));
        std::filesystem::remove_all(home);
        bench::prepareApplication(home, exam.baseUrl(), app.baseUrl());
        app.reply("/api/app2/init", support::Reply::json({{"status", 1}, {"vc", 13.0}, {"update", 0}}));
        app.handle("/api/app2/news", [this](const support::RecordedRequest& request) {
            const std::string cid = request.param("cid").value_or("1");
            const int page = std::stoi(request.param("k").value_or("1"));
            nlohmann::json data = nlohmann::json::array();
            for (int i = 0; page <= 3 && i < 10; ++i) {
                const std::string id = cid + "-" + std::to_string(page) + "-" + std::to_string(i);
                data.push_back(bench::newsItem(id, silent.url("pics/" + id + ".jpg"), app.url("news/" + id + ".html")));
            }
            return support::Reply::json({{"status", 1}, {"data", data}});
        });
        app.handle("/api/app2/acts", [this](const support::RecordedRequest& request) {
            nlohmann::json data = nlohmann::json::array();
            for (int i = 0; i < 5; ++i) {
                const std::string id = request.param("t").value_or("0") + std::to_string(i);
                data.push_back({{"id", id},
                                {"title", "活动 " + id},
                                {"founder", "省自考办"},
                                {"acttype", "1"},
                                {"update_time", "2016-04-01 10:00:00"},
                                {"pic_url", app.url("acts/" + id + ".jpg")},
                                {"actTime", "2016-04-27 14:00"},
                                {"endTime", "2016-04-27 17:00"},
                                {"address", "图书馆报告厅"},
                                {"join_nums", "3"},
                                {"content", "交流会"}});
            }
            return support::Reply::json({{"status", 1}, {"data", data}});
        });
        for (const char* t : {"0", "1"})
            for (int i = 0; i < 5; ++i)
                app.handle("/acts/" + std::string(t) + std::to_string(i) + ".jpg",
                           [this](const support::RecordedRequest&) {
                               double none = 0;
                               firstPicture.compare_exchange_strong(none, bench::nowSeconds());
                               return support::Reply::text("not a picture", "image/jpeg");
                           });
        delegate = launchApplication();
        foundation::Background::settleWork(30);
    }
    ~LeftScreens() {
        silent.close();
        foundation::Background::settle(30);
        std::filesystem::remove_all(home);
    }

    // The four categories and two `more` on the last, every picture stalled. False when a step failed.
    bool readTheNews() {
        const std::size_t before = silent.accepted();
        if (!driver.selectTab(2)) return false;
        settle();
        for (int page = 0; page < 3; ++page) {
            if (!kit::gestures::swipe(driver, kit::PageNavigationDirection::Forward)) return false;
            settle();
        }
        for (int more = 0; more < 2; ++more) {
            if (!kit::gestures::more(driver)) return false;
            settle();
        }
        return silent.waitForAccepted(before + net::CurlTransport::kMostPictureTransfers);
    }

    // Back to the news tab: its pictures are asked again and stall again.
    bool comeBackToTheNews() {
        const std::size_t before = silent.accepted();
        if (!driver.selectTab(2)) return false;
        settle();
        return silent.waitForAccepted(before + net::CurlTransport::kMostPictureTransfers);
    }

    // Seconds from the tap on 活动 until its first picture reached the server; negative when none came.
    double openActivities() {
        if (!driver.selectTab(0)) return -1;
        settle();
        firstPicture = 0;
        const double tapped = bench::nowSeconds();
        if (!driver.tap("活动")) return -1;
        const bool came = foundation::RunLoop::main().runUntil([this] { return firstPicture.load() > 0; }, 60);
        const double seconds = came ? firstPicture.load() - tapped : -1;
        driver.back();
        settle();
        return seconds;
    }

private:
    // The replies a command asked for (not its pictures), then what they set going on the main loop.
    void settle() {
        driver.wait(0.5);
        foundation::Background::settleWork(30);
        driver.runUntilIdle();
    }

    support::TestServer exam;
    support::TestServer app;
    support::SilentHost silent;
    std::filesystem::path home;
    std::shared_ptr<AppDelegate> delegate;
    kit::Driver driver;
    std::atomic<double> firstPicture{0};
};

// The row for the screens left behind (see the top of the file). Returns the number of failed rounds.
int leftScreensRow(foundation::ConsoleCapture& quiet) {
    constexpr int kRounds = 5;
    bench::printHeader("the next screen's first picture after leaving screens whose pictures stall");
    LeftScreens walk;
    std::vector<double> starts;
    int failures = 0;
    if (!walk.readTheNews()) {
        std::printf("the news walk did not get its pictures stalled\n");
        return 1;
    }
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0 && !walk.comeBackToTheNews()) ++failures;
        const double seconds = walk.openActivities();
        if (seconds < 0)
            ++failures;
        else
            starts.push_back(seconds);
        quiet.clear();
    }
    double longest = 0;
    for (double seconds : starts)
        longest = std::max(longest, seconds);
    std::printf("活动's first picture reached its server after median %.1f ms, longest %.1f ms over %d rounds%s\n",
                bench::median(starts) * 1e3, longest * 1e3, kRounds, failures ? " (SOME ROUNDS FAILED)" : "");
    bench::printVerdict("next screen's first picture after stalled screens (longest)", longest, 2.0, "s");
    return failures;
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

    failures += leftScreensRow(quiet);
    return failures == 0 && endFailures == 0 ? 0 : 1;
}
