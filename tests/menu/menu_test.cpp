/*
 * Checks the menu button by reading pixels of its own image after update(): the fill for pointers
 * on and around its edges, and where the caption's black ink lands. blackPixels boxes that ink,
 * and the caption test holds the box against the size SDL_ttf gives for the same text. The
 * centring rule is then checked on bare numbers through captionOffset, with captions wider than
 * the button among them.
 */
#include <gtest/gtest.h>

#include "menu/button.hpp"
#include "tests/support/support.hpp"

namespace ferundo {
namespace {

using testing::buttonFont;
using testing::caption;

TEST(Button, FillFollowsThePointerHalfOpen) {
    Button button(500, 325, 200, 200, BUTTON_TEXT, caption().clone());
    // The button covers x 500 to 699 and y 325 to 524; 500 + 200 = 700 is the first column
    // outside.
    const struct {
        Point pointer;
        Color fill;
    } cases[] = {
        {{500, 325}, GREEN},      {{699, 524}, GREEN},  {{700, 524}, LIGHTGREEN},
        {{699, 525}, LIGHTGREEN}, {{0, 0}, LIGHTGREEN},
    };
    for (const auto& c : cases) {
        button.update(c.pointer);
        // Corners lie far from the caption.
        for (const Point corner : {Point{0, 0}, Point{199, 0}, Point{0, 199}, Point{199, 199}}) {
            EXPECT_EQ(button.image.pixel(static_cast<int>(corner.x), static_cast<int>(corner.y)), c.fill)
                << "pointer " << c.pointer.x << "," << c.pointer.y;
        }
    }
}

struct Box {
    // Starts inside out, so the first black pixel sets all four sides; with no black pixel right
    // stays -1, which the caption test rules out before measuring.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
};

Box blackPixels(const Image& image) {
    Box box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == BLACK) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            }
        }
    }
    return box;
}

TEST(Button, CaptionIsDrawnFromUtf8NearTheCentre) {
    Button button(500, 325, 200, 200, BUTTON_TEXT, caption().clone());
    button.update({0, 0});
    const Box ink = blackPixels(button.image);
    ASSERT_GE(ink.right, 0) << "no caption drawn";

    int utf8_w = 0, utf8_h = 0, bytes_w = 0, bytes_h = 0;
    TTF_SizeUTF8(&buttonFont(), BUTTON_TEXT, &utf8_w, &utf8_h);
    TTF_SizeText(&buttonFont(), BUTTON_TEXT, &bytes_w, &bytes_h);  // as if each byte were a letter
    const int ink_w = ink.right - ink.left + 1;
    EXPECT_LE(ink_w, utf8_w);
    EXPECT_GT(ink_w, utf8_w - 8);
    // Equal widths would mean the two readings of the text cannot be told apart, and the width
    // checks above would prove nothing about UTF-8.
    EXPECT_NE(utf8_w, bytes_w);

    // The rendered box, of which the ink is a part, is placed at (200 - w) / 2 truncated.
    const int left = (200 - utf8_w) / 2;
    const int top = (200 - utf8_h) / 2;
    EXPECT_GE(ink.left, left);
    EXPECT_LE(ink.right, left + utf8_w - 1);
    EXPECT_GE(ink.top, top);
    EXPECT_LE(ink.bottom, top + utf8_h - 1);
}

TEST(Button, CaptionOffsetTruncatesTowardZero) {
    // (200 - 71) / 2 = 64.5 gives 64, and (20 - 71) / 2 = -25.5 gives -25, where rounding down
    // would give -26.
    const struct {
        int button, caption, offset;
    } cases[] = {{200, 71, 64}, {200, 72, 64}, {200, 200, 0}, {20, 71, -25}, {20, 72, -26}};
    for (const auto& c : cases) {
        EXPECT_EQ(captionOffset(c.button, c.caption), c.offset) << c.button << " " << c.caption;
    }
}

}  // namespace
}  // namespace ferundo
