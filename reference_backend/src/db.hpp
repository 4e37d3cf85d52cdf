// A small wrapper over the SQLite C API: one connection, cached prepared
// statements, typed binding and reading, and a transaction guard.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vb {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Null {};
struct Blob {
    std::string_view bytes;
};

// A cached statement in use: bound on creation, reset when it goes away.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    void bind_int(int i, std::int64_t v);
    template <class T>
        requires std::is_integral_v<T>
    void bind(int i, T v) {
        bind_int(i, static_cast<std::int64_t>(v));
    }
    void bind(int i, std::string_view v);
    void bind(int i, const std::string& v) { bind(i, std::string_view(v)); }
    void bind(int i, const char* v) { bind(i, std::string_view(v)); }
    void bind(int i, Null);
    void bind(int i, Blob b);
    template <class T> void bind(int i, const std::optional<T>& v) {
        if (v)
            bind(i, *v);
        else
            bind(i, Null{});
    }

    // Advances to the next row; false when done.
    bool step();
    std::int64_t i64(int col) const;
    std::optional<std::int64_t> opt_i64(int col) const;
    std::string text(int col) const;
    std::optional<std::string> opt_text(int col) const;
    std::string blob(int col) const;
    bool is_null(int col) const;
    // Releases the statement early (before the end of its scope).
    void finish();

private:
    sqlite3_stmt* s_;
};

class Db {
public:
    explicit Db(const std::string& path);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const std::string& sql);

    template <class... Args> Stmt query(std::string_view sql, const Args&... args) {
        Stmt st(prepare(sql));
        int i = 1;
        (st.bind(i++, args), ...);
        return st;
    }
    // Runs a statement to completion; returns the number of changed rows.
    template <class... Args> int run(std::string_view sql, const Args&... args) {
        auto st = query(sql, args...);
        while (st.step()) {}
        return sqlite3_changes(db_);
    }
    // First column of the first row, if any.
    template <class... Args> std::optional<std::int64_t> scalar(std::string_view sql, const Args&... args) {
        auto st = query(sql, args...);
        if (!st.step() || st.is_null(0)) return std::nullopt;
        return st.i64(0);
    }
    std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
    sqlite3* raw() { return db_; }

    // Nested calls use savepoints, so a caller may wrap several calls in one
    // outer transaction.
    void begin();
    void commit();
    void rollback();

private:
    int depth_ = 0;
    sqlite3_stmt* prepare(std::string_view sql);
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK unless commit() was called.
class Tx {
public:
    explicit Tx(Db& db) : db_(db) { db_.begin(); }
    ~Tx() {
        if (!done_) {
            try {
                db_.rollback();
            } catch (...) {}
        }
    }
    void commit() {
        db_.commit();
        done_ = true;
    }

private:
    Db& db_;
    bool done_ = false;
};

}  // namespace vb
