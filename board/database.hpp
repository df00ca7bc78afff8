#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ferundo::board {

// The database cannot answer now (gone, locked past waiting, full): the
// request gets 503 and the work is tried again later.
struct Unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A query the database refused for another reason: a fault of ours, 500.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A bound parameter, $1, $2, … in the query's text, never spliced into it.
using Param = std::variant<std::nullptr_t, std::int64_t, std::string_view>;
using Row = std::vector<std::optional<std::string>>;

struct Result {
    std::vector<Row> rows;
    std::int64_t changed = 0;  // rows an INSERT or UPDATE touched
};

// One connection of a back end. The queries are the same text on both.
class Connection {
public:
    virtual ~Connection() = default;
    virtual Result exec(std::string_view sql, std::span<const Param> params = {}) = 0;
    // A transaction that takes the write lock at once where the engine has one.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // Taking one queued row so that other processes pass it by.
    virtual std::string_view skipLocked() const = 0;
    // Said first in a transaction that must read one moment's data across
    // many statements (an export); SQLite's write lock gives that already.
    virtual std::string_view snapshot() const { return {}; }
    // After a lost connection: dropped, never handed out again.
    virtual bool broken() const = 0;
    // Held while the schema is brought up to date, so that boards started
    // together on one database apply each step once. SQLite's write lock
    // does it within the step's transaction; PostgreSQL needs an advisory lock.
    virtual void lockSchema() {}
    virtual void unlockSchema() noexcept {}
    // Looks, without waiting, whether an idle connection was lost meanwhile
    // (a database restarted): taken from the pool only when not.
    virtual bool stillThere() { return !broken(); }
};

// A back end: makes connections to one database.
class Database {
public:
    virtual ~Database() = default;
    virtual std::unique_ptr<Connection> connect() = 0;
    // What the board prints of it: the URL without any password.
    virtual std::string describe() const = 0;
};

// `sqlite:PATH` or `postgresql://…` (also `postgres://…`); throws
// std::invalid_argument for anything else.
std::unique_ptr<Database> openDatabase(const std::string& url);

std::unique_ptr<Database> openSqlite(const std::string& path);
std::unique_ptr<Database> openPostgres(const std::string& url);

// Idle connections kept for the next request; a broken one is dropped.
class Pool {
public:
    explicit Pool(std::unique_ptr<Database> database) : database_(std::move(database)) {}

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<Connection> connection) : pool_(pool), connection_(std::move(connection)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.give(std::move(connection_)); }
        Connection* operator->() const { return connection_.get(); }
        Connection& operator*() const { return *connection_; }

    private:
        Pool& pool_;
        std::unique_ptr<Connection> connection_;
    };

    Lease take();
    const Database& database() const { return *database_; }

private:
    void give(std::unique_ptr<Connection> connection);

    std::unique_ptr<Database> database_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

// Commits at commit(), rolls back when left otherwise (an exception).
class Transaction {
public:
    explicit Transaction(Connection& connection) : connection_(connection) { connection_.begin(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (!done_) connection_.rollback();
    }
    void commit() {
        connection_.commit();
        done_ = true;
    }

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace ferundo::board
