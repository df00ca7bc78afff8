/*
 * Sends a script to a board over HTTP and waits for the verdict. submitMain reads the command
 * line, posts the name, key and script text, then polls the run by the id it got back until it is
 * verified or rejected. boardKey supplies the same key on later submissions from the settings
 * folder, and parsed turns each answer into a JSON object or a Failure. Failures end in
 * submitMain's one handler, as a message and status 1.
 */
#include "tools/replay/submit.hpp"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace ferundo::replay {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* SUBMIT_USAGE = "usage: ferundo-replay --submit URL --name NAME SCRIPT";

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// XDG_CONFIG_HOME counts only as an absolute path: "/cfg" gives /cfg/ferundo, while "cfg" is
// passed over for HOME's .config/ferundo.
fs::path settingsFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "ferundo";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config/ferundo";
    throw Failure("neither XDG_CONFIG_HOME nor HOME is set: no settings folder for the board's key");
}

// The key that claims this player's names: 128 random bits, made on the
// first submission and written whole (a temporary file, then a rename).
std::string boardKey() {
    const fs::path folder = settingsFolder();
    const fs::path path = folder / "board-key";
    if (std::ifstream in(path); in) {
        std::string key;
        std::getline(in, key);
        // Just 32 lower-case digits pass. Anything else throws instead of being replaced, since a
        // new key would not be the one the player's names were claimed with.
        if (key.size() == 32 && key.find_first_not_of("0123456789abcdef") == std::string::npos) return key;
        throw Failure(path.string() + " holds no key (32 hexadecimal digits): remove it to make a new one");
    }
    std::array<unsigned char, 16> bits{};
    if (RAND_bytes(bits.data(), static_cast<int>(bits.size())) != 1) throw Failure("no random bits for a key");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string key;
    // High half first: byte 0xa7 becomes "a7", so 16 bytes give the 32 digits the check above
    // expects.
    for (const unsigned char b : bits) {
        key += HEX[b >> 4];
        key += HEX[b & 15];
    }
    fs::create_directories(folder);
    const fs::path temporary = folder / "board-key.new";
    {
        // The enclosing block closes the file before it is renamed.
        std::ofstream out(temporary, std::ios::trunc);
        out << key << '\n';
        if (!out.flush()) throw Failure("cannot write " + temporary.string());
    }
    // Set before the rename, so the key gets its final name with owner-only access already in
    // place.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
    fs::rename(temporary, path);
    return key;
}

json parsed(const httplib::Result& res) {
    if (!res) throw Failure("no answer from the board: " + httplib::to_string(res.error()));
    // With false as the last argument, bad JSON gives a discarded value instead of an exception;
    // is_object() is false for it.
    json body = json::parse(res->body, nullptr, false);
    // Tested before the body's form, so a refusal without JSON is still reported by its number, as
    // "status 502".
    if (res->status >= 400) {
        const std::string error = body.is_object() && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                  : "status " + std::to_string(res->status);
        throw Failure("the board refused the run: " + error);
    }
    if (!body.is_object()) throw Failure("the board's answer is not JSON");
    return body;
}

}  // namespace

int submitMain(int argc, char** argv) {
    std::string url, name, script_path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option at the end of the line has no value to take; it falls through to the
        // "unexpected" message, as the script branch refuses a leading "--".
        if ((arg == "--submit" || arg == "--name") && i + 1 < argc) {
            (arg == "--submit" ? url : name) = argv[++i];
        } else if (script_path.empty() && !arg.starts_with("--")) {
            script_path = arg;
        } else {
            std::fprintf(stderr, "ferundo-replay: unexpected '%s' (%s)\n", argv[i], SUBMIT_USAGE);
            return 2;
        }
    }
    if (url.empty() || name.empty() || script_path.empty()) {
        std::fprintf(stderr, "ferundo-replay: --submit needs a board's URL, --name and a script (%s)\n", SUBMIT_USAGE);
        return 2;
    }
    try {
        while (url.size() > 1 && url.back() == '/') url.pop_back();
        std::ifstream in(script_path, std::ios::binary);
        if (!in) throw Failure("cannot read " + script_path);
        std::ostringstream text;
        text << in.rdbuf();
        httplib::Client client(url);
        if (!client.is_valid()) throw Failure("not a board's address: " + url);
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        const json sent = parsed(client.Post(
            "/api/runs", json{{"name", name}, {"key", boardKey()}, {"script", text.str()}}.dump(), "application/json"));
        const std::string id = sent.value("id", "");
        // endl flushes, so the run's address is visible during the wait below.
        std::cout << "submitted: " << url << "/api/runs/" << id << std::endl;
        // 600 rounds with 100 ms between them make a minute of sleeping, with the requests' own
        // time on top. A status other than the two verdicts means another round.
        for (int i = 0; i < 600; ++i) {
            const json run = parsed(client.Get("/api/runs/" + id));
            const std::string status = run.value("status", "");
            if (status == "verified") {
                const int level = run.value("level", 0);
                std::cout << "verified: " << run.value("frames", 0) << " frames from level " << level;
                // Asks for at most 100 rows. A run not among them is printed without a rank and
                // still returns 0.
                const json board = parsed(client.Get("/api/board?level=" + std::to_string(level) + "&limit=100"));
                for (const json& row : board["runs"]) {
                    if (row.value("id", "") == id) std::cout << ", rank " << row.value("rank", 0) << " of " << board.value("total", 0);
                }
                std::cout << std::endl;
                return 0;
            }
            if (status == "rejected") {
                std::cout << "rejected: " << run.value("reason", "") << std::endl;
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw Failure("no verdict within a minute; see " + url + "/api/runs/" + id);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ferundo-replay: %s\n", error.what());
        return 1;
    }
}

}  // namespace ferundo::replay
