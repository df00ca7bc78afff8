#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>

#include "board/database.hpp"

namespace ferundo::board {
namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Busy past waiting, a full disk, a file gone: the database cannot answer now.
bool unavailable(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY: return true;
        default: return false;
    }
}

class SqliteConnection final : public Connection {
public:
    SqliteConnection(const std::string& path, std::mutex& writer) : writer_(writer, std::defer_lock) {
        sqlite3* db = nullptr;
        const int code = sqlite3_open_v2(path.c_str(), &db,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        db_.reset(db);
        if (code != SQLITE_OK) {
            throw Unavailable("cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
        }
        // Writers queue behind one another rather than fail at once.
        sqlite3_busy_timeout(db, 5000);
        // WAL: readers never wait for the writer; NORMAL loses nothing a
        // crashed process committed, only what a power cut catches in flight.
        // Turning a new file to WAL takes it whole, and SQLite answers busy
        // at once, past its busy handler, while another board does the same.
        for (int tries = 0;; ++tries) {
            try {
                exec("PRAGMA journal_mode = WAL");
                break;
            } catch (const Unavailable&) {
                if (tries == 500) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
    }

    Result exec(std::string_view sql, std::span<const Param> params) override {
        sqlite3_stmt* statement = prepared(sql);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < params.size(); ++i) {
            // Built in two steps: GCC 12 misreads "$" + to_string() at -O2 (-Wrestrict).
            std::string name = "$";
            name += std::to_string(i + 1);
            const int index = sqlite3_bind_parameter_index(statement, name.c_str());
            if (index == 0) continue;
            const Param& param = params[i];
            int code = SQLITE_OK;
            if (const auto* number = std::get_if<std::int64_t>(&param)) {
                code = sqlite3_bind_int64(statement, index, *number);
            } else if (const auto* text = std::get_if<std::string_view>(&param)) {
                code = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
            } else {
                code = sqlite3_bind_null(statement, index);
            }
            if (code != SQLITE_OK) fail(code);
        }
        Result result;
        const int columns = sqlite3_column_count(statement);
        for (;;) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_DONE) break;
            if (code != SQLITE_ROW) {
                sqlite3_reset(statement);
                fail(code);
            }
            Row& row = result.rows.emplace_back();
            for (int c = 0; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                if (text == nullptr) {
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
                }
            }
        }
        result.changed = sqlite3_changes64(db_.get());
        sqlite3_reset(statement);  // ends the read, so that WAL can be checkpointed
        return result;
    }

    // The process's writers queue on a mutex, in turn, rather than on
    // SQLite's busy handler, which sleeps up to 100 ms between tries.
    void begin() override {
        writer_.lock();
        try {
            exec("BEGIN IMMEDIATE", {});
        } catch (...) {
            writer_.unlock();
            throw;
        }
    }
    void commit() override {
        exec("COMMIT", {});
        writer_.unlock();
    }
    void rollback() noexcept override {
        if (!sqlite3_get_autocommit(db_.get())) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        if (writer_.owns_lock()) writer_.unlock();
    }
    // One writer at a time: the transaction's lock already keeps others out.
    std::string_view skipLocked() const override { return ""; }
    bool broken() const override { return false; }

private:
    void exec(const char* sql) {
        char* error = nullptr;
        const int code = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        if (code != SQLITE_OK) fail(code, message);
    }

    sqlite3_stmt* prepared(std::string_view sql) {
        auto found = statements_.find(std::string(sql));
        if (found != statements_.end()) return found->second.get();
        sqlite3_stmt* statement = nullptr;
        const int code = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                            SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (code != SQLITE_OK) fail(code);
        return statements_.emplace(std::string(sql), Statement(statement)).first->second.get();
    }

    [[noreturn]] void fail(int code, std::string message = {}) const {
        if (message.empty()) message = sqlite3_errmsg(db_.get());
        if (unavailable(code)) throw Unavailable("SQLite: " + message);
        throw DatabaseError("SQLite: " + message);
    }

    std::unique_lock<std::mutex> writer_;
    std::unique_ptr<sqlite3, CloseDb> db_;
    std::unordered_map<std::string, Statement> statements_;
};

class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(std::string path) : path_(std::move(path)) {}
    std::unique_ptr<Connection> connect() override { return std::make_unique<SqliteConnection>(path_, writer_); }
    std::string describe() const override { return "sqlite:" + path_; }

private:
    std::string path_;
    std::mutex writer_;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path) { return std::make_unique<SqliteDatabase>(path); }

}  // namespace ferundo::board
