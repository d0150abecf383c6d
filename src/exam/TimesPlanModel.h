#pragma once

#include "core/ReplyEnvelope.h"
#include "foundation/Values.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One day entry of a month plan. Every field carries the reply's key in camel case; an absent or null value
// leaves it empty, and a number is kept as its text.
class TimesPlanChildrensModel {
public:
    using Text = std::optional<std::string>;

    TimesPlanChildrensModel() = default;
    explicit TimesPlanChildrensModel(const foundation::Json& dict);

    Text content;
    Text idField;
    Text planTime;
    Text planTimeD; // the day of the month the entry is for; shown
    Text planTimeM;
    Text planTimeY;
    Text title;
    Text type;
    Text uid;
    Text updateTime;
    Text url;
};

// One month plan of the calendar with its day entries. The fold state belongs to the record, so a row keeps
// it through scrolling and reloads of the same list.
class TimesPlanModel {
public:
    using Text = std::optional<std::string>;

    TimesPlanModel() = default;
    // Builds the record from one element of the reply's "data". The day entries are kept last-first; a
    // "children" that is not a list leaves the plan without any list at all. The entries are records of the
    // reply the plan came in: the budget's first ones are kept, in reply order before they are turned.
    explicit TimesPlanModel(const foundation::Json& dict);
    TimesPlanModel(const foundation::Json& dict, RecordBudget& budget);

    bool isOpen = false;
    std::optional<std::vector<std::shared_ptr<TimesPlanChildrensModel>>> children;
    Text content;
    Text idField;
    Text planTime;
    Text planTimeD;
    Text planTimeM; // the plan's month, shown as "%02ld月"
    Text planTimeY; // the plan's year, shown as it is
    std::int64_t planTimeYm = 0;
    Text title;
    Text type;
    Text uid;
    Text updateTime;
    Text url;

    // The folded row, the unfolded row (folded plus one entry height per day entry) and one day entry.
    double getNormalHeight() const;
    double getOpenHeight() const;
    double getEachChildrenHeight() const;
    std::size_t childCount() const { return children ? children->size() : 0; }
};
