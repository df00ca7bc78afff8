/*
 * Sends a script to a leaderboard over HTTP, waits for its verdict and prints the outcome. The
 * command line becomes a Request; the script is read and checked as UTF-8, the address is split,
 * and only then is the settings folder's key read or made. A Board posts these as JSON and asks
 * again for the run until it is no longer queued. Problems travel as exceptions up to the one
 * entry point, which turns them into a line on standard error and an exit status.
 */
#include "replay/submit.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "race/run_text.hpp"
#include "script/script_text.hpp"

namespace ferundo::replay {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How long the tool waits for a verdict: a verifier takes a tenth of a second
// for an hour of frames, so only a board with a long queue keeps it waiting.
constexpr auto VERDICT_WAIT = std::chrono::seconds(120);
constexpr auto POLL = std::chrono::milliseconds(200);

// A mistake in the command line or an unreadable script: reported with the usage text, exit status
// 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A problem the usage text would not help with: reported alone, exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Request {
    std::string url, name, script = "-";
    // A hand-made script is a TAS unless its sender says it was played.
    bool live = false;
};

// A repeated --submit or --name replaces the earlier value, while a second script is refused.
Request parse(int argc, char** argv) {
    Request request;
    bool url = false, name = false, script = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the following argument and moves `i` past it, so the loop never sees a value as an
        // option; even one that starts with a dash is taken as it is.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--submit") {
            request.url = value();
            url = true;
        } else if (arg == "--name") {
            request.name = value();
            name = true;
        } else if (arg == "--live") {
            request.live = true;
        } else if (arg.size() > 1 && arg.front() == '-') {
            throw UsageError("--submit takes only --name, --live and a script, not '" + std::string(arg) + "'");
        } else if (script) {
            throw UsageError("only one script, please; also got '" + std::string(arg) + "'");
        } else {
            request.script = arg;
            script = true;
        }
    }
    if (!url || !name) throw UsageError("--submit needs --name NAME");
    return request;
}

// The settings folder's key for the board, made once: 128 random bits as 32
// hexadecimal digits, readable by its owner alone.
std::string boardKey() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    fs::path folder;
    // A relative XDG_CONFIG_HOME is passed over as if unset, since the folder would then depend on
    // where the tool was started.
    if (xdg && *xdg == '/')
        folder = fs::path(xdg) / "ferundo";
    else if (home && *home)
        folder = fs::path(home) / ".config/ferundo";
    else
        throw Failure("neither XDG_CONFIG_HOME nor HOME is set: no settings folder for the board's key");
    const fs::path path = folder / "board-key";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw Failure("cannot make " + folder.string() + ": " + error.message());
    if (!fs::exists(path)) {
        unsigned char bits[16];
        if (getrandom(bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
            throw Failure("no random bits for a key");
        std::string text;
        for (const unsigned char byte : bits) {
            constexpr char HEX[] = "0123456789abcdef";
            text += HEX[byte >> 4];
            text += HEX[byte & 15];
        }
        text += '\n';
        // Written whole beside it, then linked in: a key is never half-written,
        // and of two tools making one at once, the first one's stays.
        const fs::path temporary = folder / ("board-key." + std::to_string(getpid()) + ".new");
        // O_EXCL refuses a name that exists, so the key goes only into a file made here, and 0600
        // holds from the start, not just after the text is in.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw Failure("cannot write " + temporary.string());
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        // link() never replaces a file: EEXIST means another tool's key got there first, which is
        // as good as linking this one.
        const bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
        ::unlink(temporary.c_str());
        if (!linked) throw Failure("cannot write " + path.string());
    }
    // Read back even when just made, so a tool that lost that race sends the winner's key and not
    // its own.
    std::ifstream in(path);
    std::string key;
    std::getline(in, key);
    const bool hex = key.size() == 32 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex) {
        throw Failure(path.string() + " holds no key (32 hexadecimal digits): remove it to make a new one");
    }
    return key;
}

std::string readScript(const std::string& path) {
    std::ostringstream text;
    if (path == "-") {
        text << std::cin.rdbuf();
        if (std::cin.bad()) throw UsageError("cannot read standard input");
        return text.str();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot read " + path);
    text << in.rdbuf();
    return text.str();
}

// 0:04.62 for 462 frames, as the on-screen timer says it.
std::string clock(std::int64_t frames) {
    // The count comes from the board's answer, and a negative one cast to unsigned would show as
    // an enormous time.
    return clockText(static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0)));
}

// One board's address and the client that talks to it. Both calls return a JSON object or throw
// Failure, so callers need to check only the fields they use.
class Board {
public:
    explicit Board(const std::string& url) : url_(url) {
        // http://HOST[:PORT] and a path without a query or a fragment.
        const std::size_t scheme = url.starts_with("http://") ? 7 : url.starts_with("https://") ? 8 : 0;
        // A scheme of 0 marks any other start and leaves `host` empty; the length test below
        // refuses that, as it does a scheme with no host after it (7 <= 7). A path of /sub/ ends
        // up as /sub, so that post("/api/runs") goes to /sub/api/runs.
        const std::size_t host_end = scheme == 0 ? 0 : url.find_first_of("/?#", scheme);
        const std::string host = scheme == 0 ? "" : url.substr(0, host_end);
        path_ = host_end == std::string::npos ? "" : url.substr(host_end);
        if (host.size() <= scheme || path_.find_first_of("?#") != std::string::npos) {
            throw UsageError("--submit wants the board's address, http://HOST[:PORT][/PATH], not '" + url + "'");
        }
        client_.emplace(host);
        while (!path_.empty() && path_.back() == '/') path_.pop_back();
        client_->set_connection_timeout(10);
        client_->set_read_timeout(60);
        client_->set_write_timeout(60);
    }

    // The answer, and whether the board had it already (200, not 202).
    std::pair<json, bool> post(const std::string& what, const json& body) {
        const httplib::Result result = client_->Post(path_ + what, body.dump(), "application/json");
        const bool there = result && result->status == 200;
        return {answer(result), there};
    }
    json get(const std::string& what) { return answer(client_->Get(path_ + what)); }

private:
    static std::string why(httplib::Error error) {
        switch (error) {
            case httplib::Error::Connection: return "nothing answers there";
            case httplib::Error::ConnectionTimeout: return "it did not answer in time";
            case httplib::Error::Read: return "the connection broke or timed out";
            case httplib::Error::Write: return "the connection broke while sending";
            default: return httplib::to_string(error);
        }
    }

    // Turns a reply into its JSON object, or throws. The parse is told not to throw: a body that
    // is not JSON, such as an HTML page, gives a value that is no object, so an error status is
    // still reported by its number.
    json answer(const httplib::Result& result) {
        if (!result) throw Failure("cannot reach the board at " + url_ + ": " + why(result.error()));
        const json body = json::parse(result->body, nullptr, false);
        if (result->status >= 300) {
            const std::string why = body.is_object() && body.contains("error") && body["error"].is_string()
                                        ? body["error"].get<std::string>()
                                        : "the board answered " + std::to_string(result->status);
            throw Failure("the board refused: " + why + " (HTTP " + std::to_string(result->status) + ")");
        }
        if (!body.is_object()) throw Failure(url_ + " is no board: its answer is not JSON");
        return body;
    }

    std::string url_;
    std::optional<httplib::Client> client_;
    std::string path_;
};

// The line of the first byte that is not UTF-8, if any: JSON carries only
// UTF-8, and a comment in another encoding must be said, not mangled.
std::optional<std::size_t> lineNotUtf8(std::string_view text) {
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead == '\n') ++line;
        // Bytes that must follow the lead byte; 4 marks one that cannot start a character (0x80 to
        // 0xC1, 0xF5 and up). The two bytes C3 A9 give 1, and `at` moves on by 2.
        const std::size_t more = lead < 0x80                   ? 0
                                 : lead >= 0xC2 && lead < 0xE0 ? 1
                                 : lead >= 0xE0 && lead < 0xF0 ? 2
                                 : lead >= 0xF0 && lead < 0xF5 ? 3
                                                               : 4;
        // The second test catches a character cut off by the end of the text.
        if (more == 4 || at + more >= text.size()) return line;
        if (more > 0) {
            // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
            const auto second = static_cast<unsigned char>(text[at + 1]);
            // Only the second byte's range depends on the lead: E0 80 80 is overlong and fails as
            // 80 < A0, and ED A0 80, a surrogate, fails as A0 > 9F.
            const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            if (second < low || second > high) return line;
            for (std::size_t k = 2; k <= more; ++k) {
                if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return line;
            }
        }
        at += more + 1;
    }
    return std::nullopt;
}

// Returns 0 when the run is verified and, if the board had it already, stands under the sender's
// name. The script and the address are checked before boardKey(), so a mistake in either makes no
// key file.
int send(const Request& request) {
    // A script saved as UTF-16 goes as the text it is, as every other use of it reads it.
    const std::string script = scriptText(readScript(request.script));
    // The JSON library's dump() throws on text that is not UTF-8; checking first lets the message
    // name the line.
    if (const auto line = lineNotUtf8(script)) {
        throw Failure("the script is not UTF-8 text (line " + std::to_string(*line) +
                      "): the board takes scripts in UTF-8 or UTF-16 only; save it as UTF-8 to send it");
    }
    Board board(request.url);
    const std::string key = boardKey();
    const auto [queued, there] =
        board.post("/api/runs",
                   {{"name", request.name}, {"key", key}, {"script", script}, {"kind", request.live ? "live" : "tas"}});
    if (!queued.contains("id") || !queued["id"].is_string()) throw Failure(request.url + " is no board: no run id");
    const std::string id = queued["id"];
    const auto until = std::chrono::steady_clock::now() + VERDICT_WAIT;
    // The run the board has: an identical script's, maybe under another name.
    json run = there ? board.get("/api/runs/" + id) : queued;
    // A reply without a status reads as "", ends the loop and fails at the verdict test below.
    while (run.value("status", "") == "queued") {
        // Looked at only between asks, so a slow answer can carry the wait past 120 s.
        if (std::chrono::steady_clock::now() >= until) {
            throw Failure("no verdict yet after " + std::to_string(VERDICT_WAIT.count()) + " s: the run is " +
                          request.url + "/api/runs/" + id);
        }
        std::this_thread::sleep_for(POLL);
        run = board.get("/api/runs/" + id);
    }
    const std::string owner = run.value("name", "");
    if (there) std::cout << "already on the board as " << owner << "'s run: ";
    if (run.value("status", "") == "rejected") {
        std::cout << "rejected: " << run.value("reason", "") << std::endl;
        return 1;
    }
    if (run.value("status", "") != "verified") throw Failure("the board gave the run no verdict it knows");
    // The default's type picks the type read: a plain 0 would fetch the count as an int.
    const std::int64_t frames = run.value("frames", std::int64_t{0});
    if (!run.contains("rank")) {
        // Verified, yet off the board for now.
        std::cout << "verified: " << clock(frames) << " (" << frames << " frames), not ranked: "
                  << (run.value("hidden", false) ? "hidden by a moderator"
                      : run.contains("banned")   ? "the name is banned"
                                                 : "a live run ranks once a moderator confirms it")
                  << std::endl;
        // The stream is tested after std::endl has flushed it, so a verdict that could not be
        // written, to a full disk say, does not end with 0.
        return std::cout && (!there || owner == request.name) ? 0 : 1;
    }
    if (there) {
        // That run's own rank, whoever's it is; another's is no run of this name's.
        std::cout << "verified: " << clock(frames) << " (" << frames << " frames), rank " << run.value("rank", 0)
                  << " of " << run.value("total", 0) << " in level " << run.value("level", 0) << std::endl;
        return std::cout && owner == request.name ? 0 : 1;
    }
    // `run` tells of this script alone; the standing tells which run counts for the name, and that
    // may be another, better one, whose time and rank are then printed.
    const json standing = board.get("/api/runs/" + id + "/rank");
    const std::string place = "rank " + std::to_string(standing.value("rank", 0)) + " of " +
                              std::to_string(standing.value("total", 0)) + " in level " +
                              std::to_string(standing.value("level", 0));
    std::cout << "verified: " << clock(frames) << " (" << frames << " frames), ";
    if (standing.value("best", "") == id) {
        std::cout << place << std::endl;
    } else {
        std::cout << "your best " << clock(standing.value("frames", std::int64_t{0})) << " holds " << place
                  << std::endl;
    }
    return std::cout ? 0 : 1;
}

}  // namespace

// UsageError is caught first because std::exception would match it as well. The second handler
// also takes what the libraries throw, such as a JSON field of the wrong type.
int submit(int argc, char** argv) {
    try {
        return send(parse(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ferundo-replay: %s (usage: ferundo-replay --submit URL --name NAME [--live] [SCRIPT])\n",
                     e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo-replay: %s\n", e.what());
        return 1;
    }
}

}  // namespace ferundo::replay
