#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The build's settings: the constants every screen reads (server base addresses, the built-in version,
// store and publisher addresses, identifiers of the outside services) and the secrets that must never be
// compiled in (the sharing service's keys, the merchant's private key).
//
// The constants come from resources/Settings.json; the environment (QIRV_EXAM_SERVER, QIRV_APP_SERVER) and
// then the command line override the two server addresses. Secrets come from a JSON file of name -> text
// named by the setting "secretsFile" or by the environment variable QIRV_SECRETS, or are handed over in code
// (the shell passes the demo merchant key). A missing secret is reported by whoever needs it and disables
// only that feature.
class Config {
public:
    // Secret names.
    static constexpr const char* kSharingAppKey = "sharingAppKey";      // 24 hexadecimal digits
    static constexpr const char* kChatAppSecret = "chatAppSecret";      // 32 hexadecimal digits
    static constexpr const char* kQQAppKey = "qqAppKey";                // 16 letters and digits
    static constexpr const char* kMerchantPrivateKey = "merchantPrivateKey";  // PEM text

    // The application's settings; loads the default settings file on first use.
    static Config& shared();

    // Where the settings file is looked for: $QIRV_SETTINGS, resources/Settings.json beside the running
    // program, then the source tree's resources folder.
    static std::filesystem::path defaultSettingsPath();

    // Replaces every setting with those of the file (then applies the environment's overrides). False, with
    // the reason in error, when the file cannot be read or is not a JSON object; the settings then stay as
    // they were.
    bool load(const std::filesystem::path& settingsFile, std::string* error = nullptr);
    // The same from a JSON object (tests).
    void loadObject(const nlohmann::json& settings, const std::filesystem::path& baseFolder = {});

    // Base addresses of the exam office's server and of the application server; each ends in "/".
    std::string examBase() const;
    std::string appBase() const;
    // Command-line overrides; a missing final "/" is added.
    void setExamBase(const std::string& url);
    void setAppBase(const std::string& url);

    // The version this build calls itself; a newer "vc" in the init document means an update exists.
    float builtInVersion() const;
    std::string appName() const;           // "Qirv自考"
    std::string appScheme() const;         // the URL scheme other applications return on: "Korvel"
    std::string bundleIdentifier() const;
    std::string storeUrl() const;          // the application's store page
    std::string publisherWebsite() const;  // host name without scheme
    std::string publisherMicroblogAccount() const;
    std::string defaultSharePicture() const;
    std::string paymentPartner() const;
    std::string paymentSeller() const;
    std::string sharingRedirectHost() const;
    std::string chatAppId() const;
    std::string qqAppId() const;

    // Any other setting by name (absent when not set).
    std::optional<nlohmann::json> value(const std::string& key) const;

    // A secret by name; absent when no source provides it (or it is empty).
    std::optional<std::string> secret(const std::string& name) const;
    void setSecret(const std::string& name, const std::string& value);
    // Reads a secrets file (a JSON object of texts); false with the reason when it cannot be used.
    bool loadSecrets(const std::filesystem::path& file, std::string* error = nullptr);
    // Names of the secrets that are set (never their values).
    std::vector<std::string> secretNames() const;

private:
    Config() = default;
    std::string text(const char* key) const;
    void applyEnvironmentLocked();

    mutable std::mutex m_mutex;
    bool m_loaded = false;
    nlohmann::json m_settings = nlohmann::json::object();
    nlohmann::json m_secrets = nlohmann::json::object();
};
