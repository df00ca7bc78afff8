/*
 * Keeps a speedrun board in SQL: its schema steps, the queue, rankings, moderation and export. A
 * run enters through submit as queued, is leased to a verifier by take, and is settled by decide,
 * which also claims the player's name and updates the best table. That table is derived from runs,
 * bans and confirmations, so what changes those must bring it up to date in the same transaction,
 * as the moderation methods do along with their audit row. Rankings are read from best, in the
 * scope the store was set up with.
 */
#include "board/store.hpp"

#include <algorithm>
#include <array>
#include <istream>
#include <ostream>
#include <chrono>
#include <charconv>

#include <nlohmann/json.hpp>

#include "board/names.hpp"
#include "script/script_header.hpp"

namespace ferundo::board {
namespace {

// Null and text that does not begin with a number both give 0. Where null means something else, as
// with a run's frames, the caller tests the optional first.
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

// A player's best runs in one category and kind worked out again from the
// runs: after an act of moderation, a new verdict or an import.
void rebest(Connection& connection, std::int64_t level, const std::string& kind, const std::string& name) {
    const std::array<Param, 3> which{level, kind, name};
    // The old rows go first: the inserts below have no conflict clause and would hit the primary
    // key, and a player left without an eligible run must end up with no row at all.
    connection.exec("DELETE FROM best WHERE level = $1 AND kind = $2 AND name = $3", which);
    for (const char* scope : {"0", "1"}) {
        // Each scope gets at most one row. Of runs with (frames, submitted) of (900, 7), (900, 5)
        // and (950, 1), the second wins: fewer frames first, then the earlier submission, then the
        // smaller id. The board sorts by the same three columns.
        connection.exec(std::string("INSERT INTO best (level, kind, scope, name, id, frames, submitted)"
                                    " SELECT level, kind, ") +
                            scope +
                            ", name, id, frames, submitted FROM runs"
                            " WHERE level = $1 AND kind = $2 AND name = $3 AND status = 'verified' AND hidden IS NULL"
                            " AND NOT EXISTS (SELECT 1 FROM bans b WHERE b.name = runs.name)" +
                            (scope[0] == '1' ? " AND (kind = 'tas' OR confirmed IS NOT NULL)" : "") +
                            " ORDER BY frames, submitted, id LIMIT 1",
                        which);
    }
}

// The extra condition is glued to an existing WHERE, so it must be empty or start with " AND", and
// its placeholders are numbered from $1. Categories in which no run is verified are not visited; a
// change that may take away a player's last verified run has to call rebest itself, as rejudge
// does.
void rebestOf(Connection& connection, const std::string& where, std::span<const Param> params) {
    const Result categories =
        connection.exec("SELECT DISTINCT level, kind, name FROM runs WHERE status = 'verified'" + where, params);
    for (const Row& row : categories.rows) rebest(connection, number(row[0]), *row[1], *row[2]);
}

// Visits the categories that have verified runs and does not empty the table first. Both callers
// start with an empty one: the step that has just created it, and an import into an empty
// database.
void rebestAll(Connection& connection) { rebestOf(connection, "", {}); }

// One row of the audit log.
void act(Connection& connection, const std::string& action, const std::string& target,
         const std::optional<std::string>& reason, const std::string& by) {
    // The log's order is its ids': one more than the last, in the act's own transaction.
    const std::int64_t id = number(connection.exec("SELECT COALESCE(MAX(id), 0) + 1 FROM audit").rows.at(0).at(0));
    // Text parameters are views, so the strings passed in must live until the insert below has
    // run. A null reason is stored as NULL, as for restore, unban and confirm.
    const std::array<Param, 6> row{
        id, nowMs(), action, target, reason ? Param{std::string_view(*reason)} : Param{nullptr}, by};
    connection.exec("INSERT INTO audit (id, made, action, target, reason, moderator) VALUES ($1, $2, $3, $4, $5, $6)",
                    row);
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
    // The order matters. Runs are copied while players still holds the key hashes they need, and
    // the old table is dropped before its name and its indexes' names are used again. The new
    // table no longer references players, which lets the DELETE remove names that have only queued
    // or rejected runs.
    constexpr std::array SCHEMA = {
        "CREATE TABLE runs_v2 ("
        " id TEXT PRIMARY KEY, name TEXT NOT NULL, key_hash TEXT NOT NULL, level INTEGER NOT NULL,"
        " submitted BIGINT NOT NULL, status TEXT NOT NULL, frames BIGINT, splits TEXT, reason TEXT,"
        " lease_until BIGINT NOT NULL DEFAULT 0, sha256 TEXT, address TEXT, script TEXT)",
        "INSERT INTO runs_v2 (id, name, key_hash, level, submitted, status, frames, splits, reason, lease_until, "
        "script)"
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
        // A name has several skeletons and each gets its own row. The conflict clause also covers
        // a name whose skeletons are equal.
        for (const std::string& skeleton : likeness(*player[0])) {
            const std::array<Param, 3> like{skeleton, *player[0], *player[1]};
            connection.exec(
                "INSERT INTO likeness (skeleton, name, key_hash) VALUES ($1, $2, $3)"
                " ON CONFLICT (skeleton) DO NOTHING",
                like);
        }
    }
}

// Live and TAS runs on boards of their own, proof, moderation and its log,
// and the rules that judged each run.
void moderated(Connection& connection) {
    // The best table can be dropped because it holds nothing that runs does not. Its new key adds
    // kind and scope, so one player can have a live and a TAS entry for the same level.
    constexpr std::array SCHEMA = {
        // The runs before were sent by the game's recorder and the page.
        "ALTER TABLE runs ADD COLUMN kind TEXT NOT NULL DEFAULT 'live'",
        "ALTER TABLE runs ADD COLUMN proof TEXT",
        "ALTER TABLE runs ADD COLUMN hidden TEXT",
        "ALTER TABLE runs ADD COLUMN confirmed BIGINT",
        "ALTER TABLE runs ADD COLUMN rules TEXT",
        "CREATE TABLE bans (name TEXT PRIMARY KEY, reason TEXT NOT NULL, moderator TEXT NOT NULL, made BIGINT NOT "
        "NULL)",
        "CREATE TABLE audit (id BIGINT PRIMARY KEY, made BIGINT NOT NULL, action TEXT NOT NULL, target TEXT NOT NULL,"
        " reason TEXT, moderator TEXT NOT NULL)",
        // Scope 0 ranks every shown run, scope 1 only confirmed live ones
        // (and every TAS): a board with --confirm-live reads the second.
        "DROP TABLE best",
        "CREATE TABLE best ("
        " level INTEGER NOT NULL, kind TEXT NOT NULL, scope INTEGER NOT NULL, name TEXT NOT NULL, id TEXT NOT NULL,"
        " frames BIGINT NOT NULL, submitted BIGINT NOT NULL, PRIMARY KEY (level, kind, scope, name))",
        "CREATE INDEX best_rank ON best (level, kind, scope, frames, submitted, id)",
    };
    execAll(connection, SCHEMA);
    // Existing runs have just become live and unconfirmed, so this fills scope 0 and leaves scope
    // 1 empty. The helper runs here against the schema of step 3: if its SQL came to use a column
    // that a later step adds, older databases could no longer pass this step.
    rebestAll(connection);
}

// What each kept script's header says, read once for the API and the board.
void headers(Connection& connection) {
    connection.exec("ALTER TABLE runs ADD COLUMN header TEXT");
    // A page at a time, by id, and of each script its start alone, where the
    // header is: a whole board's scripts need not fit in memory at once.
    constexpr std::size_t START = 65536;
    for (std::string after;;) {
        const std::array<Param, 1> page{after};
        const Result result =
            connection.exec("SELECT id, substr(script, 1, " + std::to_string(START) +
                                ") FROM runs WHERE script IS NOT NULL AND id > $1 ORDER BY id LIMIT 200",
                            page);
        for (const Row& row : result.rows) {
            // If a cut start has no newline, rfind gives npos, and npos + 1 wraps to 0: the view
            // becomes empty and the script counts as having no header.
            std::string_view start = *row[1];
            // Cut short (a count of characters, never more than of bytes): its whole lines.
            if (start.size() >= START) start = start.substr(0, start.rfind('\n') + 1);
            const std::optional<std::string> header = headerJson(start);
            if (!header) continue;
            const std::array<Param, 2> said{*row[0], std::string_view(*header)};
            connection.exec("UPDATE runs SET header = $2 WHERE id = $1", said);
        }
        // A short page is the last one. With exactly 400 scripts a third, empty query ends the
        // loop, and the line below reads the last row only when the page was full.
        if (result.rows.size() < 200) break;
        after = *result.rows.back()[0];
    }
}

// One schema change and the number recorded once it is applied. Steps are tried in array order,
// and latest() takes the last entry's number, so a new step goes at the end with a higher number
// than those before it.
struct Step {
    std::int64_t version;
    void (*apply)(Connection&);
};
constexpr std::array STEPS = {Step{1, tables}, Step{2, claimsByVerifiedRuns}, Step{3, moderated}, Step{4, headers}};

// A new database has no rows in migrations and gives 0, below the first step's number, so that
// every step is applied.
std::int64_t versionOf(Connection& connection) {
    return number(connection.exec("SELECT COALESCE(MAX(version), 0) FROM migrations").rows.at(0).at(0));
}

// Splits are stored as a JSON list of pairs, level first: level 1 in 500 frames and level 2 in 620
// become [[1,500],[2,620]]. splitsOf reads the same form back by position.
std::string splitsText(const std::vector<Split>& splits) {
    nlohmann::json list = nlohmann::json::array();
    for (const Split& split : splits) list.push_back({split.level, split.frames});
    return list.dump();
}

// A verdict as the runs table keeps it, $1 to $6: id, status, frames, splits
// (`splits` is their text), reason, rules.
std::array<Param, 6> verdictParams(const std::string& id, const Verdict& verdict, const std::string& splits) {
    // The array holds views into all three arguments, so they must live until the query has run.
    // That is why decide and rejudge keep the splits text in a local variable. Frames and splits
    // are set only for a verified run, the reason only for a rejected one.
    return {id,
            verdict.verified ? "verified" : "rejected",
            verdict.verified ? Param{static_cast<std::int64_t>(verdict.frames)} : Param{nullptr},
            verdict.verified ? Param{std::string_view(splits)} : Param{nullptr},
            verdict.verified ? Param{nullptr} : Param{std::string_view(verdict.reason)},
            verdict.rules};
}

// NULL, as a rejected or queued run has, gives an empty list. Text that is not a list of pairs
// throws a JSON exception.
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
    // Looks up the exact name in players alone; similar names are for lookAlike. No result means
    // the name is still free, even if queued runs already carry it.
    const std::array<Param, 1> who{name};
    const Result owner = connection.exec("SELECT key_hash FROM players WHERE name = $1", who);
    if (owner.rows.empty()) return std::nullopt;
    return owner.rows[0][0];
}

// A claimed name that looks like one of these skeletons, claimed with another key.
std::optional<std::string> lookAlike(Connection& connection, const std::vector<std::string>& skeletons,
                                     const std::string& key_hash) {
    // A skeleton held under the same key is no conflict, so one player may claim both "Alice" and
    // "alice". The name returned is the first conflict found, and it ends up in the message to the
    // submitter or in the verdict's reason.
    for (const std::string& skeleton : skeletons) {
        const std::array<Param, 1> which{skeleton};
        const Result like = connection.exec("SELECT name, key_hash FROM likeness WHERE skeleton = $1", which);
        if (!like.rows.empty() && like.rows[0][1] != key_hash) return like.rows[0][0];
    }
    return std::nullopt;
}

}  // namespace

// Gives a JSON object with only the members the script states, for example {"rerecords":120}, or
// nothing when it states none, so that the column is NULL rather than "{}". Submission, the schema
// step and import all use it and so store the same form.
std::optional<std::string> headerJson(std::string_view script) {
    const ScriptHeader header = readHeader(script);
    nlohmann::json said = nlohmann::json::object();
    if (header.rerecords) said["rerecords"] = *header.rerecords;
    if (!header.authors.empty()) said["authors"] = header.authors;
    if (!header.rules.empty()) said["rules"] = header.rules;
    if (said.empty()) return std::nullopt;
    // With the default handler, dump() throws on bytes that are not UTF-8. A script may contain
    // such bytes, so they are replaced instead.
    return said.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int64_t Store::latest() { return STEPS.back().version; }

std::int64_t Store::version() {
    auto connection = pool_.take();
    return versionOf(*connection);
}

void Store::prepare() {
    auto connection = pool_.take();
    // The lock spans all the steps, though each commits on its own, so on PostgreSQL boards
    // starting together go through the whole list one after another.
    connection->lockSchema();
    // Releases the lock on an exception too. Declared after the connection, it is destroyed first,
    // while the connection is still held.
    struct Unlock {
        Connection& connection;
        ~Unlock() { connection.unlockSchema(); }
    } unlock{*connection};
    {
        // Committed before the loop, because versionOf reads this table from the first step on.
        Transaction transaction(*connection);
        connection->exec("CREATE TABLE IF NOT EXISTS migrations (version BIGINT PRIMARY KEY, applied BIGINT NOT NULL)");
        transaction.commit();
    }
    for (const Step& step : STEPS) {
        // Read again in the step's own transaction: SQLite's boards take turns only there.
        Transaction transaction(*connection);
        const std::int64_t at = versionOf(*connection);
        // Checked ahead of the skip below: a database beyond the last known step would otherwise
        // pass every step as already applied and be used with a schema this code does not know.
        if (at > latest()) {
            throw DatabaseError("the database's schema is at step " + std::to_string(at) + ", past this board's " +
                                std::to_string(latest()) + ": run a newer ferundo-board on it");
        }
        // At version 2 the first two steps are passed over, and 3 and 4 are applied. If 4 fails, 3
        // is already committed, and the next start goes on from there.
        if (at >= step.version) continue;
        step.apply(*connection);
        const std::array<Param, 2> applied{step.version, nowMs()};
        connection->exec("INSERT INTO migrations (version, applied) VALUES ($1, $2)", applied);
        transaction.commit();
    }
}

Submission Store::submit(const std::string& id, const std::string& name, const std::string& key_hash, int level,
                         const std::string& script, std::int64_t now, const std::string& address,
                         std::int64_t queue_limit, const std::string& kind, const std::string& proof) {
    // The checks run from the name to the script to the queue. A known script is therefore
    // answered with its status even when the sender's queue is full, but not under a banned name
    // or one owned by another key. A free name is only tested here, not claimed: runs with
    // different keys may wait under it, and the first one verified takes it in decide.
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::array<Param, 1> who{name};
    if (const Result ban = connection->exec("SELECT reason FROM bans WHERE name = $1", who); !ban.rows.empty()) {
        throw Banned{ban.rows[0][0].value_or("")};
    }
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
    // A limit of 0 turns both counts off. With a limit of 3, a fourth queued run is refused if
    // three already wait under its key, or if three came from its address under whatever keys.
    // Decided runs no longer count.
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
    // Stored beside the script because decide deletes a rejected run's script, and the hash is
    // then what still identifies it.
    const std::string hash = sha256Hex(script);
    const std::optional<std::string> header = headerJson(script);
    // The order here is that of $1 to $11 in the statement below. The status is a literal in the
    // SQL, so the hash, sixth here, belongs to the seventh column.
    const std::array<Param, 11> run{id,
                                    name,
                                    key_hash,
                                    std::int64_t{level},
                                    now,
                                    hash,
                                    address.empty() ? Param{nullptr} : Param{std::string_view(address)},
                                    script,
                                    kind,
                                    proof.empty() ? Param{nullptr} : Param{std::string_view(proof)},
                                    header ? Param{std::string_view(*header)} : Param{nullptr}};
    const Result added = connection->exec(
        "INSERT INTO runs (id, name, key_hash, level, submitted, status, sha256, address, script, kind, proof, header)"
        " VALUES ($1, $2, $3, $4, $5, 'queued', $6, $7, $8, $9, $10, $11) ON CONFLICT (id) DO NOTHING",
        run);
    // The conflict clause turns a lost race for the same id into zero changed rows instead of an
    // error. The status is then read again, since the other submission's run may have moved on
    // from queued.
    Submission submission{id, "queued", added.changed > 0};
    if (!submission.added) {
        // Sent at once to another board: its run.
        const Result existing = connection->exec("SELECT status FROM runs WHERE id = $1", which);
        if (!existing.rows.empty() && existing.rows[0][0]) submission.status = *existing.rows[0][0];
    }
    transaction.commit();
    return submission;
}

namespace {

// A run's columns, its rank among the other players' bests and its own
// best's place; counted for verified runs alone, as clients ask for a queued
// one every half second.
std::string runQuery(int scope, const std::string& where) {
    // The condition is the end of the statement, so it may carry ORDER BY and LIMIT, as player's
    // does. It must use the alias r, since several tables here have columns of the same names.
    const std::string in = " o.level = r.level AND o.kind = r.kind AND o.scope = " + std::to_string(scope);
    // The column order is a contract with runOf, which reads by index from 0 to 19. The rank
    // leaves out the player's own best: with others at 100 and 120 frames and an own best of 110,
    // a slower run of 130 has two ahead and ranks third, not fourth. The join to me matches only
    // when this very run is the player's best, so me.id is NULL for the others.
    return "SELECT r.id, r.status, r.name, r.level, r.frames, r.splits, r.reason, r.submitted, r.sha256,"
           " CASE WHEN r.status = 'verified' THEN (SELECT COUNT(*) FROM best o WHERE" +
           in +
           " AND o.frames < r.frames AND o.name <> r.name) END,"
           " CASE WHEN r.status = 'verified' THEN (SELECT COUNT(*) FROM best o WHERE" +
           in +
           ") END, me.id,"
           " (SELECT COUNT(*) FROM best o WHERE" +
           in +
           " AND (o.frames < me.frames OR (o.frames = me.frames"
           " AND (o.submitted < me.submitted OR (o.submitted = me.submitted AND o.id < me.id))))),"
           " r.kind, r.proof, r.hidden, r.confirmed, r.rules, (SELECT reason FROM bans b WHERE b.name = r.name), "
           "r.header"
           " FROM runs r LEFT JOIN best me ON me.id = r.id AND me.level = r.level AND me.kind = r.kind"
           " AND me.name = r.name AND me.scope = " +
           std::to_string(scope) + " WHERE " + where;
}

// The scope must be the one the query was built with, or the ranked flag and the counts would
// speak of different boards.
Run runOf(const Row& row, int scope) {
    Run run;
    run.id = *row[0];
    run.status = *row[1];
    run.name = *row[2];
    run.level = static_cast<int>(number(row[3]));
    run.splits = splitsOf(row[5]);
    run.reason = row[6];
    run.submitted = number(row[7]);
    run.sha256 = row[8];
    if (row[4]) run.frames = number(row[4]);
    run.kind = row[13].value_or("live");
    run.proof = row[14];
    run.hidden = row[15];
    run.confirmed = row[16].has_value();
    run.rules = row[17];
    run.banned = row[18];
    run.header = row[19];
    // Repeats in C++ the conditions under which rebest and decide let a run into the best table
    // for this scope. The three must change together, or a run could show a rank on a board that
    // does not list it.
    run.ranked =
        run.status == "verified" && !run.hidden && !run.banned && (scope == 0 || run.kind == "tas" || run.confirmed);
    if (run.ranked) {
        if (row[9]) run.rank = number(row[9]) + 1;
        run.total = number(row[10]);
        run.best = row[11].has_value();
        // Read only for the player's best: without a matching row the comparisons are against
        // NULL, the count is 0, and a slower run would seem to stand first. Rank and position
        // differ in ties: frames of 100, 100 and 120 have ranks 1, 1 and 3 but positions 1, 2 and
        // 3.
        if (run.best) run.position = number(row[12]) + 1;
    }
    return run;
}

}  // namespace

std::optional<Run> Store::run(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    const Result result = connection->exec(runQuery(scope_, "r.id = $1"), which);
    if (result.rows.empty()) return std::nullopt;
    return runOf(result.rows[0], scope_);
}

std::optional<Script> Store::script(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    Result result = connection->exec("SELECT script FROM runs WHERE id = $1", which);
    if (result.rows.empty()) return std::nullopt;
    // Three answers are kept apart: nothing for an unknown id, an empty Script for a run whose
    // text was dropped on rejection, and the text itself.
    if (!result.rows[0][0]) return Script{};
    return Script{true, std::move(*result.rows[0][0])};
}

std::pair<std::vector<Ranked>, std::int64_t> Store::board(int level, const std::string& kind, std::int64_t offset,
                                                          std::int64_t limit) {
    auto connection = pool_.take();
    // Used only where best stands without an alias. Both placeholders keep their meaning in each
    // query built from it, and later ones start at $3.
    const std::string category = "level = $1 AND kind = $2 AND scope = " + std::to_string(scope_);
    // The count rides along: one round trip for a page.
    const std::array<Param, 4> page{std::int64_t{level}, kind, limit, offset};
    const Result result =
        connection->exec("SELECT b.id, b.name, b.frames, b.submitted, (SELECT COUNT(*) FROM best WHERE " + category +
                             "), r.proof, r.confirmed, r.header FROM best b JOIN runs r ON r.id = b.id WHERE b.level = "
                             "$1 AND b.kind = $2"
                             " AND b.scope = " +
                             std::to_string(scope_) + " ORDER BY b.frames, b.submitted, b.id LIMIT $3 OFFSET $4",
                         page);
    std::vector<Ranked> ranked;
    ranked.reserve(result.rows.size());
    for (const Row& row : result.rows) {
        // The 0 is a rank not yet known; the loop at the end fills it in.
        ranked.push_back({*row[0], *row[1], number(row[2]), number(row[3]), 0, row[5], row[6].has_value(), row[7]});
    }
    const std::array<Param, 2> which{std::int64_t{level}, kind};
    // An empty page has no row to carry the count, so it is asked for separately. An offset past
    // the end thus still reports the true total.
    if (ranked.empty()) {
        return {std::move(ranked),
                number(connection->exec("SELECT COUNT(*) FROM best WHERE " + category, which).rows.at(0).at(0))};
    }
    // A page that starts within a tie shares the rank of the tie's first, pages before.
    std::int64_t rank = offset + 1;
    // With frames of 100, 120, 120 and 130 and an offset of 2, the page starts at the second 120.
    // One run is faster, so its rank is 2, not 3.
    if (offset > 0) {
        const std::array<Param, 3> faster{std::int64_t{level}, kind, ranked.front().frames};
        rank = number(connection->exec("SELECT COUNT(*) FROM best WHERE " + category + " AND frames < $3", faster)
                          .rows.at(0)
                          .at(0)) +
               1;
    }
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        // Equal frames keep the rank above them; a change jumps to the row's own place. In the
        // example before, 130 is at i = 1 and gets 2 + 1 + 1 = 4.
        if (i > 0 && ranked[i].frames != ranked[i - 1].frames) rank = offset + static_cast<std::int64_t>(i) + 1;
        ranked[i].rank = rank;
    }
    return {std::move(ranked), number(result.rows[0][4])};
}

std::optional<Standing> Store::standing(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    // The players faster than the player's best, and the places before it in the board's own order.
    const std::string in = " o.level = me.level AND o.kind = me.kind AND o.scope = me.scope";
    // Starts from one run but describes its player's best in the same level and kind, which may be
    // a different run. This is why the id and frames come from me and not from r.
    const Result result = connection->exec(
        "SELECT me.level, me.id, me.frames,"
        " (SELECT COUNT(*) FROM best o WHERE" +
            in +
            " AND o.frames < me.frames),"
            " (SELECT COUNT(*) FROM best o WHERE" +
            in +
            "),"
            " (SELECT COUNT(*) FROM best o WHERE" +
            in +
            " AND (o.frames < me.frames OR (o.frames = me.frames"
            " AND (o.submitted < me.submitted OR (o.submitted = me.submitted AND o.id < me.id)))))"
            " FROM runs r JOIN best me ON me.level = r.level AND me.kind = r.kind AND me.name = r.name AND me.scope "
            "= " +
            std::to_string(scope_) + " WHERE r.id = $1 AND r.status = 'verified' AND r.hidden IS NULL",
        which);
    // Besides an unknown, unverified or hidden run, this covers a player with no row in this
    // scope: a banned one, or in scope 1 a live player without a confirmed run.
    if (result.rows.empty()) return std::nullopt;
    const Row& row = result.rows[0];
    return Standing{static_cast<int>(number(row[0])),
                    number(row[3]) + 1,
                    number(row[4]),
                    *row[1],
                    number(row[2]),
                    number(row[5]) + 1};
}

std::optional<std::vector<Run>> Store::player(const std::string& name) {
    auto connection = pool_.take();
    const std::array<Param, 1> who{name};
    // A name of queued or rejected runs only is nobody's, and shown as its
    // runs all the same; a hidden run is nobody's to see in a list.
    const Result result = connection->exec(
        runQuery(scope_, "r.name = $1 AND r.hidden IS NULL ORDER BY r.submitted DESC, r.id LIMIT 1000"), who);
    // A name whose runs are all hidden gets the same answer as one never seen.
    if (result.rows.empty()) return std::nullopt;
    std::vector<Run> runs;
    for (const Row& row : result.rows) runs.push_back(runOf(row, scope_));
    return runs;
}

std::optional<Job> Store::take(std::int64_t now, std::int64_t lease_until) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    // A leased run stays queued; only its lease time moves. If its verifier never reports, the run
    // can be taken again once the lease has passed: one held until 5000 is still held at 5000 and
    // free at 5001. Runs never leased have 0 there. The oldest submission goes first, with the id
    // as tie-break.
    const std::string sql =
        "UPDATE runs SET lease_until = $1 WHERE status = 'queued' AND id = ("
        "SELECT id FROM runs WHERE status = 'queued' AND lease_until < $2 ORDER BY submitted, id LIMIT 1" +
        std::string(connection->skipLocked()) + ") RETURNING id, level, script";
    const std::array<Param, 2> lease{lease_until, now};
    Result result = connection->exec(sql, lease);
    // The lease is committed before the job is handed out, so no verifier starts on a run that
    // others could still take.
    transaction.commit();
    if (result.rows.empty()) return std::nullopt;
    Row& row = result.rows[0];
    return Job{*row[0], static_cast<int>(number(row[1])), std::move(row[2]).value_or("")};
}

bool Store::decide(const std::string& id, const Verdict& judged) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    // A copy, because the claim below can turn a verified run into a rejected one; what is written
    // to the database is this copy.
    Verdict verdict = judged;
    if (verdict.verified) {
        const std::array<Param, 1> which{id};
        const Result queued =
            connection->exec("SELECT name, key_hash FROM runs WHERE id = $1 AND status = 'queued'", which);
        // False tells the caller that the verdict was not used, here because the run is unknown or
        // already decided.
        if (queued.rows.empty()) return false;
        const std::string name = *queued.rows[0][0], key_hash = *queued.rows[0][1];
        // The claim: first the likeness, so that of two look-alikes verified at once one stands.
        std::optional<std::string> owner = ownerOf(*connection, name);
        // Only a name without an owner goes through the claim. Later runs under the owner's key
        // skip it and meet just the key comparison further down.
        if (!owner) {
            const std::vector<std::string> skeletons = likeness(name);
            std::optional<std::string> taken = lookAlike(*connection, skeletons, key_hash);
            if (!taken) {
                // An insert that meets an existing skeleton does nothing and reports no error.
                // Whether all of them were really obtained is known only from the second lookAlike
                // call below.
                for (const std::string& skeleton : skeletons) {
                    const std::array<Param, 3> like{skeleton, name, key_hash};
                    connection->exec(
                        "INSERT INTO likeness (skeleton, name, key_hash) VALUES ($1, $2, $3)"
                        " ON CONFLICT (skeleton) DO NOTHING",
                        like);
                }
                // Another board's verifier may have claimed one of them since: then none of ours stays.
                taken = lookAlike(*connection, skeletons, key_hash);
                if (taken) {
                    // The transaction goes on to commit the rejection, so the skeletons inserted
                    // above have to be taken back by hand. Left in place, they would block similar
                    // names for a claim that was never made.
                    const std::array<Param, 2> ours{name, key_hash};
                    connection->exec("DELETE FROM likeness WHERE name = $1 AND key_hash = $2", ours);
                }
            }
            if (taken) {
                verdict = Verdict{false,
                                  0,
                                  {},
                                  "the name looks like " + *taken + ", claimed meanwhile with another key",
                                  judged.rules};
            } else {
                const std::array<Param, 3> claim{name, key_hash, nowMs()};
                connection->exec(
                    "INSERT INTO players (name, key_hash, claimed) VALUES ($1, $2, $3)"
                    " ON CONFLICT (name) DO NOTHING",
                    claim);
                // Read back because the insert gives way to an existing row: if another verifier
                // claimed the exact name first, its key appears here and the comparison below
                // rejects this run.
                owner = ownerOf(*connection, name);
            }
        }
        // Also true when there is still no owner, since an empty optional never equals a string.
        if (verdict.verified && owner != key_hash) {
            verdict = Verdict{false, 0, {}, "that name was claimed meanwhile with another key", judged.rules};
        }
    }
    const std::string splits = splitsText(verdict.splits);
    const auto write = verdictParams(id, verdict, splits);
    // Only a queued run takes a verdict: a second verifier's is dropped. The
    // address was kept for the queue's limit alone; a rejected script for nobody.
    const Result written = connection->exec(
        "UPDATE runs SET status = $2, frames = $3, splits = $4, reason = $5, rules = $6, lease_until = 0,"
        " address = NULL, script = CASE WHEN $2 = 'rejected' THEN NULL ELSE script END"
        " WHERE id = $1 AND status = 'queued'",
        write);
    // The run was decided between the read and this update. Returning here, ahead of the commit,
    // keeps a claim made above from being committed for a verdict that was not used.
    if (written.changed == 0) return false;
    if (verdict.verified) {
        const std::array<Param, 1> which{id};
        // Kept a player's best as it comes, so two verifiers of one player's runs never clash.
        for (const char* scope : {"0", "1"}) {
            // Needs no status test, since the update above has just made the run verified. Against
            // a best of 900 frames, a run of 880 replaces it, one of 950 does not, and another 900
            // does so only if it was submitted earlier. Hidden runs and banned players select no
            // row, so nothing is inserted for them.
            connection->exec(
                std::string("INSERT INTO best (level, kind, scope, name, id, frames, submitted) SELECT level, kind, ") +
                    scope +
                    ", name, id, frames, submitted FROM runs WHERE id = $1 AND hidden IS NULL"
                    " AND NOT EXISTS (SELECT 1 FROM bans b WHERE b.name = runs.name)" +
                    (scope[0] == '1' ? " AND (kind = 'tas' OR confirmed IS NOT NULL)" : "") +
                    " ON CONFLICT (level, kind, scope, name) DO UPDATE SET id = excluded.id, frames = excluded.frames,"
                    " submitted = excluded.submitted WHERE excluded.frames < best.frames"
                    " OR (excluded.frames = best.frames AND excluded.submitted < best.submitted)",
                which);
        }
    }
    transaction.commit();
    return true;
}

std::int64_t Store::queued() {
    auto connection = pool_.take();
    return number(connection->exec("SELECT COUNT(*) FROM runs WHERE status = 'queued'").rows.at(0).at(0));
}

std::pair<std::int64_t, std::optional<std::int64_t>> Store::queue() {
    auto connection = pool_.take();
    const Row row = connection->exec("SELECT COUNT(*), MIN(submitted) FROM runs WHERE status = 'queued'").rows.at(0);
    // MIN over no rows is NULL. It is passed on as no value, because number() would make it 0, a
    // queue waiting since 1970.
    return {number(row.at(0)), row.at(1) ? std::optional(number(row.at(1))) : std::nullopt};
}

// Like the other acts of moderation, returns an empty string on success and otherwise the message
// to show, with nothing committed. Hiding a run again replaces its reason and is logged again.
std::string Store::hide(const std::string& id, const std::string& reason, const std::string& by) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::array<Param, 2> which{id, reason};
    const Result hidden =
        connection->exec("UPDATE runs SET hidden = $2 WHERE id = $1 RETURNING level, kind, name", which);
    if (hidden.rows.empty()) return "no run " + id;
    // After the update, so that the hidden run no longer qualifies and the player's next best
    // takes its place on the board.
    rebest(*connection, number(hidden.rows[0][0]), *hidden.rows[0][1], *hidden.rows[0][2]);
    act(*connection, "hide", id, reason, by);
    transaction.commit();
    return {};
}

std::string Store::restore(const std::string& id, const std::string& by) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::array<Param, 1> which{id};
    const Result run = connection->exec("SELECT hidden FROM runs WHERE id = $1", which);
    if (run.rows.empty()) return "no run " + id;
    // Reading the run first tells an unknown id from a run that is already visible, and keeps an
    // act without effect out of the log.
    if (!run.rows[0][0]) return "run " + id + " is not hidden";
    const Result shown =
        connection->exec("UPDATE runs SET hidden = NULL WHERE id = $1 RETURNING level, kind, name", which);
    // Restoring changes visibility only. A rejected or queued run stays off the board, because
    // rebest asks for verified ones.
    rebest(*connection, number(shown.rows.at(0)[0]), *shown.rows[0][1], *shown.rows[0][2]);
    act(*connection, "restore", id, std::nullopt, by);
    transaction.commit();
    return {};
}

std::string Store::ban(const std::string& name, const std::string& reason, const std::string& by) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::array<Param, 1> who{name};
    // A name that only queued or rejected runs carry has no row in players, but can be banned all
    // the same.
    if (connection->exec("SELECT 1 FROM players WHERE name = $1 UNION SELECT 1 FROM runs WHERE name = $1", who)
            .rows.empty()) {
        return "no player " + name;
    }
    const std::array<Param, 4> ban{name, reason, by, nowMs()};
    connection->exec(
        "INSERT INTO bans (name, reason, moderator, made) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (name) DO UPDATE SET reason = excluded.reason, moderator = excluded.moderator,"
        " made = excluded.made",
        ban);
    // Must follow the insert: rebest leaves out banned names, so this clears the player's rows
    // from best. The runs themselves are untouched, and unban gets the rows back by the same call
    // once the ban is deleted.
    rebestOf(*connection, " AND name = $1", who);
    act(*connection, "ban", name, reason, by);
    transaction.commit();
    return {};
}

std::string Store::unban(const std::string& name, const std::string& by) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::array<Param, 1> who{name};
    // The count of deleted rows doubles as the test whether there was a ban, so no separate query
    // is needed.
    if (connection->exec("DELETE FROM bans WHERE name = $1", who).changed == 0) return name + " is not banned";
    rebestOf(*connection, " AND name = $1", who);
    act(*connection, "unban", name, std::nullopt, by);
    transaction.commit();
    return {};
}

std::string Store::confirm(const std::string& id, const std::string& by) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::array<Param, 1> which{id};
    const Result run = connection->exec("SELECT kind, confirmed, level, name FROM runs WHERE id = $1", which);
    if (run.rows.empty()) return "no run " + id;
    if (run.rows[0][0] != "live") return "run " + id + " is a TAS: only live runs are confirmed";
    // The first confirmation's time is kept and a second one refused, so the log has one entry for
    // it.
    if (run.rows[0][1]) return "run " + id + " is confirmed already";
    const std::array<Param, 2> when{id, nowMs()};
    connection->exec("UPDATE runs SET confirmed = $2 WHERE id = $1", when);
    // Matters for scope 1, which takes live runs only once confirmed. A run confirmed while still
    // queued gains nothing here, but decide lets it into both scopes when it is verified.
    rebest(*connection, number(run.rows[0][2]), "live", *run.rows[0][3]);
    act(*connection, "confirm", id, std::nullopt, by);
    transaction.commit();
    return {};
}

std::pair<std::vector<Act>, std::int64_t> Store::audit(std::int64_t offset, std::int64_t limit) {
    auto connection = pool_.take();
    const std::array<Param, 2> page{limit, offset};
    const Result result = connection->exec(
        "SELECT id, made, action, target, reason, moderator, (SELECT COUNT(*) FROM audit) FROM audit"
        " ORDER BY id DESC LIMIT $1 OFFSET $2",
        page);
    std::vector<Act> acts;
    for (const Row& row : result.rows) {
        acts.push_back({number(row[0]), number(row[1]), *row[2], *row[3], row[4], *row[5]});
    }
    // The total comes with each row of the page; an empty page, such as one past the end, needs a
    // query of its own.
    const std::int64_t total = result.rows.empty()
                                   ? number(connection->exec("SELECT COUNT(*) FROM audit").rows.at(0).at(0))
                                   : number(result.rows[0][6]);
    return {std::move(acts), total};
}

std::vector<Stored> Store::judged(const std::string& after, std::int64_t limit) {
    auto connection = pool_.take();
    const std::array<Param, 2> page{after, limit};
    // Pages by id: the caller passes the last id it got to receive the next ones, so verdicts
    // rewritten between two pages shift nothing. Runs that decide rejected have lost their script
    // and do not appear, whereas those rejected by rejudge kept theirs and do.
    Result result = connection->exec(
        "SELECT id, status, level, frames, splits, reason, script FROM runs"
        " WHERE status <> 'queued' AND script IS NOT NULL AND id > $1 ORDER BY id LIMIT $2",
        page);
    std::vector<Stored> runs;
    for (Row& row : result.rows) {
        Stored run{*row[0], *row[1],           static_cast<int>(number(row[2])), std::nullopt, splitsOf(row[4]),
                   row[5],  std::move(*row[6])};
        // The frames were left unset above, so a rejected run reports no value rather than 0.
        if (row[3]) run.frames = number(row[3]);
        runs.push_back(std::move(run));
    }
    return runs;
}

// Replaces the verdict of a run and logs it, leaving the claims in players and likeness as they
// are, even when the run is now rejected.
void Store::rejudge(const std::string& id, const Verdict& verdict, const std::string& by, const std::string& what) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::string splits = splitsText(verdict.splits);
    // The script stays, rejected or not: the next rules may judge it again.
    const auto write = verdictParams(id, verdict, splits);
    const Result written = connection->exec(
        "UPDATE runs SET status = $2, frames = $3, splits = $4, reason = $5, rules = $6 WHERE id = $1"
        " RETURNING level, kind, name",
        write);
    // An unknown id ends here without an error and without a line in the log.
    if (written.rows.empty()) return;
    // A full rebuild, not decide's upsert: the new verdict may be slower or a rejection, and then
    // another run of the player has to move up.
    rebest(*connection, number(written.rows[0][0]), *written.rows[0][1], *written.rows[0][2]);
    act(*connection, "reverify", id, what, by);
    transaction.commit();
}

namespace {

// The tables of a dump and their columns, numbers marked: the best runs are
// worked out again from the runs, never dumped.
struct Column {
    // Written into the SQL text as it stands and also used as the member's name in the dump.
    const char* name;
    // Decides the JSON type in both directions: dump writes an integer, and load accepts nothing
    // but an integer or null.
    bool number;
};
// A table as dump and load both see it. The key is unique, which gives the rows a fixed order, so
// pages taken by offset neither repeat nor skip one.
struct Table {
    const char* name;
    const char* key;
    std::vector<Column> columns;
};
// Whatever a column list lacks is lost in an export. For runs these are the lease and the sender's
// address, so after an import a queued run is free to be taken and counts toward no address's
// limit. A column added by a new schema step has to be added here too if it should survive.
const std::vector<Table>& dumped() {
    static const std::vector<Table> tables = {
        {"players", "name", {{"name", false}, {"key_hash", false}, {"claimed", true}}},
        {"likeness", "skeleton", {{"skeleton", false}, {"name", false}, {"key_hash", false}}},
        {"runs",
         "id",
         {{"id", false},
          {"name", false},
          {"key_hash", false},
          {"level", true},
          {"submitted", true},
          {"status", false},
          {"frames", true},
          {"splits", false},
          {"reason", false},
          {"sha256", false},
          {"kind", false},
          {"proof", false},
          {"hidden", false},
          {"confirmed", true},
          {"rules", false},
          {"header", false},
          {"script", false}}},
        {"bans", "name", {{"name", false}, {"reason", false}, {"moderator", false}, {"made", true}}},
        {"audit",
         "id",
         {{"id", true}, {"made", true}, {"action", false}, {"target", false}, {"reason", false}, {"moderator", false}}},
    };
    return tables;
}

// The version of the line format, apart from the schema's step. load accepts this number alone, so
// raising it turns away every earlier export.
constexpr int DUMP_VERSION = 1;

}  // namespace

void Store::dump(std::ostream& out) {
    auto connection = pool_.take();
    // PostgreSQL lets the isolation level be set only before a transaction's first query, so the
    // snapshot statement has to come ahead of every read, including the version in the header
    // line.
    Transaction transaction(*connection);
    // One moment's board, however many boards write meanwhile.
    if (const std::string_view snapshot = connection->snapshot(); !snapshot.empty()) connection->exec(snapshot);
    out << nlohmann::json{{"format", "ferundo-board"}, {"version", DUMP_VERSION}, {"schema", versionOf(*connection)}}
               .dump()
        << '\n';
    for (const Table& table : dumped()) {
        // For players this becomes SELECT name, key_hash, claimed FROM players ORDER BY name LIMIT
        // 200 OFFSET $1. The row is then read by the same column index.
        std::string select = "SELECT ";
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            select += (i ? ", " : "") + std::string(table.columns[i].name);
        select += std::string(" FROM ") + table.name + " ORDER BY " + table.key + " LIMIT 200 OFFSET $1";
        // A page at a time: the scripts of a whole board need not fit in memory at once.
        for (std::int64_t offset = 0;; offset += 200) {
            const std::array<Param, 1> page{offset};
            const Result result = connection->exec(select, page);
            for (const Row& row : result.rows) {
                nlohmann::json values = nlohmann::json::object();
                for (std::size_t i = 0; i < table.columns.size(); ++i) {
                    if (!row[i]) {
                        // Written out as null rather than left away, because load treats a missing
                        // header differently from a null one.
                        values[table.columns[i].name] = nullptr;
                    } else if (table.columns[i].number) {
                        values[table.columns[i].name] = number(row[i]);
                    } else {
                        values[table.columns[i].name] = *row[i];
                    }
                }
                out << nlohmann::json{{"table", table.name}, {"row", std::move(values)}}.dump(
                           -1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << '\n';
            }
            if (result.rows.size() < 200) break;
        }
    }
    transaction.commit();
    out.flush();
    // A stream keeps its failed state, so one check after the flush covers every line written
    // before.
    if (!out) throw DatabaseError("cannot write the dump");
}

std::int64_t Store::load(std::istream& in) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    // Imported rows keep their ids and names and would collide with existing ones. The best table
    // needs no check, being worked out from runs.
    if (number(connection
                   ->exec("SELECT (SELECT COUNT(*) FROM runs) + (SELECT COUNT(*) FROM players)"
                          " + (SELECT COUNT(*) FROM audit) + (SELECT COUNT(*) FROM bans)")
                   .rows.at(0)
                   .at(0)) > 0) {
        throw DatabaseError("the database holds a board already: import into an empty one");
    }
    std::string line;
    std::int64_t count = 0, number_of_line = 1;
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object. An
    // empty stream and a first line of garbage thus end in the same message.
    const auto header = nlohmann::json::parse(std::getline(in, line) ? line : "", nullptr, false);
    if (!header.is_object() || header.value("format", "") != "ferundo-board" ||
        !header["version"].is_number_integer()) {
        throw DatabaseError("line 1 is no ferundo-board export's header");
    }
    if (header["version"].get<int>() != DUMP_VERSION) {
        throw DatabaseError("the export is of format version " + header["version"].dump() + ", not " +
                            std::to_string(DUMP_VERSION) + ": import it with the board that made it");
    }
    while (std::getline(in, line)) {
        ++number_of_line;
        // Skipped but already counted, so the numbers in messages match the lines of the file.
        if (line.empty()) continue;
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        // Builds the exception without throwing it; each use has its own throw.
        const auto bad = [&](const std::string& why) {
            return DatabaseError("line " + std::to_string(number_of_line) + ": " + why);
        };
        if (!entry.is_object() || !entry.contains("table") || !entry["table"].is_string() || !entry.contains("row") ||
            !entry["row"].is_object()) {
            throw bad("not {\"table\": …, \"row\": {…}}");
        }
        const auto table =
            std::find_if(dumped().begin(), dumped().end(), [&](const Table& t) { return entry["table"] == t.name; });
        if (table == dumped().end()) throw bad("no table " + entry["table"].dump());
        // Sized once and never grown: the parameters are views into these strings, and a
        // reallocation could leave them pointing at freed memory.
        std::vector<std::string> texts(table->columns.size());
        std::vector<Param> params;
        // Table and column names come from the built-in list, and the file supplies only values.
        // Members of a row that the list does not know are ignored.
        std::string insert = std::string("INSERT INTO ") + table->name + " (", values;
        for (std::size_t i = 0; i < table->columns.size(); ++i) {
            const Column& column = table->columns[i];
            insert += (i ? ", " : "") + std::string(column.name);
            values += (i ? ", $" : "$") + std::to_string(i + 1);
            const auto value = entry["row"].find(column.name);
            const auto script = entry["row"].find("script");
            // Applies only when the member is missing altogether. An explicit null means that the
            // script was read before and had no header, so it stays null.
            if (value == entry["row"].end() && column.name == std::string_view("header") &&
                script != entry["row"].end() && script->is_string()) {
                // An export from before headers were kept: its script says them.
                const std::optional<std::string> said = headerJson(script->get_ref<const std::string&>());
                texts[i] = said.value_or("");
                params.push_back(said ? Param{std::string_view(texts[i])} : Param{nullptr});
            } else if (value == entry["row"].end() || value->is_null()) {
                // A missing member counts as null. If the column may not be null, the insert below
                // fails, and the error names the line.
                params.emplace_back(nullptr);
            } else if (column.number && value->is_number_integer()) {
                params.emplace_back(value->get<std::int64_t>());
            } else if (!column.number && value->is_string()) {
                texts[i] = value->get<std::string>();
                params.emplace_back(std::string_view(texts[i]));
            } else {
                // Reached by a value of the wrong JSON type: a level given as "3" or 3.5 is
                // refused, not converted.
                throw bad(std::string(column.name) + " is " + (column.number ? "a whole number" : "a string"));
            }
        }
        try {
            // The placeholders follow the column list, so for players the statement ends in VALUES
            // ($1, $2, $3).
            connection->exec(insert + ") VALUES (" + values + ")", params);
        } catch (const DatabaseError& error) {
            // Adds the line's number to the database's own message. The exception leaves load
            // ahead of its only commit.
            throw bad(error.what());
        }
        ++count;
    }
    // The dump carries no best rows, so they are built once here, after the last line, when all
    // runs and bans are in place.
    rebestAll(*connection);
    transaction.commit();
    return count;
}

}  // namespace ferundo::board
