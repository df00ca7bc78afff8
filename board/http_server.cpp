/*
 * Runs libmicrohttpd as the board's HTTP front and limits what a connection may take in time,
 * memory and number. libmicrohttpd calls access() several times for one request: first with the
 * headers, then with the pieces of the body, then once more when it is whole, and the Exchange
 * carries the state between these calls. completed() ends the exchange and returns its bytes to
 * the shared in-flight count. A Peer lives as long as its connection, and a sweeper thread uses it
 * to cut those whose request is late. mutex_ guards the peer list and the counts per address.
 */
#include "board/http_server.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>

namespace ferundo::board {

using Clock = std::chrono::steady_clock;

namespace {

// The steady clock as a plain integer, which fits an atomic shared by the request threads and the
// sweeper. Its unit is the clock's own, so sweep() turns its limit into the same.
std::int64_t ticks() { return Clock::now().time_since_epoch().count(); }

std::string lower(const char* text) {
    std::string result(text ? text : "");
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

}  // namespace

// One connection: when its current request began to arrive, and whether it
// is arriving (a deadline runs) or being answered (none does).
struct HttpServer::Peer {
    std::atomic<std::int64_t> since{ticks()};
    std::atomic<bool> receiving{true};
    // Touched only under mutex_, unlike the two atomics above, which request threads set without
    // it.
    bool cut = false;  // shut once by the sweeper
    std::optional<Address> address;
    std::string address_text;
    bool counted = false;  // in per_address_
};

// One request on its way in, and what it holds of the bytes in flight.
struct HttpServer::Exchange {
    Clock::time_point start = Clock::now();
    Peer* peer = nullptr;
    Request request;
    std::size_t content_lengths = 0;
    std::size_t length = 0;  // the Content-Length's, when there is one
    bool framing_fault = false;
    // What this request has added to in_flight and must give back, in drop() or completed(); zero
    // after drop(), so nothing is returned twice.
    std::size_t charged = 0;
    // Zero until an answer is made; access() then takes no more of the body and completed() logs
    // the request.
    int status = 0;  // answered with
    // Refused while the body came: the rest of it read and dropped, and the
    // answer given once it is all there (libmicrohttpd answers only then).
    int late = 0;
    std::size_t dropped = 0;
};

struct HttpServer::Hooks {
    // Repeated headers become one value joined by commas, so two X-Forwarded-For lines read as one
    // list. Content-Length is counted as well, so that access() can refuse a repeat.
    static MHD_Result header(void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto& exchange = *static_cast<Exchange*>(cls);
        const std::string name = lower(key);
        if (name == "content-length") ++exchange.content_lengths;
        auto [at, added] = exchange.request.headers.try_emplace(name, value ? value : "");
        if (!added) at->second += std::string(", ") + (value ? value : "");
        return MHD_YES;
    }

    static MHD_Result param(void* cls, MHD_ValueKind, const char* key, const char* value) {
        static_cast<Request*>(cls)->params.emplace(key ? key : "", value ? value : "");
        return MHD_YES;
    }

    static void charge(HttpServer& server, Exchange& exchange, std::size_t bytes) {
        exchange.charged += bytes;
        server.counters_.in_flight += static_cast<std::int64_t>(bytes);
    }

    // Within the cap on bytes in flight across all connections, or not charged at all.
    static bool reserve(HttpServer& server, Exchange& exchange, std::size_t bytes) {
        // Adds first and checks afterwards, so two threads cannot both pass on the same free
        // bytes. With a cap of 100 and 70 in flight, asking for 40 makes 110 and is taken back;
        // asking for 30 makes 100 and is kept.
        const auto now =
            server.counters_.in_flight.fetch_add(static_cast<std::int64_t>(bytes)) + static_cast<std::int64_t>(bytes);
        if (now > static_cast<std::int64_t>(server.limits_.max_in_flight)) {
            server.counters_.in_flight -= static_cast<std::int64_t>(bytes);
            return false;
        }
        exchange.charged += bytes;
        return true;
    }

    static MHD_Result respond(MHD_Connection* connection, Exchange& exchange, Response& response, bool close) {
        // The body lives on in the response until libmicrohttpd has sent it.
        auto* body = new std::shared_ptr<const std::string>(
            response.shared ? std::move(response.shared)
                            : std::make_shared<const std::string>(std::move(response.body)));
        // The callback frees the heap-held pointer once libmicrohttpd lets go of the response. If
        // no response could be made the callback never runs, hence the delete below.
        MHD_Response* answer = MHD_create_response_from_buffer_with_free_callback_cls(
            (*body)->size(), const_cast<char*>((*body)->data()),
            [](void* held) { delete static_cast<std::shared_ptr<const std::string>*>(held); }, body);
        if (!answer) {
            delete body;
            return MHD_NO;
        }
        for (const auto& [name, value] : response.headers) MHD_add_response_header(answer, name.c_str(), value.c_str());
        if (close) MHD_add_response_header(answer, MHD_HTTP_HEADER_CONNECTION, "close");
        exchange.status = response.status;
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), answer);
        MHD_destroy_response(answer);
        return queued;
    }

    // An answer before the body is read, and the connection closed after it:
    // what is left of the body is never taken for another request.
    static MHD_Result refuse(HttpServer& server, MHD_Connection* connection, Exchange& exchange, int status,
                             const std::string& message, const char* retry_after = nullptr) {
        Response response;
        response.status = status;
        if (retry_after) response.set_header("Retry-After", retry_after);
        exchange.request.body.clear();
        exchange.request.body.shrink_to_fit();
        exchange.framing_fault = true;
        server.refusal_(exchange.request, response, message);
        return respond(connection, exchange, response, true);
    }

    // Turns to discarding in mid-body: memory and charge are given back at once, and access()
    // sends the kept status when the body ends. receiving stays true, so the deadline still runs
    // while the rest comes.
    static MHD_Result drop(HttpServer& server, Exchange& exchange, int status) {
        exchange.late = status;
        server.counters_.in_flight -= static_cast<std::int64_t>(exchange.charged);
        exchange.charged = 0;
        exchange.request.body.clear();
        exchange.request.body.shrink_to_fit();
        return MHD_YES;
    }

    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char* upload, std::size_t* upload_size, void** context) {
        auto& server = *static_cast<HttpServer*>(cls);
        auto* exchange = static_cast<Exchange*>(*context);
        if (!exchange) {
            exchange = new Exchange;
            *context = exchange;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
            exchange->peer = info ? static_cast<Peer*>(info->socket_context) : nullptr;
            Request& request = exchange->request;
            request.method = method ? method : "";
            request.path = url ? url : "";
            // Gathered before the client's address is worked out, since that reads
            // X-Forwarded-For.
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &header, exchange);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &param, &request);
            const Peer* peer = exchange->peer;
            request.remote_addr = peer && peer->address
                                      ? server.proxies_.client(*peer->address, request.header("x-forwarded-for"))
                                      : std::string();
            // Framing a proxy in front may read otherwise than we do: refused, never guessed at.
            const bool chunked = request.headers.count("transfer-encoding") > 0;
            if (chunked && exchange->content_lengths > 0) {
                return refuse(server, connection, *exchange, 400, "Content-Length and Transfer-Encoding together");
            }
            if (exchange->content_lengths > 1) return refuse(server, connection, *exchange, 400, "two Content-Lengths");
            // The whole joined value must be this one word, so "gzip, chunked" and a repeated
            // "chunked" header are refused too.
            if (chunked && lower(request.header("transfer-encoding").c_str()) != "chunked") {
                return refuse(server, connection, *exchange, 400, "a Transfer-Encoding other than chunked");
            }
            if (exchange->content_lengths == 1) {
                const std::string length = request.header("content-length");
                std::size_t value = 0;
                std::size_t digits = 0;
                for (const char c : length) {
                    // Only digits pass, so a sign or a comma is refused. Eighteen of them, leading
                    // zeros included, fit a signed 64-bit integer even when doubled, so neither
                    // the sum here nor the check further down can overflow.
                    if (c < '0' || c > '9' || ++digits > 18)
                        return refuse(server, connection, *exchange, 400, "a bad Content-Length");
                    value = value * 10 + static_cast<std::size_t>(c - '0');
                }
                if (digits == 0) return refuse(server, connection, *exchange, 400, "a bad Content-Length");
                if (value > server.limits_.max_body) return refuse(server, connection, *exchange, 413, "");
                // The check below counts twice the length, as a body is charged once for its
                // buffer and once for its reading. With a cap of 100 and 30 in flight, a length of
                // 40 would make 110 and gets 503. Nothing is reserved yet; reserve() decides when
                // bytes come.
                exchange->length = value;
                // A stated length that cannot fit now waits, before a byte of it is read.
                if (server.counters_.in_flight.load() + static_cast<std::int64_t>(2 * value) >
                    static_cast<std::int64_t>(server.limits_.max_in_flight)) {
                    return refuse(server, connection, *exchange, 503, "", "5");
                }
            }
            return MHD_YES;
        }
        if (exchange->status != 0) {
            // Answered early; libmicrohttpd closes the connection after the answer.
            *upload_size = 0;
            return MHD_YES;
        }
        std::string& body = exchange->request.body;
        if (exchange->late != 0) {
            if (*upload_size == 0) {
                return refuse(server, connection, *exchange, exchange->late, "", exchange->late == 503 ? "5" : nullptr);
            }
            // Dropping is not for ever: a body far past the cap ends its connection.
            exchange->dropped += *upload_size;
            *upload_size = 0;
            // With a cap of 4,000,000 bytes, dropping goes on up to 16,000,000; one byte more and
            // MHD_NO closes the connection without an answer.
            return exchange->dropped > 4 * server.limits_.max_body ? MHD_NO : MHD_YES;
        }
        if (*upload_size > 0) {
            // Chunked or not, the same cap, counted as the bytes come.
            if (body.size() + *upload_size > server.limits_.max_body) {
                // The call to access() below finds late set and counts this same piece as dropped,
                // so upload_size must still be as it came.
                drop(server, *exchange, 413);
                return access(cls, connection, url, method, nullptr, upload, upload_size, context);
            }
            const std::size_t before = body.capacity();
            std::size_t after = before;
            // A stated length is held at once, but only once its bytes begin to come.
            if (body.size() + *upload_size > before) {
                // Doubling keeps reallocations few when no length is stated: at capacity 1000, a
                // body of 900 and a piece of 200 give max(1100, 2000, 0) = 2000. Only the growth,
                // 1000, is then reserved, and before the memory is taken.
                after = std::max({body.size() + *upload_size, before * 2, exchange->length});
            }
            if (after > before && !reserve(server, *exchange, after - before)) {
                drop(server, *exchange, 503);
                return access(cls, connection, url, method, nullptr, upload, upload_size, context);
            }
            body.reserve(after);
            body.append(upload, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        // Whole: its reading, as much again, is charged as well.
        if (exchange->peer) exchange->peer->receiving = false;
        // With receiving now false the sweeper leaves the connection alone, so neither a slow
        // handler nor a client slow to take its answer is cut by it.
        if (!reserve(server, *exchange, body.size())) return refuse(server, connection, *exchange, 503, "", "5");
        Response response;
        try {
            // Runs on libmicrohttpd's own thread, so other connections of that thread wait until
            // it returns.
            server.handler_(exchange->request, response);
        } catch (const std::exception& error) {
            std::cerr << "ferundo-board: " << exchange->request.method << ' ' << exchange->request.path << ": "
                      << error.what() << '\n';
            response = Response{};
            response.status = 500;
            server.refusal_(exchange->request, response, "");
        }
        return respond(connection, *exchange, response, false);
    }

    // Runs for answered and broken-off requests alike, so the charge is returned on both paths. A
    // status of zero means no answer was made, and nothing is logged.
    static void completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        auto& server = *static_cast<HttpServer*>(cls);
        auto* exchange = static_cast<Exchange*>(*context);
        if (!exchange) return;
        *context = nullptr;
        server.counters_.in_flight -= static_cast<std::int64_t>(exchange->charged);
        if (exchange->status != 0 && server.logger_) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - exchange->start).count();
            server.logger_(exchange->request, exchange->status, ms);
        }
        if (exchange->peer) {
            // The next request on the connection has its own time to come.
            exchange->peer->since = ticks();
            // Set after since: the other way round, the sweeper could pair the new request with
            // the old start time and cut it at once. Idle time before the next request counts
            // against this limit too.
            exchange->peer->receiving = true;
        }
        delete exchange;
    }

    static void notify(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode what) {
        auto& server = *static_cast<HttpServer*>(cls);
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* peer = new Peer;
            *context = peer;
            const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const MHD_ConnectionInfo* from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            peer->address = from ? fromSocket(from->client_addr) : std::nullopt;
            if (peer->address) peer->address_text = addressText(*peer->address);
            ++server.counters_.connections;
            const std::lock_guard lock(server.mutex_);
            const int sock = fd ? fd->connect_fd : -1;
            server.peers_.emplace(peer, sock);
            // A trusted proxy speaks for many clients: its connections are not capped as one's.
            if (server.limits_.per_address > 0 && peer->address && !server.proxies_.trusts(*peer->address)) {
                peer->counted = true;
                // Counted before the check: with a limit of 32 the 33rd connection is shut down.
                // It stays in the count until libmicrohttpd closes it and the branch below takes
                // it off.
                if (++server.per_address_[peer->address_text] > server.limits_.per_address && sock >= 0) {
                    peer->cut = true;
                    ::shutdown(sock, SHUT_RDWR);
                }
            }
        } else if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto* peer = static_cast<Peer*>(*context);
            if (!peer) return;
            *context = nullptr;
            --server.counters_.connections;
            {
                // Under the lock, before libmicrohttpd closes the socket: the
                // sweeper never shuts a number the system has given to another.
                const std::lock_guard lock(server.mutex_);
                server.peers_.erase(peer);
                if (peer->counted) {
                    const auto found = server.per_address_.find(peer->address_text);
                    // An address with no connections left is removed, so the map does not grow
                    // with each address ever seen.
                    if (found != server.per_address_.end() && --found->second == 0) server.per_address_.erase(found);
                }
            }
            delete peer;
        }
    }
};

HttpServer::HttpServer(HttpLimits limits, Proxies proxies, Handler handler, Refusal refusal, Logger logger)
    : limits_(limits),
      proxies_(std::move(proxies)),
      handler_(std::move(handler)),
      refusal_(std::move(refusal)),
      logger_(std::move(logger)) {}

HttpServer::~HttpServer() { stop(); }

std::optional<int> HttpServer::start(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // An empty host gives null, which with AI_PASSIVE means all local interfaces. Only the first
    // address found is used.
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        return std::nullopt;
    }
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD;
    if (v6) flags |= MHD_USE_IPv6;
    daemon_ = MHD_start_daemon(flags, static_cast<std::uint16_t>(port), nullptr, nullptr, &Hooks::access, this,
                               MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address), MHD_OPTION_THREAD_POOL_SIZE,
                               static_cast<unsigned>(std::max(1u, limits_.threads)), MHD_OPTION_CONNECTION_LIMIT,
                               limits_.max_connections, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_seconds,
                               MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_STRICT_FOR_CLIENT, 1,
                               MHD_OPTION_NOTIFY_COMPLETED, &Hooks::completed, this, MHD_OPTION_NOTIFY_CONNECTION,
                               &Hooks::notify, this, MHD_OPTION_END);
    if (!daemon_) return std::nullopt;
    // Asks for the port in use, since port 0 lets the system choose one.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    sweeper_ = std::thread([this] { sweep(); });
    return info ? info->port : port;
}

// The sweeper is joined before the daemon stops, and mutex_ is free by then, since closing
// connections calls notify(), which takes it. A second call, as from the destructor, finds nothing
// left to do.
void HttpServer::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    swept_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
    if (daemon_) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

// Cuts each connection whose request has taken longer than its time to
// arrive, however steadily its bytes trickle in.
void HttpServer::sweep() {
    const auto limit = std::chrono::duration_cast<Clock::duration>(limits_.request_time).count();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Waiting lets go of mutex_ so that connections can come and go. A late request is cut up
        // to about 100 ms past its limit.
        swept_.wait_for(lock, std::chrono::milliseconds(100));
        const std::int64_t now = ticks();
        for (auto& [peer, sock] : peers_) {
            // cut keeps a connection from being shut twice. It is only shut down here; closing the
            // socket stays with libmicrohttpd, which then reports it to notify().
            if (!peer->cut && sock >= 0 && peer->receiving && now - peer->since > limit) {
                peer->cut = true;
                ::shutdown(sock, SHUT_RDWR);
            }
        }
    }
}

}  // namespace ferundo::board
