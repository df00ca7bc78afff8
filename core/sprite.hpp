#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/image.hpp"
#include "core/rect.hpp"

namespace ferundo {

// A picture and the rectangle where it is drawn; both have the same size.
class Sprite {
public:
    explicit Sprite(const Rect& where) : image(where.width, where.height), rect(where) {}
    virtual ~Sprite() = default;
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    // Called once per menu frame with the pointer's position; true when the
    // picture changed. Most sprites never change.
    virtual bool update(Point /*mouse_pos*/) { return false; }

    // `image` turned by 90 or 180 degrees, made once: a sprite that is drawn
    // turned never changes its picture.
    const Image& turnedImage(int angle) const;

    Image image;
    Rect rect;

private:
    mutable std::optional<Image> turned_90_;
    mutable std::optional<Image> turned_180_;
};

// An ordered collection of sprites, each at most once. Groups share their
// members: a level's group is the only owner of its sprites, so clearing it
// destroys them, while the player and the button outlive every group change.
class SpriteGroup {
public:
    void add(std::shared_ptr<Sprite> sprite);
    void clear() { members_.clear(); }
    void drawAll(Image& target) const;
    // True when any member's picture changed.
    bool updateAll(Point mouse_pos);
    bool hitsAny(const Sprite& sprite) const;
    bool contains(const Sprite& sprite) const;

    std::size_t size() const { return members_.size(); }
    auto begin() const { return members_.begin(); }
    auto end() const { return members_.end(); }

private:
    std::vector<std::shared_ptr<Sprite>> members_;
};

}  // namespace ferundo
