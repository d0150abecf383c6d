#include "Entries.h"
#include "BuildPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace fuzzing {
// Beside the target, where gtest looks for it: the list of tests shows the target's name, not its bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }
} // namespace fuzzing

namespace {

// The files of one folder of fuzz/, in name order; none when the folder does not exist.
std::vector<fs::path> filesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FuzzRegressionTest : public testing::TestWithParam<fuzzing::Target> {
protected:
    static void SetUpTestSuite() { fuzzing::setUp(); }
};

// Every input that ever made a fuzzing entry fail (fuzz/regressions/<target>/), and every seed
// (fuzz/corpus/<target>/), goes through the entry again: none may crash, hang or fail a check.
TEST_P(FuzzRegressionTest, EveryKnownInputPasses) {
    const fuzzing::Target& target = GetParam();
    const fs::path fuzz = fs::path(QIRV_SOURCE_DIR) / "fuzz";
    std::size_t seeds = 0;
    for (const char* kind : {"regressions", "corpus"}) {
        for (const auto& file : filesUnder(fuzz / kind / target.name)) {
            SCOPED_TRACE(file.string());
            const std::string bytes = contents(file);
            EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
            seeds += std::string(kind) == "corpus" ? 1 : 0;
        }
    }
    EXPECT_GT(seeds, 0u) << "no seeds for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, testing::ValuesIn(fuzzing::targets()),
                         [](const testing::TestParamInfo<fuzzing::Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
