/*
 * Plays a script's frames through the game one by one, and after each step hands the picture to
 * the shots and the video that want it and adds the CSV row. A frame is drawn at most once,
 * however many takers it has.
 */
#include "replay/replay.hpp"

#include "game/frame.hpp"
#include "replay/bmp.hpp"
#include "replay/csv.hpp"
#include "script/script_frames.hpp"

namespace ferundo::replay {

std::uint64_t run(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv) {
    Game game(button_font_text, options.level);
    Screen screen;
    ScriptFrames frames(script);
    std::optional<GhostOverlay> ghost;
    if (options.ghost) ghost.emplace(*options.ghost, game);
    std::uint64_t frame = 0;
    csv << CSV_HEADER;
    CsvWriter rows(csv);
    // A frame that ends the game still gets its pictures and its row: `game.running` is looked at
    // only before the next one is stepped.
    for (const FrameInput* input = frames.next(); input != nullptr && game.running; input = frames.next()) {
        ++frame;
        stepFrame(game, *input);
        if (ghost) ghost->stepped(game);
        bool drawn = false;
        const auto draw = [&] {
            if (drawn) return;
            if (ghost) {
                ghost->draw(game, *input, screen);
            } else {
                drawFrame(game, *input, screen);
            }
            drawn = true;
        };
        if (options.draw_every_frame || options.video) draw();
        for (const Shot& s : options.shots) {
            if (s.frame != frame) continue;
            draw();
            saveBmp(screen.image, s.path);
        }
        if (options.video) options.video->add(frame, screen);
        rows.row(frame, game);
    }
    return frame;
}

}  // namespace ferundo::replay
