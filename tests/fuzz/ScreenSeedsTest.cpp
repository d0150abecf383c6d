#include "Entries.h"
#include "BuildPaths.h"

#include "demo/DemoServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every operation of the screens entry, run against the demo servers, sends the requests its seeds are made
// of, and each of those replies comes with the content type the entry gives it while fuzzing (so a fuzzed
// reply goes where a real one goes); the committed corpus holds a seed of every such reply, picking the same
// operation. With QIRV_WRITE_SCREEN_SEEDS=<folder> the seeds are written there: fuzz/corpus/screens/ was made
// that way.
TEST(ScreenSeeds, EveryOperationGetsItsRepliesFromTheDemoServers) {
    fuzzing::setUp();
    demo::DemoOptions options;
    options.now = [] { return fuzzing::kScreensClockStart; };
    demo::DemoServers servers(options);
    ASSERT_TRUE(servers.start()) << servers.lastError();
    const auto seeds = fuzzing::screenSeeds(servers.examBaseUrl(), servers.appBaseUrl());
    ASSERT_FALSE(seeds.empty());

    const char* writeTo = std::getenv("QIRV_WRITE_SCREEN_SEEDS");
    const fs::path corpus = fs::path(QIRV_SOURCE_DIR) / "fuzz" / "corpus" / "screens";
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.file + " (" + seed.request + ")");
        if (seed.url.empty()) {
            ADD_FAILURE() << "the operation sent no such request";
            continue;
        }
        EXPECT_EQ(seed.fuzzedContentType, seed.contentType) << seed.url;
        if (writeTo) {
            std::ofstream(fs::path(writeTo) / seed.file, std::ios::binary) << seed.bytes;
            continue;
        }
        const std::string committed = contents(corpus / seed.file);
        ASSERT_FALSE(committed.empty()) << "no seed " << (corpus / seed.file);
        EXPECT_EQ(committed.front(), seed.bytes.front()) << "the seed picks another operation";
    }
}

} // namespace
