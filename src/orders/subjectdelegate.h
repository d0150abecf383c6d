#pragma once

#include <nlohmann/json.hpp>

// The order form hands the subject picker the list a slot may take.
class subjectdelegate {
public:
    virtual ~subjectdelegate() = default;
    virtual void subject(const nlohmann::json& list) = 0;
};
