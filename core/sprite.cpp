/*
 * Keeps shared sprites in the order they were added, which is also the order of drawing and
 * updating, and builds a sprite's turned pictures on first use.
 */
#include "core/sprite.hpp"

#include <algorithm>

#include "core/turn.hpp"

namespace ferundo {

const Image& Sprite::turnedImage(int angle) const {
    if (angle != 90 && angle != 180) return image;
    std::optional<Image>& turned = angle == 90 ? turned_90_ : turned_180_;
    if (!turned) turned.emplace(ferundo::turnedImage(image, angle));
    return *turned;
}

void SpriteGroup::add(std::shared_ptr<Sprite> sprite) {
    // Sameness is by address, and the pointer is dereferenced here, so it must not be null.
    if (!contains(*sprite)) {
        members_.push_back(std::move(sprite));
    }
}

bool SpriteGroup::contains(const Sprite& sprite) const {
    return std::any_of(members_.begin(), members_.end(), [&](const auto& m) { return m.get() == &sprite; });
}

void SpriteGroup::drawAll(Image& target) const {
    for (const auto& member : members_) {
        target.draw(member->image, {member->rect.x, member->rect.y});
    }
}

bool SpriteGroup::updateAll(Point mouse_pos) {
    bool changed = false;
    for (const auto& member : members_) {
        // update() stands left of ||, so a change already seen cannot short-circuit the remaining
        // updates.
        changed = member->update(mouse_pos) || changed;
    }
    return changed;
}

bool SpriteGroup::hitsAny(const Sprite& sprite) const {
    return std::any_of(members_.begin(), members_.end(), [&](const auto& m) { return m->rect.overlaps(sprite.rect); });
}

}  // namespace ferundo
