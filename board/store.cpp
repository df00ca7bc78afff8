#include "board/store.hpp"

#include <array>
#include <chrono>
#include <charconv>

#include <nlohmann/json.hpp>

#include "board/names.hpp"

namespace ferundo::board {
namespace {

std::int64_t number(const std::optional<std::string>& text) {
    std::int64_t value = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void execAll(Connection& connection, std::span<const char* const> statements) {
    for (const char* statement : statements) connection.exec(statement);
}

// Each step of the schema, in order, the same text on SQLite and PostgreSQL:
// types, upserts and RETURNING that both know. A step is applied once, in a
// transaction of its own, and never changed once released: a new one follows.
void tables(Connection& connection) {
    // IF NOT EXISTS: a database made before steps were counted is taken as it is.
    constexpr std::array SCHEMA = {
        "CREATE TABLE IF NOT EXISTS players ("
        " name TEXT PRIMARY KEY, key_hash TEXT NOT NULL, claimed BIGINT NOT NULL)",
        // The script last: SQLite reads a row's long text only when asked for it.
        "CREATE TABLE IF NOT EXISTS runs ("
        " id TEXT PRIMARY KEY, name TEXT NOT NULL REFERENCES players (name), level INTEGER NOT NULL,"
        " submitted BIGINT NOT NULL, status TEXT NOT NULL, frames BIGINT, splits TEXT, reason TEXT,"
        " lease_until BIGINT NOT NULL DEFAULT 0, script TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS runs_queued ON runs (submitted, id) WHERE status = 'queued'",
        "CREATE INDEX IF NOT EXISTS runs_player ON runs (name, submitted)",
        // Each player's best run in each category, kept as verdicts come: the
        // board reads one index, however many runs are stored.
        "CREATE TABLE IF NOT EXISTS best ("
        " level INTEGER NOT NULL, name TEXT NOT NULL, id TEXT NOT NULL, frames BIGINT NOT NULL,"
        " submitted BIGINT NOT NULL, PRIMARY KEY (level, name))",
        "CREATE INDEX IF NOT EXISTS best_rank ON best (level, frames, submitted, id)",
    };
    execAll(connection, SCHEMA);
}

// Junk claims nothing: a name is a player's from the first verified run,
// so a queued run carries its key; a rejected run keeps its script's hash,
// not the script; a queued run its address, for the queue's limit. New
// names are checked against the likeness of every claimed one.
void claimsByVerifiedRuns(Connection& connection) {
    constexpr std::array SCHEMA = {
        "CREATE TABLE runs_v2 ("
        " id TEXT PRIMARY KEY, name TEXT NOT NULL, key_hash TEXT NOT NULL, level INTEGER NOT NULL,"
        " submitted BIGINT NOT NULL, status TEXT NOT NULL, frames BIGINT, splits TEXT, reason TEXT,"
        " lease_until BIGINT NOT NULL DEFAULT 0, sha256 TEXT, address TEXT, script TEXT)",
        "INSERT INTO runs_v2 (id, name, key_hash, level, submitted, status, frames, splits, reason, lease_until, script)"
        " SELECT r.id, r.name, p.key_hash, r.level, r.submitted, r.status, r.frames, r.splits, r.reason, r.lease_until,"
        " CASE WHEN r.status = 'rejected' THEN NULL ELSE r.script END FROM runs r JOIN players p ON p.name = r.name",
        "DROP TABLE runs",
        "ALTER TABLE runs_v2 RENAME TO runs",
        "CREATE INDEX runs_queued ON runs (submitted, id) WHERE status = 'queued'",
        "CREATE INDEX runs_player ON runs (name, submitted)",
        "CREATE INDEX runs_queued_key ON runs (key_hash) WHERE status = 'queued'",
        "CREATE INDEX runs_queued_address ON runs (address) WHERE status = 'queued'",
        "DELETE FROM players WHERE NOT EXISTS"
        " (SELECT 1 FROM runs r WHERE r.name = players.name AND r.status = 'verified')",
        "CREATE TABLE likeness (skeleton TEXT PRIMARY KEY, name TEXT NOT NULL, key_hash TEXT NOT NULL)",
    };
    execAll(connection, SCHEMA);
    // The earliest claim of a likeness keeps it.
    const Result players = connection.exec("SELECT name, key_hash FROM players ORDER BY claimed, name");
    for (const Row& player : players.rows) {
        for (const std::string& skeleton : likeness(*player[0])) {
            const std::array<Param, 3> like{skeleton, *player[0], *player[1]};
            connection.exec("INSERT INTO likeness (skeleton, name, key_hash) VALUES ($1, $2, $3)"
                            " ON CONFLICT (skeleton) DO NOTHING",
                            like);
        }
    }
}

struct Step {
    std::int64_t version;
    void (*apply)(Connection&);
};
constexpr std::array STEPS = {Step{1, tables}, Step{2, claimsByVerifiedRuns}};

std::int64_t versionOf(Connection& connection) {
    return number(connection.exec("SELECT COALESCE(MAX(version), 0) FROM migrations").rows.at(0).at(0));
}

std::string splitsText(const std::vector<Split>& splits) {
    nlohmann::json list = nlohmann::json::array();
    for (const Split& split : splits) list.push_back({split.level, split.frames});
    return list.dump();
}

std::vector<Split> splitsOf(const std::optional<std::string>& text) {
    std::vector<Split> splits;
    if (!text) return splits;
    for (const auto& pair : nlohmann::json::parse(*text)) {
        splits.push_back({pair.at(0).get<int>(), pair.at(1).get<std::uint64_t>()});
    }
    return splits;
}

// The owner of a claimed name, or of the likeness a new name has.
std::optional<std::string> ownerOf(Connection& connection, const std::string& name) {
    const std::array<Param, 1> who{name};
    const Result owner = connection.exec("SELECT key_hash FROM players WHERE name = $1", who);
    if (owner.rows.empty()) return std::nullopt;
    return owner.rows[0][0];
}

// A claimed name that looks like one of these skeletons, claimed with another key.
std::optional<std::string> lookAlike(Connection& connection, const std::vector<std::string>& skeletons,
                                     const std::string& key_hash) {
    for (const std::string& skeleton : skeletons) {
        const std::array<Param, 1> which{skeleton};
        const Result like = connection.exec("SELECT name, key_hash FROM likeness WHERE skeleton = $1", which);
        if (!like.rows.empty() && like.rows[0][1] != key_hash) return like.rows[0][0];
    }
    return std::nullopt;
}

}  // namespace

std::int64_t Store::latest() { return STEPS.back().version; }

std::int64_t Store::version() {
    auto connection = pool_.take();
    return versionOf(*connection);
}

void Store::prepare() {
    auto connection = pool_.take();
    connection->lockSchema();
    struct Unlock {
        Connection& connection;
        ~Unlock() { connection.unlockSchema(); }
    } unlock{*connection};
    {
        Transaction transaction(*connection);
        connection->exec("CREATE TABLE IF NOT EXISTS migrations (version BIGINT PRIMARY KEY, applied BIGINT NOT NULL)");
        transaction.commit();
    }
    for (const Step& step : STEPS) {
        // Read again in the step's own transaction: SQLite's boards take turns only there.
        Transaction transaction(*connection);
        const std::int64_t at = versionOf(*connection);
        if (at > latest()) {
            throw DatabaseError("the database's schema is at step " + std::to_string(at) + ", past this board's " +
                                std::to_string(latest()) + ": run a newer ferundo-board on it");
        }
        if (at >= step.version) continue;
        step.apply(*connection);
        const std::array<Param, 2> applied{step.version, nowMs()};
        connection->exec("INSERT INTO migrations (version, applied) VALUES ($1, $2)", applied);
        transaction.commit();
    }
}

Submission Store::submit(const std::string& id, const std::string& name, const std::string& key_hash, int level,
                         const std::string& script, std::int64_t now, const std::string& address,
                         std::int64_t queue_limit) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::optional<std::string> owner = ownerOf(*connection, name);
    if (owner && *owner != key_hash) throw WrongKey{};
    if (!owner) {
        if (const auto taken = lookAlike(*connection, likeness(name), key_hash)) throw LookAlike{*taken};
    }
    const std::array<Param, 1> which{id};
    // An identical script is the run already there, whoever sends it again.
    if (const Result existing = connection->exec("SELECT status FROM runs WHERE id = $1", which);
        !existing.rows.empty()) {
        return {id, existing.rows[0][0].value_or("queued"), false};
    }
    if (queue_limit > 0) {
        const std::array<Param, 1> key{key_hash};
        const Result by_key =
            connection->exec("SELECT COUNT(*) FROM runs WHERE status = 'queued' AND key_hash = $1", key);
        if (number(by_key.rows.at(0).at(0)) >= queue_limit) throw QueueFull{queue_limit};
        if (!address.empty()) {
            const std::array<Param, 1> from{address};
            const Result by_address =
                connection->exec("SELECT COUNT(*) FROM runs WHERE status = 'queued' AND address = $1", from);
            if (number(by_address.rows.at(0).at(0)) >= queue_limit) throw QueueFull{queue_limit};
        }
    }
    const std::string hash = sha256Hex(script);
    const std::array<Param, 8> run{id, name, key_hash, std::int64_t{level}, now, hash,
                                   address.empty() ? Param{nullptr} : Param{std::string_view(address)}, script};
    const Result added = connection->exec(
        "INSERT INTO runs (id, name, key_hash, level, submitted, status, sha256, address, script)"
        " VALUES ($1, $2, $3, $4, $5, 'queued', $6, $7, $8) ON CONFLICT (id) DO NOTHING",
        run);
    Submission submission{id, "queued", added.changed > 0};
    if (!submission.added) {
        // Sent at once to another board: its run.
        const Result existing = connection->exec("SELECT status FROM runs WHERE id = $1", which);
        if (!existing.rows.empty() && existing.rows[0][0]) submission.status = *existing.rows[0][0];
    }
    transaction.commit();
    return submission;
}

std::optional<Run> Store::run(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    // A verified run's rank among the other players' bests, and its own best's
    // place; counted for verified runs alone, as clients ask for a queued one
    // every half second.
    const Result result = connection->exec(
        "SELECT r.id, r.status, r.name, r.level, r.frames, r.splits, r.reason, r.submitted, r.sha256,"
        " CASE WHEN r.status = 'verified' THEN (SELECT COUNT(*) FROM best o WHERE o.level = r.level"
        " AND o.frames < r.frames AND o.name <> r.name) END,"
        " CASE WHEN r.status = 'verified' THEN (SELECT COUNT(*) FROM best o WHERE o.level = r.level) END, me.id,"
        " (SELECT COUNT(*) FROM best o WHERE o.level = me.level AND (o.frames < me.frames OR (o.frames = me.frames"
        " AND (o.submitted < me.submitted OR (o.submitted = me.submitted AND o.id < me.id)))))"
        " FROM runs r LEFT JOIN best me ON me.id = r.id AND me.level = r.level AND me.name = r.name WHERE r.id = $1",
        which);
    if (result.rows.empty()) return std::nullopt;
    const Row& row = result.rows[0];
    Run run{*row[0], *row[1], *row[2], static_cast<int>(number(row[3])), std::nullopt, splitsOf(row[5]), row[6],
            number(row[7]), row[8], std::nullopt};
    if (row[4]) run.frames = number(row[4]);
    if (row[9]) run.rank = number(row[9]) + 1;
    run.total = number(row[10]);
    run.best = row[11].has_value();
    if (run.best) run.position = number(row[12]) + 1;
    return run;
}

std::optional<Script> Store::script(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    Result result = connection->exec("SELECT script FROM runs WHERE id = $1", which);
    if (result.rows.empty()) return std::nullopt;
    if (!result.rows[0][0]) return Script{};
    return Script{true, std::move(*result.rows[0][0])};
}

std::pair<std::vector<Ranked>, std::int64_t> Store::board(int level, std::int64_t offset, std::int64_t limit) {
    auto connection = pool_.take();
    // The count rides along: one round trip for a page.
    const std::array<Param, 3> page{std::int64_t{level}, limit, offset};
    const Result result = connection->exec(
        "SELECT id, name, frames, submitted, (SELECT COUNT(*) FROM best WHERE level = $1) FROM best"
        " WHERE level = $1 ORDER BY frames, submitted, id LIMIT $2 OFFSET $3",
        page);
    std::vector<Ranked> ranked;
    ranked.reserve(result.rows.size());
    for (const Row& row : result.rows) ranked.push_back({*row[0], *row[1], number(row[2]), number(row[3])});
    if (ranked.empty()) {
        const std::array<Param, 1> which{std::int64_t{level}};
        return {std::move(ranked),
                number(connection->exec("SELECT COUNT(*) FROM best WHERE level = $1", which).rows.at(0).at(0))};
    }
    // A page that starts within a tie shares the rank of the tie's first, pages before.
    std::int64_t rank = offset + 1;
    if (offset > 0) {
        const std::array<Param, 2> faster{std::int64_t{level}, ranked.front().frames};
        rank = number(connection->exec("SELECT COUNT(*) FROM best WHERE level = $1 AND frames < $2", faster)
                          .rows.at(0).at(0)) + 1;
    }
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        if (i > 0 && ranked[i].frames != ranked[i - 1].frames) rank = offset + static_cast<std::int64_t>(i) + 1;
        ranked[i].rank = rank;
    }
    return {std::move(ranked), number(result.rows[0][4])};
}

std::optional<Standing> Store::standing(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    // The players faster than the player's best, and the places before it in the board's own order.
    const Result result = connection->exec(
        "SELECT me.level, me.id, me.frames,"
        " (SELECT COUNT(*) FROM best o WHERE o.level = me.level AND o.frames < me.frames),"
        " (SELECT COUNT(*) FROM best o WHERE o.level = me.level),"
        " (SELECT COUNT(*) FROM best o WHERE o.level = me.level AND (o.frames < me.frames OR (o.frames = me.frames"
        " AND (o.submitted < me.submitted OR (o.submitted = me.submitted AND o.id < me.id)))))"
        " FROM runs r JOIN best me ON me.level = r.level AND me.name = r.name WHERE r.id = $1 AND r.status = 'verified'",
        which);
    if (result.rows.empty()) return std::nullopt;
    const Row& row = result.rows[0];
    return Standing{static_cast<int>(number(row[0])), number(row[3]) + 1, number(row[4]), *row[1], number(row[2]),
                    number(row[5]) + 1};
}

std::optional<std::vector<Run>> Store::player(const std::string& name) {
    auto connection = pool_.take();
    const std::array<Param, 1> who{name};
    // A name of queued or rejected runs only is nobody's, and shown as its runs all the same.
    const Result result = connection->exec(
        "SELECT r.id, r.status, r.level, r.frames, r.reason, r.submitted, r.splits, r.sha256,"
        " CASE WHEN r.status = 'verified' THEN (SELECT COUNT(*) FROM best o WHERE o.level = r.level"
        " AND o.frames < r.frames AND o.name <> r.name) END,"
        " CASE WHEN r.status = 'verified' THEN (SELECT COUNT(*) FROM best o WHERE o.level = r.level) END, me.id,"
        " (SELECT COUNT(*) FROM best o WHERE o.level = me.level AND (o.frames < me.frames OR (o.frames = me.frames"
        " AND (o.submitted < me.submitted OR (o.submitted = me.submitted AND o.id < me.id)))))"
        " FROM runs r LEFT JOIN best me ON me.id = r.id AND me.level = r.level AND me.name = r.name"
        " WHERE r.name = $1 ORDER BY r.submitted DESC, r.id LIMIT 1000",
        who);
    if (result.rows.empty()) return std::nullopt;
    std::vector<Run> runs;
    for (const Row& row : result.rows) {
        Run run{*row[0], *row[1], name, static_cast<int>(number(row[2])), std::nullopt, splitsOf(row[6]), row[4],
                number(row[5]), row[7], std::nullopt};
        if (row[3]) run.frames = number(row[3]);
        if (row[8]) run.rank = number(row[8]) + 1;
        run.total = number(row[9]);
        run.best = row[10].has_value();
        if (run.best) run.position = number(row[11]) + 1;
        runs.push_back(std::move(run));
    }
    return runs;
}

std::optional<Job> Store::take(std::int64_t now, std::int64_t lease_until) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::string sql =
        "UPDATE runs SET lease_until = $1 WHERE status = 'queued' AND id = ("
        "SELECT id FROM runs WHERE status = 'queued' AND lease_until < $2 ORDER BY submitted, id LIMIT 1" +
        std::string(connection->skipLocked()) + ") RETURNING id, level, script";
    const std::array<Param, 2> lease{lease_until, now};
    Result result = connection->exec(sql, lease);
    transaction.commit();
    if (result.rows.empty()) return std::nullopt;
    Row& row = result.rows[0];
    return Job{*row[0], static_cast<int>(number(row[1])), std::move(row[2]).value_or("")};
}

bool Store::decide(const std::string& id, const Verdict& judged) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    Verdict verdict = judged;
    if (verdict.verified) {
        const std::array<Param, 1> which{id};
        const Result queued = connection->exec("SELECT name, key_hash FROM runs WHERE id = $1 AND status = 'queued'", which);
        if (queued.rows.empty()) return false;
        const std::string name = *queued.rows[0][0], key_hash = *queued.rows[0][1];
        // The claim: first the likeness, so that of two look-alikes verified at once one stands.
        std::optional<std::string> owner = ownerOf(*connection, name);
        if (!owner) {
            const std::vector<std::string> skeletons = likeness(name);
            std::optional<std::string> taken = lookAlike(*connection, skeletons, key_hash);
            if (!taken) {
                for (const std::string& skeleton : skeletons) {
                    const std::array<Param, 3> like{skeleton, name, key_hash};
                    connection->exec("INSERT INTO likeness (skeleton, name, key_hash) VALUES ($1, $2, $3)"
                                     " ON CONFLICT (skeleton) DO NOTHING",
                                     like);
                }
                // Another board's verifier may have claimed one of them since: then none of ours stays.
                taken = lookAlike(*connection, skeletons, key_hash);
                if (taken) {
                    const std::array<Param, 2> ours{name, key_hash};
                    connection->exec("DELETE FROM likeness WHERE name = $1 AND key_hash = $2", ours);
                }
            }
            if (taken) {
                verdict = Verdict{false, 0, {}, "the name looks like " + *taken + ", claimed meanwhile with another key"};
            } else {
                const std::array<Param, 3> claim{name, key_hash, nowMs()};
                connection->exec("INSERT INTO players (name, key_hash, claimed) VALUES ($1, $2, $3)"
                                 " ON CONFLICT (name) DO NOTHING",
                                 claim);
                owner = ownerOf(*connection, name);
            }
        }
        if (verdict.verified && owner != key_hash) {
            verdict = Verdict{false, 0, {}, "that name was claimed meanwhile with another key"};
        }
    }
    const std::string splits = splitsText(verdict.splits);
    const std::array<Param, 5> write{
        id, verdict.verified ? "verified" : "rejected",
        verdict.verified ? Param{static_cast<std::int64_t>(verdict.frames)} : Param{nullptr},
        verdict.verified ? Param{std::string_view(splits)} : Param{nullptr},
        verdict.verified ? Param{nullptr} : Param{std::string_view(verdict.reason)}};
    // Only a queued run takes a verdict: a second verifier's is dropped. The
    // address was kept for the queue's limit alone; a rejected script for nobody.
    const Result written = connection->exec(
        "UPDATE runs SET status = $2, frames = $3, splits = $4, reason = $5, lease_until = 0, address = NULL,"
        " script = CASE WHEN $2 = 'rejected' THEN NULL ELSE script END"
        " WHERE id = $1 AND status = 'queued'",
        write);
    if (written.changed == 0) return false;
    if (verdict.verified) {
        const std::array<Param, 1> which{id};
        connection->exec(
            "INSERT INTO best (level, name, id, frames, submitted)"
            " SELECT level, name, id, frames, submitted FROM runs WHERE id = $1"
            " ON CONFLICT (level, name) DO UPDATE SET id = excluded.id, frames = excluded.frames,"
            " submitted = excluded.submitted WHERE excluded.frames < best.frames"
            " OR (excluded.frames = best.frames AND excluded.submitted < best.submitted)",
            which);
    }
    transaction.commit();
    return true;
}

std::int64_t Store::queued() {
    auto connection = pool_.take();
    return number(connection->exec("SELECT COUNT(*) FROM runs WHERE status = 'queued'").rows.at(0).at(0));
}

}  // namespace ferundo::board
