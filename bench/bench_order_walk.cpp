// Peak memory of the console shell walking the order form with a 5,000-subject catalogue: sign in at the demo
// exam office, open the second tab, open the subject picker, search, choose, open the next slot's picker, and
// leave. The application server is a local one that answers the init document without asking for a new
// catalogue, so the generated one in the home's Documents is what the form reads.
#include "BenchSupport.h"
#include "SubjectCatalogue.h"

#include "demo/DemoServers.h"
#include "foundation/Files.h"
#include "support/TestServer.h"

#include <cstdio>

int main() {
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-walk-" + std::to_string(getpid()));
    const fs::path home = work / "home";
    fs::create_directories(home / "Documents");
    foundation::writeFileAtomically(home / "Documents" / "data.json", bench::subjectCatalogue(5000).dump());
    // Signing in once first (the record stays in the home), then the measured walk.
    const fs::path signIn = work / "signin.qirv";
    std::ofstream(signIn) << bench::signInScript("我的订单");
    const fs::path script = work / "walk.qirv";
    std::ofstream(script) << "tab 1\n"
                             "sync\n"
                             "row 1 0\n"
                             "type searchBar 数据\n"
                             "row 0 0\n"
                             "sync\n"
                             "row 1 1\n"
                             "sync\n"
                             "back\n"
                             "quit\n";

    demo::DemoServers servers;
    if (!servers.start()) return 1;
    support::TestServer app;
    app.reply("/api/app2/init", support::Reply::json({{"status", 1},
                                                      {"vc", 13.0},
                                                      {"update", 0},
                                                      {"data", app.url("data.json")},
                                                      {"tips", "报考尚未开始"},
                                                      {"kaoshi_time", "2016-10-22"},
                                                      {"kaoshi_month", "2016-10"}}));
    const std::vector<std::string> walk{QIRV_EXECUTABLE, "--home",       home.string(), "--exam-server",
                                        servers.examBaseUrl(), "--app-server", app.baseUrl(),  "--script",
                                        script.string(),      "--now",        "2016-04-05T09:00:00"};
    auto signInRun = walk;
    signInRun[8] = signIn.string();
    bench::runProcess(signInRun);
    bench::printHeader("peak memory of the order-form walk, 5,000 subjects");
    std::vector<double> peaks;
    int status = 0;
    for (int i = 0; i < 5; ++i) {
        const auto run = bench::runProcess(walk);
        status |= run.status;
        peaks.push_back(static_cast<double>(run.peakKilobytes) / 1024.0);
    }
    if (status != 0) {
        std::printf("the walk's script stopped early (status %d): figures are of a shorter walk\n", status);
        // Once more with its output kept, to show where it stopped.
        std::string command;
        for (const auto& arg : walk) command += "'" + arg + "' ";
        command += "2>/dev/null | tail -n 15";
        std::fflush(stdout);
        if (std::system(command.c_str()) != 0) std::printf("(the walk's output could not be shown)\n");
    }
    bench::printVerdict("peak resident memory of the walk (median of 5)", bench::median(peaks), 30, "MB");
    servers.stop();
    fs::remove_all(work);
    return 0;
}
