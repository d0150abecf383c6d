#include "DemoTestSupport.h"
#include "support/OddFiles.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace demotest {
namespace {

using DemoServersLife = DemoTest;

TEST_F(DemoServersLife, APortInUseIsReportedNotShared) {
    const int examPort = servers->exam().port();
    const int appPort = servers->app().port();
    const std::pair<int, int> cases[] = {{examPort, 0}, {0, appPort}};
    for (const auto& [exam, app] : cases) {
        SCOPED_TRACE(std::to_string(exam) + " " + std::to_string(app));
        demo::DemoServers second(demo::DemoOptions{.examPort = exam, .appPort = app, .stateDir = sharedStateDir()});
        EXPECT_FALSE(second.start());
        EXPECT_NE(second.lastError().find(std::to_string(exam ? exam : app)), std::string::npos) << second.lastError();
    }
    // The first servers still answer every request.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(app("acts", "t=0&").status, 200);
}

TEST_F(DemoServersLife, ARestartComesBackOnTheSamePortsWithTheSameWorld) {
    const std::string examBase = servers->examBaseUrl();
    const std::string appBase = servers->appBaseUrl();
    ASSERT_EQ(exam("register", "pt=2&uid=again@qirv.cn&passwd=" + std::string(kPasswordHash) + "&mobphone=&").json()["status"], 1);
    servers->stop();
    EXPECT_EQ(fetch(examBase, "/kvt/appAction_getLogin.action?", 2).status, 0);
    ASSERT_TRUE(servers->start()) << servers->lastError();
    EXPECT_EQ(servers->examBaseUrl(), examBase);
    EXPECT_EQ(servers->appBaseUrl(), appBase);
    EXPECT_EQ(exam("getLogin", "pt=2&uid=again@qirv.cn&passwd=" + std::string(kPasswordHash) + "&").json()["status"], 1);
    EXPECT_EQ(app("init", "").json()["data"], appBase + "static/data.json");
}

// A held request waits aside (its connection suspended) while the server's one thread goes on: a dozen held
// requests (more than a fixed pool of eight threads would serve) never keep another from its answer.
TEST_F(DemoServersLife, HeldRequestsNeverDelayAnother) {
    servers->app().setKnob("acts", demo::Knob{.delaySeconds = 60});
    constexpr int kHeld = 12;
    std::vector<std::thread> held;
    for (int i = 0; i < kHeld; ++i) held.emplace_back([this] { EXPECT_EQ(app("acts", "t=0&").status, 200); });
    ASSERT_TRUE(servers->app().waitForHeld(kHeld, 30));
    EXPECT_EQ(app("init", "").json()["data"], servers->appBaseUrl() + "static/data.json");
    EXPECT_EQ(servers->app().heldCount(), static_cast<std::size_t>(kHeld));
    servers->app().releaseHeld();
    for (auto& thread : held) thread.join();
}

// Started in two steps, as the shell starts them beside the application: a request sent between listen() and
// serve() waits in the listen queue and is answered once the servers serve; the key is the one start() reads.
TEST(DemoServersInTwoSteps, ARequestBeforeServeIsAnsweredAfterIt) {
    demo::DemoServers servers(demo::DemoOptions{.stateDir = sharedStateDir(), .now = [] { return kNow; }});
    ASSERT_TRUE(servers.listen()) << servers.lastError();
    const std::string appBase = servers.appBaseUrl();
    EXPECT_NE(servers.app().port(), 0);
    EXPECT_TRUE(servers.merchantPrivateKeyPem().empty());

    std::thread early([&] {
        HttpReply reply = fetch(appBase, "/api/app2/init");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json()["data"], appBase + "static/data.json");
    });
    ASSERT_TRUE(servers.serve()) << servers.lastError();
    early.join();
    EXPECT_EQ(servers.appBaseUrl(), appBase);

    demo::DemoServers whole(demo::DemoOptions{.stateDir = sharedStateDir(), .now = [] { return kNow; }});
    ASSERT_TRUE(whole.start()) << whole.lastError();
    EXPECT_EQ(servers.merchantPrivateKeyPem(), whole.merchantPrivateKeyPem());
    EXPECT_NE(servers.merchantPrivateKeyPem().find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
}

// Asked to, the servers come back on the ports of their last start, and take free ones when those are taken.
// On a busy machine another program may be given a freed port in the moment between two starts (outgoing
// connections take theirs from the same range); the start then takes other ports and remembers those, so each
// coming back is tried for a few rounds against the start just before it: servers that never come back fail
// every round.
TEST(DemoServersInTwoSteps, ComeBackOnTheLastPortsWhileTheyAreFree) {
    const auto folder = std::filesystem::temp_directory_path() / ("qirv-demo-ports-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const demo::DemoOptions options{.stateDir = folder.string(), .now = [] { return kNow; },
                                    .samePortsAsLastStart = true};
    auto started = [&options] {
        auto servers = std::make_unique<demo::DemoServers>(options);
        EXPECT_TRUE(servers->start()) << servers->lastError();
        return servers;
    };
    // Stops last and starts again until a start comes back on the addresses of the one before it; that one,
    // running, or nullptr.
    auto comeBack = [&started](std::unique_ptr<demo::DemoServers> last) -> std::unique_ptr<demo::DemoServers> {
        for (int round = 0; round < 3; ++round) {
            const std::string examBase = last->examBaseUrl();
            const std::string appBase = last->appBaseUrl();
            last.reset();
            auto next = started();
            if (next->examBaseUrl() == examBase && next->appBaseUrl() == appBase) return next;
            last = std::move(next);
        }
        return nullptr;
    };

    auto again = comeBack(started());
    ASSERT_TRUE(again) << "the servers never came back on the ports of their last start";
    EXPECT_EQ(fetch(again->appBaseUrl(), "/api/app2/init").status, 200);

    // Both taken now: another start takes free ports, and is the one remembered.
    auto third = started();
    EXPECT_NE(third->examBaseUrl(), again->examBaseUrl());
    EXPECT_NE(third->appBaseUrl(), again->appBaseUrl());
    EXPECT_EQ(fetch(third->appBaseUrl(), "/api/app2/init").status, 200);
    again.reset();
    EXPECT_TRUE(comeBack(std::move(third)))
        << "the servers did not come back on the ports of the start that took free ones";

    // A damaged record of the ports only costs the old addresses; so does something else in its place, neither
    // waited on nor read.
    std::ofstream(folder / "ports") << "no ports";
    demo::DemoServers damaged(options);
    EXPECT_TRUE(damaged.start()) << damaged.lastError();
    damaged.stop();
    for (const support::OddFile kind : support::kOddFiles) {
        SCOPED_TRACE(support::nameOf(kind));
        ASSERT_TRUE(support::makeOddFile(folder / "ports", kind));
        demo::DemoServers odd(options);
        EXPECT_TRUE(odd.start()) << odd.lastError();
        odd.stop();
    }
    std::filesystem::remove_all(folder);
}

// A key the state folder cannot give is reported by serve(), which leaves both ports free again: a text that is no
// key, or something else in the key's place, neither waited on (a FIFO) nor read without end (a link to /dev/zero,
// a sparse file of 2 GB).
TEST(DemoServersInTwoSteps, AKeyThatCannotBeReadStopsTheServers) {
    const auto folder = std::filesystem::temp_directory_path() / ("qirv-demo-badkey-" + std::to_string(::getpid()));
    const auto key = folder / demo::MerchantKey::kFileName;
    struct Case {
        std::string name;
        std::function<bool()> make;
        std::string error;
    };
    std::vector<Case> cases = {{"not a key", [&] { return static_cast<bool>(std::ofstream(key) << "not a key"); },
                                "holds no RSA private key"}};
    for (const support::OddFile kind : support::kOddFiles)
        cases.push_back({support::nameOf(kind), [&key, kind] { return support::makeOddFile(key, kind); },
                         kind == support::OddFile::Sparse2GB ? "is 2147483648 bytes, over the limit of 1048576"
                                                             : "is not a regular file"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(c.make());
        demo::DemoServers servers(demo::DemoOptions{.stateDir = folder.string()});
        ASSERT_TRUE(servers.listen()) << servers.lastError();
        const int port = servers.exam().port();
        EXPECT_FALSE(servers.serve());
        EXPECT_NE(servers.lastError().find(c.error), std::string::npos) << servers.lastError();
        EXPECT_FALSE(servers.exam().running());
        demo::DemoServers again(demo::DemoOptions{.examPort = port, .stateDir = sharedStateDir()});
        EXPECT_TRUE(again.start()) << again.lastError();
        std::filesystem::remove_all(folder);
    }
}

} // namespace
} // namespace demotest
