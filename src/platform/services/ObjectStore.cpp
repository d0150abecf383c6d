/*
 * Keeps one SQLite connection to a file tagged with a model name, opened lazily. Each public call
 * takes the mutex and then uses the Locked helpers, which expect it to be held. open(), save() and
 * objectCount() all go through openLocked(). That function creates both tables, records or checks
 * the model name, and only then publishes the handle in m_db.
 */
#include "services/ObjectStore.h"

#include <sqlite3.h>

namespace services {

ObjectStore::ObjectStore(std::string modelName, std::filesystem::path file)
    : m_model(std::move(modelName)), m_file(std::move(file)) {}

ObjectStore::~ObjectStore() { closeLocked(); }

bool ObjectStore::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

void ObjectStore::close() {
    std::lock_guard lock(m_mutex);
    closeLocked();
}

void ObjectStore::closeLocked() {
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

// Every failure carries the same domain, code and texts; only underlying differs, and callers fill
// it with the file path and SQLite's message.
ObjectStore::Error ObjectStore::failure(const std::string& underlying) const {
    return Error{"YOUR_ERROR_DOMAIN", 9999, "Failed to initialize the application's saved data",
                 "There was an error creating or loading the application's saved data.", underlying};
}

std::optional<ObjectStore::Error> ObjectStore::open() {
    std::lock_guard lock(m_mutex);
    return openLocked();
}

std::optional<ObjectStore::Error> ObjectStore::openLocked() {
    if (m_db)
        return std::nullopt;
    sqlite3* db = nullptr;
    // FULLMUTEX opens the connection in SQLite's serialized mode. On failure SQLite may still hand
    // back a handle that carries the error message, so the message is read from it before it is
    // closed.
    int rc = sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return failure(m_file.string() + ": " + message);
    }
    const char* schema =
        "CREATE TABLE IF NOT EXISTS store_metadata (model TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS objects (id INTEGER PRIMARY KEY, entity TEXT NOT NULL, body TEXT);";
    char* error = nullptr;
    if (sqlite3_exec(db, schema, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "cannot create the store's tables";
        sqlite3_free(error);
        sqlite3_close_v2(db);
        return failure(m_file.string() + ": " + message);
    }

    // The first open records the model; a later open refuses a store made for another one.
    sqlite3_stmt* stmt = nullptr;
    std::optional<std::string> storedModel;
    // If the prepare fails or the table has no row, storedModel stays empty and this model's name
    // is inserted; only the first row is compared.
    if (sqlite3_prepare_v2(db, "SELECT model FROM store_metadata LIMIT 1", -1, &stmt, nullptr) == SQLITE_OK) {
        if (sqlite3_step(stmt) == SQLITE_ROW)
            storedModel = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    if (!storedModel) {
        sqlite3_prepare_v2(db, "INSERT INTO store_metadata (model) VALUES (?)", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, m_model.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_close_v2(db);
            return failure(m_file.string() + ": " + message);
        }
    } else if (*storedModel != m_model) {
        sqlite3_close_v2(db);
        return failure(m_file.string() + ": the store belongs to the model " + *storedModel);
    }
    // The handle is stored only after every step has succeeded, so each failure path closes its
    // local db and leaves m_db null for the next attempt.
    m_db = db;
    return std::nullopt;
}

std::optional<ObjectStore::Error> ObjectStore::save() {
    std::lock_guard lock(m_mutex);
    if (auto error = openLocked())
        return error;
    // Nothing ever puts objects in the store, so an open store is a saved one.
    return std::nullopt;
}

long long ObjectStore::objectCount() {
    std::lock_guard lock(m_mutex);
    // A store that cannot open counts as 0 objects, and so does a failed query, so 0 does not
    // prove the table is empty.
    if (openLocked())
        return 0;
    sqlite3_stmt* stmt = nullptr;
    long long count = 0;
    if (sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM objects", -1, &stmt, nullptr) == SQLITE_OK) {
        if (sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    return count;
}

} // namespace services
