#pragma once

#include "foundation/Values.h"

#include <optional>
#include <string>

// One activity as the application server's activity list describes it. Every property carries the reply's
// key name. The activity page fills a record key by key from one element of the reply's "data".
class ActivityModel {
public:
    using Text = std::optional<std::string>;

    Text id; // handed to the join form as its actId
    Text title;
    Text update_time; // only its first 10 characters, the date
    Text pic_url;     // picture address
    Text founder;     // who published it
    Text acttype;     // not shown
    Text actTime;     // when it starts
    Text endTime;     // when it ends
    Text address;
    Text join_nums; // number of participants, as text
    Text content;   // description

    // Keeps the first 10 characters (UTF-16 units) of the text: the date of "yyyy-MM-dd HH:mm:ss". A
    // shorter text is kept whole.
    void setUpdate_time(Text value);

    // The record of one element of "data", its keys in the list's order. A number becomes its text form
    // (join_nums 12 reads "12"); a JSON null, an array, an object or a missing key leaves the property
    // empty. Anything that is not an object gives an empty record.
    static ActivityModel fromReply(const foundation::Json& element);
};
