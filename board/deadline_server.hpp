#pragma once

#include <chrono>

#include <httplib.h>

namespace ferundo::board {

// httplib's server with one more limit: each request, head and body, must
// arrive within `request_time`, so a client trickling a byte a second (each
// read well inside httplib's read timeout) is cut off all the same rather
// than holding a thread for hours.
class DeadlineServer : public httplib::Server {
public:
    explicit DeadlineServer(std::chrono::milliseconds request_time) : request_time_(request_time) {}

    // After binding: a longer queue of connections waiting to be accepted
    // than httplib's five, which many clients connecting at once overflow
    // (each waiting a second for the retry of its refused first packet).
    void widenBacklog(int backlog);

private:
    bool process_and_close_socket(socket_t sock) override;

    std::chrono::milliseconds request_time_;
};

}  // namespace ferundo::board
