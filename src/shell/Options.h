#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// What the qirv command line asks for.
struct Options {
    std::optional<std::string> home;
    std::optional<std::string> examServer;
    std::optional<std::string> appServer;
    std::optional<std::string> settings;
    std::optional<std::string> script;
    std::optional<std::string> storyboard;
    std::optional<std::string> scene;
    // A PEM file whose private key the application signs payments with instead of the demo merchant's.
    std::optional<std::string> merchantKey;
    // The address of a payment service that answers "pay" (the standalone demo servers print theirs): it
    // decides about the orders paid in this run instead of the in-process demo payment service.
    std::optional<std::string> paymentService;
    // Where a script's manual clock starts, in the device's local time: "YYYY-MM-DD" (midnight) or
    // "YYYY-MM-DDTHH:MM:SS"; without it the clock starts at the real current time.
    std::optional<std::string> now;
    // --now read as seconds since 1970.
    std::optional<double> nowSeconds;
    // Where the application's log goes: a file, or "-" for standard error (see logFile()).
    std::optional<std::string> log;
    // URL schemes of the applications installed beside ours ("baidumap", "weixin", ...).
    std::vector<std::string> installedApps;
    bool help = false;

    // Without both server addresses the shell runs its own demo servers for the missing ones.
    bool needsDemoServers() const { return !examServer || !appServer; }
};

struct OptionsResult {
    Options options;
    // Empty when the command line was understood.
    std::string error;
};

// Reads the arguments after the program name. Both "--name value" and "--name=value" are accepted.
OptionsResult parseOptions(const std::vector<std::string>& arguments);

const std::string& usageText();

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" in the local time zone as seconds since 1970; nothing for any other
// text or a date that does not exist (2025-02-30, 24:00:00).
std::optional<double> parseClockStart(const std::string& text);

// Where a script's clock starts: the --now moment when given, otherwise the real current time.
double scriptClockStart(const Options& options, double realNow);

// The log file in the home folder that interactive mode writes the application's log to.
inline constexpr const char* kLogFileName = "qirv.log";

// The file the application's log goes to, or nothing for standard error: --log FILE, or "-" for standard
// error; without it kLogFileName in the home folder in interactive mode (so that no log line lands between
// the screens and the prompt) and standard error in scripts.
std::optional<std::filesystem::path> logFile(const Options& options, const std::filesystem::path& home);

// The size past which a log file is set aside, at a start and during a session.
inline constexpr std::uintmax_t kLogKeepBytes = 4u << 20;
// Sends the log to FILE from now on, after what the runs before wrote: a line marks this start (its time and
// process), so that the run before a problem is still there when the person starts again to look. A file
// over keepBytes is moved to FILE.1 (replacing the one there), at the start and whenever the session's lines take
// it past keepBytes, so the two together stay bounded and the previous run is in one of them. Something other
// than a regular file in FILE's place (a FIFO, a device) is never waited on: the run keeps no log, and a line on
// standard error says so. False when FILE cannot be opened; errno says why.
bool startLog(const std::filesystem::path& file, std::uintmax_t keepBytes = kLogKeepBytes);

} // namespace shell
