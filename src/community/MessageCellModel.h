#pragma once

#include "foundation/Values.h"

#include <optional>
#include <string>

// One message category of the signed-in user, or one message of a category, as the application server's
// "mymessage" and "message" replies describe them. An absent or null value, a list or an object leaves the
// field empty; numbers are kept as their digits, so a category whose "type" came as 2 opens with type=2.
class MessageCellModel {
public:
    using Text = std::optional<std::string>;

    MessageCellModel() = default;
    // One element of a reply's "data"; anything that is not an object gives an empty record.
    explicit MessageCellModel(const foundation::Json& dict);

    Text title;    // category name, or the message's heading
    Text content;  // preview text of the category, or the message text
    Text uid;      // the addressee as the server gives it; kept, never shown
    Text type;     // the category's type, sent back as "type" when the category opens
    Text uptime;   // the message's time, as display text
};
