/*
 * Fills an ActivityModel from one element of the reply. Every key is read through scalarText, and
 * update_time passes through its setter so that only the date part is kept.
 */
#include "community/ActivityModel.h"

#include "foundation/Text.h"

namespace {

// Only text and numbers are values a label can show; nulls, lists and objects leave the property empty.
ActivityModel::Text scalarText(const foundation::Json& element, const char* key) {
    const foundation::Json* value = foundation::find(element, key);
    if (!foundation::isText(value) && !foundation::isNumber(value)) return std::nullopt;
    return foundation::textForm(value);
}

} // namespace

void ActivityModel::setUpdate_time(Text value) {
    // A 19-unit text keeps its first 10 units, a 7-unit text stays whole, and an empty optional
    // stays empty.
    if (value) value = foundation::utf16PrefixKeepingPairs(*value, 10);
    update_time = std::move(value);
}

ActivityModel ActivityModel::fromReply(const foundation::Json& element) {
    ActivityModel act;
    // An element that is not an object yields the default record, with every property empty.
    if (!element.is_object()) return act;
    act.id = scalarText(element, "id");
    act.title = scalarText(element, "title");
    act.founder = scalarText(element, "founder");
    act.acttype = scalarText(element, "acttype");
    act.setUpdate_time(scalarText(element, "update_time"));
    act.pic_url = scalarText(element, "pic_url");
    act.actTime = scalarText(element, "actTime");
    act.endTime = scalarText(element, "endTime");
    act.address = scalarText(element, "address");
    act.join_nums = scalarText(element, "join_nums");
    act.content = scalarText(element, "content");
    return act;
}
