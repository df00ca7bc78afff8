#include "core/turn.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace ferundo {
namespace {

constexpr int W = 1000;
constexpr int H = 650;

// Every pixel of the world gets its own value, so any misplaced pixel shows.
std::uint32_t mark(int c, int r) { return static_cast<std::uint32_t>(c + r * 1024); }

Image markedWorld() {
    Image image(W, H);
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) image.row(r)[c] = mark(c, r);
    }
    return image;
}

using Mapping = std::function<std::uint32_t(int c, int r)>;

struct TurnCase {
    int angle;
    Mapping shows;  // which world pixel the window shows at (c, r)
};

TEST(ViewTurn, EveryWindowPixelShowsTheWorldPixelOfTheTable) {
    const TurnCase cases[] = {
        {0, [](int c, int r) { return mark(c, r); }},
        {180, [](int c, int r) { return mark(W - 1 - c, H - 1 - r); }},
        // The turned picture is 650 wide: to its right the unturned frame stays.
        {90, [](int c, int r) { return c < H ? mark(W - 1 - r, c) : mark(c, r); }},
    };
    for (const auto& t : cases) {
        Image screen = markedWorld();
        ViewTurn turn;
        turn.apply(screen, t.angle);
        int wrong = 0;
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) wrong += screen.row(r)[c] != t.shows(c, r);
        }
        EXPECT_EQ(wrong, 0) << "angle " << t.angle;
    }
}

TEST(ViewTurn, ASpriteAtTheWorldsTopLeftCorner) {
    struct Case {
        int angle;
        int c, r;  // where a 1-pixel mark at world (0, 0) shows, or -1 when it is not shown
    };
    for (const Case t : {Case{0, 0, 0}, Case{180, W - 1, H - 1}, Case{90, -1, -1}}) {
        Image screen(W, H);
        screen.fill(WHITE);
        screen.row(0)[0] = 0x0000ff;
        ViewTurn turn;
        turn.apply(screen, t.angle);
        int shown = 0;
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) {
                if (screen.row(r)[c] == 0x0000ff) {
                    ++shown;
                    EXPECT_EQ(c, t.c) << "angle " << t.angle;
                    EXPECT_EQ(r, t.r) << "angle " << t.angle;
                }
            }
        }
        EXPECT_EQ(shown, t.c < 0 ? 0 : 1) << "angle " << t.angle;
    }
}

}  // namespace
}  // namespace ferundo
