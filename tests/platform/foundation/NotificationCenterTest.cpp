#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using foundation::Notification;
using foundation::NotificationCenter;

class NotificationCenterTest : public testing::Test {
protected:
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
    popped.reset();
    center().post("userAct", nullptr, {{"info", "logout"}});
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(center().observerCount("userAct"), 1u);
}

TEST_F(NotificationCenterTest, ObjectFilterAndRemoval) {
    auto owner = std::make_shared<int>(0);
    int a = 0, b = 0;
    std::vector<std::string> heard;
    center().addObserver(owner, "n", [&](const Notification&) { heard.push_back("any"); });
    center().addObserver(owner, "n", [&](const Notification&) { heard.push_back("from a"); }, &a);
    center().post("n", &b);
    center().post("n", &a);
    EXPECT_EQ(heard, (std::vector<std::string>{"any", "any", "from a"}));

    heard.clear();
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
    std::shared_ptr<std::string>* holder = &screen;
    center().addObserver(screen, "n", [&, holder](const Notification&) {
        holder->reset();  // the last outside owner lets go during the call
        ASSERT_FALSE(watch.expired());
    });
    center().post("n");
    EXPECT_TRUE(watch.expired());
}
