#pragma once

// Real servers for the board's tests: ferundo-board processes and a
// PostgreSQL cluster of the test's own, each on 127.0.0.1 and a free port.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/support/wait.hpp"

extern char** environ;

namespace ferundo::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// A folder of its own, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "ferundo-board-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Starts a program with stdout and stderr to files; its process id.
inline pid_t spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = 0;
    const int code = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// Runs a program to its end; its exit status (-1 when killed).
inline int run(const std::vector<std::string>& args, const fs::path& log) {
    const pid_t pid = spawn(args, log, log);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port nobody listens on now.
inline int freePort() {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &size);
    close(sock);
    return ntohs(addr.sin_port);
}

// One ferundo-board, stopped with SIGTERM when done (or killed with kill9()).
class BoardProcess {
public:
    BoardProcess(const fs::path& dir, std::vector<std::string> args, bool api = true) {
        static int count = 0;
        const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++count);
        out_ = dir / ("board-" + tag + ".out");
        err_ = dir / ("board-" + tag + ".err");
        args.insert(args.begin(), FERUNDO_BOARD);
        if (api) {
            args.insert(args.begin() + 1, {"--listen", "127.0.0.1:0"});
        }
        pid_ = spawn(args, out_, err_);
        // The first line names the address; a board that ends instead failed.
        for (const auto until = std::chrono::steady_clock::now() + PATIENCE;
             std::chrono::steady_clock::now() < until;) {
            const std::string out = readFile(out_);
            const std::size_t at = out.find("http://127.0.0.1:");
            if (!api && !out.empty()) return;
            if (at != std::string::npos && out.find('/', at + 17) != std::string::npos) {
                port_ = std::stoi(out.substr(at + 17));
                return;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                throw std::runtime_error("ferundo-board ended at its start: " + readFile(err_));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("ferundo-board printed no address: " + readFile(err_));
    }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;
    ~BoardProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string errors() const { return readFile(err_); }
    // Its stderr once it holds `text` (a request's log line is written just
    // after its answer), or as it is after a minute.
    std::string errorsWith(const std::string& text) const {
        for (int i = 0; i < 6000; ++i) {
            const std::string log = errors();
            if (log.find(text) != std::string::npos) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return errors();
    }
    // Still running: it never crashed.
    bool alive() const {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    void kill9() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    // Stops it as a service manager does; its exit status.
    int terminate() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::unique_ptr<httplib::Client> client() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // Bounds far above a loaded machine's answer, as every wait's.
        client->set_connection_timeout(PATIENCE);
        client->set_read_timeout(PATIENCE);
        return client;
    }

private:
    fs::path out_, err_;
    pid_t pid_ = 0;
    int port_ = 0;
};

// A PostgreSQL 15 cluster of the test's own in a temporary folder. Its
// programs refuse to run as root, as CI runs: there, as the `postgres` user.
class PgCluster {
public:
    PgCluster() : port_(freePort()) {
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (geteuid() == 0 && chown(dir_.path().c_str(), user(), static_cast<gid_t>(-1)) != 0) {
            throw std::runtime_error("cannot give the cluster's folder to postgres");
        }
        if (as({"initdb", "-D", data(), "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8",
                "--locale=C.UTF-8"}) != 0) {
            throw std::runtime_error("initdb failed: " + readFile(log()));
        }
        // Another test may take the free port first: then another one.
        for (int attempt = 1;; ++attempt) {
            try {
                start();
                return;
            } catch (const std::runtime_error&) {
                if (attempt == 5) throw;
                port_ = freePort();
            }
        }
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;
    ~PgCluster() { as({"pg_ctl", "-D", data(), "-m", "immediate", "-w", "stop"}); }

    void start() {
        const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " +
                                    dir_.path().string() + " -c fsync=off -c max_connections=300";
        if (as({"pg_ctl", "-D", data(), "-l", (dir_.path() / "server.log").string(), "-o", options, "-w", "start"}) !=
            0) {
            throw std::runtime_error("pg_ctl start failed: " + readFile(dir_.path() / "server.log"));
        }
    }
    void stop() { as({"pg_ctl", "-D", data(), "-m", "fast", "-w", "stop"}); }

    std::string url(const std::string& database) const {
        return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }
    // A fresh database in the cluster.
    void create(const std::string& database) {
        if (as({"psql", "-X", "-q", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "postgres", "-c",
                "CREATE DATABASE " + database}) != 0) {
            throw std::runtime_error("CREATE DATABASE failed: " + readFile(log()));
        }
    }

private:
    static uid_t user() {
        const std::string passwd = readFile("/etc/passwd");
        const std::size_t at = passwd.find("\npostgres:");
        if (at == std::string::npos) throw std::runtime_error("no postgres user (apt-get install postgresql-15)");
        std::istringstream fields(passwd.substr(at + 10));
        std::string ignored, uid;
        std::getline(fields, ignored, ':');
        std::getline(fields, uid, ':');
        return static_cast<uid_t>(std::stoul(uid));
    }
    std::string data() const { return (dir_.path() / "data").string(); }
    fs::path log() const { return dir_.path() / "tools.log"; }
    int as(std::vector<std::string> args) const {
        args[0] = "/usr/lib/postgresql/15/bin/" + args[0];
        if (geteuid() == 0) args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
        // The log is the cluster folder's, which postgres owns: written by us before.
        return run(args, log());
    }

    TempDir dir_;
    int port_;
};

}  // namespace ferundo::testing
