// The demo servers' kept world: a request that changes a world of 5,000 plan entries, against servers that keep
// their world on disk and against servers that keep it in memory only. The kept world (about a megabyte of text)
// is written on a thread of its own, changes that come during a write going out with the next, so the request
// itself should cost no more than in memory. Also: the time the last write takes to reach the disk once the
// servers stop, and the file's size.
#include "BenchSupport.h"

#include "demo/DemoServers.h"

#include <httplib.h>

#include <cstdio>

namespace {

constexpr int kPlans = 5000;
constexpr int kRequestsPerRound = 20;

// A world of kPlans plan entries, made as the servers make them.
void seed(demo::DemoServers& servers) {
    std::lock_guard lock(servers.world().mutex());
    demo::World& world = servers.world();
    for (int i = 0; i < kPlans; ++i) {
        const std::string day = std::to_string(1000 + i % 28 + 1).substr(2);
        world.addPlanEntry("user" + std::to_string(i % 50) + "@qirv.cn", "第" + std::to_string(i) + "项复习内容",
                           std::to_string(2020 + i % 10) + "-0" + std::to_string(1 + i % 9) + "-" + day,
                           "2026-01-01 08:00:00");
    }
    world.changed();
}

int addPlans(httplib::Client& client, int round) {
    int failures = 0;
    for (int i = 0; i < kRequestsPerRound; ++i) {
        const std::string target = "/api/app2/addplans?uid=bench%40qirv.cn&content=r" + std::to_string(round) + "n" +
                                   std::to_string(i) + "&dtime=2026-12-" + std::to_string(10 + i % 18) + "&";
        auto reply = client.Get(target.c_str());
        failures += !reply || reply->status != 200;
    }
    return failures;
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-kept-" + std::to_string(getpid()));
    fs::create_directories(work);

    demo::DemoServers kept(demo::DemoOptions{.stateDir = (work / "kept").string(), .keepWorld = true});
    demo::DemoServers memory(demo::DemoOptions{.stateDir = (work / "memory").string()});
    if (!kept.start() || !memory.start()) {
        std::fprintf(stderr, "the demo servers did not start: %s %s\n", kept.lastError().c_str(),
                     memory.lastError().c_str());
        return 1;
    }
    seed(kept);
    seed(memory);
    httplib::Client keptClient("127.0.0.1", kept.app().port());
    httplib::Client memoryClient("127.0.0.1", memory.app().port());

    bench::printHeader("addplans in a world of 5,000 plan entries, 20 requests a round");
    int failures = 0;
    int round = 0;
    const auto times = bench::interleave(40, {[&] { failures += addPlans(keptClient, ++round); },
                                              [&] { failures += addPlans(memoryClient, ++round); }});
    const double k = bench::median(times[0]) / kRequestsPerRound;
    const double m = bench::median(times[1]) / kRequestsPerRound;
    const double last = bench::timed([&] { kept.stop(); });
    std::error_code error;
    const auto size = fs::file_size(work / "kept" / demo::WorldStore::kFileName, error);
    std::printf("medians over %zu rounds: kept world %.3f ms a request, in memory %.3f ms a request%s\n",
                times[0].size(), k * 1e3, m * 1e3, failures ? " (SOME REQUESTS FAILED)" : "");
    std::printf("the kept world: %.2f MB; its last write when the servers stopped: %.1f ms\n",
                static_cast<double>(size) / 1e6, last * 1e3);
    bench::printVerdict("addplans, kept world / in memory", k / m, 1.2, "x");

    memory.stop();
    fs::remove_all(work, error);
    return failures ? 1 : 0;
}
