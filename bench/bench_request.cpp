// One request-helper round trip against a local server beside a bare libcurl GET of the same address. The
// helper adds the query composition, the console line, a thread of its own and the completion hand-over;
// the ratio of the two times printed at the end is that overhead. Two steps in between show where it goes:
// the transport alone, and the transport on a fresh thread per request.
#include "core/HttpHelper.h"
#include "net/Transport.h"
#include "support/TestServer.h"

#include "foundation/Console.h"
#include "foundation/RunLoop.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

using nlohmann::json;

support::TestServer& server() {
    static support::TestServer instance;
    static const bool scripted = [] {
        json data = json::array();
        for (int i = 0; i < 5; ++i) {
            data.push_back({{"kmdm", "0" + std::to_string(3700 + i)}, {"kmmc", "马克思主义基本原理概论"},
                            {"zwh", std::to_string(i + 1)}, {"kcdz", "第一考点"}});
        }
        instance.reply("/kvt/appAction_querySeat.action", support::Reply::json({{"status", 1}, {"data", data}}));
        return true;
    }();
    (void)scripted;
    return instance;
}

const json kParams{{"uid", "candidate@example.com"}, {"uk", "UK-9f2"}};

std::string composedUrl() {
    return server().url("kvt/appAction_querySeat.action?") + HttpHelper::parseParams(kParams);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_BareCurlGet(benchmark::State& state) {
    const std::string url = composedUrl();
    for (auto _ : state) {
        std::string body;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl) != CURLE_OK) {
            state.SkipWithError("bare GET failed");
        }
        curl_easy_cleanup(curl);
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_BareCurlGet)->UseRealTime();

void BM_TransportGet(benchmark::State& state) {
    net::CurlTransport transport;
    net::Request request;
    request.url = composedUrl();
    request.timeoutSeconds = 15;
    for (auto _ : state) {
        net::Result result = transport.perform(request);
        if (!result.ok()) {
            state.SkipWithError("transport GET failed");
        }
        benchmark::DoNotOptimize(result.body);
    }
}
BENCHMARK(BM_TransportGet)->UseRealTime();

// The transport on a thread of its own per request, as the helper runs it, without the helper's own work.
void BM_TransportOnItsOwnThread(benchmark::State& state) {
    net::Request request;
    request.url = composedUrl();
    request.timeoutSeconds = 15;
    std::mutex mutex;
    std::condition_variable done;
    for (auto _ : state) {
        bool finished = false;
        bool failed = false;
        foundation::Background::run([&] {
            const net::Result result = net::Transport::send(request);
            std::lock_guard lock(mutex);
            finished = true;
            failed = !result.ok();
            done.notify_one();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        if (failed) {
            state.SkipWithError("threaded GET failed");
        }
        lock.unlock();
        state.PauseTiming();
        foundation::Background::settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TransportOnItsOwnThread)->UseRealTime();

void BM_HttpHelperRoundTrip(benchmark::State& state) {
    const std::string url = server().url("kvt/appAction_querySeat.action?");
    foundation::ConsoleCapture quiet;
    std::mutex mutex;
    std::condition_variable done;
    for (auto _ : state) {
        bool finished = false;
        bool failed = false;
        HttpHelper::get(url, kParams,
                        [&](const HttpHelper::Response&, const std::optional<std::string>& data,
                            const std::optional<net::Error>& error) {
                            benchmark::DoNotOptimize(data);
                            std::lock_guard lock(mutex);
                            finished = true;
                            failed = error.has_value();
                            done.notify_one();
                        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        if (failed) {
            state.SkipWithError("helper GET failed");
        }
        lock.unlock();
        state.PauseTiming();
        // The helper's threads tell the main loop when they end; drain that, and the captured lines.
        foundation::Background::settle();
        quiet.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HttpHelperRoundTrip)->UseRealTime();

// Prints the usual table, then the helper's time over the bare GET's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio() const {
        const auto bare = m_seconds.find("BM_BareCurlGet");
        const auto helper = m_seconds.find("BM_HttpHelperRoundTrip");
        const auto transport = m_seconds.find("BM_TransportGet");
        if (bare == m_seconds.end() || bare->second <= 0) {
            return;
        }
        if (transport != m_seconds.end()) {
            std::printf("transport / bare libcurl GET: %.2f\n", transport->second / bare->second);
        }
        const auto threaded = m_seconds.find("BM_TransportOnItsOwnThread");
        if (threaded != m_seconds.end()) {
            std::printf("transport on its own thread / bare libcurl GET: %.2f\n", threaded->second / bare->second);
        }
        if (helper != m_seconds.end()) {
            std::printf("request helper / bare libcurl GET: %.2f\n", helper->second / bare->second);
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv) {
    foundation::RunLoop::main().bindToCurrentThread();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
