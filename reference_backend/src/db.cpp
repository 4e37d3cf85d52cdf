/*
 * Wraps one SQLite connection, its prepared statements and nested transactions, and turns SQLite
 * errors into DbError. Db owns the statements, cached by their SQL text until it is destroyed; a
 * Stmt only borrows one and hands it back reset. Two live Stmts with the same SQL would share one
 * cursor, so finish the first before using the second.
 */
#include "db.hpp"

namespace vb {

namespace {
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    throw DbError(std::string(what) + ": " + sqlite3_errmsg(db));
}
}  // namespace

Stmt::~Stmt() {
    if (s_) {
        // Resetting ends the read that an unfinished query holds open, and clearing the bindings
        // keeps old values from reaching the next user of the cached statement.
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
}

void Stmt::finish() {
    if (s_) {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        // With the pointer cleared, the destructor and a second finish do nothing, but no other
        // method may be called afterwards.
        s_ = nullptr;
    }
}

void Stmt::bind_int(int i, std::int64_t v) {
    if (sqlite3_bind_int64(s_, i, v) != SQLITE_OK) fail(sqlite3_db_handle(s_), "bind");
}
void Stmt::bind(int i, std::string_view v) {
    // SQLite binds NULL for a null pointer, so an empty view without data is passed as "" to stay
    // an empty string. SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go
    // away.
    if (sqlite3_bind_text64(s_, i, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        fail(sqlite3_db_handle(s_), "bind");
}
void Stmt::bind(int i, Null) {
    if (sqlite3_bind_null(s_, i) != SQLITE_OK) fail(sqlite3_db_handle(s_), "bind");
}
void Stmt::bind(int i, Blob b) {
    if (sqlite3_bind_blob64(s_, i, b.bytes.data() ? b.bytes.data() : "", b.bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(sqlite3_db_handle(s_), "bind");
}

bool Stmt::step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(sqlite3_db_handle(s_), "step");
}
std::int64_t Stmt::i64(int col) const { return sqlite3_column_int64(s_, col); }
std::optional<std::int64_t> Stmt::opt_i64(int col) const {
    if (is_null(col)) return std::nullopt;
    return i64(col);
}
std::string Stmt::text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size. Using it keeps embedded NUL bytes.
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}
std::optional<std::string> Stmt::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}
std::string Stmt::blob(int col) const {
    auto p = static_cast<const char*>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}
bool Stmt::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

Db::Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle, which must be closed, and its message has to be
        // copied first.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // SQLite keeps this setting per connection, so it is made at each open.
    exec("PRAGMA foreign_keys=ON");
}

Db::~Db() {
    // Statements go first, since sqlite3_close refuses to close a connection that still has some.
    for (auto& [_, s] : cache_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

void Db::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw DbError(msg);
    }
}

sqlite3_stmt* Db::prepare(std::string_view sql) {
    std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK)
        fail(db_, "prepare " + key);
    cache_.emplace(std::move(key), s);
    return s;
}

void Db::begin() {
    // Two nested calls run BEGIN IMMEDIATE and SAVEPOINT sp1; the matching commits run RELEASE sp1
    // and COMMIT. IMMEDIATE takes the write lock at the start instead of at the first write.
    exec(depth_ == 0 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT sp" + std::to_string(depth_));
    ++depth_;
}
void Db::commit() {
    --depth_;
    try {
        exec(depth_ == 0 ? std::string("COMMIT") : "RELEASE sp" + std::to_string(depth_));
    } catch (...) {
        // Restores the depth after a failed commit, so that rollback still addresses the same
        // level.
        ++depth_;
        throw;
    }
}
void Db::rollback() {
    --depth_;
    if (depth_ == 0) {
        exec("ROLLBACK");
    } else {
        exec("ROLLBACK TO sp" + std::to_string(depth_));
        // ROLLBACK TO undoes the changes but leaves the savepoint in place, so it is released as
        // well.
        exec("RELEASE sp" + std::to_string(depth_));
    }
}

}  // namespace vb
