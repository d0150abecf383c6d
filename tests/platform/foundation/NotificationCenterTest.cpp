/*
 * Exercises the shared default NotificationCenter. Observers register with an owner shared_ptr, a
 * name, a handler and an optional poster filter, and post runs the matching handlers synchronously
 * in registration order. Observers whose owner has died are skipped and dropped. Handlers may add
 * or remove observers while a post runs, and posting may happen from several threads at once.
 */
#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using foundation::Notification;
using foundation::NotificationCenter;

class NotificationCenterTest : public testing::Test {
protected:
    // Every test uses the same singleton, so clearing it keeps observers from an earlier test out
    // of the next one. Those observers' handlers capture locals by reference that would no longer
    // exist.
    void SetUp() override { center().removeAll(); }
    void TearDown() override { center().removeAll(); }
    static NotificationCenter& center() { return NotificationCenter::defaultCenter(); }
};

TEST_F(NotificationCenterTest, DeliversSynchronouslyInRegistrationOrderWithUserInfo) {
    auto home = std::make_shared<int>(1);
    auto account = std::make_shared<int>(2);
    std::vector<std::string> heard;
    center().addObserver(home, "userAct", [&](const Notification& n) {
        heard.push_back("home " + n.userInfo.value("info", std::string()));
    });
    center().addObserver(account, "userAct", [&](const Notification& n) {
        heard.push_back("account " + n.userInfo.value("info", std::string()));
    });
    // An observer registered under a different name never hears a post of "userAct".
    center().addObserver(account, "other", [&](const Notification&) { heard.push_back("wrong name"); });
    int poster = 0;
    center().post("userAct", &poster, {{"info", "login"}});
    // Nothing is queued: the handlers have run when post returns.
    EXPECT_EQ(heard, (std::vector<std::string>{"home login", "account login"}));
}

TEST_F(NotificationCenterTest, DestroyedOwnersAreSkippedAndDropped) {
    auto alive = std::make_shared<int>(1);
    auto popped = std::make_shared<int>(2);
    int calls = 0;
    center().addObserver(popped, "userAct", [&calls](const Notification&) { ++calls; });
    center().addObserver(alive, "userAct", [&calls](const Notification&) { calls += 10; });
    EXPECT_EQ(center().observerCount("userAct"), 2u);
    // Dropping the only strong reference destroys this owner, but its registration stays until the
    // next post.
    popped.reset();
    center().post("userAct", nullptr, {{"info", "logout"}});
    EXPECT_EQ(calls, 10);
    // The post pruned the observer whose owner died, so the count fell from 2 to 1.
    EXPECT_EQ(center().observerCount("userAct"), 1u);
}

TEST_F(NotificationCenterTest, ObjectFilterAndRemoval) {
    auto owner = std::make_shared<int>(0);
    int a = 0, b = 0;
    std::vector<std::string> heard;
    center().addObserver(owner, "n", [&](const Notification&) { heard.push_back("any"); });
    // The fourth argument filters by poster, so this handler runs only for posts whose object is
    // &a. Posting from &b therefore reaches only the unfiltered handler, giving "any", then "any"
    // and "from a".
    center().addObserver(owner, "n", [&](const Notification&) { heard.push_back("from a"); }, &a);
    center().post("n", &b);
    center().post("n", &a);
    EXPECT_EQ(heard, (std::vector<std::string>{"any", "any", "from a"}));

    heard.clear();
    // Removes every registration held by this owner.
    center().removeObservers(owner);
    center().post("n", &a);
    EXPECT_TRUE(heard.empty());
}

TEST_F(NotificationCenterTest, HandlersMayAddAndRemoveObserversWhileAPostRuns) {
    auto owner = std::make_shared<int>(0);
    std::vector<std::string> heard;
    NotificationCenter::ObserverId second = 0;
    center().addObserver(owner, "n", [&](const Notification&) {
        heard.push_back("first");
        // The second observer is removed before its turn in this post, so it never runs. The
        // observer added here is not run in this post either, only in the next.
        center().removeObserver(second);
        center().addObserver(owner, "n", [&](const Notification&) { heard.push_back("added"); });
    });
    second = center().addObserver(owner, "n", [&](const Notification&) { heard.push_back("second"); });
    center().post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"first"}));
    heard.clear();
    center().post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "added"}));
}

TEST_F(NotificationCenterTest, AnOwnerKeptAliveOnlyByThePostSurvivesItsHandler) {
    auto screen = std::make_shared<std::string>("screen");
    std::weak_ptr<std::string> watch = screen;
    // The pointer is captured by value so the handler can reset the test's own shared_ptr while
    // the handler runs.
    std::shared_ptr<std::string>* holder = &screen;
    center().addObserver(screen, "n", [&, holder](const Notification&) {
        holder->reset();  // the last outside owner lets go during the call
        // The center holds its own strong reference to the owner for the length of the call, so
        // the owner outlives its handler. It dies only after post returns.
        ASSERT_FALSE(watch.expired());
    });
    center().post("n");
    EXPECT_TRUE(watch.expired());
}

TEST_F(NotificationCenterTest, PostsFromManyThreadsWhileObserversComeAndGo) {
    auto steady = std::make_shared<int>(0);
    std::atomic<int> heard{0};
    center().addObserver(steady, "n", [&](const Notification& n) {
        // Every post carries an integer userInfo, so this counts each post: 4 threads × 100 posts
        // = 400.
        if (n.userInfo.is_number_integer()) ++heard;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) center().post("n", nullptr, t * 100 + i);
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            auto transient = std::make_shared<int>(i);
            auto id = center().addObserver(transient, "n", [](const Notification&) {});
            // Odd-numbered observers are removed explicitly, and even ones lose their owner at the
            // end of each iteration. The final count of one shows that neither kind is still
            // counted.
            if (i % 2) center().removeObserver(id);
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(heard, 400);
    EXPECT_EQ(center().observerCount("n"), 1u);
}
