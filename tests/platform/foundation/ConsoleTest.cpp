#include "foundation/Console.h"

#include <gtest/gtest.h>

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
