#pragma once

#include "foundation/Values.h"

#include <optional>
#include <string>

// One favourite of the signed-in user, as the application server's "collects" reply describes it: a news
// item kept from the in-app web page. An absent or null value, a list or an object leaves the field empty;
// numbers are kept as their digits.
class CollectionModel {
public:
    using Text = std::optional<std::string>;

    CollectionModel() = default;
    // One element of the reply's "data"; anything that is not an object gives an empty record.
    explicit CollectionModel(const foundation::Json& dict);

    Text title;        // title label
    Text desc;         // description label
    Text update_time;  // time label
    Text pic_url;      // the picture, also the web page's share picture
    Text uid;          // kept
    Text cid;          // kept
    Text type;         // kept
    Text url;          // the address the web page opens
};
