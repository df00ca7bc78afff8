#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace ferundo::board {

// An IPv4 address is kept as its IPv6 mapping (::ffff:a.b.c.d), so one
// comparison serves both.
using Address = std::array<std::uint8_t, 16>;

std::optional<Address> parseAddress(std::string_view text);
std::optional<Address> fromSocket(const sockaddr* address);
std::string addressText(const Address& address);

struct Network {
    Address base{};
    int bits = 0;  // of the 128
    bool contains(const Address& address) const;
};

// "10.0.0.0/8", "2001:db8::/32", or one address alone.
std::optional<Network> parseNetwork(std::string_view text);

// The proxies whose X-Forwarded-For is believed.
struct Proxies {
    std::vector<Network> trusted;

    bool trusts(const Address& address) const;
    // The client of a request from `peer` carrying `forwarded` (the
    // X-Forwarded-For headers, joined by commas): from a trusted peer, the
    // right-most address in it that is not a trusted proxy; the peer itself otherwise.
    std::string client(const Address& peer, std::string_view forwarded) const;
};

// What the rate limit counts as one client: an IPv4 address, or an IPv6
// address's /64 (one host's usual share).
std::string clientKey(std::string_view address);

}  // namespace ferundo::board
