#pragma once

#include "foundation/Values.h"

#include <optional>
#include <string>

// One subject of the open-course search, as the application server's "kkkc" lists it. Numbers are kept as
// their text; an absent or null value leaves the field empty.
class OpenClassDataModel {
public:
    using Text = std::optional<std::string>;

    OpenClassDataModel() = default;
    explicit OpenClassDataModel(const foundation::Json& dict);

    Text ksjd; // the exam period
    Text kmmc; // subject name
    Text kmdm; // subject code
    Text kssj; // exam time
};
