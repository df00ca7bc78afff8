#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
};

struct Run {
    std::string id, status, name;
    int level = 0;
    std::optional<std::int64_t> frames;
    std::vector<Split> splits;
    std::optional<std::string> reason;
    std::int64_t submitted = 0;  // milliseconds since 1970
};

struct Ranked {
    std::string id, name;
    std::int64_t frames = 0, submitted = 0;
};

// Where a verified run's player stands in the run's category.
struct Standing {
    int level = 0;
    std::int64_t rank = 0, total = 0;
    std::string best;  // the id of the player's best run there: this one or a faster
    std::int64_t frames = 0;  // that best's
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

// The one data-access layer: every query the board makes, on whichever back
// end the pool connects to.
class Store {
public:
    explicit Store(Pool& pool) : pool_(pool) {}

    // Creates the tables where they are missing.
    void prepare();

    // Claims the name with the key's hash if nobody has, and stores the run
    // queued; throws WrongKey when the name is claimed with another key.
    Submission submit(const std::string& id, const std::string& name, const std::string& key_hash, int level,
                      const std::string& script, std::int64_t now);

    std::optional<Run> run(const std::string& id);
    std::optional<std::string> script(const std::string& id);
    // A page of the category's ranking, and how many players it ranks.
    std::pair<std::vector<Ranked>, std::int64_t> board(int level, std::int64_t offset, std::int64_t limit);
    // The standing of a verified run's player; nothing for another run.
    std::optional<Standing> standing(const std::string& id);
    // A player's runs, latest first; nothing when the name is nobody's.
    std::optional<std::vector<Run>> player(const std::string& name);

    // The oldest queued run whose lease is free, leased to the caller until
    // `lease_until`; another verifier takes it again after that.
    std::optional<Job> take(std::int64_t now, std::int64_t lease_until);
    // Writes the verdict unless one is there already; true when this one was.
    bool decide(const std::string& id, const Verdict& verdict);
    std::int64_t queued();
    // How many runs wait for a verdict, and when the oldest of them came (ms since 1970).
    std::pair<std::int64_t, std::optional<std::int64_t>> queue();

private:
    Pool& pool_;
};

}  // namespace ferundo::board
