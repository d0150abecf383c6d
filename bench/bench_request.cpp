// One request-helper round trip against a local server beside a bare libcurl GET of the same address, the
// sides interleaved round by round. The row's comparison is the bare GET on a fresh easy handle, as `curl URL`
// does. The helper's transport keeps one easy handle per thread (reset between requests, still a fresh
// connection per request), so a second comparison, a bare GET on a kept and reset handle, shows what is left
// of the helper's own cost: the query composition, the console line, the hand-over to the network thread,
// its multi handle, and the completion on a worker of the background pool. The helper is judged by its instructions against the bare GET on a
// fresh handle; the wall-clock ratios are printed for reference (a thread's wake-up on the machine at hand
// weighs as much in them as the code).
#include "BenchSupport.h"

#include "core/HttpHelper.h"
#include "support/TestServer.h"

#include "foundation/Console.h"
#include "foundation/RunLoop.h"

#include <curl/curl.h>
#include <valgrind/callgrind.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <cstdio>
#include <cstring>

namespace {

using nlohmann::json;

const json kParams{{"uid", "candidate@example.com"}, {"uk", "UK-9f2"}};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// kept: nullptr for a fresh handle made and cleaned up for this request; otherwise a handle kept between
// requests, reset after each, that still opens a new connection per request.
bool bareGet(const std::string& url, CURL* kept = nullptr) {
    std::string body;
    CURL* curl = kept != nullptr ? kept : curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (kept != nullptr) curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    if (kept != nullptr) {
        curl_easy_reset(curl);
    } else {
        curl_easy_cleanup(curl);
    }
    return ok && !body.empty();
}

// The caller's side of one helper request: send, then wait for the completion the way a screen's main thread
// would see it arrive. The caller waits yielding its processor: a caller that spun without yielding would
// hold a processor that the worker and the server it waits for need on a loaded machine (a screen's main
// thread sleeps in its run loop meanwhile).
// Under callgrind the caller sleeps instead, so that only the work is counted.
bool helperGet(const std::string& address, bool sleep = false, const std::function<void()>& onWorker = {}) {
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    HttpHelper::get(address, kParams,
                    [&](const HttpHelper::Response&, const std::optional<std::string>& data,
                        const std::optional<net::Error>& error) {
                        std::lock_guard lock(mutex);
                        if (onWorker) onWorker();
                        done = error || !data ? 2 : 1;
                        finished.notify_one();
                    });
    if (sleep) {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done.load() != 0; });
    } else {
        while (done.load() == 0) std::this_thread::yield();
    }
    std::lock_guard lock(mutex);
    return done.load() == 1;
}

} // namespace

int main(int argc, char** argv) {
    foundation::RunLoop::main().bindToCurrentThread();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    support::TestServer server;
    json seats = json::array();
    for (int i = 0; i < 5; ++i)
        seats.push_back({{"kmdm", "0" + std::to_string(3700 + i)}, {"kmmc", "马克思主义基本原理概论"}, {"zwh", i + 1}});
    server.reply("/kvt/appAction_querySeat.action", support::Reply::json({{"status", 1}, {"data", seats}}));
    const std::string address = server.url("kvt/appAction_querySeat.action?");
    const std::string composed = address + HttpHelper::parseParams(kParams);
    foundation::ConsoleCapture quiet;
    CURL* kept = curl_easy_init();

    const bool instructions = argc > 1 && std::strcmp(argv[1], "--instructions") == 0;
    if (instructions) {
        // Under callgrind: each side's cost over the same number of requests, one dump each.
        for (int i = 0; i < 20; ++i) bareGet(composed), bareGet(composed, kept), helperGet(address, true);
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < 100; ++i) bareGet(composed);
        CALLGRIND_DUMP_STATS_AT("bare");
        for (int i = 0; i < 100; ++i) helperGet(address, true);
        CALLGRIND_DUMP_STATS_AT("helper");
        for (int i = 0; i < 100; ++i) bareGet(composed, kept);
        CALLGRIND_DUMP_STATS_AT("bare, kept handle");
        return 0;
    }

    bench::printHeader("request helper round trip vs a bare libcurl GET, loopback");
    int failures = 0;
    for (int i = 0; i < 50; ++i) failures += !bareGet(composed) + !bareGet(composed, kept) + !helperGet(address);
    const auto times = bench::interleave(1500, {[&] { failures += !bareGet(composed); },
                                                [&] {
                                                    failures += !helperGet(address);
                                                    quiet.clear();
                                                },
                                                [&] { failures += !bareGet(composed, kept); }});
    const double bare = bench::median(times[0]);
    const double helper = bench::median(times[1]);
    const double bareKept = bench::median(times[2]);
    std::printf("bare libcurl GET median %.1f us (fresh handle), %.1f us (kept handle); request helper median %.1f us"
                " over %zu interleaved rounds%s\n",
                bare * 1e6, bareKept * 1e6, helper * 1e6, times[0].size(), failures ? " (SOME REQUESTS FAILED)" : "");
    bench::printReference("request helper / bare libcurl GET (time, medians)", helper / bare, "x");
    bench::printReference("request helper / bare GET on a kept handle (time)", helper / bareKept, "x");

    // What an idle worker's watching costs when requests are sparse (a few milliseconds apart, the caller
    // asleep meanwhile): the processor time of the threads that sent each request, the main thread's for the
    // bare GET, the pool workers' for the helper (their watching included), per request.
    constexpr int kSparse = 300;
    const auto sparseGap = std::chrono::milliseconds(3);
    auto threadSeconds = [](pthread_t thread) {
        clockid_t clock{};
        timespec spent{};
        if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &spent) != 0) return 0.0;
        return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
    };
    // The whole process as well: the helper's transfer runs on the network thread, which no worker's time
    // holds (the in-process server's time is in both sides alike).
    auto processSeconds = [] {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
    };
    const double processBefore = processSeconds();
    const double mainBefore = threadSeconds(pthread_self());
    for (int i = 0; i < kSparse; ++i) {
        failures += !bareGet(composed);
        std::this_thread::sleep_for(sparseGap);
    }
    const double bareSpent = (threadSeconds(pthread_self()) - mainBefore) / kSparse;
    const double processBetween = processSeconds();
    // Each worker's processor time from the first request it served; the few workers stay for the whole run.
    std::map<pthread_t, double> workerStart;
    for (int i = 0; i < kSparse; ++i) {
        failures += !helperGet(address, true, [&] {
            const pthread_t self = pthread_self();
            if (!workerStart.count(self)) workerStart[self] = threadSeconds(self);
        });
        quiet.clear();
        std::this_thread::sleep_for(sparseGap);
    }
    const double processAfter = processSeconds();
    double helperSpent = 0;
    for (const auto& [thread, start] : workerStart) helperSpent += threadSeconds(thread) - start;
    helperSpent /= kSparse;
    std::printf("processor time per request, requests 3 ms apart: bare GET %.1f us (main thread), helper %.1f us "
                "(its %zu workers, watching included)%s\n",
                bareSpent * 1e6, helperSpent * 1e6, workerStart.size(), failures ? " (SOME REQUESTS FAILED)" : "");
    std::printf("processor time per request of the whole process (server and network thread included): bare GET "
                "%.1f us, helper %.1f us\n",
                (processBetween - processBefore) / kSparse * 1e6, (processAfter - processBetween) / kSparse * 1e6);

    if (auto tool = bench::valgrind()) {
        const auto out = std::filesystem::temp_directory_path() / ("qirv-bench-request-" + std::to_string(getpid()));
        bench::runProcess({*tool, "--tool=callgrind", "--callgrind-out-file=" + out.string(), argv[0], "--instructions"});
        auto bareIr = bench::callgrindTotal(out.string() + ".1");
        auto helperIr = bench::callgrindTotal(out.string() + ".2");
        auto keptIr = bench::callgrindTotal(out.string() + ".3");
        if (bareIr && helperIr && keptIr && *bareIr > 0 && *keptIr > 0) {
            std::printf("instructions per request (all threads, the server's included): bare %.0f (fresh handle), "
                        "%.0f (kept handle), helper %.0f\n",
                        *bareIr / 100, *keptIr / 100, *helperIr / 100);
            bench::printVerdict("request helper / bare libcurl GET (instructions)", *helperIr / *bareIr, 1.05, "x");
            bench::printReference("request helper / bare GET on a kept handle (instructions)", *helperIr / *keptIr,
                                  "x");
        }
        for (const char* suffix : {".1", ".2", ".3", ""}) std::filesystem::remove(out.string() + suffix);
    }
    curl_easy_cleanup(kept);
    foundation::Background::settle(5);
    return 0;
}
