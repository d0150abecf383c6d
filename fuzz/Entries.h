#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The readers of outside data, each as one entry that takes any bytes. The fuzzing programs (fuzz/, the
// "fuzz" preset) call one each; the ordinary test suite feeds every input that ever made one fail, and the
// seed corpora, through the same entries. An entry returns 0; a fault is a crash, a hang or a failed check.
namespace fuzzing {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name; // the folder of its seeds under fuzz/corpus and of its failures under fuzz/regressions
    Entry entry;
};

// Prepares what every entry needs once: a private home folder (on a memory file system when there is one),
// the resources, the main thread, a console that keeps quiet.
void setUp();

// Forgets the console lines kept so far (each entry calls it first).
void forgetConsole();

// Every target.
const std::vector<Target>& targets();

int jsonReply(const std::uint8_t* data, std::size_t size);
int propertyList(const std::uint8_t* data, std::size_t size);
int storyboard(const std::uint8_t* data, std::size_t size);
int incomingUrl(const std::uint8_t* data, std::size_t size);
int urlText(const std::uint8_t* data, std::size_t size);
int picture(const std::uint8_t* data, std::size_t size);
int webPage(const std::uint8_t* data, std::size_t size);
int screens(const std::uint8_t* data, std::size_t size);

// The moment the screens entry's manual clock starts at (2016-04-05 08:00 in Beijing); servers that make seeds
// should keep the same time.
inline constexpr std::int64_t kScreensClockStart = 1459814400;

// The seeds of the screens entry: every operation (the input's first byte picks one) run against real servers
// (the test suite starts the demo servers), and, per reply the operation names, the reply it got as an input
// of the entry. A reply that never came has no url and no bytes.
struct ScreenSeed {
    std::string file;              // the seed file's name in fuzz/corpus/screens/
    std::string request;           // the part of the request's address that names it
    std::string url;               // the request
    std::string contentType;       // as the server sent it
    std::string fuzzedContentType; // as the entry answers that request while fuzzing
    std::string bytes;             // the operation's key, then the reply's body
};
std::vector<ScreenSeed> screenSeeds(const std::string& examBase, const std::string& appBase);

// A failed check: prints what and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

} // namespace fuzzing
