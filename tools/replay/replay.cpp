/*
 * Steps the game through a script without a window and writes a row after each step. Drawing is
 * separate from stepping and happens only for a shot or when the options ask for it on every
 * frame.
 */
#include "tools/replay/replay.hpp"

#include <algorithm>
#include <cstdio>

#include "game/frame.hpp"
#include "tools/replay/bmp.hpp"
#include "tools/replay/script_frames.hpp"

namespace ferundo::replay {

namespace {

// Needs a player in the world. %.17g gives enough digits to read the same double back.
void writeRow(std::ostream& csv, std::uint64_t frame, const Game& game) {
    const Player& player = *game.world.player;
    char row[160];
    const int n = std::snprintf(row, sizeof row, "%llu,%s,%d,%d,%lld,%lld,%.17g,%d\n",
                                static_cast<unsigned long long>(frame), stageName(game.stage).data(), game.world.lvl,
                                game.world.angle, static_cast<long long>(player.rect.x),
                                static_cast<long long>(player.rect.y), player.speed, player.onGround ? 1 : 0);
    // snprintf returns the length it wanted, which can exceed the buffer, so the count is capped
    // at the 159 characters that fit.
    csv.write(row, std::min<std::streamsize>(n, static_cast<std::streamsize>(sizeof row - 1)));
}

}  // namespace

void run(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv) {
    Game game(button_font_text, options.level);
    Screen screen;
    ScriptFrames frames(script);
    std::uint64_t frame = 0;
    csv << "frame,stage,lvl,angle,x,y,speed,on_ground\n";
    for (const FrameInput* input = frames.next(); input != nullptr && game.running; input = frames.next()) {
        ++frame;
        stepFrame(game, *input);
        // Several shots of one frame share a single drawing.
        bool drawn = false;
        const auto draw = [&] {
            if (!drawn) drawFrame(game, *input, screen);
            drawn = true;
        };
        if (options.draw_every_frame) draw();
        // The full list is searched each frame, so shots may come in any order.
        for (const Shot& s : options.shots) {
            if (s.frame != frame) continue;
            draw();
            saveBmp(screen.image, s.path);
        }
        writeRow(csv, frame, game);
    }
}

}  // namespace ferundo::replay
