/*
 * Meters submissions per address with buckets that refill continuously, all behind one mutex. The
 * caller passes the time in, and an address not held starts with a full bucket, which is why a
 * full one can be dropped without changing an answer.
 */
#include "board/rate_limit.hpp"

#include <algorithm>
#include <cmath>

namespace ferundo::board {

std::optional<std::int64_t> RateLimit::take(const std::string& address, Clock::time_point now) {
    if (per_minute_ == 0) return std::nullopt;
    const double capacity = per_minute_;
    const double per_second = capacity / 60.0;
    const std::lock_guard lock(mutex_);
    // Full buckets hold nothing worth keeping: forgotten once a minute.
    if (now - swept_ > std::chrono::minutes(1)) {
        std::erase_if(buckets_, [&](const auto& entry) {
            return entry.second.tokens + std::chrono::duration<double>(now - entry.second.at).count() * per_second >=
                   capacity;
        });
        swept_ = now;
    }
    auto [found, added] = buckets_.try_emplace(address, Bucket{capacity, now});
    Bucket& bucket = found->second;
    bucket.tokens =
        std::min(capacity, bucket.tokens + std::chrono::duration<double>(now - bucket.at).count() * per_second);
    bucket.at = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return std::nullopt;
    }
    // At 6 a minute per_second is 0.1, so an empty bucket answers ceil(1.0 / 0.1) = 10 seconds.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil((1.0 - bucket.tokens) / per_second)));
}

}  // namespace ferundo::board
