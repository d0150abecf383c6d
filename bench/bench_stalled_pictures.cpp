// How long an unrelated request waits when a page's thirty pictures come from a host that accepts and never
// answers: the pictures start as the image loader starts them (picture work, origin "image"), then the
// request helper sends a news-list request; the row is the time from the call until the news server has the
// request, over rounds that each start thirty fresh stalled pictures. The threads of the process are shown
// beside it (the pool's workers must not be held by the stalled transfers).
#include "BenchSupport.h"

#include "core/HttpHelper.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "support/SilentHost.h"
#include "support/TestServer.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>

namespace {

std::size_t threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
    return 0;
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
    return failures == 0 ? 0 : 1;
}
