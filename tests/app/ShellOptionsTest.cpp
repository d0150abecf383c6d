#include "shell/Options.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellOptionsTest, ReadsEveryOptionInBothSpellings) {
    const std::vector<std::vector<std::string>> spellings = {
        {"--home", "/tmp/h", "--exam-server", "http://127.0.0.1:1/", "--app-server", "http://127.0.0.1:2/",
         "--settings", "s.json", "--script", "a.qirv", "--storyboard", "fx.storyboard", "--scene", "Login",
         "--installed-apps", "baidumap, weixin,,iosamap"},
        {"--home=/tmp/h", "--exam-server=http://127.0.0.1:1/", "--app-server=http://127.0.0.1:2/",
         "--settings=s.json", "--script=a.qirv", "--storyboard=fx.storyboard", "--scene=Login",
         "--installed-apps=baidumap, weixin,,iosamap"},
    };
    for (const auto& args : spellings) {
        SCOPED_TRACE(args.front());
        auto result = shell::parseOptions(args);
        ASSERT_EQ(result.error, "");
        const auto& o = result.options;
        EXPECT_EQ(o.home, "/tmp/h");
        EXPECT_EQ(o.examServer, "http://127.0.0.1:1/");
        EXPECT_EQ(o.appServer, "http://127.0.0.1:2/");
        EXPECT_EQ(o.settings, "s.json");
        EXPECT_EQ(o.script, "a.qirv");
        EXPECT_EQ(o.storyboard, "fx.storyboard");
        EXPECT_EQ(o.scene, "Login");
        EXPECT_EQ(o.installedApps, (std::vector<std::string>{"baidumap", "weixin", "iosamap"}));
        EXPECT_FALSE(o.needsDemoServers());
        EXPECT_FALSE(o.help);
    }
}

// The demo servers stand in for whichever address is not given.
TEST(ShellOptionsTest, DemoServersRunUnlessBothAddressesAreGiven) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, true},
        {{"--exam-server", "http://127.0.0.1:1/"}, true},
        {{"--app-server", "http://127.0.0.1:2/"}, true},
        {{"--exam-server", "http://127.0.0.1:1/", "--app-server", "http://127.0.0.1:2/"}, false},
    };
    for (const auto& [args, demo] : cases) {
        SCOPED_TRACE(args.size());
        auto result = shell::parseOptions(args);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.options.needsDemoServers(), demo);
    }
}

TEST(ShellOptionsTest, RefusesWhatItDoesNotUnderstand) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--colour"}, "unknown option --colour"},
        {{"script.qirv"}, "unexpected argument \"script.qirv\""},
        {{"--home"}, "--home needs a value"},
        {{"--script="}, "--script needs a value"},
        {{"--exam-server", "--home", "/tmp"}, "--exam-server needs a value"},
        {{"--scene", "Login"}, "--scene needs --storyboard"},
        {{"--help=yes"}, "--help takes no value"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.front());
        auto result = shell::parseOptions(args);
        EXPECT_EQ(result.error, message);
    }
}

TEST(ShellOptionsTest, HelpAndAnEmptyInstalledList) {
    auto help = shell::parseOptions({"-h"});
    EXPECT_EQ(help.error, "");
    EXPECT_TRUE(help.options.help);
    auto none = shell::parseOptions({"--installed-apps", ""});
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(none.options.installedApps.empty());
}

} // namespace
