#pragma once

#include "foundation/Values.h"

#include <optional>
#include <string>

// One exam seat of the signed-in candidate, as the exam office's seat reply describes it. Every property
// carries the reply's key name; an absent or null value leaves it empty (no value).
class SeatModel {
public:
    using Text = std::optional<std::string>;

    SeatModel() = default;
    // Builds the record from one element of the reply's "data". Numbers become their text form, so a seat
    // number sent as 18 reads "18"; anything that is not an object gives an empty record.
    explicit SeatModel(const foundation::Json& dict);

    Text uid;     // the account; the list puts the signed-in user's email here
    Text uname;   // candidate's name
    Text zkzh;    // admission-ticket number
    Text kcdm;    // exam-site code
    Text kcmc;    // exam-site name
    Text kcdz;    // exam-site address
    Text zwh;     // seat number
    Text kmmc;    // subject name
    Text kstime;  // exam time, as the server writes it
    Text ndm;     // carried along, shown nowhere
    Text kclng;   // exam site's longitude, decimal degrees
    Text kclat;   // exam site's latitude, decimal degrees
    Text ssh;     // exam room number
};
