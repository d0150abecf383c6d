/*
 * Loads the application's settings and secrets from JSON files into one process-wide Config and
 * answers reads of them, with a single mutex guarding both JSON objects. shared() builds the
 * instance on first use through load(), which reads the size-bounded settings file and hands it to
 * loadObject(). loadObject() replaces the settings, clears the secrets and applies the environment
 * overrides, then reads the secrets file named by QIRV_SECRETS or the setting "secretsFile". Every
 * public accessor takes the mutex, so settings can be read and overridden from any thread;
 * applyEnvironmentLocked expects its caller to hold the mutex already.
 */
#include "core/Config.h"
#include "BuildPaths.h"

#include "foundation/Files.h"
#include "foundation/Values.h"

#include <cstdlib>
#include <system_error>

namespace {

std::string withFinalSlash(std::string url) {
    if (!url.empty() && url.back() != '/')
        url.push_back('/');
    return url;
}

// A variable set to the empty text counts as unset, so an empty QIRV_SETTINGS falls through to the
// next place to look.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Why a file of the kind ("settings", "secrets") was not read.
std::string unread(const char* kind, const foundation::BoundedRead& read, const std::filesystem::path& file) {
    // Unreadable gets its own wording. Any other outcome that is not Read is described by the
    // read's own problem text.
    if (read.outcome == foundation::BoundedRead::Outcome::Unreadable)
        return std::string("cannot read the ") + kind + " file " + file.string();
    return std::string("the ") + kind + " file " + read.problem(file);
}

} // namespace

Config& Config::shared() {
    static Config config;
    static std::once_flag once;
    std::call_once(once, [] {
        // When the default file cannot be used, the settings stay an empty object but are still
        // marked loaded and still take the environment's two server overrides. No reason is
        // collected, because load is called without an error pointer.
        if (!config.load(defaultSettingsPath())) {
            std::lock_guard lock(config.m_mutex);
            config.m_loaded = true;
            config.applyEnvironmentLocked();
        }
    });
    return config;
}

std::filesystem::path Config::defaultSettingsPath() {
    if (const char* path = environment("QIRV_SETTINGS"))
        return path;
    std::error_code ec;
    // When the link cannot be read, ec is set and the search goes straight to the source tree.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "resources" / "Settings.json";
        if (std::filesystem::exists(beside, ec))
            return beside;
    }
    // This is the last resort and is returned whether or not the file exists there; load then
    // fails on it.
    return std::filesystem::path(QIRV_SOURCE_RESOURCES) / "Settings.json";
}

bool Config::load(const std::filesystem::path& settingsFile, std::string* error) {
    const foundation::BoundedRead read = foundation::readFileWithin(settingsFile, foundation::kSmallFileLimit);
    if (read.outcome != foundation::BoundedRead::Outcome::Read) {
        if (error) *error = unread("settings", read, settingsFile);
        return false;
    }
    auto parsed = foundation::parseJson(read.bytes);
    // A file that parses to an array or a number is refused like unparsable text. Nothing has been
    // changed yet, so the old settings remain.
    if (!parsed || !parsed->is_object()) {
        if (error)
            *error = "the settings file " + settingsFile.string() + " is not a JSON object";
        return false;
    }
    loadObject(*parsed, settingsFile.parent_path());
    return true;
}

void Config::loadObject(const nlohmann::json& settings, const std::filesystem::path& baseFolder) {
    std::filesystem::path secretsFile;
    {
        std::lock_guard lock(m_mutex);
        // A non-object is replaced by an empty object, so find here and in every accessor always
        // works on an object.
        m_settings = settings.is_object() ? settings : nlohmann::json::object();
        // Secrets are cleared on every load, including any given earlier through setSecret.
        m_secrets = nlohmann::json::object();
        m_loaded = true;
        // The environment is applied after the file, so its server addresses win over the file's.
        // setExamBase and setAppBase, called later, win over both.
        applyEnvironmentLocked();
        if (const char* path = environment("QIRV_SECRETS")) {
            secretsFile = path;
        } else if (auto it = m_settings.find("secretsFile");
                   it != m_settings.end() && it->is_string() && !it->get<std::string>().empty()) {
            secretsFile = it->get<std::string>();
            // A relative path is taken from the settings file's folder. With no base folder, it
            // stays relative to the working directory.
            if (secretsFile.is_relative() && !baseFolder.empty())
                secretsFile = baseFolder / secretsFile;
        }
    }
    // This runs after the lock is released, because loadSecrets takes the same non-recursive mutex
    // and would deadlock inside the block. A secrets file that cannot be used is not reported
    // here, and the secrets stay empty.
    if (!secretsFile.empty())
        loadSecrets(secretsFile);
}

void Config::applyEnvironmentLocked() {
    if (const char* exam = environment("QIRV_EXAM_SERVER"))
        m_settings["examBase"] = exam;
    if (const char* app = environment("QIRV_APP_SERVER"))
        m_settings["appBase"] = app;
}

std::string Config::text(const char* key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_settings.find(key);
    if (it == m_settings.end())
        return {};
    // A missing key and a value textForm cannot render both read as the empty text.
    return foundation::textForm(&*it).value_or(std::string());
}

std::string Config::examBase() const { return withFinalSlash(text("examBase")); }
std::string Config::appBase() const { return withFinalSlash(text("appBase")); }

void Config::setExamBase(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_settings["examBase"] = withFinalSlash(url);
}

void Config::setAppBase(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_settings["appBase"] = withFinalSlash(url);
}

float Config::builtInVersion() const {
    std::lock_guard lock(m_mutex);
    auto it = m_settings.find("builtInVersion");
    // An absent key gives 13.0. A present one is converted by floatValue, whatever its JSON type.
    return it == m_settings.end() ? 13.0f : foundation::floatValue(&*it);
}

std::string Config::appName() const { return text("appName"); }
std::string Config::appScheme() const { return text("appScheme"); }
std::string Config::bundleIdentifier() const { return text("bundleIdentifier"); }
std::string Config::storeUrl() const { return text("storeUrl"); }
std::string Config::publisherWebsite() const { return text("publisherWebsite"); }
std::string Config::publisherMicroblogAccount() const { return text("publisherMicroblogAccount"); }
std::string Config::defaultSharePicture() const { return text("defaultSharePicture"); }
std::string Config::paymentPartner() const { return text("paymentPartner"); }
std::string Config::paymentSeller() const { return text("paymentSeller"); }
std::string Config::sharingRedirectHost() const { return text("sharingRedirectHost"); }
std::string Config::chatAppId() const { return text("chatAppId"); }
std::string Config::qqAppId() const { return text("qqAppId"); }

std::optional<nlohmann::json> Config::value(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_settings.find(key);
    if (it == m_settings.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> Config::secret(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_secrets.find(name);
    // An empty text counts as absent, so a secret set to "" is not offered to readers.
    if (it == m_secrets.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

void Config::setSecret(const std::string& name, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_secrets[name] = value;
}

bool Config::loadSecrets(const std::filesystem::path& file, std::string* error) {
    const foundation::BoundedRead read = foundation::readFileWithin(file, foundation::kSmallFileLimit);
    const bool bytes = read.outcome == foundation::BoundedRead::Outcome::Read;
    // Parsing is skipped when nothing was read, so bytes tells the two failures apart for the
    // message below.
    auto parsed = bytes ? foundation::parseJson(read.bytes) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
        if (error)
            *error = bytes ? "the secrets file " + file.string() + " is not a JSON object" : unread("secrets", read, file);
        return false;
    }
    std::lock_guard lock(m_mutex);
    // Entries are merged into the existing secrets, and the file's value wins for a repeated name.
    // Values that are not text are skipped without a report.
    for (auto& [name, value] : parsed->items())
        if (value.is_string())
            m_secrets[name] = value;
    return true;
}

std::vector<std::string> Config::secretNames() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    // The same rule as secret() applies, so every listed name can be read back.
    for (auto& [name, value] : m_secrets.items())
        if (value.is_string() && !value.get<std::string>().empty())
            names.push_back(name);
    return names;
}
