#pragma once

#include "core/color.hpp"
#include "core/sprite.hpp"

namespace ferundo {

struct World;

inline constexpr Color PORTAL_PURPLE{115, 81, 132};
inline constexpr Color CUP_YELLOW{255, 255, 0};

// Solid; never filled, so black.
class Platform : public Sprite {
public:
    explicit Platform(const Rect& where) : Sprite(where) {}
};

// An exit to the next level.
class portal : public Sprite {
public:
    explicit portal(const Rect& where) : Sprite(where) { image.fill(PORTAL_PURPLE); }
};

// The trophy; it lives among the portals and acts exactly as an exit.
class cup : public Sprite {
public:
    explicit cup(const Rect& where) : Sprite(where) { image.fill(CUP_YELLOW); }
};

// Replaces the level's sprites with those of `level` (1 to 5; any other number
// is the empty level) and sets `angle` where the level has one.
void createLevel(World& world, int level);

}  // namespace ferundo
