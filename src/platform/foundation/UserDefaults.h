#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Key-value settings that survive a restart, safe to use from any thread. Values are property-list kinds
// only (object, array, text, number, boolean, json::binary for data); a value holding a JSON null anywhere
// is refused. Changes are written to Library/Preferences/<name>.plist in the home folder, atomically and with
// mode 0600, since the file holds the signed-in user's key and password hash: once per turn of the main run
// loop, so that the several keys a login sets are written together, and at the latest when the process ends.
// A change the person is told of at once (a sign-in or sign-out, a kept order) is followed by synchronize(),
// so that it survives a process that is killed before its turn ends.
// Whatever reads the file in this process (another instance for the same file, reloadFromDisk) sees every
// change made before.
class UserDefaults {
public:
    // The application's defaults. They follow AppFolders: after the home changes, the next call reads the
    // new home's file.
    static UserDefaults& standard();
    static constexpr const char* kStandardName = "qirv";

    // Defaults kept in file (tests and tools).
    explicit UserDefaults(std::filesystem::path file);
    // Writes what is not written yet.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::optional<nlohmann::json> get(std::string_view key) const;
    bool contains(std::string_view key) const;
    // False (nothing changed) when value is not a property-list value.
    bool set(std::string_view key, const nlohmann::json& value);
    void remove(std::string_view key);

    // Data values as bytes.
    bool setData(std::string_view key, std::string_view bytes);
    // The bytes of a data value; nothing when absent or not data.
    std::optional<std::string> data(std::string_view key) const;
    // The text of a text value; nothing when absent or not text.
    std::optional<std::string> string(std::string_view key) const;

    // All values, as one object.
    nlohmann::json dictionary() const;
    std::filesystem::path file() const;

    // Forgets what is in memory and reads the file again.
    void reloadFromDisk();
    // Writes the changes not written yet now; false when the file cannot be written.
    bool synchronize();
    // Every instance's changes not written yet (the end of a run-loop turn, the end of the process).
    static void synchronizeAll();
    // Removes every key (and the file).
    void reset();

private:
    UserDefaults();
    void followHome();
    void loadLocked();
    bool saveLocked(const nlohmann::json& values);
    // Marks the values changed and asks the main run loop for one write at the end of this turn.
    void changedLocked();
    bool synchronizeLocked();

    mutable std::mutex m_mutex;
    std::filesystem::path m_file;
    nlohmann::json m_values = nlohmann::json::object();
    bool m_unwritten = false;
};

} // namespace foundation
