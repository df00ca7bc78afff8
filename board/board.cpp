/*
 * Takes scripts of runs over HTTP, queues them in a database, judges them on verifier threads and
 * serves the rankings as JSON. Board::handle() lets Routes::dispatch() pick a handler, falls back
 * to static files, then counts the answer and adds the common headers. submit() checks a body,
 * hands it to store_ and wakes a verify() thread, which leases a run, judges it and writes the
 * verdict back. Outage reduces a lasting database failure to one log line. The constructor
 * registers the routes, bind() starts the server, run() starts the verifiers and blocks until
 * stop().
 */
#include "board/board.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "board/names.hpp"
#include "board/verify.hpp"
#include "script/script.hpp"

namespace ferundo::board {
namespace {

using nlohmann::json;

// How long a verifier holds a run before another may take it: far past the
// tenth of a second an hour of frames takes, so only a dead verifier's run
// passes on, and soon.
constexpr std::int64_t LEASE_MS = 10'000;
// The longest page a list query may ask for; integer() refuses a larger limit instead of cutting
// it down.
constexpr std::int64_t MAX_LIMIT = 100;
// The JSON of a script of the largest size, every byte escaped as \uXXXX.
constexpr std::size_t MAX_BODY = MAX_SCRIPT * 6 + 64 * 1024;

// Wall-clock milliseconds since the Unix epoch, not a steady clock: the same values are printed as
// dates by isoTime() and serve as the start and end of a lease.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// 2026-12-18T21:45:00.123Z
std::string isoTime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Adding 1000 and dropping the first digit pads the milliseconds to three places: 5 becomes
    // "1005", then "005".
    return std::string(text, n) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
}

// The text for an error that has no message of its own: handle() uses it when a response of 400 or
// above has an empty body, refuse() when it is given no detail.
const char* reasonPhrase(int status) {
    switch (status) {
        case 400: return "bad request";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 409: return "the name looks like one claimed with another key";
        case 410: return "gone";
        case 500: return "the board failed to answer";
        case 408: return "the request came too slowly";
        case 413: return "the request is too large";
        case 414: return "the address is too long";
        case 429: return "too many submissions; wait and try again";
        case 431: return "the request's headers are too large";
        case 503: return "the database is unavailable; try again soon";
        default: return "the request failed";
    }
}

void answer(Response& res, int status, const json& body) {
    res.status = status;
    // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
    // character; the default handler would throw here, while the answer is being built.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void fail(Response& res, int status, const std::string& message) { answer(res, status, json{{"error", message}}); }

json splitsJson(const std::vector<Split>& splits) {
    json list = json::array();
    for (const Split& split : splits) list.push_back({split.level, split.frames});
    return list;
}

// A run's header as stored at its submission; anything else (an import's junk) is none.
json headerOf(const std::optional<std::string>& stored) {
    // Parsing with exceptions off turns junk into a discarded value, and nothing stored into null.
    // Neither is an object, so callers must test is_object() before they use the result.
    return stored ? json::parse(*stored, nullptr, false) : json();
}

// The public form of a run, whose fields depend on its state: frames, splits and standing need a
// verified run, a reason a rejected one, and "confirmed" a live one. Optional columns are left out
// when absent, so a reader must test for a key instead of expecting null.
json runJson(const Run& run) {
    json body{{"id", run.id},
              {"status", run.status},
              {"name", run.name},
              {"level", run.level},
              {"submitted", isoTime(run.submitted)}};
    if (run.sha256) body["sha256"] = *run.sha256;
    if (run.status == "verified") {
        body["frames"] = run.frames.value_or(0);
        body["splits"] = splitsJson(run.splits);
        // Where its time stands among the other players' bests; the player's
        // best on the board also says its place in the board's order.
        body["rank"] = run.rank.value_or(0);
        body["total"] = run.total;
        body["best"] = run.best;
        if (run.best) body["position"] = run.position;
    }
    if (run.status == "rejected") body["reason"] = run.reason.value_or("");
    body["kind"] = run.kind;
    if (run.kind == "live") body["confirmed"] = run.confirmed;
    if (run.proof) body["proof"] = *run.proof;
    if (run.rules) body["rules"] = *run.rules;
    if (const json header = headerOf(run.header); header.is_object()) body["header"] = header;
    body["hidden"] = run.hidden.has_value();
    if (run.hidden) body["hidden_reason"] = *run.hidden;
    if (run.banned) body["banned"] = *run.banned;
    // Off the boards (hidden, banned, or waiting for its confirmation): no rank there.
    if (run.status == "verified" && !run.ranked) {
        // This undoes the standing filled in above and keeps frames and splits, so the run still
        // shows its verified time. It has to come after the verified block, or the keys would be
        // put back.
        for (const char* key : {"rank", "total", "best", "position"}) body.erase(key);
    }
    return body;
}

// Why a proof cannot be one: an http(s) address of a video, nothing a page
// could run or show as markup.
std::string proofFault(const std::string& proof) {
    if (proof.size() > 500) return "a proof is an address of at most 500 characters";
    std::string scheme = proof.substr(0, proof.find(':'));
    // Only the copy of the scheme is lower-cased, so "HTTPS" passes the test while the proof
    // itself keeps its spelling. tolower() needs an unsigned char, as a negative char is undefined
    // there.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t rest = scheme.size() + 1;
    if ((scheme != "http" && scheme != "https") || proof.compare(rest, 2, "//") != 0 || proof.size() <= rest + 2) {
        return "a proof is an http: or https: address";
    }
    const auto bad = std::find_if(proof.begin(), proof.end(), [](char c) {
        // Compared as unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as
        // control characters where char is signed.
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\';
    });
    if (bad != proof.end()) return "a proof's address holds no spaces, quotes, angle brackets or control characters";
    return {};
}

// A query parameter as a whole number within bounds, or `fallback` when absent.
std::optional<std::int64_t> integer(const Request& req, const char* key, std::int64_t fallback, std::int64_t low,
                                    std::int64_t high) {
    // The fallback is returned without a check against the bounds. A parameter that is present
    // must parse to its last character: "20x", an empty value, "+5" and a number too big for 64
    // bits all give nullopt, which the callers answer with 400.
    if (!req.has_param(key)) return fallback;
    const std::string text = req.get_param_value(key);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// Why a script cannot be a run, checked before anything is stored; empty when it can.
std::string scriptFault(const std::string& script, int& level) {
    // The size goes first, so the scans below run over a bounded text.
    if (script.size() > MAX_SCRIPT) return "a script is at most 4 MB";
    // The format is text: no byte below a space but tab and line ends, and never NUL.
    const auto control = std::find_if(script.begin(), script.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7f;
    });
    if (control != script.end()) return "a script holds no control characters";
    const auto start = startLevelOf(script);
    if (!start) return "the script's first comment names no start level (\"# … start level N …\")";
    // The level is written before the frames are counted, so the caller may use it only when the
    // returned text is empty.
    level = *start;
    try {
        if (countFrames(script) > MAX_RUN_FRAMES) return "longer than an hour of frames";
    } catch (const ScriptError& error) {
        // countFrames() reports a script it cannot read by throwing; the message becomes the
        // refusal, so the sender learns what is wrong and no exception leaves this function.
        return error.what();
    }
    return {};
}

// The headers every answer carries, the page's and the API's alike.
void policy(Response& res) {
    // 'wasm-unsafe-eval' lets the page compile WebAssembly without opening eval() to its scripts.
    // Anything the page loads from another origin needs a change here first, because default-src
    // and connect-src allow its own origin alone.
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
                   "img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
                   "frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    // The page asks its own address for this before it asks the API, so a
    // static host never logs a failed request for it.
    res.set_header("X-Ferundo-Board", "1");
}

// A path as the log shows it: one line, whatever bytes it was sent with.
std::string printable(const std::string& text) {
    // Cuts the text to 200 bytes and writes control bytes, spaces and backslashes as %XX: "a b"
    // becomes "a%20b". Spaces are among them because the log line separates its fields by spaces.
    std::string out;
    for (const char c : text.substr(0, 200)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ' ' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "%%%02X", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Each group becomes ":param", so all runs share one label such as /api/runs/:param/script. With
// real ids in the label, Metrics would keep a separate counter for every run asked for.
std::string labelOf(const std::vector<Routes::Piece>& pieces) {
    std::string label;
    for (const auto& piece : pieces) label += piece.kind == Routes::Piece::Text ? piece.text : ":param";
    return label;
}

// The upper bounds of the verification histogram's buckets, in seconds.
constexpr std::array<double, 8> BUCKETS = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 1, 5};

}  // namespace

// A pattern is text and two kinds of group: ([0-9a-f]{16}), a run's id,
// and ([^/]+), one segment of the path.
void Routes::add(const std::string& method, const std::string& pattern, Handler handler) {
    // Splits the pattern into pieces once, at registration: "/api/runs/([0-9a-f]{16})/script"
    // becomes a Text, an Id and another Text. Each pass of the loop moves on by the length of what
    // it took.
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern[at] != '(') {
            const std::size_t end = std::min(pattern.find('(', at), pattern.size());
            pieces.push_back({Piece::Text, pattern.substr(at, end - at)});
            at = end;
            continue;
        }
        const std::size_t close = pattern.find(')', at);
        // Without a closing bracket the group is the whole rest of the pattern, which equals
        // neither known group and so ends in the throw below.
        const std::string group = pattern.substr(at, close == std::string::npos ? std::string::npos : close - at + 1);
        if (group == "([0-9a-f]{16})") {
            pieces.push_back({Piece::Id, {}});
        } else if (group == "([^/]+)") {
            pieces.push_back({Piece::Segment, {}});
        } else {
            throw std::logic_error("a route's group is ([0-9a-f]{16}) or ([^/]+), not " + group);
        }
        at += group.size();
    }
    // The label is built before the pieces are moved into the route; afterwards they would be
    // empty.
    std::string label = labelOf(pieces);
    routes_.push_back({method, std::move(label), std::move(pieces), std::move(handler)});
}

bool Routes::matches(const std::vector<Piece>& pieces, const std::string& path, std::vector<std::string>& groups) {
    // Entry 0 is the whole path and the groups follow from 1, which is why the handlers read
    // matches[1]. Assigning also clears what an earlier route left behind when it failed halfway.
    groups.assign(1, path);
    std::size_t at = 0;
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::Text) {
            // compare() on a path that is too short gives a difference, not an error, because at
            // never passes the end: each piece moves it only over characters it has found.
            if (path.compare(at, piece.text.size(), piece.text) != 0) return false;
            at += piece.text.size();
        } else if (piece.kind == Piece::Id) {
            if (path.size() < at + 16) return false;
            const std::string id = path.substr(at, 16);
            if (id.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
            groups.push_back(id);
            at += 16;
        } else {
            const std::size_t end = std::min(path.find('/', at), path.size());
            // A segment needs at least one character, so "/api/players/" matches no player.
            if (end == at) return false;
            groups.push_back(path.substr(at, end - at));
            at = end;
        }
    }
    // The pieces must use up the whole path; otherwise /api/runs/<id> would also accept
    // /api/runs/<id>/script.
    return at == path.size();
}

// Tries the routes in the order they were added and runs the first whose path and method both fit;
// HEAD runs the GET handler. A path that fits under another method alone gives 405 and still
// returns true, with the label set. False means that no route knows the path, and the label is
// then untouched.
bool Routes::dispatch(Request& request, Response& response, std::string& label) const {
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    bool other_method = false;
    for (const Route& route : routes_) {
        if (!matches(route.pieces, request.path, request.matches)) continue;
        label = route.label;
        if (route.method != method) {
            // The search goes on, since a later route may have the same path with the right
            // method; 405 is settled after the loop.
            other_method = true;
            continue;
        }
        route.handler(request, response);
        return true;
    }
    if (other_method) {
        response.status = 405;
        return true;
    }
    return false;
}

void Metrics::request(const std::string& route, int status) {
    const std::lock_guard lock(mutex_);
    ++requests_[{route, status}];
}

void Metrics::verified(double seconds) {
    const std::lock_guard lock(mutex_);
    // Finds the first bound that is not below the time: 0.03 s passes 0.005, 0.01 and 0.025 and
    // lands in bucket 3, bound 0.05. Anything over 5 s gives index 8, so buckets_ needs one slot
    // more than BUCKETS.
    std::size_t bucket = 0;
    while (bucket < BUCKETS.size() && seconds > BUCKETS[bucket]) ++bucket;
    ++buckets_[bucket];
    ++verifications_;
    verification_seconds_ += seconds;
}

std::string Metrics::text(const HttpCounters& http, std::optional<std::int64_t> queued) const {
    std::ostringstream out;
    // Held for the whole text, so the buckets, the sum and the count belong to the same moment.
    const std::lock_guard lock(mutex_);
    out << "# HELP ferundo_board_requests_total Requests answered, by route and status.\n"
           "# TYPE ferundo_board_requests_total counter\n";
    for (const auto& [key, count] : requests_) {
        out << "ferundo_board_requests_total{route=\"" << key.first << "\",status=\"" << key.second << "\"} " << count
            << '\n';
    }
    out << "# HELP ferundo_board_verification_seconds Time a verifier took to judge a run.\n"
           "# TYPE ferundo_board_verification_seconds histogram\n";
    // In this format each bucket also includes the smaller ones, so the counts are summed on the
    // way. Times over the last bound appear in no bucket of the loop, only in +Inf, which prints
    // the full count.
    std::int64_t cumulative = 0;
    for (std::size_t i = 0; i < BUCKETS.size(); ++i) {
        cumulative += buckets_[i];
        out << "ferundo_board_verification_seconds_bucket{le=\"" << BUCKETS[i] << "\"} " << cumulative << '\n';
    }
    out << "ferundo_board_verification_seconds_bucket{le=\"+Inf\"} " << verifications_ << '\n'
        << "ferundo_board_verification_seconds_sum " << verification_seconds_ << '\n'
        << "ferundo_board_verification_seconds_count " << verifications_ << '\n';
    out << "# HELP ferundo_board_queue_depth Runs waiting for a verdict.\n# TYPE ferundo_board_queue_depth gauge\n";
    // Without a value the depth has no sample at all, since 0 would read as an empty queue; the
    // same absence sets database_up to 0.
    if (queued) out << "ferundo_board_queue_depth " << *queued << '\n';
    out << "# HELP ferundo_board_database_up Whether the database answered.\n"
           "# TYPE ferundo_board_database_up gauge\nferundo_board_database_up "
        << (queued ? 1 : 0) << '\n'
        << "# HELP ferundo_board_open_connections Connections open now.\n"
           "# TYPE ferundo_board_open_connections gauge\nferundo_board_open_connections "
        << http.connections.load() << '\n'
        << "# HELP ferundo_board_request_bytes_in_flight Request bodies held now, in bytes.\n"
           "# TYPE ferundo_board_request_bytes_in_flight gauge\nferundo_board_request_bytes_in_flight "
        << http.in_flight.load() << '\n';
    return out.str();
}

void Outage::failed(const std::string& why) {
    const std::lock_guard lock(mutex_);
    // Handlers and verifiers all report here, many times during one outage; the first prints and
    // the rest return until ok() clears the flag.
    if (down_) return;
    down_ = true;
    // libpq's messages run over lines: one line here.
    std::string line = why;
    std::replace(line.begin(), line.end(), '\n', ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cerr << "ferundo-board: the database is unavailable: " << line << '\n';
}

void Outage::ok() {
    // The test without the lock keeps the usual case cheap. The second one, under the lock, lets a
    // single thread print when several notice the recovery together.
    if (!down_) return;
    const std::lock_guard lock(mutex_);
    if (!down_) return;
    down_ = false;
    std::cerr << "ferundo-board: the database answers again\n";
}

// Every handler's database faults as statuses: 503 while the database is
// gone, 500 for a fault of ours; the process lives on either way.
template <class Handler>
Routes::Handler Board::guarded(Handler handler) {
    // The handler is copied into the returned function, which outlives this call; this is captured
    // as a plain pointer, so the routes must not be used after the Board is gone.
    return [this, handler](const Request& req, Response& res) {
        try {
            handler(req, res);
            outage_.ok();
        } catch (const Unavailable& error) {
            outage_.failed(error.what());
            // A handler may have set headers or part of a body before it threw; starting from an
            // empty response keeps them out of the error answer.
            res = Response{};
            res.set_header("Retry-After", "1");
            fail(res, 503, reasonPhrase(503));
        } catch (const std::exception& error) {
            std::cerr << "ferundo-board: " << req.method << ' ' << printable(req.path) << ": " << error.what() << '\n';
            res = Response{};
            fail(res, 500, "the board failed to answer");
        }
    };
}

// The three functions given to http_ call back into this object. The worker count is kept between
// 2 and 8, which also covers hardware_concurrency() returning 0 when it cannot tell.
Board::Board(const Options& options)
    : options_(options),
      pool_(openDatabase(options.database)),
      store_(pool_),
      rate_limit_(options.rate_limit),
      http_(
          HttpLimits{MAX_BODY, options.max_in_flight, options.max_connections, options.connections_per_address,
                     options.request_time, 10, std::clamp(std::thread::hardware_concurrency(), 2u, 8u)},
          options.proxies, [this](Request& req, Response& res) { handle(req, res); },
          [this](const Request& req, Response& res, const std::string& detail) { refuse(req, res, detail); },
          [this](const Request& req, int status, double ms) { log(req, status, ms); }) {
    store_.confirmLive(options.confirm_live);
    store_.prepare();
    // The routes are complete before bind() starts the server: dispatch() reads the list without a
    // lock, so none may be added once requests arrive.
    routes();
    operations();
}

Board::~Board() {
    // The verifiers use the store, the metrics and the outage state, so they must end before those
    // members are destroyed. Destroying a thread that was not joined would also end the process.
    stop();
    for (std::thread& verifier : verifiers_) verifier.join();
}

// Returns -1 when the server gives back no value from its start.
int Board::bind() { return http_.start(options_.host, options_.port).value_or(-1); }

void Board::run() {
    for (unsigned i = 0; i < options_.verifiers; ++i) verifiers_.emplace_back([this] { verify(); });
    // The server answers on its own threads: this one waits for the stop.
    std::unique_lock lock(mutex_);
    work_.wait(lock, [this] { return stopping_.load(); });
    // Released before the server stops, because verifiers waking from work_ need this mutex to see
    // the stop and leave. They are joined in the destructor, not here.
    lock.unlock();
    http_.stop();
}

void Board::stop() {
    {
        // The flag changes under the mutex so that a thread which has just tested it and is about
        // to sleep cannot miss the wake-up. Calling this twice does no harm, and the destructor
        // does call it again.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
}

void Board::handle(Request& req, Response& res) {
    std::string label = "other";
    const bool api = req.path.starts_with("/api/");
    // Static files are tried only when no route knows the path, and never under /api/, so a
    // mistyped API address gets a JSON error and not a page. A 405 from dispatch() counts as
    // handled and gets its body further down.
    if (!server_.dispatch(req, res, label) && !api && files_ && (req.method == "GET" || req.method == "HEAD")) {
        label = "page";
        if (!files_->serve(req, res)) res.status = 404;
    } else if (label == "other") {
        res.status = 404;
    }
    // Left on the request so that the label outlives this call.
    req.route = label;
    // Counted as answered, before the answer leaves: a client that reads it
    // and asks /metrics at once finds it there.
    metrics_.request(label, res.status);
    if (api) res.set_header("Cache-Control", "no-store");
    // Gives a body to errors that carry only a status, such as the 405 from dispatch() and the two
    // 404s above; a handler's own message stays as it is.
    if (res.status >= 400 && res.body.empty()) fail(res, res.status, reasonPhrase(res.status));
    policy(res);
}

// The counterpart of handle() for a request that reaches no route. The response arrives with its
// status set; this adds the JSON body, the count under "refused" and the same common headers.
void Board::refuse(const Request& req, Response& res, const std::string& detail) {
    const_cast<Request&>(req).route = "refused";
    metrics_.request("refused", res.status);
    fail(res, res.status, detail.empty() ? reasonPhrase(res.status) : detail);
    if (req.path.starts_with("/api/")) res.set_header("Cache-Control", "no-store");
    policy(res);
}

// One line a request: who, what, how it ended, how long it took.
void Board::log(const Request& req, int status, double ms) {
    std::ostringstream line;
    line << "ferundo-board: " << (req.remote_addr.empty() ? "-" : req.remote_addr) << ' ' << printable(req.method)
         << ' ' << printable(req.path) << ' ' << status << ' ' << static_cast<double>(std::lround(ms * 10)) / 10.0
         << " ms\n";
    // The line is put together first and written in one piece, so that lines from several threads
    // are less likely to mix. The time is rounded to a tenth: 12.34 ms gives 123, then 12.3.
    std::cerr << line.str();
}

// A submission from its body's text to its answer: refused with nothing
// stored, or stored queued (or found there already).
Board::Answer Board::submit(const std::string& text, const std::string& client) {
    // Builds the refusals of this function. A retry value travels beside the body, and the route
    // turns it into a Retry-After header.
    const auto refusal = [](int status, const std::string& why, std::optional<std::int64_t> retry = {}) {
        return Answer{status, json{{"error", why}}, retry};
    };
    // The rate limit first: a client past it costs no reading of its body.
    if (const auto wait = rate_limit_.take(client, RateLimit::Clock::now())) {
        return refusal(429, reasonPhrase(429), *wait);
    }
    const json body = json::parse(text, nullptr, false);
    if (body.is_discarded()) return refusal(400, "the body is not JSON (UTF-8)");
    // Presence is tested before type, because [] on a const json object is undefined for a key
    // that is not there.
    if (!body.is_object() || !body.contains("name") || !body.contains("key") || !body.contains("script") ||
        !body["name"].is_string() || !body["key"].is_string() || !body["script"].is_string()) {
        return refusal(400, "the body is {\"name\": …, \"key\": …, \"script\": …}, each a string");
    }
    // A reference into body, which spares a copy of up to 4 MB; body must therefore stay alive and
    // unchanged until the store has the script.
    const auto& script = body["script"].get_ref<const std::string&>();
    // Tested here as well as in scriptFault(), so that an oversized script gets 413 before its
    // name and key are looked at, and not the 422 given to a faulty one.
    if (script.size() > MAX_SCRIPT) return refusal(413, "a script is at most 4 MB");
    const auto name = checkName(body["name"].get_ref<const std::string&>());
    if (const auto* bad = std::get_if<BadName>(&name)) return refusal(422, bad->why);
    const auto key = checkKey(body["key"].get_ref<const std::string&>());
    if (!key) return refusal(422, "a key is 32 hexadecimal digits (128 random bits)");
    // A body that names no kind is a live run, and one without a proof passes on an empty string.
    std::string kind = "live", proof;
    if (body.contains("kind")) {
        if (!body["kind"].is_string() || (body["kind"] != "live" && body["kind"] != "tas")) {
            return refusal(422, "a run's kind is \"live\" (played) or \"tas\" (made by hand or in the studio)");
        }
        kind = body["kind"].get<std::string>();
    }
    // A null proof counts the same as a missing one.
    if (body.contains("proof") && !body["proof"].is_null()) {
        if (!body["proof"].is_string()) return refusal(422, "a proof is an http: or https: address");
        proof = body["proof"].get<std::string>();
        if (const std::string fault = proofFault(proof); !fault.empty()) return refusal(422, fault);
    }
    int level = 0;
    if (const std::string fault = scriptFault(script, level); !fault.empty()) return refusal(422, fault);
    // The id is the first 16 hexadecimal digits of the script's SHA-256, so it depends on the
    // script alone: the same bytes sent again give the same id whatever name comes with them. The
    // length must agree with the 16 digits that the routes accept.
    const std::string id = sha256Hex(script).substr(0, 16);
    try {
        // The key leaves this function only as its SHA-256; neither the store nor the answer gets
        // the key itself.
        const Submission submission = store_.submit(id, std::get<std::string>(name), sha256Hex(*key), level, script,
                                                    nowMs(), client, options_.queue_limit, kind, proof);
        // One new run needs one verifier. The wake-up only saves time: if no thread is waiting
        // just then, verify() finds the run at its next look.
        if (submission.added) work_.notify_one();
        // 202 for a run that was just queued, 200 with its present status for one that was there
        // already.
        return {submission.added ? 202 : 200, json{{"id", submission.id}, {"status", submission.status}}, {}};
    } catch (const Banned& ban) {
        // The reason is given twice, inside the sentence for a person and alone in "banned" for a
        // program; the look-alike answer below does the same with "taken".
        return {403, json{{"error", "that name is banned: " + ban.reason}, {"banned", ban.reason}}, {}};
    } catch (const WrongKey&) {
        return refusal(403, "that name is claimed with another key");
    } catch (const LookAlike& like) {
        return {
            409,
            json{{"error", "the name looks like " + like.taken + ", claimed with another key"}, {"taken", like.taken}},
            {}};
    } catch (const QueueFull& full) {
        // Another run may be sent once a verdict comes: a second or so.
        return refusal(429,
                       "at most " + std::to_string(full.limit) +
                           " runs from one key or address wait for their verdict at once; send again after one",
                       1);
    }
}

void Board::routes() {
    if (!options_.web.empty()) {
        if (std::filesystem::is_directory(options_.web)) {
            // If files_ stays null, handle() skips the page and answers 404 for every path that
            // has no route.
            files_ = std::make_unique<StaticFiles>(options_.web);
        } else {
            std::cerr << "ferundo-board: no page in " << options_.web << "; serving the API alone\n";
        }
    }

    server_.Post("/api/runs", guarded([this](const Request& req, Response& res) {
                     // The limits count by clientKey(), so IPv6 addresses from one /64 share an
                     // allowance, while each IPv4 address has its own.
                     const Answer answered = submit(req.body, clientKey(req.remote_addr));
                     if (answered.retry_after) res.set_header("Retry-After", std::to_string(*answered.retry_after));
                     answer(res, answered.status, answered.body);
                 }));

    // A run's id is 16 hexadecimal digits; anything else is no run.
    server_.Get(R"(/api/runs/([0-9a-f]{16}))", guarded([this](const Request& req, Response& res) {
                    const auto run = store_.run(req.matches[1]);
                    if (!run) return fail(res, 404, "no such run");
                    answer(res, 200, runJson(*run));
                }));
    server_.Get(R"(/api/runs/([0-9a-f]{16})/script)", guarded([this](const Request& req, Response& res) {
                    // Not const, because the text is moved into the response below instead of
                    // being copied.
                    auto script = store_.script(req.matches[1]);
                    if (!script) return fail(res, 404, "no such run");
                    // A run whose script was dropped still exists, so it answers 410; 404 is for
                    // an id the store does not know.
                    if (!script->kept) return fail(res, 410, "a rejected run's script is not kept");
                    // The id can stand inside the quotes unescaped because the route lets through
                    // nothing but 16 hexadecimal digits.
                    res.set_header("Content-Disposition",
                                   "inline; filename=\"" + std::string(req.matches[1]) + ".txt\"");
                    res.set_content(std::move(script->text), "text/plain; charset=utf-8");
                }));
    // Where a verified run's player stands: the board's rank of their best run there.
    server_.Get(R"(/api/runs/([0-9a-f]{16})/rank)", guarded([this](const Request& req, Response& res) {
                    const auto standing = store_.standing(req.matches[1]);
                    if (!standing) return fail(res, 404, "no such verified run");
                    answer(res, 200,
                           json{{"level", standing->level},
                                {"rank", standing->rank},
                                {"total", standing->total},
                                {"best", standing->best},
                                {"frames", standing->frames},
                                {"position", standing->position}});
                }));
    server_.Get(
        "/api/board", guarded([this](const Request& req, Response& res) {
            const auto level = integer(req, "level", START_LEVEL, 1, CUP_LEVEL);
            // The cap of 2^40 keeps offset plus limit far from the end of 64 bits.
            const auto offset = integer(req, "offset", 0, 0, std::int64_t{1} << 40);
            const auto limit = integer(req, "limit", 20, 1, MAX_LIMIT);
            const std::string kind = req.has_param("kind") ? req.get_param_value("kind") : "live";
            // An absent parameter has its default by now, so an empty optional here means that one
            // was sent and is malformed or out of range.
            if (!level || !offset || !limit || (kind != "live" && kind != "tas")) {
                return fail(res, 400, "level is 1 to 5, kind live or tas, offset 0 or more, limit 1 to 100");
            }
            const auto [runs, total] = store_.board(static_cast<int>(*level), kind, *offset, *limit);
            json list = json::array();
            for (const Ranked& run : runs) {
                json row{{"rank", run.rank},
                         {"id", run.id},
                         {"name", run.name},
                         {"frames", run.frames},
                         {"submitted", isoTime(run.submitted)},
                         {"kind", kind}};
                // As in runJson(), only live runs say whether they are confirmed.
                if (kind == "live") row["confirmed"] = run.confirmed;
                if (run.proof) row["proof"] = *run.proof;
                if (const json header = headerOf(run.header); header.is_object()) row["header"] = header;
                list.push_back(std::move(row));
            }
            answer(res, 200, json{{"level", *level}, {"kind", kind}, {"total", total}, {"runs", std::move(list)}});
        }));
    // The moderators' acts, newest first.
    server_.Get("/api/audit", guarded([this](const Request& req, Response& res) {
                    const auto offset = integer(req, "offset", 0, 0, std::int64_t{1} << 40);
                    const auto limit = integer(req, "limit", 20, 1, MAX_LIMIT);
                    if (!offset || !limit) return fail(res, 400, "offset 0 or more, limit 1 to 100");
                    const auto [acts, total] = store_.audit(*offset, *limit);
                    json list = json::array();
                    for (const Act& act : acts) {
                        json row{{"id", act.id},
                                 {"when", isoTime(act.when)},
                                 {"action", act.action},
                                 {"target", act.target},
                                 {"by", act.by}};
                        // A reason is optional, and an act without one has no such key.
                        if (act.reason) row["reason"] = *act.reason;
                        list.push_back(std::move(row));
                    }
                    answer(res, 200, json{{"total", total}, {"acts", std::move(list)}});
                }));
    server_.Get(R"(/api/players/([^/]+))", guarded([this](const Request& req, Response& res) {
                    // The name goes through the same check as in submit(), and the lookup uses its
                    // result, not the raw path. A name the check refuses could not have been
                    // submitted, so it answers 404 like any unknown player.
                    const auto name = checkName(req.matches[1]);
                    if (std::holds_alternative<BadName>(name)) return fail(res, 404, "no such player");
                    const auto runs = store_.player(std::get<std::string>(name));
                    if (!runs) return fail(res, 404, "no such player");
                    json list = json::array();
                    for (const Run& run : *runs) list.push_back(runJson(run));
                    answer(res, 200, json{{"name", std::get<std::string>(name)}, {"runs", std::move(list)}});
                }));
}

void Board::operations() {
    // Registered without guarded(), since a missing database is a result to report here: the 503
    // carries a "database" field beside the error.
    server_.Get("/api/health", [this](const Request&, Response& res) {
        try {
            const auto [queued, oldest] = store_.queue();
            outage_.ok();
            // The submission time comes from a wall clock, possibly another machine's, so a time
            // ahead of this one counts as no wait. Whole seconds are reported: 1,999 ms gives 1.
            const std::int64_t waited = oldest ? std::max<std::int64_t>(0, nowMs() - *oldest) / 1000 : 0;
            answer(res, 200, json{{"database", "ok"}, {"queued", queued}, {"oldest_queued_seconds", waited}});
        } catch (const Unavailable& error) {
            outage_.failed(error.what());
            res.set_header("Retry-After", "1");
            answer(res, 503, json{{"database", "unavailable"}, {"error", reasonPhrase(503)}});
        }
    });
    server_.Get("/metrics", [this](const Request&, Response& res) {
        // Stays empty when the store throws, and the answer still goes out with 200: the other
        // counters remain readable during an outage, with database_up at 0.
        std::optional<std::int64_t> queued;
        try {
            queued = store_.queue().first;
        } catch (const std::exception&) {
        }
        res.set_content(metrics_.text(http_.counters(), queued), "text/plain; version=0.0.4; charset=utf-8");
        // Set by hand, as handle() adds this header only to paths under /api/.
        res.set_header("Cache-Control", "no-store");
    });
}

// The body of each verifier thread: lease a run, judge it, write the verdict, and repeat until the
// stop. Faults of the store are caught inside the loop, because an exception leaving a thread's
// function would end the process.
void Board::verify() {
    const auto unavailable = [this](const std::exception& error) {
        // The database gone is said once; any other fault each time.
        if (dynamic_cast<const Unavailable*>(&error)) {
            outage_.failed(error.what());
        } else {
            std::cerr << "ferundo-board: verifier: " << error.what() << '\n';
        }
    };
    while (!stopping_) {
        std::optional<Job> job;
        try {
            const std::int64_t now = nowMs();
            // The run is taken with an end time ten seconds ahead. Nothing here extends it, so a
            // run whose verifier dies becomes free again by itself.
            job = store_.take(now, now + LEASE_MS);
            outage_.ok();
        } catch (const std::exception& error) {
            // The database gone: try again in a second, as long as it takes.
            unavailable(error);
            std::unique_lock lock(mutex_);
            // The predicate makes a stop end this wait at once, while a wake-up from submit() does
            // not cut the pause short.
            work_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
            continue;
        }
        if (!job) {
            // Other processes queue runs too: look again every quarter second.
            std::unique_lock lock(mutex_);
            // No predicate here: a notification, the timeout or a spurious wake-up all lead back
            // to the top, which tests the stop and asks the store again.
            work_.wait_for(lock, std::chrono::milliseconds(250));
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        // Judged outside the mutex, so verifiers work side by side and submissions are not held
        // up. Only this call is timed, not the wait for the database.
        const Verdict verdict = judge(job->script, job->level);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The verdict is kept until it is written; a stop leaves the run to its lease.
        while (!stopping_) {
            try {
                store_.decide(job->id, verdict);
                // Counted once written: the queue's depth and the count agree.
                metrics_.verified(seconds);
                break;
            } catch (const std::exception& error) {
                unavailable(error);
                std::unique_lock lock(mutex_);
                // When the write fails, the same verdict is tried again after a second instead of
                // judging the run anew.
                work_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
            }
        }
    }
}

}  // namespace ferundo::board
