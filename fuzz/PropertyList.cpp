#include "Entries.h"

#include "core/UserModel.h"
#include "foundation/KeyedArchive.h"
#include "foundation/PropertyList.h"

#include <string_view>

// Stored files: the property-list reader (XML and binary, as "init.json" and the user defaults are read),
// the keyed archive of the user record, and the writers given back what was read.
namespace fuzzing {

int propertyList(const std::uint8_t* data, std::size_t size) {
    forgetConsole();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto value = foundation::PropertyList::fromBytes(bytes)) {
        auto xml = foundation::PropertyList::toXml(*value);
        auto binary = foundation::PropertyList::toBinary(*value);
        if (xml.has_value() != binary.has_value()) fail("one encoding of a value read exists and not the other");
        if (binary) {
            auto back = foundation::PropertyList::fromBytes(*binary);
            auto text = [](const nlohmann::json& v) {
                return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).substr(0, 400);
            };
            if (!back || text(*back) != text(*value))
                fail("a property list read does not read back the same once written: " + text(*value) + " then " +
                     (back ? text(*back) : std::string("nothing")));
        }
    }
    (void)foundation::KeyedArchive::unarchive(bytes, "UserModel");
    if (auto user = UserModel::unarchive(bytes)) (void)user->save();
    return 0;
}

} // namespace fuzzing
