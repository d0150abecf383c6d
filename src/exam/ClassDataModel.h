#pragma once

#include "foundation/Values.h"

#include <optional>
#include <string>

// One course of a major, as the exam office's course list gives it. Numbers are kept as their text (credits
// sent as 4 read "4"); an absent or null value leaves the field empty.
class ClassDataModel {
public:
    using Text = std::optional<std::string>;

    ClassDataModel() = default;
    explicit ClassDataModel(const foundation::Json& dict);

    Text zydm; // major code
    Text zkyx; // examining institution
    Text ksfs; // exam form
    Text kcmc; // course name
    Text kcdm; // course code
    Text xf;   // credits
    Text zymc; // major name
    Text lx;   // course type
};
