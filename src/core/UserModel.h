#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {
class UserDefaults;
}

// The signed-in user. A user is signed in when "userData" holds an archive of this record; every screen
// reads it from the user defaults itself.
class UserModel {
public:
    static constexpr const char* userDataKey = "userData";
    static constexpr const char* userPictureKey = "userPicture";

    std::optional<std::string> uk;        // the exam office's user key, sent as "uk"
    std::optional<std::string> mobphone;
    std::optional<std::string> email;     // the account, sent as "uid"
    std::optional<std::string> zkzh;      // admission-ticket number
    std::optional<std::string> uname;
    std::optional<std::string> picture;   // avatar address without its scheme
    std::optional<std::string> pw_MD5;    // MyMD5 of the password

    // The seven values under their keys; absent ones are left out.
    nlohmann::json encodeWithCoder() const;
    // Reads the seven keys; a number is kept as its digits, anything else that is not text as absent.
    static UserModel initWithCoder(const nlohmann::json& values);

    std::optional<std::string> archive() const;
    // No record (nullptr) for empty or damaged data, or an archive of something else.
    static std::shared_ptr<UserModel> unarchive(std::string_view data);

    // The stored user, or nullptr when "userData" is absent or does not unarchive.
    static std::shared_ptr<UserModel> load();
    static std::shared_ptr<UserModel> load(const foundation::UserDefaults& defaults);
    bool save() const;
    bool save(foundation::UserDefaults& defaults) const;

    bool operator==(const UserModel&) const = default;
};
