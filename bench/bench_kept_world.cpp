// The demo servers' kept world: a request that changes a world of 5,000 plan entries, answered only once the
// change is on disk (appended to the world's journal and synced), against servers that keep their world in
// memory only. Also: the same change in a world of 50 plan entries (a change's cost must not grow with the
// world), changes sent together to both servers (they share syncs), the cost of one sync of this disk alone,
// and the time the last fold into world.json takes once the servers stop, with the file's size.
#include "BenchSupport.h"

#include "demo/DemoServers.h"

#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

constexpr int kPlans = 5000;
constexpr int kSmallPlans = 50;
constexpr int kRequestsPerRound = 20;

// A world of `plans` plan entries, made as the servers make them.
void seed(demo::DemoServers& servers, int plans) {
    std::lock_guard lock(servers.world().mutex());
    demo::World& world = servers.world();
    for (int i = 0; i < plans; ++i) {
        const std::string day = std::to_string(1000 + i % 28 + 1).substr(2);
        world.addPlanEntry("user" + std::to_string(i % 50) + "@qirv.cn", "第" + std::to_string(i) + "项复习内容",
                           std::to_string(2020 + i % 10) + "-0" + std::to_string(1 + i % 9) + "-" + day,
                           "2026-01-01 08:00:00");
    }
    world.changed();
}

int addPlans(httplib::Client& client, int round, int count = kRequestsPerRound) {
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::string target = "/api/app2/addplans?uid=bench%40qirv.cn&content=r" + std::to_string(round) + "n" +
                                   std::to_string(i) + "&dtime=2026-12-" + std::to_string(10 + i % 18) + "&";
        auto reply = client.Get(target.c_str());
        failures += !reply || reply->status != 200;
    }
    return failures;
}

int addFeedback(httplib::Client& client, int round, int count = kRequestsPerRound) {
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        // A payment report of a sample account: a change of the exam office's.
        const std::string target =
            "/kvt/appAction_PaymentOrderRecords.action?pt=2&uk=3f9a1c0e7b2d4a68b5e1c9d27f40a813&uid=zhangwei%40example.com"
            "&oid=BK100042&paystatus=1&n=" +
            std::to_string(round) + "-" + std::to_string(i);
        auto reply = client.Get(target.c_str());
        failures += !reply || reply->status != 200;
    }
    return failures;
}

// One small append to a file in `folder`, synced as a journal entry is: the floor of an answer that waits for
// the disk.
double oneSync(const std::filesystem::path& folder) {
    const std::string file = (folder / "sync-probe").string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const std::string entry(200, 'x');
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        times.push_back(bench::timed([&] {
            if (::write(fd, entry.data(), entry.size()) > 0) ::fdatasync(fd);
        }));
    }
    ::close(fd);
    ::unlink(file.c_str());
    return bench::median(times);
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-kept-" + std::to_string(getpid()));
    fs::create_directories(work);

    demo::DemoServers kept(demo::DemoOptions{.stateDir = (work / "kept").string(), .keepWorld = true});
    demo::DemoServers small(demo::DemoOptions{.stateDir = (work / "small").string(), .keepWorld = true});
    demo::DemoServers memory(demo::DemoOptions{.stateDir = (work / "memory").string()});
    if (!kept.start() || !small.start() || !memory.start()) {
        std::fprintf(stderr, "the demo servers did not start: %s %s %s\n", kept.lastError().c_str(),
                     small.lastError().c_str(), memory.lastError().c_str());
        return 1;
    }
    seed(kept, kPlans);
    seed(small, kSmallPlans);
    seed(memory, kPlans);
    httplib::Client keptClient("127.0.0.1", kept.app().port());
    httplib::Client smallClient("127.0.0.1", small.app().port());
    httplib::Client memoryClient("127.0.0.1", memory.app().port());

    bench::printHeader("addplans in a world of 5,000 plan entries, 20 requests a round, one at a time");
    int failures = 0;
    int round = 0;
    const auto times = bench::interleave(30, {[&] { failures += addPlans(keptClient, ++round); },
                                              [&] { failures += addPlans(memoryClient, ++round); },
                                              [&] { failures += addPlans(smallClient, ++round); }});
    const double k = bench::median(times[0]) / kRequestsPerRound;
    const double m = bench::median(times[1]) / kRequestsPerRound;
    const double s = bench::median(times[2]) / kRequestsPerRound;
    const double sync = oneSync(work / "kept");
    std::printf("medians over %zu rounds: kept world %.3f ms a request, in memory %.3f ms, kept world of %d plans "
                "%.3f ms; one sync of this disk alone %.3f ms%s\n",
                times[0].size(), k * 1e3, m * 1e3, kSmallPlans, s * 1e3, sync * 1e3,
                failures ? " (SOME REQUESTS FAILED)" : "");
    bench::printVerdict("addplans, kept world / in memory", k / m, 2.0, "x");
    bench::printVerdict("addplans, kept world / in memory + one sync", k / (m + sync), 2.0, "x");
    bench::printVerdict("addplans, 5,000 plans kept / 50 plans kept", k / s, 1.5, "x");

    // Two clients of each server at once: the changes that arrive while a sync runs go with the next one.
    bench::printHeader("changes sent together: 2 clients of each server, 20 requests each a round");
    std::vector<double> together;
    for (int r = 0; r < 15; ++r) {
        together.push_back(bench::timed([&] {
            std::vector<std::thread> clients;
            for (int c = 0; c < 2; ++c) {
                clients.emplace_back([&, c] {
                    httplib::Client app("127.0.0.1", kept.app().port());
                    addPlans(app, 1000 + r * 2 + c);
                });
                clients.emplace_back([&] {
                    httplib::Client exam("127.0.0.1", kept.exam().port());
                    addFeedback(exam, r);
                });
            }
            for (auto& client : clients) client.join();
        }));
    }
    const double each = bench::median(together) / (4 * kRequestsPerRound);
    std::printf("median %.3f ms a change with 4 clients at once (one at a time: %.3f ms)\n", each * 1e3, k * 1e3);
    bench::printReference("a change, 4 clients at once / one at a time", each / k, "x");

    const double last = bench::timed([&] { kept.stop(); });
    std::error_code error;
    const auto size = fs::file_size(work / "kept" / demo::WorldStore::kFileName, error);
    std::printf("the kept world: %.2f MB; its fold into world.json when the servers stopped: %.1f ms\n",
                static_cast<double>(size) / 1e6, last * 1e3);

    small.stop();
    memory.stop();
    fs::remove_all(work, error);
    return failures ? 1 : 0;
}
