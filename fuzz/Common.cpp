#include "Entries.h"
#include "BuildPaths.h"

#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "kit/Storyboard.h"
#include "registry/AppClasses.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fuzzing {

std::unique_ptr<foundation::ConsoleCapture>& quiet();

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    foundation::RunLoop::main().bindToCurrentThread();
    // Every write is flushed to disk: on a memory file system that costs nothing.
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "qirv-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no private folder for the home");
    static std::string home = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    });
    foundation::AppFolders::setHome(home);
    kit::Bundle::main().setRoot(QIRV_SOURCE_RESOURCES);
    registerApplicationClasses();
    // The console would print a line for most inputs; a capture that never echoes keeps it quiet, and is
    // emptied by the entries now and then.
    quiet() = std::make_unique<foundation::ConsoleCapture>(false);
}

std::unique_ptr<foundation::ConsoleCapture>& quiet() {
    static std::unique_ptr<foundation::ConsoleCapture> capture;
    return capture;
}

void forgetConsole() {
    if (quiet()) quiet()->clear();
}

void fail(const std::string& what) {
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    std::abort();
}

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"json_reply", jsonReply},     {"property_list", propertyList}, {"storyboard", storyboard},
        {"incoming_url", incomingUrl}, {"url_text", urlText},           {"picture", picture},
        {"web_page", webPage},         {"screens", screens},
    };
    return all;
}

} // namespace fuzzing
