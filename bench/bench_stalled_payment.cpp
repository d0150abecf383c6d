// The console while a payment service does not answer. qirv runs as a person at the console meets it (standard
// input a pipe) with the in-process demo servers and `--payment-service` at a host that accepts and never answers;
// the candidate, signed in, opens the order that waits, taps 支付 and answers `pay 9000`. The rows: the time from
// `pay 9000` to its own screen (which waits for its work as any command's does, at most 2 s), the time from the
// next command (`drawer`) to its screen, and the time from `quit` to the end of the process.
#include "BenchSupport.h"

#include "support/SilentHost.h"
#include "support/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Round {
    double payScreen = 0;
    double nextScreen = 0;
    double end = 0;
};

// One interactive qirv with its standard input and output on pipes.
class Console {
public:
    explicit Console(const std::vector<std::string>& args) {
        m_pid = support::spawnOnPipes(args, "/dev/null", m_in, m_out);
    }
    ~Console() {
        if (m_in >= 0) ::close(m_in);
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }

    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return m_pid > 0 && ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Reads until the output after `from` holds `wanted` (empty: until the output ends), at most limitSeconds.
    bool readUntil(std::size_t from, const std::string& wanted, double limitSeconds = 60) {
        return bench::readUntil(m_out, m_text, from, wanted, limitSeconds);
    }
    // Whether it ended with status 0.
    bool endedWell() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_ended = true;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::size_t size() const { return m_text.size(); }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_ended = false;
    std::string m_text;
};

std::optional<Round> payToASilentService(const std::filesystem::path& home, const std::string& service) {
    Console qirv({QIRV_EXECUTABLE, "--home", home.string(), "--payment-service", service});
    if (!qirv.send("tap 我的订单") || !qirv.send("row 1 0") || !qirv.send("tap 支付") ||
        !qirv.readUntil(0, "the payment service waits"))
        return std::nullopt;
    Round round;
    std::size_t from = qirv.size();
    double sent = bench::nowSeconds();
    // Its screen still shows the payment waiting: the service has not answered.
    if (!qirv.send("pay 9000") || !qirv.readUntil(from, "the payment service waits")) return std::nullopt;
    round.payScreen = bench::nowSeconds() - sent;
    from = qirv.size();
    sent = bench::nowSeconds();
    if (!qirv.send("drawer") || !qirv.readUntil(from, "\nzhangwei@example.com\n")) return std::nullopt;
    round.nextScreen = bench::nowSeconds() - sent;
    from = qirv.size();
    sent = bench::nowSeconds();
    if (!qirv.send("quit") || !qirv.readUntil(from, "")) return std::nullopt;
    round.end = bench::nowSeconds() - sent;
    if (!qirv.endedWell()) return std::nullopt;
    return round;
}

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main() {
    bench::printHeader("pay with a payment service that never answers, then the next command and quit");
    constexpr int kRounds = 5;
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("qirv-bench-pay-" + std::to_string(getpid()));
    const std::filesystem::path home = base / "home";
    std::filesystem::create_directories(home);
    int failures = 0;
    if (!bench::signIn({QIRV_EXECUTABLE, "--now", "2016-04-05T09:00:00"}, home, "我的订单")) ++failures;
    support::SilentHost silent;
    std::vector<double> payScreens, nextScreens, ends;
    for (int round = 0; round < kRounds && failures == 0; ++round) {
        if (auto measured = payToASilentService(home, silent.url("pay"))) {
            payScreens.push_back(measured->payScreen);
            nextScreens.push_back(measured->nextScreen);
            ends.push_back(measured->end);
        } else {
            ++failures;
        }
    }
    std::filesystem::remove_all(base);
    std::printf("pay's own screen median %.2f s, the next command's median %.3f s, the end median %.2f s over %zu "
                "rounds%s\n",
                bench::median(payScreens), bench::median(nextScreens), bench::median(ends), nextScreens.size(),
                failures ? " (SOME RUNS FAILED)" : "");
    bench::printReference("pay's own screen, waiting for its work as any (longest)", longest(payScreens), "s");
    bench::printVerdict("the next command's screen with the payment out (longest)", longest(nextScreens), 0.5, "s");
    bench::printVerdict("quit with the payment out, to the process's end (longest)", longest(ends), 2.0, "s");
    return failures == 0 ? 0 : 1;
}
