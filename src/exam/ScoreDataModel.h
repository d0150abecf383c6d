#pragma once

#include "foundation/Values.h"

#include <optional>
#include <string>

// One exam score of the candidate as the exam office's "queryScore" lists it. An absent or null value
// leaves its field empty; a number is kept as its text (a score sent as 85 reads "85").
class ScoreDataModel {
public:
    using Text = std::optional<std::string>;

    ScoreDataModel() = default;
    explicit ScoreDataModel(const foundation::Json& dict);

    Text cjid; // the score's identifier on the server
    Text kmdm; // subject code
    Text kmmc; // subject name
    Text score;
    Text kstime; // exam time
    Text zkzh;
    Text uid;
};
