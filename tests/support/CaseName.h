#pragma once

#include <gtest/gtest.h>

#include <string>

namespace support {

// Names each row of a parameterised table after its `name` field, so the test list and a failure say which
// row it is (Answers/JoinActAnswers.ShowAndCloseAsTheAnswerSays/NotJson rather than .../8). A name is a
// gtest name: letters, digits and underscores, unique within its table; gtest stops at start-up otherwise.
//
//     INSTANTIATE_TEST_SUITE_P(Answers, JoinActAnswers, testing::Values(...), support::CaseName{});
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

} // namespace support
