// Start-up of the console shell as a whole process, from exec to its end after a script of `sync` and
// `quit` (the home menu shown, every start-up request answered): against demo servers already running, and
// with the demo servers started inside the shell, each beside a bare `qirv --help`. The three runs are
// interleaved round by round; the figures are medians. Both launches are judged by their time to the home
// menu; the launch against running servers also by its instructions against a bare start's (the in-process
// launch makes the demo world as well, so it has no such ratio). Wall-clock ratios are printed for reference.
#include "BenchSupport.h"

#include "demo/DemoServers.h"
#include "foundation/RunLoop.h"

#include <cstdio>

int main() {
    namespace fs = std::filesystem;
    const std::string qirv = QIRV_EXECUTABLE;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-launch-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path script = work / "start.qirv";
    std::ofstream(script) << "sync\nquit\n";

    demo::DemoServers servers;
    if (!servers.start()) {
        std::fprintf(stderr, "the demo servers did not start: %s\n", servers.lastError().c_str());
        return 1;
    }
    const std::vector<std::string> bare{qirv, "--help"};
    const std::vector<std::string> running{qirv,
                                           "--home",
                                           (work / "home-running").string(),
                                           "--exam-server",
                                           servers.examBaseUrl(),
                                           "--app-server",
                                           servers.appBaseUrl(),
                                           "--script",
                                           script.string()};
    // The same home at every run, as a person's: the demo merchant key is made at the first run only.
    const std::vector<std::string> inProcess{qirv, "--home", (work / "home-demo").string(), "--script", script.string()};

    bench::printHeader("qirv --script (sync, quit) from exec to its end");
    int failures = 0;
    for (int i = 0; i < 3; ++i)
        failures += bench::runProcess(running).status != 0 || bench::runProcess(inProcess).status != 0;
    const auto times = bench::interleave(30, {[&] { failures += bench::runProcess(bare).status != 0; },
                                              [&] { failures += bench::runProcess(running).status != 0; },
                                              [&] { failures += bench::runProcess(inProcess).status != 0; }});
    const double b = bench::median(times[0]);
    const double r = bench::median(times[1]);
    const double d = bench::median(times[2]);
    std::printf("medians over %zu rounds: bare --help %.1f ms, servers running %.1f ms, in-process demo servers %.1f ms%s\n",
                times[0].size(), b * 1e3, r * 1e3, d * 1e3, failures ? " (SOME RUNS FAILED)" : "");
    bench::printVerdict("launch to the home menu, demo servers running", r * 1e3, 50, "ms");
    bench::printVerdict("launch to the home menu, in-process demo servers", d * 1e3, 50, "ms");
    bench::printReference("launch, demo servers running / bare start (time)", r / b, "x");
    bench::printReference("launch, in-process demo servers / bare start (time)", d / b, "x");

    auto bareIr = bench::processInstructions(bare);
    auto runningIr = bench::processInstructions(running);
    auto inProcessIr = bench::processInstructions(inProcess);
    if (bareIr && runningIr && inProcessIr && *bareIr > 0) {
        std::printf("instructions: bare %.3g, servers running %.3g, in-process demo servers %.3g\n", *bareIr, *runningIr,
                    *inProcessIr);
        bench::printVerdict("launch, demo servers running / bare start (instructions)", *runningIr / *bareIr, 1.15,
                            "x");
    }
    servers.stop();
    fs::remove_all(work);
    return 0;
}
