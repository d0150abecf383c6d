/*
 * Keeps the signed-in user as a keyed archive under "userData". encodeWithCoder and initWithCoder
 * map the seven optional fields to JSON through one shared key table. archive and unarchive wrap
 * that JSON under the class name, and load and save move the archive through the user defaults.
 * save writes and synchronizes, and puts back the earlier value when synchronizing fails.
 */
#include "core/UserModel.h"

#include "foundation/KeyedArchive.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"

#include <array>
#include <utility>

namespace {

constexpr const char* kClassName = "UserModel";

using Field = std::optional<std::string> UserModel::*;

// The archive keys, in the record's order.
const std::array<std::pair<const char*, Field>, 7>& fields() {
    // Built once on first use. Both coding directions read this table, so a new field needs only a
    // new entry here.
    static const std::array<std::pair<const char*, Field>, 7> all{{
        {"uk", &UserModel::uk},
        {"mobphone", &UserModel::mobphone},
        {"email", &UserModel::email},
        {"zkzh", &UserModel::zkzh},
        {"uname", &UserModel::uname},
        {"picture", &UserModel::picture},
        {"pw_MD5", &UserModel::pw_MD5},
    }};
    return all;
}

} // namespace

nlohmann::json UserModel::encodeWithCoder() const {
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [key, field] : fields()) {
        // An absent field writes no key, so decoding leaves it absent again; an empty string is
        // still written.
        if (this->*field) {
            values[key] = *(this->*field);
        }
    }
    return values;
}

UserModel UserModel::initWithCoder(const nlohmann::json& values) {
    UserModel user;
    for (const auto& [key, field] : fields()) {
        const nlohmann::json* value = foundation::find(values, key);
        // A number such as 42 is kept as the text "42". Any other kind leaves the field absent
        // rather than failing the whole record.
        if (foundation::isText(value) || foundation::isNumber(value)) {
            user.*field = foundation::textForm(value);
        }
    }
    return user;
}

std::optional<std::string> UserModel::archive() const {
    return foundation::KeyedArchive::archive(kClassName, encodeWithCoder());
}

std::shared_ptr<UserModel> UserModel::unarchive(std::string_view data) {
    const std::optional<nlohmann::json> values = foundation::KeyedArchive::unarchive(data, kClassName);
    // An archive that decodes to something other than an object, an array for example, counts as
    // damaged.
    if (!values || !values->is_object()) {
        return nullptr;
    }
    return std::make_shared<UserModel>(initWithCoder(*values));
}

std::shared_ptr<UserModel> UserModel::load() { return load(foundation::UserDefaults::standard()); }

std::shared_ptr<UserModel> UserModel::load(const foundation::UserDefaults& defaults) {
    const std::optional<std::string> data = defaults.data(userDataKey);
    if (!data) {
        return nullptr;
    }
    return unarchive(*data);
}

bool UserModel::save() const { return save(foundation::UserDefaults::standard()); }

bool UserModel::save(foundation::UserDefaults& defaults) const {
    const std::optional<std::string> data = archive();
    if (!data) return false;
    // Read before the write so that a failed synchronize can restore exactly the earlier value, or
    // its absence.
    const std::optional<nlohmann::json> before = defaults.get(userDataKey);
    if (!defaults.setData(userDataKey, *data)) return false;
    // The record is written at once, not at the end of the turn: a login reports a record it cannot store,
    // and the record stored before stays.
    if (defaults.synchronize()) return true;
    // The defaults go back to what they held, so load gives the earlier user rather than a record
    // that was never stored.
    if (before) defaults.set(userDataKey, *before);
    else defaults.remove(userDataKey);
    return false;
}
