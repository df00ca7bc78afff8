#pragma once

#include "core/color.hpp"
#include "core/sprite.hpp"

namespace ferundo {

struct World;

inline constexpr Color PLAYER_GREEN{51, 197, 123};
inline constexpr Point PLAYER_START{50, 600};
inline constexpr Point REENTRY_POINT{100, 600};
inline constexpr int WALK_STEP = 3;
inline constexpr double JUMP_SPEED = -5.5;
inline constexpr double GRAVITY = 0.1;

// The held-key state polled this frame; presses and releases as events play no part.
struct Keys {
    bool a = false;
    bool d = false;
    bool space = false;
};

class Player : public Sprite {
public:
    Player();

    double speed = -5;  // not 0: play opens with an upward hop
    bool onGround = true;
};

// One play frame of walking, jumping, falling and exits.
void playerStep(World& world, Keys keys);

}  // namespace ferundo
