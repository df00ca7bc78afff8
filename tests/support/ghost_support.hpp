#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "tests/support/replay_support.hpp"
#include "world/player.hpp"

namespace ferundo::testing {

// The world pixel that window pixel (c, r) shows, read straight from the
// turned view's table: by 180 the frame upside down and mirrored; by 90 the
// left 650 columns show world (999 - r, c) and the rest the unturned frame.
inline Point worldPixelShownAt(int c, int r, int angle) {
    if (angle == 180) return {999 - c, 649 - r};
    if (angle == 90 && c < 650) return {999 - r, c};
    return {c, r};
}

// The ghost's place in each play frame of its own run, in order from its
// start frame, with its level: what its replay's CSV rows say.
struct GhostPlace {
    int level;
    Rect square;
};
inline std::vector<GhostPlace> ghostPlaces(const std::string& script, int level) {
    replay::Options options;
    options.level = level;
    std::vector<GhostPlace> places;
    const auto rows = replayRows(script, options);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto f = fields(rows[i]);
        if (f[1] == "game") places.push_back({std::stoi(f[2]), {std::stoll(f[4]), std::stoll(f[5]), 30, 30}});
    }
    return places;
}

// `without` with the ghost's square over it, as the test reads the rules: half
// the player's green and half the picture wherever the square shows.
inline Image ghostedCopy(const Image& without, const std::optional<Rect>& ghost, int angle) {
    Image with = without.clone();
    for (int r = 0; ghost && r < with.height(); ++r) {
        for (int c = 0; c < with.width(); ++c) {
            if (!ghost->contains(worldPixelShownAt(c, r, angle))) continue;
            const Color under = without.pixel(c, r);
            with.row(r)[c] = pixelOf({static_cast<std::uint8_t>((under.red + PLAYER_GREEN.red) / 2),
                                      static_cast<std::uint8_t>((under.green + PLAYER_GREEN.green) / 2),
                                      static_cast<std::uint8_t>((under.blue + PLAYER_GREEN.blue) / 2)});
        }
    }
    return with;
}

// Checks every pixel of `with`: `without` where the ghost's square does not
// show, and there half the player's green and half `without`'s pixel. Returns
// how many pixels the ghost changed.
inline int expectGhostOver(const Image& with, const Image& without, const std::optional<Rect>& ghost, int angle,
                           const std::string& what) {
    const Image expected_picture = ghostedCopy(without, ghost, angle);
    int changed = 0, wrong = 0;
    for (int r = 0; r < with.height(); ++r) {
        for (int c = 0; c < with.width(); ++c) {
            const Color expected = expected_picture.pixel(c, r);
            const Color got = with.pixel(c, r);
            changed += got != without.pixel(c, r);
            if (got != expected && wrong++ < 5) {
                ADD_FAILURE() << what << ": pixel (" << c << ", " << r << ") is " << int(got.red) << ","
                              << int(got.green) << "," << int(got.blue) << ", not " << int(expected.red) << ","
                              << int(expected.green) << "," << int(expected.blue);
            }
        }
    }
    return changed;
}

}  // namespace ferundo::testing
