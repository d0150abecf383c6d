// Launch of the console shell after a server sent an init reply far larger than a start-up dictionary (an
// extra field with 10^6 objects, about 24 MB). The first launch gets that reply; the measured launch comes
// after it, with the init request failing, and is judged by its time to the home menu and its peak memory.
// A second case starts from an init.json of 100 MB left by an older build, which kept any reply. Each run
// is a whole `qirv --script` process (`sync`, quit) through a launcher, so the peak is the run's own.
#include "BenchSupport.h"

#include "support/TestServer.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* const kInitPath = "/api/app2/init";

std::string hugeInit() {
    std::string body = R"({"status":1,"kaoshi_time":"2016-10-22","kaoshi_month":"10","extra":[)";
    for (int i = 0; i < 1000000; ++i) {
        if (i) body += ',';
        char object[32];
        std::snprintf(object, sizeof object, R"({"name":"value-%06d"})", i);
        body += object;
    }
    return body + "]}";
}

// An XML property list of the start-up dictionary with a padding text, of about `bytes` bytes.
std::string oversizedStoredInit(std::size_t bytes) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>kaoshi_time</key>
	<string>2016-10-22</string>
	<key>extra</key>
	<array>
)";
    const std::string entry = "\t\t<dict>\n\t\t\t<key>k</key>\n\t\t\t<string>v1</string>\n\t\t</dict>\n";
    while (xml.size() + entry.size() < bytes)
        xml += entry;
    return xml + "\t</array>\n</dict>\n</plist>\n";
}

} // namespace

// An optional argument names another qirv executable to measure (an older build, to compare).
int main(int argc, char** argv) {
    if (auto launched = bench::launcherMain(argc, argv)) return *launched;
    const std::string qirv = argc > 1 ? argv[1] : QIRV_EXECUTABLE;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-init-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path script = work / "start.qirv";
    std::ofstream(script) << "sync\nexpect 距考试还有\nquit\n";

    support::TestServer server;
    const auto base = bench::qirvAgainst(qirv, server.baseUrl());

    bench::printHeader("launch to the home menu after an oversized init document");
    int failures = 0;
    const fs::path home = work / "home";
    const std::string body = hugeInit();
    server.reply(kInitPath, support::Reply::text(body, "application/json; charset=utf-8"));
    const auto first = bench::runScript(base, home, script);
    failures += first.status != 0;
    const fs::path stored = home / "Documents" / "init.json";
    std::printf("a %.1f MB init reply: first launch %.2f s, peak %.0f MB; init.json afterwards %.1f MB\n",
                static_cast<double>(body.size()) / (1024.0 * 1024.0), first.seconds,
                static_cast<double>(first.peakKilobytes) / 1024.0,
                fs::exists(stored) ? static_cast<double>(fs::file_size(stored)) / (1024.0 * 1024.0) : 0.0);
    server.reply(kInitPath, support::Reply::dropped());
    const auto next = bench::runScriptRounds(base, home, script, 3);
    failures += next.failures;
    std::printf("the next launch (init request failing): %.2f s, peak %.0f MB\n", bench::median(next.seconds),
                bench::median(next.peakMegabytes));
    bench::printVerdict("next launch after a 24 MB init reply, to the home menu", bench::median(next.seconds), 2, "s");

    const fs::path old = work / "old-home";
    fs::create_directories(old / "Documents");
    std::ofstream(old / "Documents" / "init.json") << oversizedStoredInit(std::size_t{100} << 20);
    const auto stale = bench::runScriptRounds(base, old, script, 3);
    failures += stale.failures;
    std::printf("launch with a stored 100 MB init.json (init request failing): %.2f s, peak %.0f MB\n",
                bench::median(stale.seconds), bench::median(stale.peakMegabytes));
    bench::printVerdict("launch with a stored 100 MB init.json, to the home menu", bench::median(stale.seconds), 2,
                        "s");

    fs::remove_all(work);
    if (failures) std::printf("%d runs failed\n", failures);
    return failures == 0 ? 0 : 1;
}
