// Peak memory of the console shell showing a list of 10^5 rows: the order list, the major search and the
// activity form's modes (its picker opened). Each case is a whole `qirv --script` run against a local server
// playing both servers (sign-in done once beforehand, the screen, `show`, quit); the same run with ten rows is
// the idle application. The figure is the difference of the two peaks (each run's own ru_maxrss, through a
// launcher), judged against ten times the reply's size. A last case times the order list whose one order
// names a city with 10^5 districts: the run's time above the same run with one district, judged against 5 s.
// (A list screen keeps at most RecordBudget::kMostRecords records of one reply, so the 10^5-row cases show the
// first 10,000 rows.)
// Replies of about 1 MB in many tiny parts: the plan calendar whose one plan of this year has 333,000 empty
// day entries (the whole process under 100 MB, the screen within 0.5 s above the same run with one entry), and
// 333,000 empty rows for the seat numbers and the order list (the whole process under 50 MB).
#include "BenchSupport.h"

#include "support/TestServer.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* const kLoginPath = "/kvt/appAction_getLogin.action";
const char* const kOrdersPath = "/kvt/appAction_PaymentOrderList.action";
const char* const kMajorsPath = "/kvt/appAction_queryZYKCAP.action";
const char* const kModesPath = "/api/app2/actmodes";
const char* const kSeatsPath = "/kvt/appAction_querySeat.action";
const char* const kPlansPath = "/api/app2/plans";

json envelope(json rows) {
    return {{"status", 1}, {"msg", "查询成功"}, {"data", std::move(rows)}};
}

json order(std::size_t n, std::size_t districts) {
    json children = json::array();
    for (std::size_t d = 0; d < districts; ++d)
        children.push_back({{"dqmc", "南山区" + std::to_string(d)}, {"dqdm", std::to_string(440305 + d)}});
    return {{"oid", "2016040509" + std::to_string(100000 + n)},
            {"orderstatus", n % 2 ? "1" : "0"},
            {"uname", "张伟"},
            {"zkzh", "010116100123"},
            {"money", "90"},
            {"xdtime", "1459818000"},
            {"uptime", "1459818000"},
            {"area", {{{"dqmc", "深圳市"}, {"dqdm", "4403"}, {"children", std::move(children)}}}},
            {"subject",
             {{{"kmdm", "03708"}, {"kmmc", "中国近现代史纲要"}}}}};
}

json orders(std::size_t rows) {
    json list = json::array();
    for (std::size_t n = 0; n < rows; ++n)
        list.push_back(order(n, 1));
    return envelope(std::move(list));
}

json majors(std::size_t rows) {
    json list = json::array();
    for (std::size_t n = 0; n < rows; ++n)
        list.push_back(
            {{"zydm", std::to_string(120203 + n) + "K"}, {"zymc", "会计学(本科)第" + std::to_string(n) + "方向"}});
    return envelope(std::move(list));
}

json modes(std::size_t rows) {
    json list = json::array();
    for (std::size_t n = 0; n < rows; ++n)
        list.push_back({{"id", std::to_string(n + 1)},
                        {"title", "线下活动" + std::to_string(n)},
                        {"children", {{{"id", "1"}, {"title", "读书会"}}, {{"id", "2"}, {"title", "讲座"}}}}});
    return envelope(std::move(list));
}

// "data" of `rows` empty objects: with the envelope about 1 MB for 333,000 rows.
std::string emptyRows(std::size_t rows) {
    std::string body = R"({"status":1,"msg":"查询成功","data":[)";
    body.reserve(body.size() + rows * 3 + 2);
    for (std::size_t n = 0; n < rows; ++n)
        body += n ? ",{}" : "{}";
    return body + "]}";
}

// One plan of the benchmarks' year (see bench::qirvAgainst) whose "children" are `entries` empty objects.
std::string planOfEmptyEntries(std::size_t entries) {
    std::string body =
        R"({"status":1,"data":[{"plan_time_y":"2016","plan_time_m":"4","title":"四月计划","content":"复习","children":[)";
    body.reserve(body.size() + entries * 3 + 4);
    for (std::size_t n = 0; n < entries; ++n)
        body += n ? ",{}" : "{}";
    return body + "]}]}";
}

struct Case {
    const char* name;
    const char* path;
    const char* script;
    std::function<json(std::size_t rows)> reply;
};

std::vector<Case> cases() {
    return {
        {"order list", kOrdersPath, "tap 我的订单\nsync\nexpect == 报考信息 ==\nexpect 010116100123\nshow\nquit\n",
         orders},
        {"majors", kMajorsPath, "tap 专业查询\ntype searchBar 会\nsync\nexpect 120203K\nshow\nquit\n", majors},
        {"activity modes", kModesPath,
         "tap 活动\nsync\nalert 确定\ntap +\nsync\nexpect == 添加活动 ==\nrow 0 4\nexpect 线下活动0\nshow\nquit\n", modes},
    };
}

struct Figures {
    double peakMegabytes = 0;
    double seconds = 0;
    int status = 0;
};

// The medians over `rounds` runs of the script, each on a new copy of the signed-in home.
Figures measure(const std::vector<std::string>& base, const fs::path& signedIn, const fs::path& work,
                const fs::path& script, int rounds) {
    const auto runs =
        bench::runScriptRounds(base, work / "run-home", script, rounds, {signedIn, work / "run-output.txt"});
    return {bench::median(runs.peakMegabytes), bench::median(runs.seconds), runs.status};
}

} // namespace

// An optional argument names another qirv executable to measure (an older build, to compare).
int main(int argc, char** argv) {
    if (auto launched = bench::launcherMain(argc, argv)) return *launched;
    const std::string qirv = argc > 1 ? argv[1] : QIRV_EXECUTABLE;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-lists-" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::size_t manyRows = 100000;
    const std::size_t fewRows = 10;

    support::TestServer server;
    server.reply(kLoginPath, support::Reply::json(bench::signedInReply()));
    // Ordering is open: the order list asks for the orders.
    server.reply("/api/app2/init", support::Reply::json({{"status", 1}, {"tips", "报考尚未开始"}}));
    const auto base = bench::qirvAgainst(qirv, server.baseUrl());

    // Signing in once; every measured run starts from a copy of this home.
    const fs::path signedIn = work / "signed-in";
    if (!bench::signIn(base, signedIn, "座位号")) {
        std::printf("signing in failed\n");
        return 1;
    }

    bench::printHeader("peak memory of the shell showing a list of 10^5 rows, above the same run with ten rows");
    const int rounds = 3;
    int failures = 0;
    auto run = [&](const char* name, const char* path, const char* scriptText, const std::string& idleBody,
                   const std::string& loadedBody, Figures& idle, Figures& loaded) {
        const fs::path script = work / "case.qirv";
        std::ofstream(script) << scriptText;
        server.reply(path, support::Reply::text(idleBody, "application/json; charset=utf-8"));
        idle = measure(base, signedIn, work, script, rounds);
        server.reply(path, support::Reply::text(loadedBody, "application/json; charset=utf-8"));
        loaded = measure(base, signedIn, work, script, rounds);
        server.unscript(path);
        if (idle.status != 0 || loaded.status != 0) {
            ++failures;
            std::printf("%s: the script stopped early (status %d / %d); the figures are of a shorter run\n", name,
                        idle.status, loaded.status);
        }
    };
    for (const Case& c : cases()) {
        const std::string loadedBody = c.reply(manyRows).dump();
        Figures idle, loaded;
        run(c.name, c.path, c.script, c.reply(fewRows).dump(), loadedBody, idle, loaded);
        const double replyMegabytes = static_cast<double>(loadedBody.size()) / (1024.0 * 1024.0);
        std::printf("%s: reply %.1f MB (%zu rows), peak %.1f MB (ten rows %.1f MB), run %.2f s (ten rows %.2f s)\n",
                    c.name, replyMegabytes, manyRows, loaded.peakMegabytes, idle.peakMegabytes, loaded.seconds,
                    idle.seconds);
        const std::string what = std::string(c.name) + ", peak above idle / reply size";
        bench::printVerdict(what.c_str(), (loaded.peakMegabytes - idle.peakMegabytes) / replyMegabytes, 10, "x");
    }

    const std::string districtsBody = envelope(json::array({order(0, manyRows)})).dump();
    Figures idle, loaded;
    run("order list, one city's districts", kOrdersPath, cases()[0].script, envelope(json::array({order(0, 1)})).dump(),
        districtsBody, idle, loaded);
    std::printf("order list, 10^5 districts: reply %.1f MB, run %.2f s (one district %.2f s)\n",
                static_cast<double>(districtsBody.size()) / (1024.0 * 1024.0), loaded.seconds, idle.seconds);
    bench::printVerdict("order list with 10^5 districts, time to show", loaded.seconds - idle.seconds, 5, "s");

    bench::printHeader("the whole process showing a reply of about 1 MB in many tiny parts");
    const std::size_t tinyParts = 333000;
    {
        const std::string loadedBody = planOfEmptyEntries(tinyParts);
        Figures idle, loaded;
        run("plans, 333,000 empty day entries", kPlansPath, "tap 考试计划\nsync\nexpect 四月计划\nshow\nquit\n",
            planOfEmptyEntries(1), loadedBody, idle, loaded);
        std::printf("plans of 333,000 empty entries: reply %.2f MB, peak %.1f MB (one entry %.1f MB), run %.2f s "
                    "(one entry %.2f s)\n",
                    static_cast<double>(loadedBody.size()) / (1024.0 * 1024.0), loaded.peakMegabytes,
                    idle.peakMegabytes, loaded.seconds, idle.seconds);
        bench::printVerdict("plans of 333,000 empty entries, peak of the process", loaded.peakMegabytes, 100, "MB");
        bench::printVerdict("plans of 333,000 empty entries, time to show", loaded.seconds - idle.seconds, 0.5, "s");
    }
    const struct {
        const char* name;
        const char* path;
        const char* script;
    } emptyCases[] = {
        {"seats", kSeatsPath, "tap 座位号\nsync\nexpect == 座位号 ==\nshow\nquit\n"},
        {"orders", kOrdersPath, "tap 我的订单\nsync\nexpect == 报考信息 ==\nshow\nquit\n"},
    };
    for (const auto& c : emptyCases) {
        const std::string loadedBody = emptyRows(tinyParts);
        Figures idle, loaded;
        run(c.name, c.path, c.script, emptyRows(1), loadedBody, idle, loaded);
        std::printf("%s, 333,000 empty rows: reply %.2f MB, peak %.1f MB (one row %.1f MB)\n", c.name,
                    static_cast<double>(loadedBody.size()) / (1024.0 * 1024.0), loaded.peakMegabytes,
                    idle.peakMegabytes);
        const std::string what = std::string(c.name) + ", 333,000 empty rows, peak of the process";
        bench::printVerdict(what.c_str(), loaded.peakMegabytes, 50, "MB");
    }

    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
