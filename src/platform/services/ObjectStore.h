#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace services {

// A small object store kept in one SQLite file, opened on first need. The application's model has no
// entities anyone uses, so in practice the store is only created and saved; the file still carries the
// model's name so that a store of another model is refused rather than mixed up with ours. Safe from any
// thread: the application opens it off the main thread at launch and saves it on the main thread at the end.
class ObjectStore {
public:
    // How a failure is described to whoever logs it.
    struct Error {
        std::string domain;
        int code = 0;
        std::string description;
        std::string failureReason;
        std::string underlying;  // SQLite's own message
    };

    ObjectStore(std::string modelName, std::filesystem::path file);
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    // Opens the store, creating the file (and its bookkeeping table) when absent. Repeated calls after a
    // success do nothing. On failure nothing stays open and the next call tries again.
    std::optional<Error> open();
    bool isOpen() const;
    // Nothing ever puts objects in the store, so there is never anything to save.
    bool hasChanges() const { return false; }
    // Opens when needed, then writes the unsaved changes (none) in one transaction.
    std::optional<Error> save();

    const std::filesystem::path& file() const { return m_file; }
    const std::string& modelName() const { return m_model; }
    // Objects the store holds (all entities).
    long long objectCount();

    void close();

private:
    Error failure(const std::string& underlying) const;
    std::optional<Error> openLocked();
    void closeLocked();

    std::string m_model;
    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

} // namespace services
