#pragma once

#include <optional>
#include <string>

// What the home menu hands the plan calendar before pushing it: the exam month of the init document and the
// countdown it shows. The plan calendar's screen implements this.
class PlanCalendarTarget {
public:
    virtual ~PlanCalendarTarget() = default;
    virtual void setCurrentM(const std::optional<std::string>& month) = 0;
    virtual void setRemainingDays(const std::string& days) = 0;
};
