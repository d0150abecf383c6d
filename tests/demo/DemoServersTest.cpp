#include "DemoTestSupport.h"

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

} // namespace
} // namespace demotest
