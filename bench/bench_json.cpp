// Parsing the registration catalogue: a reply of about 1 MB (areas, each with its subjects and periods),
// read whole with nlohmann-json, then walked the way the catalogue reader walks it.
#include "foundation/Values.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using nlohmann::json;

// A deterministic catalogue of roughly targetBytes of JSON text.
std::string makeCatalogue(std::size_t targetBytes) {
    static const char* const names[] = {"英语(二)", "马克思主义基本原理概论", "会计学基础", "高等数学(一)",
                                        "计算机应用基础", "中国近现代史纲要", "管理学原理", "经济法概论"};
    json areas = json::array();
    std::size_t estimate = 0;
    for (int a = 0; estimate < targetBytes; ++a) {
        json subjects = json::array();
        for (int s = 0; s < 40; ++s) {
            int code = 10000 + (a * 40 + s) % 90000;
            subjects.push_back({{"kmdm", "0" + std::to_string(code)},
                                {"kmmc", names[(a + s) % 8]},
                                {"ksjd", (s % 4) + 1},
                                {"fee", s % 3 == 0 ? json(45.5) : json(40)},
                                {"ksrq", "2016-10-" + std::to_string(20 + s % 8)},
                                {"desc", s % 5 == 0 ? json(nullptr) : json("考试时间以准考证为准")}});
        }
        json area = {{"areacode", std::to_string(320100 + a)}, {"areaname", "第" + std::to_string(a) + "考区"},
                     {"subject", std::move(subjects)}};
        estimate += area.dump().size() + 1;
        areas.push_back(std::move(area));
    }
    return json{{"status", 1}, {"msg", "成功"}, {"data", {{"area", std::move(areas)}}}}.dump();
}

const std::string& catalogue() {
    static const std::string text = makeCatalogue(1 << 20);
    return text;
}

void BM_ParseCatalogue(benchmark::State& state) {
    const std::string& text = catalogue();
    for (auto _ : state) {
        json parsed = json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseCatalogue)->Unit(benchmark::kMillisecond);

// The reader's path: parse without exceptions (a bad reply is no object), then walk every subject with the
// value coercions.
void BM_ParseAndWalkCatalogue(benchmark::State& state) {
    const std::string& text = catalogue();
    for (auto _ : state) {
        std::optional<json> parsed = foundation::parseJson(text);
        long long periods = 0;
        const json* areas = foundation::find(foundation::find(parsed ? &*parsed : nullptr, "data"), "area");
        if (foundation::isArray(areas)) {
            for (const json& area : *areas) {
                const json* subjects = foundation::find(area, "subject");
                if (!foundation::isArray(subjects)) continue;
                for (const json& subject : *subjects) periods += foundation::integerValue(foundation::find(subject, "ksjd"));
            }
        }
        benchmark::DoNotOptimize(periods);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndWalkCatalogue)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
