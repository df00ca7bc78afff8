#include "tools/replay/replay.hpp"

#include <algorithm>
#include <cstdio>

#include "game/frame.hpp"
#include "tools/replay/bmp.hpp"

namespace ferundo::replay {

namespace {

// The frame input of one script line; the pointer carries over from line to line.
FrameInput inputOf(const Line& line, Point& pointer) {
    FrameInput input;
    input.keys = line.keys;
    for (const Action& action : line.actions) {
        switch (action.kind) {
            case Action::Kind::move: pointer = action.at; break;
            case Action::Kind::click:
                pointer = action.at;
                input.events.push_back({Event::Kind::press, action.at, action.button});
                break;
            case Action::Kind::wheel: input.events.push_back({Event::Kind::wheel, pointer}); break;
            case Action::Kind::quit: input.events.push_back({Event::Kind::quit}); break;
        }
    }
    input.mouse_pos = pointer;
    return input;
}

void writeRow(std::ostream& csv, std::uint64_t frame, const Game& game) {
    const Player& player = *game.world.player;
    char row[160];
    const int n = std::snprintf(row, sizeof row, "%llu,%s,%d,%d,%lld,%lld,%.17g,%d\n",
                                static_cast<unsigned long long>(frame), stageName(game.stage).data(), game.world.lvl,
                                game.world.angle, static_cast<long long>(player.rect.x),
                                static_cast<long long>(player.rect.y), player.speed, player.onGround ? 1 : 0);
    csv.write(row, std::min<std::streamsize>(n, static_cast<std::streamsize>(sizeof row - 1)));
}

}  // namespace

void run(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv) {
    Game game(button_font_text, options.level);
    Screen screen;
    Point pointer{0, 0};
    std::uint64_t frame = 0;
    csv << "frame,stage,lvl,angle,x,y,speed,on_ground\n";
    for (const Line& line : script.lines) {
        const FrameInput input = inputOf(line, pointer);
        for (std::uint64_t i = 0; i < line.repeat && game.running; ++i) {
            ++frame;
            stepFrame(game, input);
            bool drawn = false;
            const auto draw = [&] {
                if (!drawn) drawFrame(game, input, screen);
                drawn = true;
            };
            if (options.draw_every_frame) draw();
            for (const Shot& s : options.shots) {
                if (s.frame != frame) continue;
                draw();
                saveBmp(screen.image, s.path);
            }
            writeRow(csv, frame, game);
        }
        if (!game.running) break;
    }
}

}  // namespace ferundo::replay
