/*
 * Checks pixel images by drawing into small targets and counting or comparing pixels, and checks
 * saved bitmaps byte for byte. Draws and fills are tried past the edges, where the part outside
 * must be dropped without touching other memory. The bitmap writer is held to two standards: its
 * bytes equal what SDL saves for the same picture, and a saved file holds exactly those bytes.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/image.hpp"
#include "desktop/sdl_image.hpp"
#include "tests/support/files.hpp"
#include "replay/bmp.hpp"

namespace ferundo {
namespace {

constexpr Color RED{255, 0, 0};
constexpr Color BLUE{0, 0, 255};

TEST(Image, DrawIsClippedToTheTargetAndItsClipRectangle) {
    Image source(4, 4);
    source.fill(RED);
    // The count is the overlap of the 4 x 4 source, the clip and the target. At (3, 3) with clip
    // {4, 4, 2, 10}, columns 4 to 5 and rows 4 to 6 remain: 6 pixels. The position 1 << 60 cut to
    // 32 bits would be 0 and wrongly draw all 16.
    const struct {
        Point at;
        Rect clip;
        int red;  // pixels of the 10 x 10 target that turn red
    } cases[] = {
        {{3, 3}, {0, 0, 10, 10}, 16}, {{-2, -2}, {0, 0, 10, 10}, 4},
        {{8, 9}, {0, 0, 10, 10}, 2},  {{10, 0}, {0, 0, 10, 10}, 0},
        {{-4, 0}, {0, 0, 10, 10}, 0}, {{3, 3}, {4, 4, 2, 10}, 6},
        {{0, 0}, {-5, -5, 7, 7}, 4},  {{Coord{1} << 60, 0}, {0, 0, 10, 10}, 0},
    };
    for (const auto& c : cases) {
        Image target(10, 10);
        target.clipTo(c.clip);
        target.draw(source, c.at);
        int red = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) red += target.pixel(x, y) == RED;
        EXPECT_EQ(red, c.red) << c.at.x << "," << c.at.y;
    }
}

TEST(Image, ATransparentBackgroundLeavesTheTargetAndSurvivesACopy) {
    Image caption(2, 1);  // ink, then background
    caption.row(0)[0] = pixelOf(BLACK);
    caption.row(0)[1] = Image::CLEAR;
    caption.setTransparent(true);
    const Image copy = caption.clone();
    const Image& original = caption;
    for (const Image* source : {&original, &copy}) {
        Image target(2, 1);
        target.fill(BLUE);
        target.draw(*source, {0, 0});
        EXPECT_EQ(target.pixel(0, 0), BLACK);
        EXPECT_EQ(target.pixel(1, 0), BLUE);
    }
}

TEST(Image, AViewDrawsIntoMemoryWithItsOwnPitch) {
    std::array<std::uint32_t, 3 * 5> memory{};  // 2 x 3 pixels, rows 5 words apart
    Image view = Image::view(memory.data(), 2, 3, 5 * 4);
    // Clipped to 2 x 3, this leaves column 1 of rows 1 and 2. Word 5 + 2 is padding between rows,
    // so it must stay 0.
    view.fill(RED, {1, 1, 5, 5});
    EXPECT_EQ(memory[5 + 1], pixelOf(RED));
    EXPECT_EQ(memory[10 + 1], pixelOf(RED));
    EXPECT_EQ(memory[5 + 2], 0u) << "wrote past the view's width";
    EXPECT_EQ(memory[5], 0u);
}

// Shots must keep the bytes SDL wrote for them, odd widths' row padding too.
TEST(Image, ABitmapHasTheBytesOfSDLsOwn) {
    testing::TempDir dir;
    for (const auto& [w, h] : {std::pair{1000, 650}, std::pair{3, 2}, std::pair{1, 1}}) {
        Image image(w, h);
        // The sum reaches 75,880,202 in the largest picture, so the mask keeps it within the 24
        // colour bits.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.row(y)[x] = static_cast<std::uint32_t>(x * 7919 + y * 104729) & 0xFFFFFF;
        const std::string path = dir.file("sdl.bmp");
        ASSERT_EQ(SDL_SaveBMP(surfaceOf(image).get(), path.c_str()), 0) << SDL_GetError();
        EXPECT_EQ(replay::bmpOf(image), testing::slurp(path)) << w << " x " << h;
    }
}

TEST(Image, AShotNeverLeavesHalfAFile) {
    testing::TempDir dir;
    const Image image(4, 4);
    EXPECT_THROW(replay::saveBmp(image, dir.file("missing/shot.bmp")), std::exception);
    replay::saveBmp(image, dir.file("shot.bmp"));
    EXPECT_EQ(testing::slurp(dir.file("shot.bmp")), replay::bmpOf(image));
    EXPECT_FALSE(std::filesystem::exists(dir.file("shot.bmp.partial")));
}

}  // namespace
}  // namespace ferundo
