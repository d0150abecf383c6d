// The qirv-demo-servers program's command line: asked for, the usage is the answer; a line it cannot follow
// says what is wrong before the usage, and nothing is started.

#include "DemoTestSupport.h"

#include <filesystem>

#ifdef QIRV_DEMO_SERVERS_PROGRAM

namespace demotest {
namespace {

namespace fs = std::filesystem;

struct CommandLine {
    const char* name;
    std::vector<std::string> arguments;
    const char* status;
    const char* problem; // the first line on standard error; nothing at all there when empty
};

void PrintTo(const CommandLine& c, std::ostream* os) {
    *os << c.name;
}

class ServersProgramOptions : public testing::TestWithParam<CommandLine> {};

TEST_P(ServersProgramOptions, AnswerWithoutStartingTheServers) {
    const CommandLine& c = GetParam();
    std::string pattern = (fs::temp_directory_path() / "qirv-options-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const fs::path state = fs::path(pattern) / "state";
    std::vector<std::string> command{QIRV_DEMO_SERVERS_PROGRAM, "--state", state.string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());

    ChildProgram program(command);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.ends()) << program.output() << program.errors();
    EXPECT_EQ(program.status(), c.status) << program.errors();
    const std::string usage = std::string("usage: ") + QIRV_DEMO_SERVERS_PROGRAM + " [--exam-port N]";
    if (*c.problem == '\0') {
        // The usage as the answer, where a pipe into a pager or a file takes it.
        EXPECT_EQ(program.output().rfind(usage, 0), 0u) << program.output();
        EXPECT_EQ(program.errors(), "");
    } else {
        EXPECT_EQ(program.output(), "");
        const std::string first = std::string(QIRV_DEMO_SERVERS_PROGRAM) + ": " + c.problem + "\n";
        EXPECT_EQ(program.errors().rfind(first, 0), 0u) << program.errors();
        EXPECT_NE(program.errors().find(usage, first.size()), std::string::npos) << program.errors();
    }
    EXPECT_FALSE(fs::exists(state)) << "a refused or answered command line made its state folder";
    fs::remove_all(pattern);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ServersProgramOptions,
    testing::Values(
        CommandLine{"help", {"--help"}, "exited with 0", ""},
        CommandLine{"help_after_other_options", {"--exam-port", "0", "--help"}, "exited with 0", ""},
        CommandLine{"unknown_option", {"--bogus"}, "exited with 2", "unknown option --bogus"},
        CommandLine{"unknown_option_before_help", {"--bogus", "--help"}, "exited with 2", "unknown option --bogus"},
        CommandLine{"a_word_that_is_no_option", {"state"}, "exited with 2", "unexpected argument state"},
        CommandLine{"option_without_its_value", {"--app-port"}, "exited with 2", "--app-port needs a value"},
        CommandLine{"port_out_of_range",
                    {"--payment-port", "65536"},
                    "exited with 2",
                    "--payment-port: not a port number: 65536"},
        CommandLine{
            "port_not_a_number", {"--exam-port", "80x"}, "exited with 2", "--exam-port: not a port number: 80x"}),
    [](const testing::TestParamInfo<CommandLine>& info) { return std::string(info.param.name); });

} // namespace
} // namespace demotest

#endif
