/*
 * Checks what createLevel leaves behind in a World: how many sprites, which angle, an untouched
 * player, and the places and pictures of some sprites. The tests call it on a World already built
 * for some level, so old sprites must give way to the new ones. Results are read straight from the
 * World, with no frame stepped.
 */
#include "world/level.hpp"

#include <gtest/gtest.h>

#include "world/world.hpp"

namespace ferundo {
namespace {

struct LevelCase {
    int level;
    std::size_t platforms;
    std::size_t portals;
    int angle_after_0;   // angle once built with 0 in force
    int angle_after_90;  // and with 90 in force
};

TEST(CreateLevel, BuildsTheTable) {
    // Two starting angles tell a level that sets its turn from one that keeps it: from 90, level 5
    // goes to 0 while level 4 stays at 90. Levels 0 and -7 build empty, as 6 does.
    const LevelCase cases[] = {
        {1, 9, 1, 0, 0}, {2, 9, 1, 180, 180}, {3, 10, 1, 90, 90}, {4, 8, 1, 0, 90},
        {5, 4, 1, 0, 0}, {6, 0, 0, 0, 90},    {0, 0, 0, 0, 90},   {-7, 0, 0, 0, 90},
    };
    for (const auto& c : cases) {
        for (const int before : {0, 90}) {
            World world(6);
            world.angle = before;
            createLevel(world, c.level);
            createLevel(world, c.level);  // twice: still one copy
            EXPECT_EQ(world.platforms.size(), c.platforms) << "level " << c.level;
            EXPECT_EQ(world.portals.size(), c.portals) << "level " << c.level;
            EXPECT_EQ(world.angle, before == 0 ? c.angle_after_0 : c.angle_after_90) << "level " << c.level;
            EXPECT_EQ(world.other_sprites.size(), 1u);
            EXPECT_TRUE(world.other_sprites.contains(*world.player));
        }
    }
}

TEST(CreateLevel, LeavesThePlayerWhereItIs) {
    World world(5);
    // Neither value is one a new player has, so a reset would show.
    world.player->rect.x = 321;
    world.player->speed = 2.5;
    createLevel(world, 6);
    EXPECT_EQ(world.player->rect, (Rect{321, 600, 30, 30}));
    EXPECT_EQ(world.player->speed, 2.5);
}

TEST(CreateLevel, SpritesHaveTheirPicturesAndPlaces) {
    World world(5);
    ASSERT_EQ(world.portals.size(), 1u);
    const Sprite& trophy = **world.portals.begin();
    EXPECT_EQ(trophy.rect, (Rect{500, 630, 75, 5}));
    // The last pixel of a 75 by 5 picture, showing that it fills its rectangle.
    EXPECT_EQ(trophy.image.pixel(74, 4), CUP_YELLOW);
    const Sprite& floor = **world.platforms.begin();
    EXPECT_EQ(floor.rect, (Rect{0, 630, 1000, 25}));
    EXPECT_EQ(floor.image.pixel(999, 24), BLACK);

    createLevel(world, 3);
    // Fetched anew, because `trophy` refers to a level 5 sprite that is no longer in the group.
    const Sprite& exit = **world.portals.begin();
    EXPECT_EQ(exit.rect, (Rect{888, 582, 75, 5}));
    EXPECT_EQ(exit.image.pixel(0, 0), PORTAL_PURPLE);
}

}  // namespace
}  // namespace ferundo
