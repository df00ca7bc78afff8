#pragma once

// A listening TCP socket on 127.0.0.1 and a free port, for the tests' own
// split timer servers; Windows' sockets too.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ferundo::testing {

#ifdef _WIN32
using TestSocket = SOCKET;
inline constexpr TestSocket NO_SOCKET = INVALID_SOCKET;
inline void closeTestSocket(TestSocket s) { closesocket(s); }
#else
using TestSocket = int;
inline constexpr TestSocket NO_SOCKET = -1;
inline void closeTestSocket(TestSocket s) { ::close(s); }
#endif

// Sets `port` to the one it listens on.
inline TestSocket listenOnLoopback(int& port) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    const TestSocket listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listening, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listening, 4);
    socklen_t size = sizeof at;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
    return listening;
}

}  // namespace ferundo::testing
