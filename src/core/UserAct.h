#pragma once

#include <nlohmann/json.hpp>

// The session broadcast: posted after every accepted login (the silent one included) and after logout,
// on the main thread, with the poster as object and {"info": "login"} or {"info": "logout"}.
struct UserAct {
    static constexpr const char* name = "userAct";
    static constexpr const char* infoKey = "info";
    static constexpr const char* login = "login";
    static constexpr const char* logout = "logout";

    static nlohmann::json userInfo(const char* info) { return nlohmann::json{{infoKey, info}}; }
    // Posts through the default notification centre.
    static void post(const void* sender, const char* info);
};
