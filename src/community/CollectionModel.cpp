#include "community/CollectionModel.h"

CollectionModel::CollectionModel(const foundation::Json& dict) {
    // Only texts and numbers are read; a list or an object where a text belongs leaves the field empty.
    auto read = [&](const char* key, Text& into) {
        const foundation::Json* value = foundation::find(dict, key);
        into = foundation::isText(value) || foundation::isNumber(value) ? foundation::textForm(value) : std::nullopt;
    };
    read("title", title);
    read("desc", desc);
    read("type", type);
    read("update_time", update_time);
    read("uid", uid);
    read("cid", cid);
    read("pic_url", pic_url);
    read("url", url);
}
