// Peak memory of the console shell showing a reply that carries one 10 MB text: a news item's title, a seat's
// exam-site name, a favourite's description, and the exam office's failure message in an alert. Each case is
// a whole `qirv --script` run against a local server playing both servers (sign-in, screen, `show`, quit);
// the same run with the field a few dozen bytes long is the idle application. The figure is the difference
// of the two peaks (each run's own ru_maxrss, through a launcher), judged against four times the reply's
// size. The console output of a run is
// measured as well: the console shows a long text cut short, so it stays small whatever the reply holds.
#include "BenchSupport.h"

#include "support/TestServer.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* const kMarker = "HUGE-TEXT-START ";

// The marker, then a mix of Chinese and ASCII up to about `bytes` bytes, cut between characters.
std::string text(std::size_t bytes) {
    const std::string unit = "考点说明：请携带准考证和身份证，提前三十分钟入场。Bring the admission ticket. ";
    std::string out = kMarker;
    out.reserve(bytes + unit.size());
    while (out.size() + unit.size() <= bytes)
        out += unit;
    while (out.size() < bytes)
        out += '.';
    return out;
}

struct Case {
    const char* name;
    const char* path;
    const char* script;
    std::function<json(const std::string& field)> reply;
};

const char* const kLoginPath = "/kvt/appAction_getLogin.action";
const char* const kSeatPath = "/kvt/appAction_querySeat.action";

json seat(const std::string& site) {
    return {{"uname", "张伟"},
            {"zkzh", "010116100001"},
            {"kcdm", "0101"},
            {"kcmc", site},
            {"kcdz", "越秀区"},
            {"zwh", "12"},
            {"kmmc", "中国近现代史纲要"},
            {"kstime", "2016-04-16 09:00"},
            {"ssh", "3"},
            {"kclng", "113.28197"},
            {"kclat", "23.10942"}};
}

std::vector<Case> cases() {
    return {
        {"news: an item's title", "/api/app2/news", "tab 2\nsync\nexpect HUGE-TEXT-START\nshow\nquit\n",
         [](const std::string& field) {
             return json{{"status", 1},
                         {"data",
                          {{{"id", "7"},
                            {"title", field},
                            {"cate_title", "公告"},
                            {"desc", "摘要"},
                            {"update_time", "2016-04-01 10:00:00"},
                            {"pic_url", ""},
                            {"url", "http://127.0.0.1:1/news/7.html"}}}}};
         }},
        {"seats: an exam site's name", kSeatPath, "tap 座位号\nsync\nexpect HUGE-TEXT-START\nshow\nquit\n",
         [](const std::string& field) {
             return json{{"status", 1}, {"data", {seat(field)}}};
         }},
        {"favourites: a description", "/api/app2/collects",
         "drawer\ntap 我的收藏\nsync\nexpect HUGE-TEXT-START\nshow\nquit\n",
         [](const std::string& field) {
             return json{{"status", 1},
                         {"data",
                          {{{"title", "高等数学(工本)备考经验分享"},
                            {"desc", field},
                            {"update_time", "2016-12-06 22:40:00"},
                            {"uid", "zhangwei@example.com"},
                            {"cid", "7"},
                            {"type", "1"},
                            {"pic_url", ""},
                            {"url", "http://127.0.0.1:1/news/7.html"}}}}};
         }},
        {"failure: the seat list's msg", kSeatPath,
         "tap 座位号\nsync\nexpect HUGE-TEXT-START\nshow\nalert 确定\nquit\n",
         [](const std::string& field) {
             return json{{"status", 0}, {"msg", field}};
         }},
    };
}

struct Figures {
    double peakMegabytes = 0;
    double outputMegabytes = 0;
    int status = 0;
};

// The medians over `rounds` runs of the script, each on a new copy of the signed-in home.
Figures measure(const std::vector<std::string>& base, const fs::path& signedIn, const fs::path& work,
                const fs::path& script, int rounds) {
    const auto runs =
        bench::runScriptRounds(base, work / "run-home", script, rounds, {signedIn, work / "run-output.txt"});
    return {bench::median(runs.peakMegabytes), bench::median(runs.outputMegabytes), runs.status};
}

} // namespace

// An optional argument names another qirv executable to measure (an older build, to compare).
int main(int argc, char** argv) {
    if (auto launched = bench::launcherMain(argc, argv)) return *launched;
    const std::string qirv = argc > 1 ? argv[1] : QIRV_EXECUTABLE;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-huge-" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::size_t hugeBytes = 10u * 1024u * 1024u;
    const std::string huge = text(hugeBytes);
    const std::string small = text(64);

    support::TestServer server;
    server.reply(kLoginPath, support::Reply::json(bench::signedInReply()));
    const auto base = bench::qirvAgainst(qirv, server.baseUrl());

    // Signing in once; every measured run starts from a copy of this home.
    const fs::path signedIn = work / "signed-in";
    if (!bench::signIn(base, signedIn, "座位号")) {
        std::printf("signing in failed\n");
        return 1;
    }

    bench::printHeader(
        "peak memory of the shell showing a reply with one 10 MB text, above the same run with a short one");
    const int rounds = 3;
    int failures = 0;
    for (const Case& c : cases()) {
        const fs::path script = work / "case.qirv";
        std::ofstream(script) << c.script;
        const std::string smallBody = c.reply(small).dump();
        const std::string hugeBody = c.reply(huge).dump();
        server.reply(c.path, support::Reply::text(smallBody, "application/json; charset=utf-8"));
        const Figures idle = measure(base, signedIn, work, script, rounds);
        server.reply(c.path, support::Reply::text(hugeBody, "application/json; charset=utf-8"));
        const Figures loaded = measure(base, signedIn, work, script, rounds);
        // Other screens of the next case (the home menu among them) may ask for this path too.
        server.unscript(c.path);
        const double replyMegabytes = static_cast<double>(hugeBody.size()) / (1024.0 * 1024.0);
        if (idle.status != 0 || loaded.status != 0) {
            ++failures;
            std::printf("%s: the script stopped early (status %d / %d); the figures are of a shorter run\n", c.name,
                        idle.status, loaded.status);
        }
        std::printf(
            "%s: reply %.1f MB, peak %.1f MB (short text %.1f MB), console output %.2f MB (short text %.2f MB)\n",
            c.name, replyMegabytes, loaded.peakMegabytes, idle.peakMegabytes, loaded.outputMegabytes,
            idle.outputMegabytes);
        const std::string what = std::string(c.name) + ", peak above idle / reply size";
        bench::printVerdict(what.c_str(), (loaded.peakMegabytes - idle.peakMegabytes) / replyMegabytes, 4, "x");
    }
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
