// News articles of ordinary size and unusual shape, opened from the news tab in the application inside this
// process and driven through the Driver as the console drives it: each command is the Driver's action, the
// work it starts (not pictures) and the screen rendered as text.
//
// A 1 MB article of 65,000 links: the median time of a command while it is shown (the screen again) and of
// `link 1` (its page loads and replaces the article's links).
// Pages whose reading the parser would stretch (the 1 MB page of sixty formatting elements reopened at every
// text, a million `<i>x</i>`, 32 MB of text): the longest the main thread is held at once while the page
// loads, as a command typed meanwhile would wait, and the time until the page shows.
// Then the peak resident memory of the console (qirv --script, its own process) that opens each of these
// articles, beside one that opens a page of one paragraph.
#include "BenchSupport.h"
#include "InProcessApp.h"

#include "app/AppDelegate.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "kit/Driver.h"
#include "kit/DriverGestures.h"
#include "kit/Renderer.h"
#include "kit/WebView.h"
#include "registry/AppClasses.h"
#include "support/TestServer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Page {
    const char* id;
    const char* what;
    std::string body;
};

std::string linksPage() {
    std::string body = "<title>链接</title>";
    for (int i = 1; body.size() < (1u << 20); ++i)
        body += "<a href=/" + std::to_string(i % 10) + ">x</a>";
    return body;
}

std::string reopenedFormattingPage() {
    std::string unit = "<p>";
    for (int i = 1; i <= 60; ++i)
        unit += "<i c=" + std::to_string(i) + ">";
    unit += "</p>x";
    std::string body = "<title>格式</title>";
    while (body.size() < (1u << 20))
        body += unit;
    return body;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

class NewsPages {
public:
    explicit NewsPages(const std::vector<Page>& pages) {
        home = std::filesystem::temp_directory_path() / ("qirv-bench-pages-" + std::to_string(getpid()));
        std::filesystem::remove_all(home);
        bench::prepareApplication(home, app.baseUrl(), app.baseUrl());
        app.reply("/api/app2/init", support::Reply::json({{"status", 1}, {"vc", 13.0}, {"update", 0}}));
        nlohmann::json data = nlohmann::json::array();
        for (const auto& page : pages) {
            data.push_back(bench::newsItem(page.id, app.url("none.png"), app.url(std::string("pages/") + page.id)));
            app.reply(std::string("/pages/") + page.id, support::Reply::text(page.body, "text/html"));
        }
        for (int i = 0; i < 10; ++i)
            app.reply("/" + std::to_string(i), support::Reply::text("<title>下一页</title><p>一页</p>", "text/html"));
        app.reply("/api/app2/news", support::Reply::json({{"status", 1}, {"data", data}}));
        delegate = launchApplication();
        foundation::Background::settleWork(30);
        driver.selectTab(2);
        command([] { return true; });
    }
    ~NewsPages() {
        foundation::Background::settle(30);
        std::filesystem::remove_all(home);
    }

    // One command: the action, the work it started, the screen. Its seconds, negative when the action failed.
    template <typename Action> double command(Action action) {
        const double start = bench::nowSeconds();
        const bool ok = action();
        foundation::Background::settleWork(30);
        driver.runUntilIdle();
        screen = kit::renderScreen();
        const double seconds = bench::nowSeconds() - start;
        return ok ? seconds : -1;
    }

    bool open(const char* id) {
        return command([&] { return driver.selectRow(std::string("资讯 ") + id).ok; }) >= 0 &&
               kit::gestures::visibleWebView() != nullptr;
    }
    bool back() {
        return command([&] { return driver.back().ok; }) >= 0;
    }

    // Opens the page and, until it shows, renders the screen and runs what the main loop holds, as the console
    // does between commands: the longest of these turns (a command typed then waits that long at most) and the
    // time until the page is read.
    struct Load {
        double longestTurn = 0;
        double shown = -1;
    };
    Load openWatching(const char* id) {
        Load load;
        const double start = bench::nowSeconds();
        if (!driver.selectRow(std::string("资讯 ") + id).ok) return load;
        load.longestTurn = bench::nowSeconds() - start;
        for (;;) {
            const double turn = bench::nowSeconds();
            driver.runUntilIdle();
            screen = kit::renderScreen();
            load.longestTurn = std::max(load.longestTurn, bench::nowSeconds() - turn);
            auto* web = kit::gestures::visibleWebView();
            if (web && !web->isLoading()) break;
            if (bench::nowSeconds() - start > 60) return load;
            foundation::RunLoop::main().runUntil([] { return false; }, 0.001);
        }
        load.shown = bench::nowSeconds() - start;
        return load;
    }

    support::TestServer app;
    std::filesystem::path home;
    std::shared_ptr<AppDelegate> delegate;
    kit::Driver driver;
    std::string screen;
};

void linksRow(NewsPages& news) {
    bench::printHeader("a news article of 1 MB holding 65,000 links");
    constexpr int kRounds = 5;
    std::vector<double> shows;
    std::vector<double> follows;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!news.open("links")) {
            ++failures;
            continue;
        }
        auto* web = kit::gestures::visibleWebView();
        if (round == 0) std::printf("links on the page: %zu\n", web ? web->page().links.size() : 0);
        for (int i = 0; i < 3; ++i)
            shows.push_back(news.command([] { return true; }));
        follows.push_back(news.command([&] { return kit::gestures::followLink(news.driver, 1).ok; }));
        if (news.screen.find("下一页") == std::string::npos) ++failures;
        news.back();
    }
    if (failures) std::printf("%d round(s) failed\n", failures);
    bench::printVerdict("a command while the 65,000 links show (median)", bench::median(shows) * 1000, 50, "ms");
    bench::printVerdict("`link 1` on the 65,000 links (median)", bench::median(follows) * 1000, 50, "ms");
}

void stretchingRow(NewsPages& news, const char* id, const char* what, bool judged) {
    const std::string header = std::string("a news article the parser would stretch: ") + what;
    bench::printHeader(header.c_str());
    std::vector<double> turns;
    std::vector<double> shown;
    for (int round = 0; round < 3; ++round) {
        const auto load = news.openWatching(id);
        if (load.shown < 0) std::printf("the page did not show\n");
        turns.push_back(load.longestTurn);
        shown.push_back(load.shown);
        news.back();
    }
    const std::string turnRow = std::string("the longest the main thread is held while it loads (worst of 3)");
    const double worst = *std::max_element(turns.begin(), turns.end());
    if (judged)
        bench::printVerdict(turnRow.c_str(), worst, 0.2, "s");
    else
        bench::printReference(turnRow.c_str(), worst, "s");
    bench::printReference("until the page shows (median of 3)", bench::median(shown), "s");
}

// The peak resident memory of the console (qirv --script) that opens the news tab and one article, and leaves.
void memoryRows(const std::vector<Page>& pages) {
    namespace fs = std::filesystem;
    bench::printHeader("peak memory of the console opening one news article");
    support::TestServer app;
    app.reply("/api/app2/init", support::Reply::json({{"status", 1}, {"vc", 13.0}, {"update", 0}}));
    nlohmann::json data = nlohmann::json::array();
    std::vector<Page> all = pages;
    all.push_back({"small", "a page of one paragraph", "<title>小</title><p>一段</p>"});
    for (const auto& page : all) {
        data.push_back(bench::newsItem(page.id, app.url("none.png"), app.url(std::string("pages/") + page.id)));
        app.reply(std::string("/pages/") + page.id, support::Reply::text(page.body, "text/html"));
    }
    app.reply("/api/app2/news", support::Reply::json({{"status", 1}, {"data", data}}));
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-pages-run-" + std::to_string(getpid()));
    fs::create_directories(work);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const fs::path script = work / (std::string(it->id) + ".qirv");
        std::ofstream(script) << "tab 2\nsync\nrow 资讯 " << it->id << "\nsync\nexpect [web]\nquit\n";
        const auto figures =
            bench::runScriptRounds(bench::qirvAgainst(QIRV_EXECUTABLE, app.baseUrl()), work / "home", script, 3);
        const std::string row = std::string("peak memory, ") + it->what + " (median of 3)";
        if (figures.failures) std::printf("%d run(s) stopped early\n", figures.failures);
        // The links' target is their time (above): each link is a control a person can tap.
        if (it->id == std::string("small") || it->id == std::string("links"))
            bench::printReference(row.c_str(), bench::median(figures.peakMegabytes), "MB");
        else
            bench::printVerdict(row.c_str(), bench::median(figures.peakMegabytes), 100, "MB");
    }
    fs::remove_all(work);
}

} // namespace

int main(int argc, char** argv) {
    if (auto launched = bench::launcherMain(argc, argv)) return *launched;
    foundation::ConsoleCapture quiet;
    const std::vector<Page> pages = {
        {"links", "1 MB of 65,000 links", linksPage()},
        {"formatting", "1 MB of formatting reopened at every text", reopenedFormattingPage()},
        {"italics", "a million <i>x</i> (8 MB)", repeated("<i>x</i>", 1000000)},
        {"text", "32 MB of text", std::string(32000000, 'x')},
    };
    NewsPages news(pages);
    linksRow(news);
    stretchingRow(news, "formatting", "1 MB of sixty formatting elements reopened at every text", true);
    stretchingRow(news, "italics", "a million <i>x</i> (8 MB)", true);
    stretchingRow(news, "text", "32 MB of text", true);
    memoryRows(pages);
    return 0;
}
