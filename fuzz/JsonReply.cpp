#include "Entries.h"

#include "app/AppDelegate.h"
#include "core/ReplyEnvelope.h"
#include "foundation/PropertyList.h"
#include "foundation/Values.h"

#include <string_view>
#include <vector>

// A reply body through the JSON reader, every value helper on every value in it, the envelope's tests, and
// the init document's way into "init.json" (nulls dropped, written as a property list, read back).
namespace fuzzing {

namespace {

void everyHelper(const foundation::Json& value) {
    (void)foundation::textForm(value);
    (void)foundation::integerValue(value);
    (void)foundation::doubleValue(value);
    (void)foundation::floatValue(value);
    (void)foundation::isEqualToNumberOne(value);
    (void)foundation::integerValueIsOne(value);
    (void)foundation::isEqualToText(value, "1");
    for (const char* key : {"status", "msg", "data", "uname", "uk", "email"})
        (void)foundation::textForm(foundation::find(value, key));
}

} // namespace

int jsonReply(const std::uint8_t* data, std::size_t size) {
    forgetConsole();
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto reply = foundation::parseJson(body);
    if (!reply) return 0;

    // Every value, without recursion of our own.
    std::vector<const foundation::Json*> pending{&*reply};
    while (!pending.empty()) {
        const foundation::Json* value = pending.back();
        pending.pop_back();
        everyHelper(*value);
        if (value->is_structured())
            for (const auto& item : *value)
                pending.push_back(&item);
    }

    (void)ReplyEnvelope::statusIntegerValueIsOne(*reply);
    (void)ReplyEnvelope::statusEqualsNumberOne(*reply);
    (void)ReplyEnvelope::statusIsTextZeroOrNumberOne(*reply);
    (void)ReplyEnvelope::statusIsTextOneOrNumberOne(*reply);
    (void)ReplyEnvelope::msg(*reply);
    (void)ReplyEnvelope::data(*reply);

    // What was read once reads again the same when written out.
    auto again = foundation::parseJson(reply->dump());
    if (!again || *again != *reply) fail("a reply read does not read back the same once written");

    if (reply->is_object()) {
        auto stored = AppDelegate::withoutNulls(*reply);
        if (auto xml = foundation::PropertyList::toXml(stored)) {
            auto back = foundation::PropertyList::fromBytes(*xml);
            if (!back || !back->is_object()) fail("an init document written does not read back as a dictionary");
        }
    }
    return 0;
}

} // namespace fuzzing
