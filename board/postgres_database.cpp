#include <libpq-fe.h>
#include <poll.h>

#include <string>
#include <unordered_map>

#include "board/database.hpp"

namespace ferundo::board {
namespace {

struct Finish {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
};

// The advisory lock of the board's schema: "ferundo" in ASCII.
constexpr std::int64_t SCHEMA_LOCK = 0x666572756e646f;

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const std::string& url) {
        // The URL's own connect_timeout wins; without one, a gone server is
        // noticed within two seconds, not the system's minutes.
        const char* const keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* const values[] = {"2", "ferundo-board", url.c_str(), nullptr};
        connection_.reset(PQconnectdbParams(keys, values, 1));
        if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK) {
            throw Unavailable("PostgreSQL: " + message());
        }
        // A query never holds a request past what a client waits.
        exec("SET statement_timeout = 10000", {});
        exec("SET client_min_messages = warning", {});
    }

    Result exec(std::string_view sql, std::span<const Param> params) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        std::vector<int> lengths(params.size(), 0);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*number);
            } else if (const auto* text = std::get_if<std::string_view>(&params[i])) {
                texts[i] = std::string(*text);
            } else {
                continue;
            }
            values[i] = texts[i].c_str();
            lengths[i] = static_cast<int>(texts[i].size());
        }
        if (params.empty()) return run(sql);
        const std::string& name = prepared(sql, static_cast<int>(params.size()));
        const std::unique_ptr<PGresult, Clear> result(PQexecPrepared(connection_.get(), name.c_str(),
                                                                     static_cast<int>(params.size()), values.data(),
                                                                     lengths.data(), nullptr, 0));
        return check(result.get());
    }

    // What a query came to, or why it failed as an exception.
    Result check(const PGresult* result) {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string error = result ? PQresultErrorMessage(result) : message();
            if (!error.empty() && error.back() == '\n') error.pop_back();
            const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
            // Class 08 (connection), 57P (shut down), 53 (out of resources): not our fault.
            const std::string_view code = state ? state : "";
            if (broken() || code.starts_with("08") || code.starts_with("57P") || code.starts_with("53")) {
                lost_ = lost_ || broken() || code.starts_with("57P") || code.starts_with("08");
                throw Unavailable("PostgreSQL: " + error);
            }
            throw DatabaseError("PostgreSQL: " + error);
        }
        Result out;
        const int rows = PQntuples(result);
        const int columns = PQnfields(result);
        out.rows.reserve(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            Row& row = out.rows.emplace_back();
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result, r, c)) {
                    row.emplace_back();
                } else {
                    row.emplace_back(
                        std::string(PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c))));
                }
            }
        }
        const char* changed = PQcmdTuples(const_cast<PGresult*>(result));
        out.changed = (changed && *changed) ? std::stoll(changed) : 0;
        return out;
    }

    void begin() override { run("BEGIN"); }
    void commit() override { run("COMMIT"); }
    void rollback() noexcept override {
        if (broken() || PQtransactionStatus(connection_.get()) == PQTRANS_IDLE) return;
        const std::unique_ptr<PGresult, Clear> result(PQexec(connection_.get(), "ROLLBACK"));
    }
    std::string_view skipLocked() const override { return " FOR UPDATE SKIP LOCKED"; }
    std::string_view snapshot() const override { return "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"; }
    // Another board's steps may take long on a large database: waited for without a timeout.
    void lockSchema() override {
        run("SET statement_timeout = 0");
        run("SELECT pg_advisory_lock(" + std::to_string(SCHEMA_LOCK) + ")");
    }
    void unlockSchema() noexcept override {
        if (broken()) return;  // the lock went with the session
        const std::string unlock = "SELECT pg_advisory_unlock(" + std::to_string(SCHEMA_LOCK) + ")";
        const std::unique_ptr<PGresult, Clear> unlocked(PQexec(connection_.get(), unlock.c_str()));
        const std::unique_ptr<PGresult, Clear> timeout(PQexec(connection_.get(), "SET statement_timeout = 10000"));
    }
    bool broken() const override { return lost_ || PQstatus(connection_.get()) != CONNECTION_OK; }
    bool stillThere() override {
        if (broken()) return false;
        // An idle connection has nothing to read: anything there is the
        // goodbye of a server that shut down, or the end of the connection.
        pollfd fd{PQsocket(connection_.get()), POLLIN, 0};
        return poll(&fd, 1, 0) == 0;
    }

private:
    // Each query is parsed and planned once a connection: a board asks the same few.
    const std::string& prepared(std::string_view sql, int count) {
        const std::string text(sql);
        const auto found = statements_.find(text);
        if (found != statements_.end()) return found->second;
        std::string name = "q";  // in two steps: GCC 12 misreads "q" + to_string() at -O2
        name += std::to_string(statements_.size());
        const std::unique_ptr<PGresult, Clear> result(
            PQprepare(connection_.get(), name.c_str(), text.c_str(), count, nullptr));
        check(result.get());
        return statements_.emplace(text, name).first->second;
    }

    Result run(std::string_view sql) {
        const std::string text(sql);
        const std::unique_ptr<PGresult, Clear> result(PQexec(connection_.get(), text.c_str()));
        return check(result.get());
    }

    std::string message() const {
        std::string text = connection_ ? PQerrorMessage(connection_.get()) : "out of memory";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    std::unique_ptr<PGconn, Finish> connection_;
    std::unordered_map<std::string, std::string> statements_;  // text to prepared name
    bool lost_ = false;
};

class PostgresDatabase final : public Database {
public:
    explicit PostgresDatabase(std::string url) : url_(std::move(url)) {}
    std::unique_ptr<Connection> connect() override { return std::make_unique<PostgresConnection>(url_); }

    // Who and where, as libpq reads the URL: never a password, wherever the URL puts one.
    std::string describe() const override {
        char* error = nullptr;
        PQconninfoOption* const options = PQconninfoParse(url_.c_str(), &error);
        if (error != nullptr) PQfreemem(error);
        if (options == nullptr) return "postgresql";
        std::unordered_map<std::string, std::string> said;
        for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
            if (o->val != nullptr && *o->val != '\0') said[o->keyword] = o->val;
        }
        PQconninfoFree(options);
        std::string shown = "postgresql://";
        if (said.contains("user")) shown += said["user"] + "@";
        shown += said["host"];
        if (said.contains("port")) shown += ":" + said["port"];
        if (said.contains("dbname")) shown += "/" + said["dbname"];
        return shown;
    }

private:
    std::string url_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& url) { return std::make_unique<PostgresDatabase>(url); }

}  // namespace ferundo::board
