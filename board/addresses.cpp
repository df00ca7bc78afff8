/*
 * Turns address text and socket addresses into one 16-byte form and works out from it which client
 * a request came from. parseAddress() and fromSocket() both yield that form, so
 * Network::contains() can compare bits without asking for the family. parseNetwork() builds
 * networks for Proxies::trusts(), and Proxies::client() uses that test to walk a forwarded header.
 * clientKey() reduces an address text to the key that a limit counts by.
 */
#include "board/addresses.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace ferundo::board {
namespace {

bool isMapped(const Address& address) {
    return std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
           address[10] == 0xff && address[11] == 0xff;
}

Address mapped(const in_addr& v4) {
    Address address{};
    address[10] = address[11] = 0xff;
    std::memcpy(address.data() + 12, &v4, 4);
    return address;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<Address> parseAddress(std::string_view text) {
    text = trim(text);
    // A forwarded IPv6 address may come bracketed, with or without a port.
    if (text.starts_with('[')) {
        const std::size_t end = text.find(']');
        if (end == std::string_view::npos) return std::nullopt;
        // "[2001:db8::1]:443" leaves "2001:db8::1"; whatever follows the bracket is dropped
        // unread.
        text = text.substr(1, end - 1);
    }
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton needs a terminating NUL, which a view does not promise.
    const std::string copy(text);
    in_addr v4{};
    if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) return mapped(v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
        Address address{};
        std::memcpy(address.data(), &v6, 16);
        return address;
    }
    return std::nullopt;
}

std::optional<Address> fromSocket(const sockaddr* address) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET) return mapped(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (address->sa_family == AF_INET6) {
        Address result{};
        std::memcpy(result.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
        return result;
    }
    return std::nullopt;
}

std::string addressText(const Address& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (isMapped(address)) {
        inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
    } else {
        inet_ntop(AF_INET6, address.data(), text, sizeof text);
    }
    return text;
}

// Compares the whole bytes first, then the high bits of the next one: 12 bits are one byte and the
// mask 0xf0. A multiple of 8 returns before the mask, so 128 bits never read base[16].
bool Network::contains(const Address& address) const {
    const int whole = bits / 8;
    if (!std::equal(base.begin(), base.begin() + whole, address.begin())) return false;
    if (bits % 8 == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits % 8));
    return (base[whole] & mask) == (address[whole] & mask);
}

std::optional<Network> parseNetwork(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto address = parseAddress(text.substr(0, slash));
    if (!address) return std::nullopt;
    const bool v4 = isMapped(*address) && text.substr(0, slash).find(':') == std::string_view::npos;
    int bits = v4 ? 32 : 128;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        if (error != std::errc{} || end != digits.data() + digits.size() || bits < 0 || bits > (v4 ? 32 : 128)) {
            return std::nullopt;
        }
    }
    Network network{*address, v4 ? bits + 96 : bits};
    // The base without the host's bits, so that 10.1.2.3/8 means 10.0.0.0/8.
    for (int bit = network.bits; bit < 128; ++bit) {
        network.base[bit / 8] = static_cast<std::uint8_t>(network.base[bit / 8] & ~(0x80 >> (bit % 8)));
    }
    return network;
}

bool Proxies::trusts(const Address& address) const {
    return std::any_of(trusted.begin(), trusted.end(), [&](const Network& n) { return n.contains(address); });
}

std::string Proxies::client(const Address& peer, std::string_view forwarded) const {
    Address client = peer;
    if (!trusts(peer)) return addressText(client);
    // From the right: each hop a trusted proxy added, until one it was told by someone else.
    while (!forwarded.empty()) {
        const std::size_t comma = forwarded.rfind(',');
        const std::string_view hop = comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
        forwarded = comma == std::string_view::npos ? std::string_view() : forwarded.substr(0, comma);
        const auto address = parseAddress(hop);
        // Garbage in the header ends the trail at the proxy that passed it on.
        if (!address) break;
        client = *address;
        if (!trusts(client)) break;
    }
    return addressText(client);
}

std::string clientKey(std::string_view text) {
    const auto address = parseAddress(text);
    if (!address || isMapped(*address)) return std::string(text);
    // Keeping the first eight bytes gives 2001:db8:1:2:3:4:5:6 and its neighbours the one key
    // 2001:db8:1:2::/64.
    Address prefix{};
    std::copy(address->begin(), address->begin() + 8, prefix.begin());
    return addressText(prefix) + "/64";
}

}  // namespace ferundo::board
