// Frame cost against its floor (a memcpy of one frame) and against the
// straightforward turn, and the replay tool's speed. Prints table rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/frame.hpp"
#include "core/turn.hpp"
#include "desktop/button_font.hpp"
#include "desktop/race/live_play.hpp"
#include "desktop/race/timer_box.hpp"
#include "desktop/picture_placement.hpp"
#include "race/ghost.hpp"
#include "race/ghost_layer.hpp"
#include "race/run_times.hpp"
#include "replay/replay.hpp"

namespace {

using namespace ferundo;

const Image& font() {
    static const Image caption = buttonCaption(BUTTON_TEXT);
    return caption;
}

// A game in play on the level that shows `angle`: 5 (0), 2 (180), 3 (90).
struct Playing {
    explicit Playing(int angle) : game(font(), angle == 0 ? 5 : angle == 180 ? 2 : 3) {
        FrameInput start;
        start.events.push_back({Event::Kind::press, {600, 400}});
        runFrame(game, start, screen);
    }
    Game game;
    Screen screen;
    FrameInput idle;
};

void BM_PlayFrame(benchmark::State& state) {
    Playing play(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        runFrame(play.game, play.idle, play.screen);
        benchmark::DoNotOptimize(play.screen.image.row(0));
    }
}
BENCHMARK(BM_PlayFrame)->Arg(0)->Arg(90)->Arg(180);

// A frame that repaints the whole field, as the first frame of a level does.
void BM_FullRepaintFrame(benchmark::State& state) {
    Playing play(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        play.screen.field.reset();
        runFrame(play.game, play.idle, play.screen);
        benchmark::DoNotOptimize(play.screen.image.row(0));
    }
}
BENCHMARK(BM_FullRepaintFrame)->Arg(0)->Arg(90)->Arg(180);

void BM_MemcpyFrame(benchmark::State& state) {
    const std::size_t bytes = std::size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame);

// The turn as it is usually first written: a new turned surface every frame,
// filled pixel by pixel, copied back and freed.
void straightforwardTurn(Image& screen, int angle) {
    const Image turned = turnedImage(screen, angle);
    screen.draw(turned, {0, 0});
}

void BM_PlayFrameStraightforwardTurn(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    Playing play(angle);
    for (auto _ : state) {
        stepFrame(play.game, play.idle);
        const World& world = play.game.world;
        play.screen.image.fill(WHITE);
        world.platforms.drawAll(play.screen.image);
        world.portals.drawAll(play.screen.image);
        world.other_sprites.drawAll(play.screen.image);
        straightforwardTurn(play.screen.image, angle);
        benchmark::DoNotOptimize(play.screen.image.row(0));
    }
}
BENCHMARK(BM_PlayFrameStraightforwardTurn)->Arg(0)->Arg(90)->Arg(180);

// Fullscreen at 2x on a 2560 x 1440 screen: a walking frame, then the
// scaled copy of what it changed into the window's picture.
void BM_PlayFrameScaledPresent(benchmark::State& state) {
    Playing play(0);
    const Scaler scaler(placePicture(2560, 1440));
    Image window(2560, 1440);
    scaler.copyAll(play.screen.image, window);
    FrameInput walk;
    for (auto _ : state) {
        walk.keys.d = !walk.keys.d;  // back and forth, never into a wall
        walk.keys.a = !walk.keys.d;
        runFrame(play.game, walk, play.screen);
        for (const Rect& r : play.screen.changed)
            scaler.copy(play.screen.image, window, windowArea(scaler.placement(), r));
        benchmark::DoNotOptimize(window.row(0));
    }
}
BENCHMARK(BM_PlayFrameScaledPresent);

void BM_PlayFrameWalking(benchmark::State& state) {
    Playing play(0);
    FrameInput walk;
    for (auto _ : state) {
        walk.keys.d = !walk.keys.d;
        walk.keys.a = !walk.keys.d;
        runFrame(play.game, walk, play.screen);
        benchmark::DoNotOptimize(play.screen.image.row(0));
    }
}
BENCHMARK(BM_PlayFrameWalking);

// The walking frame with the on-screen timer and the ghost on, as the window
// does it: the ghost's frame, lifted and laid in the game's picture, the run's
// clock and the on-screen timer's lines, the changed squares copied into the
// window's picture (the screen is then never the window's own pixels), last
// frame's overlay uncovered and this one's drawn.
void BM_PlayFrameWalkingTimerAndGhost(benchmark::State& state) {
    Playing play(0);
    RunClock clock(play.game);
    clock.stepped(play.game);
    std::string walks = "click 600 400\n";
    for (int i = 0; i < 100000; ++i) walks += i % 2 ? "A\n" : "D\n";
    Ghost ghost(walks, 5);
    ghost.step();
    const std::optional<PersonalBest> best = PersonalBest{walks, {{5, 1000}}, 1000};
    Overlay overlay;
    const Scaler scaler(placePicture(SCREEN_WIDTH, SCREEN_HEIGHT));
    Image window(SCREEN_WIDTH, SCREEN_HEIGHT);
    scaler.copyAll(play.screen.image, window);
    std::vector<Rect> covered, drawn;
    GhostLayer layer;
    FrameInput walk;
    for (auto _ : state) {
        walk.keys.d = !walk.keys.d;
        walk.keys.a = !walk.keys.d;
        stepFrame(play.game, walk);
        clock.stepped(play.game);
        ghost.step();
        layer.lift(play.screen);
        drawFrame(play.game, walk, play.screen);
        layer.lay(play.screen, ghost.player(), play.game.world.angle);
        overlay.setTimer(LivePlay::timerLines(clock, play.game.world.lvl, best, std::nullopt));
        for (const Rect& r : play.screen.changed) scaler.copy(play.screen.image, window, r);
        const Rect again = overlay.timerArea(scaler.placement());
        for (const Rect& r : covered) {
            if (r == again) continue;
            window.fill(BLACK, r);
            scaler.copy(play.screen.image, window, r);
        }
        drawn.clear();
        overlay.draw(window, scaler.placement(), drawn);
        std::swap(covered, drawn);
        benchmark::DoNotOptimize(window.row(0));
    }
}
BENCHMARK(BM_PlayFrameWalkingTimerAndGhost);

// The whole window's picture at 2x, bars and all: on entering fullscreen.
void BM_ScaledWholePicture(benchmark::State& state) {
    Playing play(0);
    const Scaler scaler(placePicture(2560, 1440));
    Image window(2560, 1440);
    for (auto _ : state) {
        scaler.copyAll(play.screen.image, window);
        benchmark::DoNotOptimize(window.row(0));
    }
}
BENCHMARK(BM_ScaledWholePicture);

void BM_ReplayMillionFrames(benchmark::State& state) {
    std::string text = "click 600 400\n";
    const char* keys[] = {"idle", "a", "d", "space", "a space", "d space", "a d"};
    for (std::size_t i = 1; i < 1'000'000; ++i) {
        text += keys[(i * 7919 / 97) % 7];
        text += '\n';
    }
    for (auto _ : state) {
        std::ostringstream csv;
        replay::run(parseScript(text), {}, font(), csv);
        benchmark::DoNotOptimize(csv.str().size());
    }
}
BENCHMARK(BM_ReplayMillionFrames)->Unit(benchmark::kSecond)->Iterations(3);

// Keeps each benchmark's time per iteration in seconds, by name and argument:
// the median where there are repetitions.
class Collect : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string& args = run.run_name.args;
            seconds[run.run_name.function_name + (args.empty() ? "" : "/" + args)] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    std::map<std::string, double> seconds;
};

void row(const std::string& what, const std::string& measured, const std::string& target, bool met) {
    std::printf("| %-52s | %-26s | %-26s | %-4s |\n", what.c_str(), measured.c_str(), target.c_str(),
                met ? "yes" : "NO");
}

std::string format(const char* pattern, double a, double b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collect collect;
    benchmark::RunSpecifiedBenchmarks(&collect);
    const double floor = collect.seconds["BM_MemcpyFrame"];
    row("memcpy of one 1000 x 650 frame (the floor)", format("%.0f us", floor * 1e6), "", true);
    const struct {
        int angle;
        double most;
    } targets[] = {{0, 1.0}, {180, 2.0}, {90, 3.0}};
    for (const auto& t : targets) {
        const std::string arg = "/" + std::to_string(t.angle);
        const double ours = collect.seconds["BM_PlayFrame" + arg];
        const double full = collect.seconds["BM_FullRepaintFrame" + arg];
        const double plain = collect.seconds["BM_PlayFrameStraightforwardTurn" + arg];
        row("play frame, angle " + std::to_string(t.angle), format("%.1f us = %.3f x memcpy", ours * 1e6, ours / floor),
            format("<= %.1f x memcpy", t.most), ours / floor <= t.most);
        row("  a frame that repaints all, as a level's first does",
            format("%.0f us = %.2f x memcpy", full * 1e6, full / floor), "(once a level: no target)", true);
        row("  straightforward turn (" + format("%.0f us", plain * 1e6) + ") / full repaint",
            format("%.1f x slower", plain / full), ">= 3 x", plain / full >= 3);
    }
    const double walking = collect.seconds["BM_PlayFrameWalking"];
    const double scaled = collect.seconds["BM_PlayFrameScaledPresent"];
    const double whole = collect.seconds["BM_ScaledWholePicture"];
    row("play frame walking, with its 2x fullscreen present",
        format("%.1f us = %.3f x memcpy", scaled * 1e6, scaled / floor), "<= 1.0 x memcpy", scaled / floor <= 1.0);
    row("  the scaled copy alone (frame without: " + format("%.1f us", walking * 1e6) + ")",
        format("%.1f us", (scaled - walking) * 1e6), "(measured only)", true);
    const double raced = collect.seconds["BM_PlayFrameWalkingTimerAndGhost"];
    // The frame alone costs next to nothing; the whole frame, present and all, is the CPU row of bench/run.
    row("play frame walking, timer and ghost over it", format("%.1f us = %.1f x without", raced * 1e6, raced / walking),
        "(measured only)", true);
    row("  the whole 2560 x 1440 picture at 2x, on entering",
        format("%.0f us = %.1f x memcpy", whole * 1e6, whole / floor), "(once: no target)", true);
    const double million = collect.seconds["BM_ReplayMillionFrames"];
    row("ferundo-replay of 1,000,000 frames", format("%.2f s", million), "< 10 s", million < 10);
    benchmark::Shutdown();
}
