#include "board/board.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <iostream>

#include <nlohmann/json.hpp>

#include "board/names.hpp"
#include "board/verify.hpp"
#include "script/script.hpp"

namespace ferundo::board {
namespace {

using nlohmann::json;
using Request = httplib::Request;
using Response = httplib::Response;

// How long a verifier holds a run before another may take it: far past the
// tenth of a second an hour of frames takes, so only a dead verifier's run
// passes on, and soon.
constexpr std::int64_t LEASE_MS = 10'000;
constexpr std::int64_t MAX_LIMIT = 100;
// The JSON of a script of the largest size, every byte escaped as \uXXXX.
constexpr std::size_t MAX_BODY = MAX_SCRIPT * 6 + 64 * 1024;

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
    return std::string(text, n) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 400: return "bad request";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 409: return "the name looks like one claimed with another key";
    case 410: return "gone";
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
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void fail(Response& res, int status, const std::string& message) { answer(res, status, json{{"error", message}}); }

json splitsJson(const std::vector<Split>& splits) {
    json list = json::array();
    for (const Split& split : splits) list.push_back({split.level, split.frames});
    return list;
}

json runJson(const Run& run) {
    json body{{"id", run.id}, {"status", run.status}, {"name", run.name}, {"level", run.level},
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
    return body;
}

// A query parameter as a whole number within bounds, or `fallback` when absent.
std::optional<std::int64_t> integer(const Request& req, const char* key, std::int64_t fallback, std::int64_t low,
                                    std::int64_t high) {
    if (!req.has_param(key)) return fallback;
    const std::string text = req.get_param_value(key);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// Every handler's database faults as statuses: 503 while the database is
// gone, 500 for a fault of ours; the process lives on either way.
template <class Handler>
httplib::Server::Handler guarded(Handler handler) {
    return [handler](const Request& req, Response& res) {
        try {
            handler(req, res);
        } catch (const Unavailable& error) {
            std::cerr << "ferundo-board: " << error.what() << '\n';
            res.set_header("Retry-After", "1");
            fail(res, 503, reasonPhrase(503));
        } catch (const std::exception& error) {
            std::cerr << "ferundo-board: " << req.method << ' ' << req.path << ": " << error.what() << '\n';
            fail(res, 500, "the board failed to answer");
        }
    };
}

// Why a script cannot be a run, checked before anything is stored; empty when it can.
std::string scriptFault(const std::string& script, int& level) {
    if (script.size() > MAX_SCRIPT) return "a script is at most 4 MB";
    // The format is text: no byte below a space but tab and line ends, and never NUL.
    const auto control = std::find_if(script.begin(), script.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7f;
    });
    if (control != script.end()) return "a script holds no control characters";
    const auto start = startLevelOf(script);
    if (!start) return "the script's first comment names no start level (\"# … start level N …\")";
    level = *start;
    try {
        if (countFrames(script) > MAX_RUN_FRAMES) return "longer than an hour of frames";
    } catch (const ScriptError& error) {
        return error.what();
    }
    return {};
}

}  // namespace

Board::Board(const Options& options)
    : options_(options),
      pool_(openDatabase(options.database)),
      store_(pool_),
      rate_limit_(options.rate_limit),
      server_(options.request_time) {
    store_.prepare();
    routes();
}

Board::~Board() {
    stop();
    for (std::thread& verifier : verifiers_) verifier.join();
}

int Board::bind() {
    const int port = options_.port == 0                                    ? server_.bind_to_any_port(options_.host)
                     : server_.bind_to_port(options_.host, options_.port) ? options_.port
                                                                           : -1;
    if (port > 0) server_.widenBacklog(1024);
    return port;
}

void Board::run() {
    for (unsigned i = 0; i < options_.verifiers; ++i) verifiers_.emplace_back([this] { verify(); });
    if (options_.api) {
        server_.listen_after_bind();
    } else {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_.load(); });
    }
}

void Board::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    server_.stop();
}

void Board::routes() {
    // httplib makes a connection's thread wait for the next request on it:
    // enough threads for many kept-alive clients at once.
    const std::size_t threads = std::max(128u, 4 * std::thread::hardware_concurrency());
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };  // httplib owns it
    server_.set_payload_max_length(MAX_BODY);
    // Answers are small: sent at once, not held back for the client's acknowledgement.
    server_.set_tcp_nodelay(true);
    server_.set_read_timeout(5);
    server_.set_write_timeout(5);
    server_.set_keep_alive_timeout(5);
    server_.set_keep_alive_max_count(1000);
    server_.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        // The page asks its own address for this before it asks the API, so a
        // static host never logs a failed request for it.
        {"X-Ferundo-Board", "1"},
    });
    server_.set_error_handler([](const Request&, Response& res) {
        if (res.body.empty()) fail(res, res.status, reasonPhrase(res.status));
    });
    server_.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        fail(res, 500, "the board failed to answer");
    });
    server_.set_pre_routing_handler([](const Request& req, Response& res) {
        if (req.path.starts_with("/api/")) res.set_header("Cache-Control", "no-store");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    if (!options_.web.empty() && !server_.set_mount_point("/", options_.web)) {
        std::cerr << "ferundo-board: no page in " << options_.web << "; serving the API alone\n";
    }

    server_.Post("/api/runs", guarded([this](const Request& req, Response& res) {
        // Counted once the body is read (its size and time are capped): a
        // body left unread would be taken for the connection's next request.
        if (const auto wait = rate_limit_.take(req.remote_addr, RateLimit::Clock::now())) {
            res.set_header("Retry-After", std::to_string(*wait));
            return fail(res, 429, reasonPhrase(429));
        }
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded()) return fail(res, 400, "the body is not JSON (UTF-8)");
        if (!body.is_object() || !body.contains("name") || !body.contains("key") || !body.contains("script") ||
            !body["name"].is_string() || !body["key"].is_string() || !body["script"].is_string()) {
            return fail(res, 400, "the body is {\"name\": …, \"key\": …, \"script\": …}, each a string");
        }
        const auto& script = body["script"].get_ref<const std::string&>();
        if (script.size() > MAX_SCRIPT) return fail(res, 413, "a script is at most 4 MB");
        const auto name = checkName(body["name"].get_ref<const std::string&>());
        if (const auto* bad = std::get_if<BadName>(&name)) return fail(res, 422, bad->why);
        const auto key = checkKey(body["key"].get_ref<const std::string&>());
        if (!key) return fail(res, 422, "a key is 32 hexadecimal digits (128 random bits)");
        int level = 0;
        if (const std::string fault = scriptFault(script, level); !fault.empty()) return fail(res, 422, fault);
        const std::string id = sha256Hex(script).substr(0, 16);
        try {
            const Submission submission =
                store_.submit(id, std::get<std::string>(name), sha256Hex(*key), level, script, nowMs(),
                              req.remote_addr, options_.queue_limit);
            if (submission.added) work_.notify_one();
            answer(res, submission.added ? 202 : 200, json{{"id", submission.id}, {"status", submission.status}});
        } catch (const WrongKey&) {
            fail(res, 403, "that name is claimed with another key");
        } catch (const LookAlike& like) {
            answer(res, 409, json{{"error", "the name looks like " + like.taken + ", claimed with another key"},
                                  {"taken", like.taken}});
        } catch (const QueueFull& full) {
            // Another run may be sent once a verdict comes: a second or so.
            res.set_header("Retry-After", "1");
            fail(res, 429, "at most " + std::to_string(full.limit) +
                               " runs from one key or address wait for their verdict at once; send again after one");
        }
    }));

    // A run's id is 16 hexadecimal digits; anything else is no run.
    server_.Get(R"(/api/runs/([0-9a-f]{16}))", guarded([this](const Request& req, Response& res) {
        const auto run = store_.run(req.matches[1]);
        if (!run) return fail(res, 404, "no such run");
        answer(res, 200, runJson(*run));
    }));
    server_.Get(R"(/api/runs/([0-9a-f]{16})/script)", guarded([this](const Request& req, Response& res) {
        auto script = store_.script(req.matches[1]);
        if (!script) return fail(res, 404, "no such run");
        if (!script->kept) return fail(res, 410, "a rejected run's script is not kept");
        res.set_header("Content-Disposition", "inline; filename=\"" + std::string(req.matches[1]) + ".txt\"");
        res.set_content(std::move(script->text), "text/plain; charset=utf-8");
    }));
    // Where a verified run's player stands: the board's rank of their best run there.
    server_.Get(R"(/api/runs/([0-9a-f]{16})/rank)", guarded([this](const Request& req, Response& res) {
        const auto standing = store_.standing(req.matches[1]);
        if (!standing) return fail(res, 404, "no such verified run");
        answer(res, 200, json{{"level", standing->level}, {"rank", standing->rank}, {"total", standing->total},
                              {"best", standing->best}, {"frames", standing->frames},
                              {"position", standing->position}});
    }));
    server_.Get("/api/board", guarded([this](const Request& req, Response& res) {
        const auto level = integer(req, "level", START_LEVEL, 1, CUP_LEVEL);
        const auto offset = integer(req, "offset", 0, 0, std::int64_t{1} << 40);
        const auto limit = integer(req, "limit", 20, 1, MAX_LIMIT);
        if (!level || !offset || !limit) {
            return fail(res, 400, "level is 1 to 5, offset 0 or more, limit 1 to 100");
        }
        const auto [runs, total] = store_.board(static_cast<int>(*level), *offset, *limit);
        json list = json::array();
        for (const Ranked& run : runs) {
            list.push_back({{"rank", run.rank}, {"id", run.id}, {"name", run.name}, {"frames", run.frames},
                            {"submitted", isoTime(run.submitted)}});
        }
        answer(res, 200,
               json{{"level", *level}, {"total", total}, {"runs", std::move(list)}});
    }));
    server_.Get(R"(/api/players/([^/]+))", guarded([this](const Request& req, Response& res) {
        const auto name = checkName(req.matches[1].str());
        if (std::holds_alternative<BadName>(name)) return fail(res, 404, "no such player");
        const auto runs = store_.player(std::get<std::string>(name));
        if (!runs) return fail(res, 404, "no such player");
        json list = json::array();
        for (const Run& run : *runs) list.push_back(runJson(run));
        answer(res, 200, json{{"name", std::get<std::string>(name)}, {"runs", std::move(list)}});
    }));
}

void Board::verify() {
    while (!stopping_) {
        std::optional<Job> job;
        try {
            const std::int64_t now = nowMs();
            job = store_.take(now, now + LEASE_MS);
        } catch (const std::exception& error) {
            // The database gone: try again in a second, as long as it takes.
            std::cerr << "ferundo-board: verifier: " << error.what() << '\n';
            std::unique_lock lock(mutex_);
            work_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
            continue;
        }
        if (!job) {
            // Other processes queue runs too: look again every quarter second.
            std::unique_lock lock(mutex_);
            work_.wait_for(lock, std::chrono::milliseconds(250));
            continue;
        }
        const Verdict verdict = judge(job->script, job->level);
        // The verdict is kept until it is written; a stop leaves the run to its lease.
        while (!stopping_) {
            try {
                store_.decide(job->id, verdict);
                break;
            } catch (const std::exception& error) {
                std::cerr << "ferundo-board: verifier: " << error.what() << '\n';
                std::unique_lock lock(mutex_);
                work_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
            }
        }
    }
}

}  // namespace ferundo::board
