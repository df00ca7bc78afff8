#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ferundo::board {

// Submissions from one address: `per_minute` of them, refilled evenly over
// the minute (a bucket); 0 for no limit.
class RateLimit {
public:
    using Clock = std::chrono::steady_clock;
    explicit RateLimit(std::uint32_t per_minute) : per_minute_(per_minute) {}

    // Takes one; past the limit, the whole seconds until the next is there.
    std::optional<std::int64_t> take(const std::string& address, Clock::time_point now);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point at;
    };
    std::uint32_t per_minute_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    Clock::time_point swept_{};
};

}  // namespace ferundo::board
