#pragma once

#include <nlohmann/json.hpp>

// The subject picker hands the chosen catalogue entry back to the order form, unchanged.
class kmdelegate {
public:
    virtual ~kmdelegate() = default;
    virtual void getkminfo(const nlohmann::json& entry) = 0;
};
