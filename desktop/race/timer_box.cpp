/*
 * Draws the on-screen timer over the window's picture: picks the box's size and place, then paints
 * its lines of text and the split feed's dot. Glyphs are rendered through SDL_ttf once per scale
 * and kept as coverage and ready-coloured pixels, so later frames need no font work. Overlay::draw
 * gets its box from timerArea, which takes a scale from boxScale and a place from timerBox; those
 * two apply the same fit test to the black bars and must change together.
 */
#include "desktop/race/timer_box.hpp"

#include <algorithm>

#include "core/failure.hpp"
#include "desktop/button_font.hpp"
#include "desktop/sdl_image.hpp"
#include "core/turn.hpp"
#include "game/game.hpp"
#include "world/player.hpp"

namespace ferundo {

namespace {
constexpr int TIMER_FONT_SIZE = 20;
constexpr int PAD = 6;     // inside the box
constexpr int MARGIN = 8;  // between the box and the window's edges
constexpr int DOT = 8;     // the split feed's dot
constexpr int PLAYER_SIZE = 30;

// The code points of UTF-8 text; a broken sequence's bytes are skipped.
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Stray continuation bytes and four-byte leads get length 0 and are stepped over one byte
        // at a time.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;
            continue;
        }
        // The lead byte gives the high bits and each later byte six more: ± is C2 B1, so 2 << 6 |
        // 0x31 = 0xB1.
        char32_t point = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
        for (std::size_t k = 1; k < length; ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(point);
        i += length;
    }
    return points;
}

// Scales a colour towards black by coverage `a`, 0 to 255, rounding down: a channel of 220 at 128
// gives 110, and at 255 it stays 220.
std::uint32_t inked(Color color, unsigned a) {
    return pixelOf({static_cast<std::uint8_t>(color.red * a / 255), static_cast<std::uint8_t>(color.green * a / 255),
                    static_cast<std::uint8_t>(color.blue * a / 255)});
}
}  // namespace

// Takes the centre of the turned entry square and picks the opposite side on each axis. A centre
// exactly in the middle gives bottom_right.
Corner timerCorner(int angle) {
    const Rect entry =
        turnedRect({REENTRY_POINT.x, REENTRY_POINT.y, PLAYER_SIZE, PLAYER_SIZE}, angle, SCREEN_WIDTH, SCREEN_HEIGHT);
    const Coord x = entry.x + entry.width / 2, y = entry.y + entry.height / 2;
    const bool left = x > SCREEN_WIDTH / 2, top = y > SCREEN_HEIGHT / 2;
    if (top) return left ? Corner::top_left : Corner::top_right;
    return left ? Corner::bottom_left : Corner::bottom_right;
}

// Whole steps only: a picture 1.9 times the screen's width still gives 1, and one narrower than
// the screen is raised from 0 to 1.
int pictureScale(const Placement& p) { return std::max(1, static_cast<int>(p.area.width / SCREEN_WIDTH)); }

// Tries the bar to the right, then the one above, and uses `corner` only when neither holds the
// box with a margin on both sides. At scale 1 a box 100 wide needs a bar of 116; in a bar of 120
// it starts 10 pixels past the picture.
Rect timerBox(const Placement& p, int width, int height, Corner corner) {
    const Rect& a = p.area;
    const int margin = MARGIN * pictureScale(p);
    const Coord right_bar = p.window_width - a.right();
    if (right_bar >= width + 2 * margin) return {a.right() + (right_bar - width) / 2, a.y + margin, width, height};
    if (a.y >= height + 2 * margin) return {a.right() - margin - width, (a.y - height) / 2, width, height};
    const bool left = corner == Corner::top_left || corner == Corner::bottom_left;
    const bool top = corner == Corner::top_left || corner == Corner::top_right;
    return {left ? a.x + margin : a.right() - margin - width, top ? a.y + margin : a.bottom() - margin - height, width,
            height};
}

TimerFont::TimerFont(int size) {
    std::string characters;
    // '~' is 126, so c can reach 127 and end the loop even where char is signed.
    for (char c = ' '; c <= '~'; ++c) characters += c;
    characters += MORE_CHARACTERS;
    const FontHandle font = openButtonFont(characters, size);
    // Must be known before the loop, since each glyph's coverage is sized by it.
    height_ = TTF_FontHeight(font.get());
    for (const char32_t c : codePoints(characters)) {
        const SurfacePtr rendered(
            TTF_RenderGlyph_Blended(font.get(), static_cast<Uint16>(c), SDL_Color{255, 255, 255, 255}));
        if (!rendered && c == ' ') {
            // Some versions draw no surface for a glyph without ink.
            int advance = 0;
            TTF_GlyphMetrics(font.get(), ' ', nullptr, nullptr, nullptr, nullptr, &advance);
            Glyph space;
            space.width = std::max(advance, 1);
            space.coverage.assign(static_cast<std::size_t>(space.width) * static_cast<std::size_t>(height_), 0);
            for (auto& pixels : space.inked) pixels.assign(space.coverage.size(), 0);
            glyphs_.emplace_back(c, std::move(space));
            continue;
        }
        if (!rendered) throw Failure("cannot draw the timer's digits", TTF_GetError());
        // In ARGB8888 the alpha, which is the white glyph's coverage, sits in the top byte that
        // the loop below extracts.
        const SurfacePtr argb(SDL_ConvertSurfaceFormat(rendered.get(), SDL_PIXELFORMAT_ARGB8888, 0));
        if (!argb) throw Failure("cannot draw the timer's digits", SDL_GetError());
        Glyph g;
        g.width = argb->w;
        g.coverage.assign(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(height_), 0);
        SDL_LockSurface(argb.get());
        // Rows past height_ have no room in coverage and are dropped; rows the surface lacks stay
        // 0.
        for (int y = 0; y < std::min(argb->h, height_); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                                     static_cast<std::ptrdiff_t>(y) * argb->pitch);
            for (int x = 0; x < g.width; ++x) {
                g.coverage[static_cast<std::size_t>(y * g.width + x)] = static_cast<std::uint8_t>(row[x] >> 24);
            }
        }
        SDL_UnlockSurface(argb.get());
        // Colours each glyph in advance for the usual inks, in the order of INKS, because draw()
        // finds the pixels by the ink's index there.
        for (std::size_t i = 0; i < INKS.size(); ++i) {
            g.inked[i].resize(g.coverage.size());
            std::transform(g.coverage.begin(), g.coverage.end(), g.inked[i].begin(),
                           [&](std::uint8_t a) { return inked(INKS[i], a); });
        }
        glyphs_.emplace_back(c, std::move(g));
    }
}

// The pointer stays good for the font's life, as glyphs_ is filled only in the constructor. A null
// result makes width() and draw() both skip the character, so measured and drawn text agree.
const TimerFont::Glyph* TimerFont::glyph(char32_t c) const {
    for (const auto& [point, g] : glyphs_) {
        if (point == c) return &g;
    }
    return nullptr;
}

int TimerFont::width(const std::string& text) const {
    int w = 0;
    for (const char32_t c : codePoints(text)) {
        if (const Glyph* g = glyph(c)) w += g->width;
    }
    return w;
}

// Overwrites the target instead of blending. A colour in INKS is copied row by row from the ready
// pixels; another is computed from coverage pixel by pixel.
void TimerFont::draw(Image& target, const std::string& text, Color color, Point at, const Rect& within) const {
    const Rect clip = intersection(within, target.bounds());
    const auto ink = std::find(INKS.begin(), INKS.end(), color);
    Coord x = at.x;
    for (const char32_t c : codePoints(text)) {
        const Glyph* g = glyph(c);
        if (g == nullptr) continue;
        const Rect box = intersection({x, at.y, g->width, height_}, clip);
        for (Coord y = box.y; y < box.bottom(); ++y) {
            std::uint32_t* out = target.row(static_cast<int>(y)) + box.x;
            // Index of the first visible pixel within the glyph: one row down and 3 columns
            // clipped off a glyph 10 wide gives 1 * 10 + 3 = 13.
            const std::ptrdiff_t from = (y - at.y) * g->width + (box.x - x);
            if (ink != INKS.end()) {
                const std::uint32_t* row = g->inked[static_cast<std::size_t>(ink - INKS.begin())].data() + from;
                std::copy_n(row, box.width, out);
                continue;
            }
            const std::uint8_t* cover = g->coverage.data() + from;
            for (int i = 0; i < box.width; ++i) out[i] = inked(color, cover[i]);
        }
        x += g->width;
    }
}

Overlay::Ttf::Ttf() {
    if (TTF_Init() != 0) throw Failure("cannot start SDL_ttf", TTF_GetError());
}
Overlay::Ttf::~Ttf() { TTF_Quit(); }

// ttf_ is already built here, so SDL_ttf is running. Making the first font now lets a font failure
// surface at construction.
Overlay::Overlay() { font(1); }

// A map keeps its elements in place, so references handed out earlier survive the adding of
// another scale.
const TimerFont& Overlay::font(int scale) const {
    auto at = fonts_.find(scale);
    if (at == fonts_.end()) at = fonts_.try_emplace(scale, TIMER_FONT_SIZE * scale).first;
    return at->second;
}

int Overlay::boxWidth(int scale) const {
    const TimerFont& f = font(scale);
    // As wide as the widest a time's line gets, so the box stays put as
    // digits change; wider for a message.
    int width =
        std::max({f.width("00:00.00"), f.width("L5 +00:00.00"), f.width("\u03a3 00:00.00")}) + (DOT + PAD) * scale;
    for (const TimerLine& line : lines_) width = std::max(width, f.width(line.text));
    return width + 2 * PAD * scale;
}

int Overlay::boxScale(const Placement& placement) const {
    // As large as the picture, unless a black bar would take the box only smaller.
    const int full = pictureScale(placement);
    const int rows = std::max<int>(2, static_cast<int>(lines_.size()));
    for (int scale = full; scale >= 1; --scale) {
        const int width = boxWidth(scale), height = rows * font(scale).height() + 2 * PAD * scale;
        // The margin follows the picture's scale, not the one being tried, to match the test in
        // timerBox.
        const int margin = MARGIN * pictureScale(placement);
        const Rect& a = placement.area;
        if (placement.window_width - a.right() >= width + 2 * margin || a.y >= height + 2 * margin) return scale;
    }
    return full;
}

void Overlay::draw(Image& window, const Placement& placement, std::vector<Rect>& drawn) const {
    const Rect area = timerArea(placement);
    const Rect box = intersection(area, window.bounds());
    if (box.empty()) return;
    window.fill(BLACK, box);
    const int scale = boxScale(placement);
    const TimerFont& f = font(scale);
    const int pad = PAD * scale;
    // Text is placed from the unclipped area, so a window that cuts the box off does not shift the
    // lines.
    Coord y = area.y + pad;
    for (const TimerLine& line : lines_) {
        // Right-aligned, so the seconds stay in place as minutes come.
        f.draw(window, line.text, line.color, {area.right() - pad - f.width(line.text), y}, box);
        y += f.height();
    }
    if (feed_) {
        const Color color =
            *feed_ == FeedState::connected ? FEED_CONNECTED : (*feed_ == FeedState::trying ? FEED_TRYING : FEED_OFF);
        const int dot = DOT * scale;
        // Centred on the first row: with a font 24 high and a dot of 8, it starts 8 pixels below
        // the padding.
        window.fill(color, intersection({area.x + pad, area.y + pad + (f.height() - dot) / 2, dot, dot}, box));
    }
    drawn.push_back(box);
}

// Shell::present also calls this before draw() to learn which covered area will be painted again,
// so both must arrive at the same box.
Rect Overlay::timerArea(const Placement& placement) const {
    if (lines_.empty()) return {};
    const int scale = boxScale(placement);
    const int rows = std::max<int>(2, static_cast<int>(lines_.size()));
    const int height = rows * font(scale).height() + 2 * PAD * scale;
    return timerBox(placement, boxWidth(scale), height, corner_);
}

Overlay::~Overlay() = default;

}  // namespace ferundo
