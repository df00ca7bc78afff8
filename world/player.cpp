#include "world/player.hpp"

#include "world/level.hpp"
#include "world/world.hpp"

namespace ferundo {

Player::Player() : Sprite(Rect{PLAYER_START.x, PLAYER_START.y, 30, 30}) { image.fill(PLAYER_GREEN); }

void playerStep(World& world, Keys keys) {
    Player& player = *world.player;
    Rect& rect = player.rect;
    const auto inPlatform = [&] { return world.platforms.hitsAny(player); };

    // Each walking step is undone whole when it ends in a platform. Both tests
    // run whether or not their key is held, which is what lets a player pressed
    // into the floor slip along a wall.
    if (keys.a) rect.x = shiftCoord(rect.x, -WALK_STEP);
    if (inPlatform()) rect.x = shiftCoord(rect.x, WALK_STEP);
    if (keys.d) rect.x = shiftCoord(rect.x, WALK_STEP);
    if (inPlatform()) rect.x = shiftCoord(rect.x, -WALK_STEP);

    if (keys.space && player.onGround) {
        player.speed = JUMP_SPEED;
    }

    // Tested before the fall, so a player still pressed into the floor by the
    // last landing finds the cup.
    if (world.portals.hitsAny(player)) {
        world.lvl += 1;
        rect.x = REENTRY_POINT.x;
        rect.y = REENTRY_POINT.y;
        createLevel(world, world.lvl);
    }

    player.speed += GRAVITY;
    rect.y = truncateCoord(static_cast<double>(rect.y) + player.speed);

    if (!inPlatform()) {
        player.onGround = false;
    } else if (player.speed > 0) {
        // A landing lifts by one pixel only, so a deep landing takes several frames to clear.
        player.onGround = true;
        player.speed = 0;
        rect.y -= 1;
    } else {
        // Rising into a platform pushes the player down until clear, however far.
        while (inPlatform()) {
            rect.y += 1;
            player.speed = 0;
        }
    }
}

}  // namespace ferundo
