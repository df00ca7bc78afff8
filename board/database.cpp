/*
 * Picks the back end from the URL's scheme and lends its connections out through the pool, each
 * coming back to it when its lease ends.
 */
#include "board/database.hpp"

namespace ferundo::board {

std::unique_ptr<Database> openDatabase(const std::string& url) {
    if (url.starts_with("sqlite:")) {
        const std::string path = url.substr(7);
        if (path.empty()) throw std::invalid_argument("sqlite: needs a file, as in sqlite:board.sqlite");
        return openSqlite(path);
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return openPostgres(url);
    throw std::invalid_argument("a database is sqlite:PATH or postgresql://…, not " + url);
}

// The lock covers only the idle list, so checking or opening a connection holds up no other
// thread.
Pool::Lease Pool::take() {
    for (;;) {
        std::unique_ptr<Connection> connection;
        {
            const std::lock_guard lock(mutex_);
            if (idle_.empty()) break;
            connection = std::move(idle_.back());
            idle_.pop_back();
        }
        if (connection->stillThere()) return Lease(*this, std::move(connection));
    }
    return Lease(*this, database_->connect());
}

// A broken connection is destroyed here instead of joining the idle list.
void Pool::give(std::unique_ptr<Connection> connection) {
    if (!connection || connection->broken()) return;
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
}

}  // namespace ferundo::board
