#include "community/MessageCellModel.h"

MessageCellModel::MessageCellModel(const foundation::Json& dict) {
    // Only texts and numbers are read; a list or an object where a text belongs leaves the field empty.
    auto read = [&](const char* key, Text& into) {
        const foundation::Json* value = foundation::find(dict, key);
        into = foundation::isText(value) || foundation::isNumber(value) ? foundation::textForm(value) : std::nullopt;
    };
    read("title", title);
    read("type", type);
    read("uid", uid);
    read("content", content);
    read("uptime", uptime);
}
