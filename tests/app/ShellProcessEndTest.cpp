// The qirv program itself, killed or stopped by a signal right after it has shown a person that something is
// done, and started again with the same home: what the person saw done is still done.

#include "BuildPaths.h"
#include "core/UserModel.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "kit/Graphics.h"
#include "support/OddFiles.h"
#include "support/SilentHost.h"
#include "support/Spawn.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef QIRV_PROGRAM

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One run of qirv with its standard input and output on pipes held here and its standard error in a file.
class Qirv {
public:
    Qirv(const std::vector<std::string>& arguments, const fs::path& errorsFile) {
        std::vector<std::string> all{QIRV_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // The child starts with the signals' standard actions, whatever this test runner was given.
        m_pid = support::spawnOnPipes(all, errorsFile.string(), m_in, m_out);
    }

    ~Qirv() {
        if (m_in >= 0) ::close(m_in);
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        if (m_out >= 0) ::close(m_out);
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Sends the line and reads the output until `shown` appears after it (or the output ends).
    bool sendAndSee(const std::string& line, const std::string& shown) {
        const std::size_t from = m_output.size();
        send(line);
        return readUntil([&] { return m_output.find(shown, from) != std::string::npos; });
    }

    // Reads output until done() holds, the output ends or a minute passes.
    bool readUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (m_out < 0) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd polled{m_out, POLLIN, 0};
            if (::poll(&polled, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(m_out, buffer, sizeof buffer);
            if (got <= 0) {
                m_outputEnded = true;
                return done();
            }
            m_output.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    void signal(int signal) { ::kill(m_pid, signal); }

    // The reader of the output gone, as `qirv | head` after head has ended.
    void closeOutput() {
        ::close(m_out);
        m_out = -1;
        m_outputEnded = true;
    }

    // The end of the input, as a person's Ctrl-D.
    void closeInput() {
        ::close(m_in);
        m_in = -1;
    }

    // The wait status once the program has ended (read to the end of its output first).
    int wait() {
        if (!m_status) {
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_status = status;
        }
        return *m_status;
    }

    // Waits for the end, at most a minute; false when the program still writes its output then. (Its output
    // ends only as it ends.)
    bool ended() {
        readUntil([] { return false; });
        if (!m_outputEnded) return false;
        wait();
        return true;
    }

    const std::string& output() const { return m_output; }

    // Whether the pipe of its standard output is full, so that its next write waits for a reader.
    bool outputFull() const {
        int queued = 0;
        const int capacity = ::fcntl(m_out, F_GETPIPE_SZ);
        return ::ioctl(m_out, FIONREAD, &queued) == 0 && capacity > 0 && queued >= capacity - 4096;
    }

    // Waits at most `seconds` for the end without reading its output; whether it ended.
    bool endsUnread(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            else if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                ::poll(nullptr, 0, 20);
        }
        return true;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_output;
    std::optional<int> m_status;
    bool m_outputEnded = false;
};

// The keys of the stored defaults, for a failure's message (their values are long archives and pictures).
std::string keysOf(const json& defaults) {
    std::string keys;
    for (const auto& [key, value] : defaults.items()) keys += (keys.empty() ? "" : ", ") + key;
    return "stored: " + (keys.empty() ? std::string("nothing") : keys);
}

std::string describe(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

const std::vector<std::string> kSignIn = {
    "tap 我的订单",
    "expect 请输入邮箱",
    "type uidTextField zhangwei@example.com",
    "type passwordTextField 123456",
    "tap login:",
    "expect 登录成功",
    "wait 3",
};

class ShellProcessEndTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qirv-end-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
    }
    void TearDown() override { fs::remove_all(home); }

    std::vector<std::string> scriptArguments(const std::string& script) const {
        return {"--home", home.string(), "--now", "2016-04-05T09:00:00", "--script", script};
    }

    fs::path errorsFile() const { return home.string() + ".errors"; }

    std::string errors() const {
        std::ifstream in(errorsFile());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The user defaults as the next start reads them.
    json defaults() const {
        return foundation::PropertyList::readDictionary(home / "Library" / "Preferences" / "qirv.plist")
            .value_or(json::object());
    }

    // A whole script run to its end; its output.
    std::string runToTheEnd(const std::vector<std::string>& lines) {
        const fs::path script = home.string() + ".qirv";
        {
            std::ofstream out(script);
            for (const auto& line : lines)
                out << line << "\n";
        }
        Qirv run(scriptArguments(script.string()), errorsFile());
        EXPECT_TRUE(run.started());
        EXPECT_TRUE(run.ended()) << "the script did not end";
        EXPECT_EQ(describe(run.wait()), "exited with 0") << run.output() << errors();
        fs::remove(script);
        return run.output();
    }

    fs::path home;
};

struct Told {
    const char* name;
    std::vector<std::string> before; // lines that lead up to it
    std::string line;                // the command whose screen tells the person
    std::string shown;               // what that screen shows
    std::function<void(const json& defaults)> check;
    std::vector<std::string> nextStart; // a script for the next start with the same home
};

void PrintTo(const Told& t, std::ostream* os) {
    *os << t.name;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::shared_ptr<UserModel> storedUser(const json& defaults) {
    auto it = defaults.find(UserModel::userDataKey);
    if (it == defaults.end() || !it->is_binary()) return nullptr;
    return UserModel::unarchive(std::string(it->get_binary().begin(), it->get_binary().end()));
}

std::vector<Told> toldCases() {
    const std::string photo = std::string(QIRV_SOURCE_DIR) + "/tests/e2e/avatar.png";
    return {
        {"sign_in",
         std::vector<std::string>(kSignIn.begin(), kSignIn.begin() + 5),
         "expect 登录成功",
         "登录成功",
         [](const json& d) {
             auto user = storedUser(d);
             ASSERT_TRUE(user);
             EXPECT_EQ(user->email, "zhangwei@example.com");
         },
         {"drawer", "expect zhangwei@example.com"}},
        {"sign_out",
         joined(kSignIn, {"drawer", "tap logoutBtn", "expect 取消"}),
         "alert 注销",
         "注销成功",
         [](const json& d) {
             EXPECT_FALSE(d.contains(UserModel::userDataKey));
             EXPECT_FALSE(d.contains(UserModel::userPictureKey));
         },
         {"drawer", "expect-not zhangwei@example.com", "tap 设置", "expect 请输入邮箱"}},
        {"order_kept_for_the_report",
         joined(kSignIn, {"tap 我的订单", "expect == 报考信息 ==", "row 1 0"}),
         "tap 支付",
         "the payment service waits",
         [](const json& d) {
             ASSERT_TRUE(d.contains("param"));
             EXPECT_EQ(d["param"].value("oid", ""), "BK100042");
             EXPECT_EQ(d["param"].value("uid", ""), "zhangwei@example.com");
         },
         {}},
        {"payment_result",
         {},
         "open Korvel://platformapi/?resultStatus=9000&memo=ok",
         "\nhandled\n",
         [](const json& d) {
             ASSERT_TRUE(d.contains("orderresult"));
             EXPECT_EQ(d["orderresult"].value("resultStatus", ""), "9000");
         },
         {}},
        {"avatar",
         joined(kSignIn, {"drawer", "tap userHeaderBtn", "alert 从手机相册中选择", "photo " + photo}),
         "expect 上传成功",
         "上传成功",
         [](const json& d) {
             auto it = d.find(UserModel::userPictureKey);
             ASSERT_TRUE(it != d.end() && it->is_binary());
             auto picture = kit::Image::decode(kit::Bytes(it->get_binary().begin(), it->get_binary().end()));
             ASSERT_TRUE(picture);
             EXPECT_EQ(picture->width(), 100) << "the uploaded picture, not the one the login fetched";
             EXPECT_EQ(picture->height(), 100);
         },
         {}},
    };
}

class ShellKilledTest : public ShellProcessEndTest, public testing::WithParamInterface<Told> {};

// SIGKILL gives the program no chance to write anything: what it has shown as done must be on disk already.
TEST_P(ShellKilledTest, WhatTheScreenShowedDoneSurvivesAKill) {
    const Told& told = GetParam();
    {
        Qirv qirv(scriptArguments("/dev/stdin"), errorsFile());
        ASSERT_TRUE(qirv.started());
        for (const auto& line : told.before)
            qirv.send(line);
        ASSERT_TRUE(qirv.sendAndSee(told.line, told.shown)) << qirv.output() << errors();
        qirv.signal(SIGKILL);
        EXPECT_EQ(describe(qirv.wait()), "ended by signal 9");
    }
    SCOPED_TRACE(keysOf(defaults()));
    told.check(defaults());
    if (!told.nextStart.empty()) runToTheEnd(told.nextStart);
}

INSTANTIATE_TEST_SUITE_P(Told, ShellKilledTest, testing::ValuesIn(toldCases()),
                         [](const testing::TestParamInfo<Told>& info) { return std::string(info.param.name); });

struct Ending {
    const char* name;
    int signal;
    bool interactive;
    // Its output is not read when the signal comes, so that the main thread waits to write a screen (a pager
    // waiting, a terminal's scroll lock) and no turn of its loop comes.
    bool outputHeld;
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class ShellSignalledTest : public ShellProcessEndTest, public testing::WithParamInterface<Ending> {};

// SIGTERM, SIGINT and SIGHUP stop a script waiting for its next line and an interactive session waiting for the
// person alike: soon, with the sign-out they have seen on disk, and ended by the signal they were sent. Also when
// the main thread is held writing a screen to an output nobody reads: the end does not wait for it.
TEST_P(ShellSignalledTest, ASignalEndsTheSessionWithItsWritesDone) {
    const Ending ending = GetParam();
    std::vector<std::string> arguments = scriptArguments("/dev/stdin");
    std::vector<std::string> lines = joined(kSignIn, {"drawer", "tap logoutBtn", "expect 取消"});
    if (ending.interactive) {
        // Signed in by a script first: the interactive session runs on the real clock, and the login's
        // screens are not waited for there.
        runToTheEnd(kSignIn);
        arguments = {"--home", home.string()};
        lines = {"drawer", "expect zhangwei@example.com", "tap logoutBtn", "expect 取消"};
    }
    Qirv qirv(arguments, errorsFile());
    ASSERT_TRUE(qirv.started());
    for (const auto& line : lines)
        qirv.send(line);
    ASSERT_TRUE(qirv.sendAndSee("alert 注销", "注销成功")) << qirv.output() << errors();
    if (ending.outputHeld) {
        // Screens nobody reads, until the output is full and the main thread waits to write the next.
        const auto filling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!qirv.outputFull() && std::chrono::steady_clock::now() < filling) {
            for (int i = 0; i < 20; ++i)
                qirv.send("show");
            ::poll(nullptr, 0, 50);
        }
        ASSERT_TRUE(qirv.outputFull()) << "the output never filled";
    }
    const auto signalled = std::chrono::steady_clock::now();
    qirv.signal(ending.signal);
    if (ending.outputHeld)
        ASSERT_TRUE(qirv.endsUnread(30)) << "still running with its output unread";
    else
        ASSERT_TRUE(qirv.ended()) << "still running a minute after the signal";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(describe(qirv.wait()), "ended by signal " + std::to_string(ending.signal)) << errors();
    // Far beyond the two seconds the end allows itself, far short of for ever.
    EXPECT_LT(seconds, 6.0);
    EXPECT_FALSE(defaults().contains(UserModel::userDataKey)) << keysOf(defaults());
    runToTheEnd({"drawer", "expect-not zhangwei@example.com"});
}

// A person adds two study plans in quick succession, sees 添加成功 for each, and the session is ended by a signal
// at once. The end signals the console takes leave world.json alone holding both plans; a kill, Ctrl-\ (SIGQUIT)
// or a closed output pipe end it where it is, and the next start has both plans (and folds them into world.json
// when it ends).
class ShellPlanSignalledTest : public ShellProcessEndTest, public testing::WithParamInterface<Ending> {};

TEST_P(ShellPlanSignalledTest, AnAddedPlanIsInTheKeptWorldAfterTheSignal) {
    const Ending ending = GetParam();
    Qirv qirv(scriptArguments("/dev/stdin"), errorsFile());
    ASSERT_TRUE(qirv.started());
    for (const auto& line : kSignIn)
        qirv.send(line);
    const std::pair<const char*, const char*> plans[] = {{"背诵英语单词", "2016-12-30"}, {"第二项计划", "2016-12-29"}};
    bool first = true;
    for (const auto& [content, day] : plans) {
        if (first) {
            qirv.send("tap 考试计划");
            qirv.send("expect == 自考日程 ==");
        } else {
            qirv.send("alert 好的");
        }
        first = false;
        for (const std::string& line :
             std::vector<std::string>{"tap +", "expect == 添加计划 ==", "type _textfield " + std::string(content),
                                      "row 0 0", "pick " + std::string(day), "pick done"})
            qirv.send(line);
        qirv.send("tap 确定");
        // The alert itself, not the echo of the command.
        ASSERT_TRUE(qirv.sendAndSee("expect 添加成功", "| 添加成功\n")) << qirv.output() << errors();
    }
    if (ending.signal == SIGPIPE) {
        // The next screen it writes finds no reader.
        qirv.closeOutput();
        qirv.send("show");
    } else {
        qirv.signal(ending.signal);
    }
    ASSERT_TRUE(qirv.ended()) << "still running a minute after the signal";
    EXPECT_EQ(describe(qirv.wait()), "ended by signal " + std::to_string(ending.signal)) << errors();
    const bool caught = ending.signal == SIGTERM || ending.signal == SIGINT || ending.signal == SIGHUP;
    if (!caught) runToTheEnd({"show"});
    const std::optional<std::string> kept = foundation::readFile(home / "demo" / "world.json");
    ASSERT_TRUE(kept);
    const json world = json::parse(*kept, nullptr, false);
    ASSERT_TRUE(world.is_object()) << *kept;
    std::vector<std::string> contents;
    for (const auto& plan : world.value("plans", json::array()))
        contents.push_back(plan.value("content", ""));
    EXPECT_EQ(contents, (std::vector<std::string>{"背诵英语单词", "第二项计划"})) << *kept;
}

INSTANTIATE_TEST_SUITE_P(Signals, ShellPlanSignalledTest,
                         testing::Values(Ending{"SIGTERM", SIGTERM, false, false},
                                         Ending{"SIGINT", SIGINT, false, false},
                                         Ending{"SIGHUP", SIGHUP, false, false},
                                         Ending{"SIGKILL", SIGKILL, false, false},
                                         Ending{"SIGQUIT", SIGQUIT, false, false},
                                         Ending{"SIGPIPE_output_closed", SIGPIPE, false, false}),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// A person binds a mobile number and is told 修改成功 while the application server has gone quiet: the launch's
// requests and the news list ("tab 2") are still out, and would be for their whole time-out. "quit", or the end
// of the input, ends the session soon all the same, by its own status, with the binding in the defaults and in
// the kept demo world (the exam office is the in-process demo one).
class ShellStalledEndTest : public ShellProcessEndTest, public testing::WithParamInterface<const char*> {};

TEST_P(ShellStalledEndTest, TheEndDoesNotWaitForAStalledRequestAndKeepsWhatThePersonWasTold) {
    const std::string ending = GetParam();
    runToTheEnd(kSignIn);
    support::SilentHost silent;
    Qirv qirv({"--home", home.string(), "--app-server", silent.url("")}, errorsFile());
    ASSERT_TRUE(qirv.started());
    ASSERT_TRUE(qirv.sendAndSee("tab 2", "tabs: 首页 | 报考 | *资讯*")) << qirv.output() << errors();
    for (const auto& line : {"tab 0", "drawer", "tap 设置", "row 绑定信息", "type mobphoneTextField 13912345678"})
        qirv.send(line);
    ASSERT_TRUE(qirv.sendAndSee("tap 提交", "修改成功")) << qirv.output() << errors();
    const auto told = std::chrono::steady_clock::now();
    if (ending == "quit")
        qirv.send("quit");
    else
        qirv.closeInput();
    ASSERT_TRUE(qirv.ended()) << "still running a minute after the end of the session";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - told).count();
    EXPECT_EQ(describe(qirv.wait()), "exited with 0") << errors();
    // Far beyond the two seconds the console allows itself (bench_stalled_pictures measures that), far short of
    // the requests' own time-out: the end did not wait for them.
    EXPECT_LT(seconds, 6.0);
    EXPECT_GE(silent.accepted(), 1u) << "the application server was never asked";

    auto user = storedUser(defaults());
    ASSERT_TRUE(user) << keysOf(defaults());
    EXPECT_EQ(user->mobphone.value_or(""), "13912345678");
    const json world = json::parse(foundation::readFile(home / "demo" / "world.json").value_or(""), nullptr, false);
    ASSERT_TRUE(world.is_object());
    std::string mobile;
    for (const auto& account : world.value("accounts", json::array()))
        if (account.value("email", "") == "zhangwei@example.com") mobile = account.value("mobphone", "");
    EXPECT_EQ(mobile, "13912345678");
}

INSTANTIATE_TEST_SUITE_P(Endings, ShellStalledEndTest, testing::Values("quit", "end_of_input"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

struct StalledPayment {
    const char* name;
    bool trickles;      // the payment service sends a byte a second without end; otherwise not a byte at all
    bool networkOff;    // the device has no network when the person pays
    const char* ending; // "quit" or an end signal
    int signal;
};

void PrintTo(const StalledPayment& p, std::ostream* os) {
    *os << p.name;
}

class ShellStalledPaymentTest : public ShellProcessEndTest, public testing::WithParamInterface<StalledPayment> {};

// A person pays through a payment service at its own address (--payment-service) that does not answer: the console
// answers the next command all the same, and quit or an end signal ends the session soon, by its own status or
// by the signal. Without a network the service is not asked: the payment service's page answers 6002 at once.
TEST_P(ShellStalledPaymentTest, TheConsoleAnswersWhileThePaymentServiceDoesNot) {
    const StalledPayment& c = GetParam();
    runToTheEnd(kSignIn);
    support::SilentHost silent;
    support::TestServer trickling;
    trickling.reply("/pay", support::Reply::text("{", "application/json").trickled(1));
    const std::string service = c.trickles ? trickling.url("pay") : silent.url("pay");
    const auto asked = [&] { return c.trickles ? trickling.requestCount() : silent.accepted(); };
    Qirv qirv({"--home", home.string(), "--payment-service", service}, errorsFile());
    ASSERT_TRUE(qirv.started());
    for (const auto& line : {"tap 我的订单", "row 1 0"})
        qirv.send(line);
    ASSERT_TRUE(qirv.sendAndSee("tap 支付", "the payment service waits")) << qirv.output() << errors();
    if (c.networkOff) {
        qirv.send("network off");
        ASSERT_TRUE(qirv.sendAndSee("pay 9000", "the payment service answered 6002 (网络连接出错)"))
            << qirv.output() << errors();
        EXPECT_EQ(asked(), 0u) << "the service was asked without a network";
    } else {
        const auto paid = std::chrono::steady_clock::now();
        qirv.send("pay 9000");
        ASSERT_TRUE(qirv.sendAndSee("drawer", "\nzhangwei@example.com\n")) << qirv.output() << errors();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - paid).count();
        // The payment's own screen waits for it as long as any command's (2 s), the next command's not at all;
        // far short of the request's own limits (bench_stalled_pictures measures it).
        EXPECT_LT(seconds, 8.0) << "the console waited for the payment service";
        EXPECT_GE(asked(), 1u) << "the payment service was never asked";
        EXPECT_EQ(qirv.output().find("the payment service answered"), std::string::npos) << qirv.output();
    }
    const auto ending = std::chrono::steady_clock::now();
    if (c.signal)
        qirv.signal(c.signal);
    else
        qirv.send(c.ending);
    ASSERT_TRUE(qirv.ended()) << "still running a minute after the end of the session";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ending).count();
    EXPECT_EQ(describe(qirv.wait()), c.signal ? "ended by signal " + std::to_string(c.signal) : "exited with 0")
        << errors();
    EXPECT_LT(seconds, 6.0) << "the end waited for the payment service";
}

INSTANTIATE_TEST_SUITE_P(Services, ShellStalledPaymentTest,
                         testing::Values(StalledPayment{"silent_quit", false, false, "quit", 0},
                                         StalledPayment{"silent_SIGTERM", false, false, "SIGTERM", SIGTERM},
                                         StalledPayment{"trickling_quit", true, false, "quit", 0},
                                         StalledPayment{"trickling_SIGINT", true, false, "SIGINT", SIGINT},
                                         StalledPayment{"network_off_quit", false, true, "quit", 0}),
                         [](const testing::TestParamInfo<StalledPayment>& info) {
                             return std::string(info.param.name);
                         });

// Every file under folder with what tells its versions apart.
std::map<std::string, std::optional<foundation::FileIdentity>> filesUnder(const fs::path& folder) {
    std::map<std::string, std::optional<foundation::FileIdentity>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path().string()] = foundation::fileIdentity(entry.path());
    return files;
}

// A kept demo world nested far deeper than any stored document may be (one payment report of 200,000 arrays) is
// set aside with a notice, and the shell starts on the sample world instead of running out of stack.
TEST_F(ShellProcessEndTest, ADeeplyNestedKeptWorldIsSetAsideAndTheSampleWorldStarts) {
    // A world kept by a run that changed it, sound in every other part.
    runToTheEnd(joined(kSignIn, {"tap 考试计划", "expect == 自考日程 ==", "tap +",
                                 "expect == 添加计划 ==", "type _textfield 背诵英语单词", "row 0 0", "pick 2016-12-30",
                                 "pick done", "tap 确定", "expect 添加成功"}));
    json kept = json::parse(foundation::readFile(home / "demo" / "world.json").value_or(""), nullptr, false);
    ASSERT_TRUE(kept.is_object());
    kept["paymentReports"] = json::array({{{"notice", "@@"}}});
    std::string world = kept.dump();
    world.replace(world.find("\"@@\""), 4, std::string(200000, '[') + std::string(200000, ']'));
    ASSERT_TRUE(foundation::writeFileAtomically(home / "demo" / "world.json", world, 0600));
    // The sample world answers: the plan added before is gone with the file set aside.
    const std::string output =
        runToTheEnd({"tap 考试计划", "expect == 自考日程 ==", "tap btn 3", "expect 计算机网络原理真题两套"});
    EXPECT_EQ(output.find("背诵英语单词"), std::string::npos) << output;
    // Compared whole, but not printed whole (400 KB of brackets).
    EXPECT_TRUE(foundation::readFile(home / "demo" / "world.json.damaged") == world) << "not set aside as it was";
    EXPECT_NE(errors().find("world.json.damaged"), std::string::npos) << errors();
}

// One process per home: a second is refused, saying which folder is in use and by which process, and writes
// nothing there; the lock goes with the first however it ends, a kill -9 included.
TEST_F(ShellProcessEndTest, ASecondProcessOnOneHomeIsRefusedUntilTheFirstIsGone) {
    {
        Qirv first(scriptArguments("/dev/stdin"), errorsFile());
        ASSERT_TRUE(first.started());
        for (const auto& line : kSignIn)
            first.send(line);
        // The drawer's own line, not the echo of the sign-in.
        ASSERT_TRUE(first.sendAndSee("drawer", "\nzhangwei@example.com\n")) << first.output() << errors();
        // Held still, so that whatever it writes later cannot be taken for the second's writes.
        first.signal(SIGSTOP);
        const auto before = filesUnder(home);
        const fs::path secondErrors = home.string() + ".second";
        {
            Qirv second({"--home", home.string(), "--script", "/dev/null"}, secondErrors);
            ASSERT_TRUE(second.started());
            ASSERT_TRUE(second.ended());
            EXPECT_EQ(describe(second.wait()), "exited with 2");
            EXPECT_EQ(second.output(), "");
        }
        const std::string refusal = foundation::readFile(secondErrors).value_or("");
        fs::remove(secondErrors);
        EXPECT_NE(refusal.find(home.string() + " is in use by process " + std::to_string(first.pid())),
                  std::string::npos)
            << refusal;
        EXPECT_EQ(filesUnder(home), before);
        first.signal(SIGKILL);
        EXPECT_EQ(describe(first.wait()), "ended by signal 9");
    }
    // The kill took the lock with it: the next start has the home, with what the first wrote.
    runToTheEnd({"drawer", "expect zhangwei@example.com"});
}

// A home whose files were replaced by something else (a FIFO nobody writes, a link to /dev/zero, a folder, a sparse
// file of 2 GB): the stored documents, a kept news page, the object store, the demo servers' ports, the user defaults
// and the log.
// The launch waits on none of them and reads none whole: the home menu shows and quit ends the session as ever. A
// merchant key of such a kind, kept or named, stops the launch at once, saying why.
class ShellOddFilesTest : public ShellProcessEndTest, public testing::WithParamInterface<support::OddFile> {};

TEST_P(ShellOddFilesTest, TheLaunchWaitsOnNoFileItReads) {
    const support::OddFile kind = GetParam();
    for (const char* file : {"Documents/init.json", "Documents/data.json", "Documents/newsinfo_1.json",
                             "Documents/Korvel.sqlite", "demo/ports", "Library/Preferences/qirv.plist", "qirv.log"})
        ASSERT_TRUE(support::makeOddFile(home / file, kind)) << file;
    Qirv qirv({"--home", home.string()}, errorsFile());
    ASSERT_TRUE(qirv.started());
    ASSERT_TRUE(qirv.readUntil([&] { return qirv.output().find("tabs: *首页*") != std::string::npos; }))
        << qirv.output() << errors();
    ASSERT_TRUE(qirv.sendAndSee("tab 2", "tabs: 首页 | 报考 | *资讯*")) << qirv.output() << errors();
    qirv.send("quit");
    ASSERT_TRUE(qirv.ended()) << "still running a minute after quit";
    EXPECT_EQ(describe(qirv.wait()), "exited with 0") << errors();
    if (kind == support::OddFile::Sparse2GB) {
        EXPECT_EQ(fs::file_size(home / "qirv.log.1"), std::uintmax_t{2} << 30) << "the log past its bound moved aside";
        EXPECT_LT(fs::file_size(home / "qirv.log"), std::uintmax_t{1} << 20);
    } else {
        EXPECT_NE(errors().find(home.string() + "/qirv.log is not a regular file: this run keeps no log"),
                  std::string::npos)
            << errors();
    }
}

TEST_P(ShellOddFilesTest, AMerchantKeyOfAnotherKindStopsTheLaunchSayingWhy) {
    const support::OddFile kind = GetParam();
    const std::string why = kind == support::OddFile::Sparse2GB ? "merchant_key.pem is 2147483648 bytes, over the limit"
                                                                : "merchant_key.pem is not a regular file";
    const fs::path named = home.string() + ".keys" + "/merchant_key.pem";
    ASSERT_TRUE(support::makeOddFile(named, kind));
    ASSERT_TRUE(support::makeOddFile(home / "demo" / "merchant_key.pem", kind));
    // The demo servers' own key, then a key named on the command line (against other servers).
    const std::vector<std::vector<std::string>> launches = {
        {"--home", home.string()},
        {"--home", home.string(), "--exam-server", "http://127.0.0.1:9/", "--app-server", "http://127.0.0.1:9/",
         "--payment-service", "http://127.0.0.1:9/pay", "--merchant-key", named.string()}};
    for (const auto& arguments : launches) {
        SCOPED_TRACE(arguments.back());
        fs::remove(errorsFile());
        Qirv qirv(arguments, errorsFile());
        ASSERT_TRUE(qirv.started());
        ASSERT_TRUE(qirv.ended()) << "still running a minute after its start";
        EXPECT_EQ(describe(qirv.wait()), "exited with 2") << errors();
        EXPECT_NE(errors().find(why), std::string::npos) << errors();
    }
    fs::remove_all(named.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShellOddFilesTest, testing::ValuesIn(support::kOddFiles),
                         [](const testing::TestParamInfo<support::OddFile>& info) {
                             return std::string(support::testNameOf(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Signals, ShellSignalledTest,
                         testing::Values(Ending{"SIGTERM_script", SIGTERM, false, false},
                                         Ending{"SIGINT_script", SIGINT, false, false},
                                         Ending{"SIGHUP_script", SIGHUP, false, false},
                                         Ending{"SIGTERM_interactive", SIGTERM, true, false},
                                         Ending{"SIGINT_interactive", SIGINT, true, false},
                                         Ending{"SIGHUP_interactive", SIGHUP, true, false},
                                         Ending{"SIGTERM_script_output_held", SIGTERM, false, true},
                                         Ending{"SIGINT_interactive_output_held", SIGINT, true, true},
                                         Ending{"SIGHUP_interactive_output_held", SIGHUP, true, true}),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

} // namespace

#endif
