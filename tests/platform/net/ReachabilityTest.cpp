/*
 * Tests two shared objects, the reachability monitor and the activity indicator, and resets each
 * around its tests because both persist across them. The monitor stays Unknown until monitoring
 * has started and the main run loop has delivered its first report. That report can be withheld
 * and then handed over directly, and a reset drops one that is already queued. After the first
 * report, network changes show at once. The indicator holds one boolean: observers see only real
 * changes, while its history records every call up to a fixed limit.
 */
#include "net/Reachability.h"

#include "net/ActivityIndicator.h"

#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

namespace {

using net::ReachabilityStatus;

class ReachabilityTest : public testing::Test {
protected:
    // Both the main run loop and the monitor are cleared, so nothing an earlier test queued or set
    // can reach this one.
    void SetUp() override {
        foundation::RunLoop::main().reset();
        monitor.reset();
    }
    void TearDown() override { monitor.reset(); }

    // A reference to the process-wide monitor, so its state carries over unless SetUp and TearDown
    // reset it.
    net::Reachability& monitor = net::Reachability::shared();
};

TEST_F(ReachabilityTest, UnknownUntilTheFirstReportAfterMonitoringStarts) {
    EXPECT_EQ(monitor.status(), ReachabilityStatus::Unknown);
    EXPECT_FALSE(monitor.isReachable());
    // Draining the queue before startMonitoring shows that no report is waiting to be delivered.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(monitor.status(), ReachabilityStatus::Unknown) << "nothing reports before monitoring starts";

    monitor.startMonitoring();
    EXPECT_EQ(monitor.status(), ReachabilityStatus::Unknown) << "the first report comes through the main queue";
    EXPECT_FALSE(monitor.isReachable());

    // The queued first report lands here, and the network it reports by default is WiFi.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(monitor.status(), ReachabilityStatus::ViaWiFi);
    EXPECT_TRUE(monitor.isReachable());
}

TEST_F(ReachabilityTest, WithheldFirstReportKeepsTheStatusUnknown) {
    monitor.setWithholdFirstReport(true);
    monitor.startMonitoring();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(monitor.status(), ReachabilityStatus::Unknown);
    EXPECT_FALSE(monitor.isReachable());

    // With no run of the loop in between, the withheld report sets the status directly.
    monitor.deliverFirstReport();
    EXPECT_EQ(monitor.status(), ReachabilityStatus::ViaWiFi);
}

TEST_F(ReachabilityTest, FirstReportSaysWhatTheNetworkIs) {
    const struct {
        ReachabilityStatus network;
        bool reachable;
    } cases[] = {
        {ReachabilityStatus::NotReachable, false},
        {ReachabilityStatus::ViaMobile, true},
        {ReachabilityStatus::ViaWiFi, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(net::toString(c.network));
        // Each case starts with monitoring stopped, so setNetwork only chooses what the first
        // report will say.
        monitor.reset();
        monitor.setNetwork(c.network);
        EXPECT_EQ(monitor.status(), ReachabilityStatus::Unknown) << "a network change before monitoring is silent";
        monitor.startMonitoring();
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(monitor.status(), c.network);
        EXPECT_EQ(monitor.isReachable(), c.reachable);
    }
}

TEST_F(ReachabilityTest, ChangesAfterTheFirstReportShowAtOnce) {
    std::vector<ReachabilityStatus> reported;
    monitor.setChangeHandler([&](ReachabilityStatus status) { reported.push_back(status); });
    monitor.startMonitoring();
    foundation::RunLoop::main().runUntilIdle();

    // These calls come after the first report, so each one shows at once; the repeated
    // NotReachable is not reported again, which leaves the handler with ViaWiFi, NotReachable and
    // ViaMobile.
    monitor.setNetwork(ReachabilityStatus::NotReachable);
    EXPECT_FALSE(monitor.isReachable());
    monitor.setNetwork(ReachabilityStatus::NotReachable);
    monitor.setNetwork(ReachabilityStatus::ViaMobile);
    EXPECT_TRUE(monitor.isReachable());
    // Draining the queue lets any handler calls queued on the main loop run before the comparison.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(reported, (std::vector<ReachabilityStatus>{ReachabilityStatus::ViaWiFi, ReachabilityStatus::NotReachable,
                                                          ReachabilityStatus::ViaMobile}));
}

TEST_F(ReachabilityTest, FirstReportQueuedBeforeAResetNeverLands) {
    monitor.startMonitoring();
    // The first report is already queued when reset runs, and the drain shows that it was
    // discarded.
    monitor.reset();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(monitor.status(), ReachabilityStatus::Unknown);
}

TEST(ActivityIndicator, IsOneBooleanNotACounter) {
    auto& indicator = net::ActivityIndicator::shared();
    indicator.reset();
    std::vector<bool> changes;
    indicator.addObserver([&](bool visible) { changes.push_back(visible); });

    indicator.setVisible(true);
    indicator.setVisible(true);
    EXPECT_TRUE(indicator.isVisible());
    indicator.setVisible(false);
    EXPECT_FALSE(indicator.isVisible()) << "one off hides it, however many ons came before";
    indicator.setVisible(false);

    // Observers hear only the two real changes, while the history keeps all four calls.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(indicator.history(), (std::vector<bool>{true, true, false, false}));
    indicator.reset();
    EXPECT_FALSE(indicator.isVisible());
    EXPECT_TRUE(indicator.history().empty());
}

// A long run switches the indicator once per request; its history keeps only the latest values.
TEST(ActivityIndicator, HistoryStaysBounded) {
    auto& indicator = net::ActivityIndicator::shared();
    indicator.reset();
    // This makes 10 × kHistoryLimit alternating calls; the last i is 10 × kHistoryLimit − 1, which
    // is odd, so the loop ends on false and the extra true becomes the newest entry.
    for (std::size_t i = 0; i < 10 * net::ActivityIndicator::kHistoryLimit; ++i) indicator.setVisible(i % 2 == 0);
    indicator.setVisible(true);
    auto history = indicator.history();
    ASSERT_EQ(history.size(), net::ActivityIndicator::kHistoryLimit);
    EXPECT_TRUE(history.back()) << "the newest value is kept";
    EXPECT_FALSE(history[history.size() - 2]);
    EXPECT_TRUE(indicator.isVisible());
    indicator.reset();
}

} // namespace
