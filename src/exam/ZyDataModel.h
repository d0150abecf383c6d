#pragma once

#include "foundation/Values.h"

#include <optional>
#include <string>

// One major of the exam office's major search. A number is kept as its text (a code sent as 80901 reads
// "80901"); an absent or null value leaves the field empty.
class ZyDataModel {
public:
    using Text = std::optional<std::string>;

    ZyDataModel() = default;
    explicit ZyDataModel(const foundation::Json& dict);

    Text zydm; // major code
    Text zymc; // major name
};
