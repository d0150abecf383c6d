// A registration catalogue of any size, the same at every run: subject codes of five digits, names made of
// the words of real subject names, four exam periods, and cities with their districts. The benchmarks write
// it as the data document the order form and the subject picker read.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace bench {

inline nlohmann::json subjectCatalogue(int subjects) {
    static const char* const heads[] = {"中国近现代史", "马克思主义", "高等数学", "英语", "会计学", "管理学",
                                        "计算机", "经济法", "数据结构", "线性代数", "概率论", "市场营销"};
    static const char* const tails[] = {"基础", "原理", "概论", "(一)", "(二)", "纲要", "导论", "实务", "应用"};
    nlohmann::json list = nlohmann::json::array();
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (int i = 0; i < subjects; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "%05d", (i * 7919 + 101) % 100000);
        std::string name = std::string(heads[next() % 12]) + tails[next() % 9];
        if (i % 5 == 0) name += "(Java)";
        list.push_back({{"kmdm", code}, {"kmmc", name}, {"ksjd", 1 + static_cast<int>(next() % 4)}});
    }
    nlohmann::json areas = nlohmann::json::array();
    for (int c = 0; c < 21; ++c) {
        nlohmann::json children = nlohmann::json::array();
        for (int d = 0; d < 8; ++d)
            children.push_back({{"dqmc", "第" + std::to_string(d + 1) + "区"}, {"dqdm", std::to_string(4401 * 100 + c * 10 + d)}});
        areas.push_back({{"dqmc", "城市" + std::to_string(c + 1)}, {"dqdm", std::to_string(4401 + c)}, {"children", children}});
    }
    return {{"subject", list}, {"area", areas}};
}

} // namespace bench
