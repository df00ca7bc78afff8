#include "board/store.hpp"

#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

namespace ferundo::board {
namespace {

// The same text on SQLite and PostgreSQL: types, upserts and RETURNING that both know.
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

std::int64_t number(const std::optional<std::string>& text) {
    std::int64_t value = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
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

}  // namespace

void Store::prepare() {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    for (const char* statement : SCHEMA) connection->exec(statement);
    transaction.commit();
}

Submission Store::submit(const std::string& id, const std::string& name, const std::string& key_hash, int level,
                         const std::string& script, std::int64_t now) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::array<Param, 3> claim{name, key_hash, now};
    connection->exec("INSERT INTO players (name, key_hash, claimed) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING",
                     claim);
    const std::array<Param, 1> who{name};
    const Result owner = connection->exec("SELECT key_hash FROM players WHERE name = $1", who);
    if (owner.rows.empty() || owner.rows[0][0] != key_hash) throw WrongKey{};
    const std::array<Param, 5> run{id, name, std::int64_t{level}, now, script};
    const Result added = connection->exec(
        "INSERT INTO runs (id, name, level, submitted, status, script) VALUES ($1, $2, $3, $4, 'queued', $5)"
        " ON CONFLICT (id) DO NOTHING",
        run);
    Submission submission{id, "queued", added.changed > 0};
    if (!submission.added) {
        const std::array<Param, 1> which{id};
        const Result existing = connection->exec("SELECT status FROM runs WHERE id = $1", which);
        if (!existing.rows.empty() && existing.rows[0][0]) submission.status = *existing.rows[0][0];
    }
    transaction.commit();
    return submission;
}

std::optional<Run> Store::run(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    const Result result = connection->exec(
        "SELECT id, status, name, level, frames, splits, reason, submitted FROM runs WHERE id = $1", which);
    if (result.rows.empty()) return std::nullopt;
    const Row& row = result.rows[0];
    Run run{*row[0], *row[1], *row[2], static_cast<int>(number(row[3])), std::nullopt, splitsOf(row[5]), row[6],
            number(row[7])};
    if (row[4]) run.frames = number(row[4]);
    return run;
}

std::optional<std::string> Store::script(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    Result result = connection->exec("SELECT script FROM runs WHERE id = $1", which);
    if (result.rows.empty()) return std::nullopt;
    return std::move(result.rows[0][0]);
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
    if (!result.rows.empty()) return {std::move(ranked), number(result.rows[0][4])};
    const std::array<Param, 1> which{std::int64_t{level}};
    return {std::move(ranked),
            number(connection->exec("SELECT COUNT(*) FROM best WHERE level = $1", which).rows.at(0).at(0))};
}

std::optional<Standing> Store::standing(const std::string& id) {
    auto connection = pool_.take();
    const std::array<Param, 1> which{id};
    // The places before the player's best, by the board's own order.
    const Result result = connection->exec(
        "SELECT me.level, me.id, me.frames,"
        " (SELECT COUNT(*) FROM best o WHERE o.level = me.level AND (o.frames < me.frames OR (o.frames = me.frames"
        " AND (o.submitted < me.submitted OR (o.submitted = me.submitted AND o.id < me.id))))),"
        " (SELECT COUNT(*) FROM best o WHERE o.level = me.level)"
        " FROM runs r JOIN best me ON me.level = r.level AND me.name = r.name WHERE r.id = $1 AND r.status = 'verified'",
        which);
    if (result.rows.empty()) return std::nullopt;
    const Row& row = result.rows[0];
    return Standing{static_cast<int>(number(row[0])), number(row[3]) + 1, number(row[4]), *row[1], number(row[2])};
}

std::optional<std::vector<Run>> Store::player(const std::string& name) {
    auto connection = pool_.take();
    const std::array<Param, 1> who{name};
    if (connection->exec("SELECT name FROM players WHERE name = $1", who).rows.empty()) return std::nullopt;
    const Result result = connection->exec(
        "SELECT id, status, level, frames, reason, submitted FROM runs WHERE name = $1"
        " ORDER BY submitted DESC, id LIMIT 1000",
        who);
    std::vector<Run> runs;
    for (const Row& row : result.rows) {
        Run run{*row[0], *row[1], name, static_cast<int>(number(row[2])), std::nullopt, {}, row[4], number(row[5])};
        if (row[3]) run.frames = number(row[3]);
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
    return Job{*row[0], static_cast<int>(number(row[1])), std::move(*row[2])};
}

bool Store::decide(const std::string& id, const Verdict& verdict) {
    auto connection = pool_.take();
    Transaction transaction(*connection);
    const std::string splits = splitsText(verdict.splits);
    const std::array<Param, 5> write{
        id, verdict.verified ? "verified" : "rejected",
        verdict.verified ? Param{static_cast<std::int64_t>(verdict.frames)} : Param{nullptr},
        verdict.verified ? Param{std::string_view(splits)} : Param{nullptr},
        verdict.verified ? Param{nullptr} : Param{std::string_view(verdict.reason)}};
    // Only a queued run takes a verdict: a second verifier's is dropped.
    const Result written = connection->exec(
        "UPDATE runs SET status = $2, frames = $3, splits = $4, reason = $5, lease_until = 0"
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

std::pair<std::int64_t, std::optional<std::int64_t>> Store::queue() {
    auto connection = pool_.take();
    const Row row =
        connection->exec("SELECT COUNT(*), MIN(submitted) FROM runs WHERE status = 'queued'").rows.at(0);
    return {number(row.at(0)), row.at(1) ? std::optional(number(row.at(1))) : std::nullopt};
}

}  // namespace ferundo::board
