#include "shell/EndSignals.h"

#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define QIRV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QIRV_THREAD_SANITIZER 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

// Each case starts a child that takes the signal; the parent reads what the child left on disk. The child
// is this program started again for the one case (a fork of a process with threads could not start the
// watcher thread under the thread sanitizer); it finds the parent's folder in the environment.
class EndSignalsTest : public testing::Test {
protected:
    static constexpr const char* kFolderVariable = "QIRV_END_SIGNALS_TEST_FOLDER";

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* given = std::getenv(kFolderVariable)) {
            folder = given;
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "qirv-signals-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ::setenv(kFolderVariable, pattern.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(kFolderVariable);
        fs::remove_all(folder);
    }

    nlohmann::json onDisk() const {
        return foundation::PropertyList::readDictionary(folder / "defaults.plist").value_or(nlohmann::json::object());
    }

    fs::path folder;
};

struct Delivery {
    const char* name;
    int signal;
    bool fromAnotherThread; // as a kill from outside may land on any thread
};

void PrintTo(const Delivery& d, std::ostream* os) {
    *os << d.name;
}

class EndSignalsDeliveryTest : public EndSignalsTest, public testing::WithParamInterface<Delivery> {};

// A change still waiting for the end of its turn (the turn's write dropped, as when the signal comes before
// it) is written by the main thread before the process ends, and it ends by the signal it was sent.
TEST_P(EndSignalsDeliveryTest, PendingDefaultsAreWrittenAndTheProcessEndsByTheSignal) {
    const Delivery delivery = GetParam();
#ifdef QIRV_THREAD_SANITIZER
    // The thread sanitizer's runtime holds an asynchronous signal back until the thread that took it makes a
    // call it watches, and loses one that a thread sent to its own process now and then (a bare program that
    // kills itself from a second thread shows it); the other builds run these rows.
    if (delivery.fromAnotherThread) GTEST_SKIP() << "the thread sanitizer loses signals sent from another thread";
#endif
    const fs::path file = folder / "defaults.plist";
    EXPECT_EXIT(
        {
            foundation::UserDefaults defaults(file);
            defaults.set("told", "注销成功");
            foundation::RunLoop::main().reset();
            shell::EndSignals ends([] { foundation::UserDefaults::synchronizeAll(); });
            if (delivery.fromAnotherThread)
                std::thread([&] { ::kill(::getpid(), delivery.signal); }).join();
            else
                ::raise(delivery.signal);
            if (shell::EndSignals::received() != delivery.signal) std::_Exit(3);
            // The main thread learns of it at its next turn.
            foundation::RunLoop::main().runUntilWoken([] { return false; }, 30);
            std::_Exit(4);
        },
        testing::KilledBySignal(delivery.signal), "");
    EXPECT_EQ(onDisk().value("told", ""), "注销成功");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalsDeliveryTest,
                         testing::Values(Delivery{"SIGTERM", SIGTERM, false}, Delivery{"SIGINT", SIGINT, false},
                                         Delivery{"SIGHUP", SIGHUP, false},
                                         Delivery{"SIGTERM_from_another_thread", SIGTERM, true},
                                         Delivery{"SIGINT_from_another_thread", SIGINT, true},
                                         Delivery{"SIGHUP_from_another_thread", SIGHUP, true}),
                         [](const testing::TestParamInfo<Delivery>& info) { return std::string(info.param.name); });

// A main thread that never comes to the end (held in a read that never ends, where no turn of its loop comes):
// the watcher writes what its lastWrite writes and ends the process by the signal itself, never running the
// main thread's beforeEnd beside it.
TEST_F(EndSignalsTest, AMainThreadThatNeverComesToTheEndDoesNotHoldIt) {
    const fs::path file = folder / "defaults.plist";
    EXPECT_EXIT(
        {
            foundation::UserDefaults defaults(file);
            defaults.set("told", "注销成功");
            foundation::RunLoop::main().reset();
            shell::EndSignals ends([] { std::_Exit(5); }, [] { foundation::UserDefaults::synchronizeAll(); });
            int fds[2];
            if (::pipe(fds) != 0) std::_Exit(3);
            ::raise(SIGTERM);
            char byte = 0;
            // Nothing is ever written: the read waits for ever (restarted after the handler).
            (void)!::read(fds[0], &byte, 1);
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(onDisk().value("told", ""), "注销成功");
}

// A script read from a pipe waits for its next line; the end does not wait with it.
TEST_F(EndSignalsTest, AScriptWaitingForItsNextLineGivesUpWhenTheEndComes) {
    EXPECT_EXIT(
        {
            int fds[2];
            if (::pipe(fds) != 0) std::_Exit(3);
            if (::write(fds[1], "show\n", 5) != 5) std::_Exit(3);
            shell::ScriptFile script("/proc/self/fd/" + std::to_string(fds[0]));
            shell::EndSignals ends([] {});
            std::string line;
            if (!std::getline(script, line) || line != "show") std::_Exit(5);
            // The writing end stays open: without the end, the next getline would wait for ever.
            std::thread([] { ::kill(::getpid(), SIGTERM); }).detach();
            if (std::getline(script, line)) std::_Exit(6);
            shell::EndSignals::endIfAsked();
            std::_Exit(7);
        },
        testing::KilledBySignal(SIGTERM), "");
}

// A signal the shell's starter ignores (SIGINT for a job sent to the background, SIGHUP under nohup) stays
// ignored.
TEST_F(EndSignalsTest, AnIgnoredSignalStaysIgnored) {
    for (const int ignored : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(ignored));
        EXPECT_EXIT(
            {
                std::signal(ignored, SIG_IGN);
                shell::EndSignals ends([] { std::_Exit(5); });
                ::raise(ignored);
                foundation::RunLoop::main().runUntilIdle();
                shell::EndSignals::endIfAsked();
                std::_Exit(shell::EndSignals::received() == 0 ? 0 : 6);
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
