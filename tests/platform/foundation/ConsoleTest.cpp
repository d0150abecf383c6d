#include "foundation/Console.h"
#include "support/OddFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using foundation::Console;
using foundation::ConsoleCapture;

TEST(ConsoleTest, CaptureRecordsWholeLinesFromEveryThread) {
    ConsoleCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) Console::log("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_TRUE(capture.contains("thread 3 line 49"));
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
}

TEST(ConsoleTest, NestedCapturesBothSeeLinesAndStopWhenGone) {
    ConsoleCapture outer;
    {
        ConsoleCapture inner;
        Console::log("both");
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"both"});
    }
    Console::log("outer only");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"both", "outer only"}));
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
    EXPECT_FALSE(outer.contains("both"));
}

namespace fs = std::filesystem;

// A log file in a folder of its own, holding an earlier run's line.
class ConsoleLogFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qirv-console-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        file = folder / "qirv.log";
        std::ofstream(file) << "an earlier run\n";
    }
    void TearDown() override {
        // A test stopped by a failed assertion may have left the lines going to this file.
        Console::logToStandardError();
        if (!folder.empty()) fs::remove_all(folder);
    }

    std::string written() const {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
    fs::path file;
};

// A named log file takes the lines from then on, emptied of an earlier run's and readable by its owner only;
// a file that cannot be opened leaves the lines where they went.
TEST_F(ConsoleLogFileTest, TakesTheLinesUntilStandardErrorIsChosenAgain) {
    fs::permissions(file, fs::perms::all);

    ASSERT_TRUE(Console::logToFile(file));
    Console::log("first");
    Console::log("第二行");
    EXPECT_FALSE(Console::logToFile(folder / "missing" / "qirv.log"));
    Console::log("still here");
    Console::logToStandardError();
    testing::internal::CaptureStderr();
    Console::log("on standard error");
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(written(), "first\n第二行\nstill here\n");
    EXPECT_EQ(errors, "on standard error\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A log line quoting a server (an address, a reply's message) reaches a terminal or the log file with its
// control characters as marks; a capture keeps the line as logged. Appending keeps an earlier run's lines.
TEST_F(ConsoleLogFileTest, ShowsControlsAsMarksAndAppendingKeepsItAsItWas) {
    const std::string hostile = "回复 \x1B]0;owned\x07 \x1B[2J\r完";
    ASSERT_TRUE(Console::logToFile(file, true));
    Console::log(hostile);
    Console::logToStandardError();
    testing::internal::CaptureStderr();
    Console::log(hostile);
    const std::string errors = testing::internal::GetCapturedStderr();
    {
        ConsoleCapture capture;
        Console::log(hostile);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{hostile});
    }

    EXPECT_EQ(written(), "an earlier run\n回复 ^[]0;owned^G ^[[2J^M完\n");
    EXPECT_EQ(errors, "回复 ^[]0;owned^G ^[[2J^M完\n");
}

// Something other than a regular file in the log's place is refused at once, never waited on (a FIFO nobody
// reads), written into (a device) or read; the lines stay where they went. A file already past the bound is moved
// aside (a sparse one of 2 GB as any other) and a new one started.
TEST_F(ConsoleLogFileTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    constexpr std::uintmax_t kBound = 4u << 20;
    for (const support::OddFile kind : support::kOddFiles) {
        SCOPED_TRACE(support::nameOf(kind));
        const fs::path log = folder / ("odd.log");
        fs::remove(folder / "odd.log.1");
        ASSERT_TRUE(support::makeOddFile(log, kind));
        ASSERT_TRUE(Console::logToFile(file, true));
        const bool regular = kind == support::OddFile::Sparse2GB;
        EXPECT_EQ(Console::logToFile(log, true, kBound), regular);
        Console::log("a line");
        Console::logToStandardError();
        if (regular) {
            EXPECT_EQ(fs::file_size(log), 7u) << "a new file, with the line";
            EXPECT_EQ(fs::file_size(folder / "odd.log.1"), std::uintmax_t{2} << 30) << "moved aside";
        } else {
            EXPECT_EQ(errno, EINVAL);
            EXPECT_NE(written().find("a line"), std::string::npos) << "the lines stay where they went";
            EXPECT_FALSE(fs::exists(folder / "odd.log.1"));
        }
        fs::remove_all(log);
    }
}

// During a session the log is moved aside whenever it has passed its bound, before the next line, as at a start: the
// file and the one beside it (replaced each time) stay bounded, and the latest lines are in them, in order.
TEST_F(ConsoleLogFileTest, AFilePastItsBoundIsMovedAsideDuringTheSession) {
    constexpr std::uintmax_t kBound = 100;
    const fs::path previous = folder / "qirv.log.1";
    ASSERT_TRUE(Console::logToFile(file, true, kBound));
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
        lines.push_back("line " + std::to_string(i) + std::string(20, '.'));
        Console::log(lines.back());
    }
    Console::logToStandardError();
    const std::string now = written();
    std::ifstream in(previous);
    std::stringstream before;
    before << in.rdbuf();
    EXPECT_LE(now.size(), kBound + lines.back().size() + 1);
    EXPECT_LE(before.str().size(), kBound + lines.back().size() + 1);
    EXPECT_EQ(before.str().find("an earlier run"), std::string::npos) << "replaced since";
    // What the two hold is the end of what was logged, nothing lost between them.
    std::string expected;
    for (const auto& line : lines)
        expected += line + "\n";
    const std::string both = before.str() + now;
    ASSERT_GE(expected.size(), both.size());
    EXPECT_EQ(expected.substr(expected.size() - both.size()), both);
    EXPECT_GT(now.size(), 0u);
}
