/*
 * Checks what createLevel leaves in a World: the sprites in its platform and portal groups, their
 * order, rectangles and colours, and the angle in force afterwards. The expected values stand in
 * two tables, one of counts that also takes in numbers with no layout (6, 0 and -7), the other of
 * rectangles. piecesOf() turns a group of sprites back into plain pieces, checking their pictures
 * on the way, so that a whole group compares with its table in one step. A World builds the level
 * it is constructed with, so createLevel is also tried on one that already holds sprites.
 */
#include "world/level.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <ostream>
#include <vector>

#include "world/world.hpp"

namespace ferundo {
namespace {

// `platforms` counts the four walls too: level 1 has 9, its own five and the walls. The two angles
// tell a level that sets one from a level that leaves it: 180 and 180 for level 2, but 0 and 90
// for level 4.
struct LevelCase {
    int level;
    std::size_t platforms;
    std::size_t portals;
    int angle_after_0;   // angle once built with 0 in force
    int angle_after_90;  // and with 90 in force
};

TEST(CreateLevel, BuildsTheTable) {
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
            // The player must still be the one sprite in this group, even after two builds.
            EXPECT_EQ(world.other_sprites.size(), 1u);
            EXPECT_TRUE(world.other_sprites.contains(*world.player));
        }
    }
}

// Every level's sprites, group by group in the order they are made, and the
// angle it sets (none: the one in force stays).
enum class Kind { Platform, portal, cup };
// A sprite cut down to what the tables can state: its kind and its rectangle.
struct Piece {
    Kind kind;
    Rect rect;
};
struct LevelLayout {
    int level;
    // Empty is not the same as 0: level 1 turns the angle to 0 whatever it was, level 4 keeps it.
    std::optional<int> angle;
    std::vector<Piece> pieces;  // after the four walls
};

// These come first in the platform group of every level tested, in this order.
const Piece WALL_PIECES[] = {
    {Kind::Platform, {0, 630, 1000, 25}},  // floor
    {Kind::Platform, {980, 0, 25, 630}},   // right wall
    {Kind::Platform, {0, 0, 25, 630}},     // left wall
    {Kind::Platform, {0, 0, 1000, 25}},    // ceiling
};

// Order counts within a group, as the pieces are compared one by one with the sprites. Level 5 has
// no platforms but the walls, and its cup goes into the portal group.
const LevelLayout LAYOUTS[] = {
    {1,
     0,
     {{Kind::Platform, {100, 500, 75, 25}},
      {Kind::Platform, {300, 400, 75, 25}},
      {Kind::Platform, {500, 500, 75, 25}},
      {Kind::Platform, {700, 400, 75, 25}},
      {Kind::Platform, {900, 260, 75, 25}},
      {Kind::portal, {900, 185, 25, 75}}}},
    {2,
     180,
     {{Kind::Platform, {200, 500, 5, 75}},
      {Kind::Platform, {400, 400, 5, 75}},
      {Kind::Platform, {600, 300, 5, 75}},
      {Kind::Platform, {750, 400, 5, 75}},
      {Kind::Platform, {900, 300, 5, 75}},
      {Kind::portal, {900, 285, 75, 5}}}},
    {3,
     90,
     {{Kind::Platform, {187, 490, 83, 13}},
      {Kind::Platform, {387, 400, 5, 75}},
      {Kind::Platform, {436, 284, 75, 5}},
      {Kind::Platform, {689, 276, 5, 75}},
      {Kind::Platform, {888, 582, 75, 5}},
      {Kind::Platform, {830, 480, 5, 170}},
      {Kind::portal, {888, 582, 75, 5}}}},
    {4,
     std::nullopt,
     {{Kind::Platform, {300, 550, 200, 100}},
      {Kind::Platform, {350, 425, 200, 100}},
      {Kind::Platform, {600, 425, 200, 100}},
      {Kind::Platform, {700, 375, 100, 150}},
      {Kind::portal, {700, 355, 100, 150}}}},
    {5, 0, {{Kind::cup, {500, 630, 75, 5}}}},
};

// Lets whole vectors of pieces be compared; the printer below lets a failed check show them
// readably.
bool operator==(const Piece& a, const Piece& b) { return a.kind == b.kind && a.rect == b.rect; }
std::ostream& operator<<(std::ostream& out, const Piece& p) {
    // In the order of Kind's values, which index it: a new kind needs its name at the same place.
    const char* names[] = {"Platform", "portal", "cup"};
    return out << names[static_cast<int>(p.kind)] << " (" << p.rect.x << ", " << p.rect.y << ", " << p.rect.width
               << ", " << p.rect.height << ")";
}

Kind kindOf(const Sprite& sprite) {
    if (dynamic_cast<const Platform*>(&sprite)) return Kind::Platform;
    if (dynamic_cast<const portal*>(&sprite)) return Kind::portal;
    // A sprite that is none of the three fails the test here, and is then passed on as a cup so
    // that the run can go on.
    EXPECT_NE(dynamic_cast<const cup*>(&sprite), nullptr);
    return Kind::cup;
}

Color pictureOf(Kind kind) {
    switch (kind) {
        case Kind::Platform: return BLACK;
        case Kind::portal: return PORTAL_PURPLE;
        case Kind::cup: return CUP_YELLOW;
    }
    return BLACK;
}

// The sprites of one group as pieces, each checked to be filled with its kind's colour.
std::vector<Piece> piecesOf(const SpriteGroup& group) {
    std::vector<Piece> pieces;
    for (const auto& sprite : group) {
        const Piece piece{kindOf(*sprite), sprite->rect};
        const Image& image = sprite->image;
        EXPECT_EQ(image.width(), piece.rect.width);
        EXPECT_EQ(image.height(), piece.rect.height);
        int other = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) other += image.pixel(x, y) != pictureOf(piece.kind);
        }
        EXPECT_EQ(other, 0) << piece;
        pieces.push_back(piece);
    }
    return pieces;
}

TEST(CreateLevel, EveryRectangleOfEveryLevel) {
    for (const LevelLayout& layout : LAYOUTS) {
        std::vector<Piece> platforms(std::begin(WALL_PIECES), std::end(WALL_PIECES));
        std::vector<Piece> portals;
        // Sorts the layout as the world does: platforms after the walls, portals and cups together
        // in the other group.
        for (const Piece& piece : layout.pieces) (piece.kind == Kind::Platform ? platforms : portals).push_back(piece);
        // Three starting angles, so that a level that sets its angle is told from one that merely
        // finds it right. Level 4 must give back 0, 90 and 180 in turn.
        for (const int before : {0, 90, 180}) {
            World world(6);
            world.angle = before;
            createLevel(world, layout.level);
            EXPECT_EQ(piecesOf(world.platforms), platforms) << "level " << layout.level;
            EXPECT_EQ(piecesOf(world.portals), portals) << "level " << layout.level;
            EXPECT_EQ(world.angle, layout.angle.value_or(before)) << "level " << layout.level;
        }
    }
}

TEST(CreateLevel, LeavesThePlayerWhereItIs) {
    World world(5);
    // Values that a fresh player would hardly have, so a player reset or made anew by createLevel
    // would show.
    world.player->rect.x = 321;
    world.player->speed = 2.5;
    createLevel(world, 6);
    // Only x was changed: the player still stands on the floor, its top at 600 and its height 30
    // reaching the floor's 630.
    EXPECT_EQ(world.player->rect, (Rect{321, 600, 30, 30}));
    EXPECT_EQ(world.player->speed, 2.5);
}

TEST(CreateLevel, SpritesHaveTheirPicturesAndPlaces) {
    World world(5);
    ASSERT_EQ(world.portals.size(), 1u);
    const Sprite& trophy = **world.portals.begin();
    EXPECT_EQ(trophy.rect, (Rect{500, 630, 75, 5}));
    // The last pixel of a 75 by 5 picture: the colour has to reach the far corner. The floor's
    // (999, 24) below is the same check.
    EXPECT_EQ(trophy.image.pixel(74, 4), CUP_YELLOW);
    const Sprite& floor = **world.platforms.begin();
    EXPECT_EQ(floor.rect, (Rect{0, 630, 1000, 25}));
    EXPECT_EQ(floor.image.pixel(999, 24), BLACK);

    createLevel(world, 3);
    // Fetched anew, since the group's first sprite is now level 3's portal and no longer the cup.
    const Sprite& exit = **world.portals.begin();
    EXPECT_EQ(exit.rect, (Rect{888, 582, 75, 5}));
    EXPECT_EQ(exit.image.pixel(0, 0), PORTAL_PURPLE);
}

}  // namespace
}  // namespace ferundo
