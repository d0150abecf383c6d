// The subject picker over a catalogue of 5,000 subjects, in the launched application: opening it from the
// order form's first slot, and one keystroke in its search bar (a Chinese text that keeps few rows, and a
// digit that keeps most). Times are medians of many repetitions; with valgrind installed, the program runs
// itself again under callgrind for the instructions of each.
#include "BenchSupport.h"
#include "InProcessApp.h"
#include "SubjectCatalogue.h"

#include "app/AppDelegate.h"
#include "core/Config.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/DateFormat.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/Storyboard.h"
#include "orders/SelectKmControllerTableViewController.h"
#include "registry/AppClasses.h"
#include "support/TestServer.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>

namespace {

using nlohmann::json;

// App builds a temporary home wired to two test servers and writes a 5,000-subject catalogue and
// an init file into the documents folder. It saves a signed-in user, launches the application and
// switches to tab 1. Its destructor deletes the home.
struct App {
    support::TestServer exam;
    support::TestServer server;
    std::filesystem::path home;
    std::shared_ptr<AppDelegate> delegate;
    kit::Driver driver;
    foundation::ConsoleCapture quiet;

    App() {
        // The process id in the folder name keeps concurrent runs from sharing a home.
        home = std::filesystem::temp_directory_path() / ("qirv-bench-picker-" + std::to_string(getpid()));
        bench::prepareApplication(home, exam.baseUrl(), server.baseUrl());
        // The catalogue and the user are written before launchApplication, so they are in place
        // when the application starts.
        foundation::writeFileAtomically(foundation::AppFolders::documents() / "data.json",
                                        bench::subjectCatalogue(5000).dump());
        foundation::PropertyList::writeDictionary(foundation::AppFolders::documents() / "init.json",
                                                  {{"vc", 13.0}, {"status", 1}, {"tips", "报考尚未开始"}});
        UserModel user;
        user.email = "zhangwei@example.com";
        user.uk = "UK1";
        user.save();
        delegate = launchApplication();
        // Settling after the launch and after the tab switch lets background work finish before
        // anything is timed.
        foundation::Background::settle();
        driver.selectTab(1);
        foundation::Background::settle();
    }
    ~App() { std::filesystem::remove_all(home); }

    // The result is nullptr when the top controller after the tap is not the picker; main checks
    // this before using it.
    SelectKmControllerTableViewController* open() {
        driver.selectRow(1, 0);
        driver.runUntilIdle();
        return dynamic_cast<SelectKmControllerTableViewController*>(driver.topViewController());
    }
    // Running until idle after going back leaves the form on top, so the next open starts from the
    // same screen.
    void close() {
        driver.back();
        driver.runUntilIdle();
    }
};

// The bar is focused first, and the whole text is pasted as one change, so each string counts as a
// single keystroke.
void type(SelectKmControllerTableViewController& picker, const std::string& text) {
    auto& bar = *picker.searchBar;
    bar.becomeFirstResponder();
    bar.pasteText(text);
}

// An empty bar is left alone, so a clear with nothing to remove does not count as a change.
void clear(SelectKmControllerTableViewController& picker) {
    if (!picker.searchBar->text().empty()) picker.searchBar->clearText();
}

} // namespace

int main(int argc, char** argv) {
    App app;
    auto* picker = app.open();
    // With fewer rows the timings would not measure the 5,000-subject list, so the run exits with
    // status 1.
    if (!picker || picker->subjectlist.size() != 5000) {
        std::fprintf(stderr, "the picker did not open with 5,000 subjects\n");
        return 1;
    }
    const char* const chinese = "数据";
    const char* const digit = "0";

    // This branch runs only in the copy started under callgrind further down. Its three dumps are
    // numbered .1, .2 and .3 in order, which the parent reads back as open/close, Chinese and
    // digit.
    if (argc > 1 && std::strcmp(argv[1], "--instructions") == 0) {
        app.close();
        // Zeroing here drops the launch and the first open from the count.
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < 5; ++i) {
            app.open();
            app.close();
        }
        CALLGRIND_DUMP_STATS_AT("open and close");
        picker = app.open();
        for (const char* text : {chinese, digit}) {
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < 10; ++i) {
                type(*picker, text);
                clear(*picker);
            }
            CALLGRIND_DUMP_STATS_AT(text);
        }
        return 0;
    }

    bench::printHeader("subject picker over 5,000 subjects");
    std::vector<double> chineseTimes, digitTimes, clearTimes;
    // Each round clears the bar after each keystroke, so every keystroke sample starts from an
    // empty bar. The clear after the digit is left untimed.
    for (int i = 0; i < 300; ++i) {
        chineseTimes.push_back(bench::timed([&] { type(*picker, chinese); }));
        clearTimes.push_back(bench::timed([&] { clear(*picker); }));
        digitTimes.push_back(bench::timed([&] { type(*picker, digit); }));
        clear(*picker);
    }
    std::printf("keystroke \"%s\" leaves %s\n", chinese, "few rows; \"0\" leaves most");
    bench::printVerdict("one keystroke, Chinese text (median)", bench::median(chineseTimes) * 1e3, 1, "ms");
    bench::printVerdict("one keystroke, most rows stay (median)", bench::median(digitTimes) * 1e3, 1, "ms");
    bench::printVerdict("clearing the search text (median)", bench::median(clearTimes) * 1e3, 1, "ms");
    // The picker is closed so each timed open starts from the form.
    app.close();
    std::vector<double> openTimes;
    for (int i = 0; i < 60; ++i) {
        openTimes.push_back(bench::timed([&] { app.open(); }));
        app.close();
    }
    bench::printVerdict("opening the picker (median)", bench::median(openTimes) * 1e3, 10, "ms");

    // Without valgrind only the wall-clock rows are printed.
    if (auto tool = bench::valgrind()) {
        const auto out = std::filesystem::temp_directory_path() / ("qirv-bench-picker-cg-" + std::to_string(getpid()));
        bench::runProcess({*tool, "--tool=callgrind", "--callgrind-out-file=" + out.string(), argv[0], "--instructions"});
        auto openIr = bench::callgrindTotal(out.string() + ".1");
        auto chineseIr = bench::callgrindTotal(out.string() + ".2");
        auto digitIr = bench::callgrindTotal(out.string() + ".3");
        // Divided by the five open/close rounds of the instructions branch.
        if (openIr) std::printf("opening and closing the picker: %.3g instructions\n", *openIr / 5);
        // Each round is the keystroke and the clearing after it; half of it is the keystroke's.
        if (chineseIr) bench::printVerdict("one keystroke and its clearing, Chinese text (M instructions)", *chineseIr / 10 / 1e6, 5, "M");
        if (digitIr) bench::printVerdict("one keystroke and its clearing, most rows stay (M instructions)", *digitIr / 10 / 1e6, 5, "M");
        // The empty suffix removes the base output path as well as the three dumps.
        for (const char* suffix : {".1", ".2", ".3", ""}) std::filesystem::remove(out.string() + suffix);
    }
    return 0;
}
