#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/database.hpp"
#include "race/run_times.hpp"

namespace ferundo::board {

// What a verifier concluded of one run: verified with its time and splits,
// or rejected with the reason.
struct Verdict {
    bool verified = false;
    std::uint64_t frames = 0;
    std::vector<Split> splits;
    std::string reason;
    std::string rules;  // the version of the rules that replayed it
};

// Ranks are shared by equal times (1, 1, 3): one more than the players
// faster. A position is the place in the board's order, ties to the earlier.
struct Run {
    std::string id, status, name;
    int level = 0;
    std::optional<std::int64_t> frames;
    std::vector<Split> splits;
    std::optional<std::string> reason;
    std::int64_t submitted = 0;         // milliseconds since 1970
    std::optional<std::string> sha256;  // of the script; kept when the script is not
    // A verified run's: the rank its time takes among the other players'
    // bests, of how many players in all, and whether it is its player's best
    // on the board, then with the place it holds there.
    std::optional<std::int64_t> rank;
    std::int64_t total = 0;
    bool best = false;
    std::int64_t position = 0;
    std::string kind = "live";          // live: played; tas: made by hand or in the studio
    std::optional<std::string> proof;   // an http(s) address, a video of it
    std::optional<std::string> hidden;  // a moderator's reason
    std::optional<std::string> banned;  // the player's ban's reason
    bool confirmed = false;             // a live run a moderator confirmed
    std::optional<std::string> rules;
    std::optional<std::string> header;  // what its script's header says, as JSON
    bool ranked = false;                // on its board now: verified, shown, and confirmed where it must be
};

struct Ranked {
    std::string id, name;
    std::int64_t frames = 0, submitted = 0;
    std::int64_t rank = 0;
    std::optional<std::string> proof;
    bool confirmed = false;
    std::optional<std::string> header;
};

// One moderator's act, or the board's own (a re-verification).
struct Act {
    std::int64_t id = 0, when = 0;  // ms since 1970
    std::string action, target;
    std::optional<std::string> reason;
    std::string by;
};

// A stored run as re-verification replays it.
struct Stored {
    std::string id, status;
    int level = 0;
    std::optional<std::int64_t> frames;
    std::vector<Split> splits;
    std::optional<std::string> reason;
    std::string script;
};

// Where a verified run's player stands in the run's category.
struct Standing {
    int level = 0;
    std::int64_t rank = 0, total = 0;
    std::string best;         // the id of the player's best run there: this one or a faster
    std::int64_t frames = 0;  // that best's
    std::int64_t position = 0;
};

// A stored script, or the word that it was not kept (a rejected run's).
struct Script {
    bool kept = false;
    std::string text;
};

struct Job {
    std::string id;
    int level = 0;
    std::string script;
};

struct Submission {
    std::string id;
    std::string status;
    bool added = false;  // false: an identical script was already there
};

// The name is someone else's: their key, not this one.
struct WrongKey {};
// A new name that looks like `taken`, claimed with another key.
struct LookAlike {
    std::string taken;
};
// The name is banned, for this reason.
struct Banned {
    std::string reason;
};
// The key, or the address, has `limit` runs queued already.
struct QueueFull {
    std::int64_t limit = 0;
};

// What a script's header (`# rerecords N`, `# author NAME`, `# rules
// VERSION`) says, as the JSON the API gives: {"rerecords", "authors",
// "rules"}, each only when said; none when it says nothing. Read once, as
// the run is stored.
std::optional<std::string> headerJson(std::string_view script);

// The one data-access layer: every query the board makes, on whichever back
// end the pool connects to.
class Store {
public:
    explicit Store(Pool& pool) : pool_(pool) {}
    // Live runs rank only once confirmed.
    void confirmLive(bool on) { scope_ = on ? 1 : 0; }

    // Brings the schema up to date, step by step, each step once however
    // many boards start on the database together.
    void prepare();
    // The schema's step the database is at, and the newest this board knows.
    std::int64_t version();
    static std::int64_t latest();

    // Stores the run queued, or finds the identical script's run; throws
    // WrongKey when the name is claimed with another key, LookAlike when a
    // new name looks like one claimed with another key, and QueueFull when
    // the key or the address (empty for none) has `queue_limit` runs queued
    // (0 for no limit). The name is claimed by its first verified run.
    Submission submit(const std::string& id, const std::string& name, const std::string& key_hash, int level,
                      const std::string& script, std::int64_t now, const std::string& address = {},
                      std::int64_t queue_limit = 0, const std::string& kind = "live", const std::string& proof = {});

    std::optional<Run> run(const std::string& id);
    std::optional<Script> script(const std::string& id);
    // A page of the category's ranking, and how many players it ranks.
    std::pair<std::vector<Ranked>, std::int64_t> board(int level, const std::string& kind, std::int64_t offset,
                                                       std::int64_t limit);
    // The standing of a verified run's player; nothing for another run.
    std::optional<Standing> standing(const std::string& id);
    // A player's runs, latest first; nothing when the name is nobody's.
    std::optional<std::vector<Run>> player(const std::string& name);

    // The oldest queued run whose lease is free, leased to the caller until
    // `lease_until`; another verifier takes it again after that.
    std::optional<Job> take(std::int64_t now, std::int64_t lease_until);
    // Writes the verdict unless one is there already; true when this one was.
    // A verified run claims its name, unless a run with another key claimed
    // it or one like it meanwhile: then it is rejected for that. A rejected
    // run's script is dropped.
    bool decide(const std::string& id, const Verdict& verdict);
    std::int64_t queued();
    // How many runs wait for a verdict, and when the oldest of them came (ms since 1970).
    std::pair<std::int64_t, std::optional<std::int64_t>> queue();

    // Moderation, each an act of the audit log; an empty answer when done,
    // else why not (an unknown run or name).
    std::string hide(const std::string& id, const std::string& reason, const std::string& by);
    std::string restore(const std::string& id, const std::string& by);
    std::string ban(const std::string& name, const std::string& reason, const std::string& by);
    std::string unban(const std::string& name, const std::string& by);
    std::string confirm(const std::string& id, const std::string& by);
    // A page of the audit log, newest first, and how many acts it holds.
    std::pair<std::vector<Act>, std::int64_t> audit(std::int64_t offset, std::int64_t limit);

    // Every judged run whose script is kept, for replaying with this build's rules.
    // (`limit` of them, in the order of their ids, after the id `after`).
    std::vector<Stored> judged(const std::string& after, std::int64_t limit);
    // Writes a new verdict over a judged run's, as an act of `by` that says `what` changed.
    void rejudge(const std::string& id, const Verdict& verdict, const std::string& by, const std::string& what);

    // The whole board as JSON Lines, and read back into an empty database.
    void dump(std::ostream& out);
    // Throws DatabaseError when the database holds runs or names already, or the text is no dump.
    std::int64_t load(std::istream& in);

private:
    Pool& pool_;
    int scope_ = 0;
};

}  // namespace ferundo::board
