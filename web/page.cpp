// The browser's side of the game: the page's script gathers each frame's
// input and calls these once per animation frame; they run the very frame
// code of the desktop and leave what changed as RGBA for the canvas.
#include <emscripten/emscripten.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/turn.hpp"
#include "game/frame.hpp"
#include "game/frame_pacer.hpp"
#include "race/ghost.hpp"
#include "script/recorder.hpp"
#include "race/run_times.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"
#include "script/script_text.hpp"

namespace {

using namespace ferundo;

struct Page {
    explicit Page(Image caption_, int level)
        : caption(std::move(caption_)), game(caption, level),
          // the same first comment as a desktop recording's
          recorder(recordingComment("the ferundo web page", level)), clock(game) {}

    Image caption;  // kept for a fresh game
    Game game;
    Screen screen;
    AnimationPacer pacer;
    FrameInput input;  // what the page gathered for the next frame
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> demo_text;  // a demo plays this script instead of live input,
    std::optional<ScriptFrames> demo;     // a line read only when its frames come
    std::uint64_t demo_frames = 0;  // how many frames the demo runs
    // The changed areas as RGBA bytes, where the canvas takes them from.
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4);
    std::vector<std::int32_t> changed;  // x, y, width, height of each
    std::string message;
    ScriptRecorder recorder;  // live play, frame by frame, to keep or share
    std::string kept;         // the run as ferundo_run last gave it
    RunClock clock;           // the run's time, by the rules' own frames
    std::string finished;     // the live run's script up to its finish frame, once it has one
    // A run raced alongside: its script and start level outlive a restart.
    std::string ghost_script;
    int ghost_level = START_LEVEL;
    std::optional<Ghost> ghost;
    std::vector<std::int32_t> ghost_shows;  // what ferundo_ghost_shows last gave
};

std::unique_ptr<Page> page;

// Where the page hands over a caption or a script.
std::vector<std::uint8_t>& scratch() {
    static std::vector<std::uint8_t> buffer;
    return buffer;
}

Clock::time_point at(double milliseconds) {
    // Rounded, so times a whole second apart in the page are exactly so here.
    return Clock::time_point(std::chrono::round<Clock::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
}

// Black where the browser's caption has ink (alpha of at least a half: no
// anti-aliasing), CLEAR elsewhere.
Image captionOf(const std::uint8_t* rgba, int width, int height) {
    Image caption(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t alpha = rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                             static_cast<std::size_t>(x)) * 4 + 3];
            caption.row(y)[x] = alpha >= 128 ? pixelOf(BLACK) : Image::CLEAR;
        }
    }
    caption.setTransparent(true);
    return caption;
}

// Only areas whose pixels really changed go to the canvas: a player standing
// still is repainted each frame, but the canvas need not be.
void copyChanged(Page& p) {
    p.changed.clear();
    for (const Rect& r : p.screen.changed) {
        bool differs = false;
        for (int y = static_cast<int>(r.y); y < r.y + r.height; ++y) {
            const std::uint32_t* in = p.screen.image.row(y);
            std::uint8_t* out = p.rgba.data() + (static_cast<std::size_t>(y) * SCREEN_WIDTH) * 4;
            for (int x = static_cast<int>(r.x); x < r.x + r.width; ++x) {
                const Color c = colorOf(in[x]);
                std::uint8_t* px = out + static_cast<std::size_t>(x) * 4;
                differs = differs || px[0] != c.red || px[1] != c.green || px[2] != c.blue || px[3] != 255;
                px[0] = c.red;
                px[1] = c.green;
                px[2] = c.blue;
                px[3] = 255;
            }
        }
        if (!differs) continue;
        p.changed.insert(p.changed.end(), {static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y),
                                           r.width, r.height});
    }
}

// The run's clock and the ghost after a live frame: the ghost's first step is
// on the run's start frame.
void raced(Page& p) {
    const auto split = p.clock.stepped(p.game);
    if (p.ghost && p.clock.started()) p.ghost->step();
    if (split && split->level == CUP_LEVEL) p.finished = p.recorder.text();
}

// A fresh ghost of the page's script, lined up with the live run's time.
void armGhost(Page& p) {
    p.ghost.reset();
    if (p.ghost_script.empty()) return;
    p.ghost.emplace(p.ghost_script, p.ghost_level);
    for (std::uint64_t i = 0; i < p.clock.frames(); ++i) p.ghost->step();
}

}  // namespace

extern "C" {

// Starts a fresh game on `level` with the caption the browser drew.
EMSCRIPTEN_KEEPALIVE void ferundo_start(const std::uint8_t* caption_rgba, int width, int height, int level) {
    page = std::make_unique<Page>(captionOf(caption_rgba, width, height), level);
}

// A fresh game on `level`, for live play or for a demo to follow. The
// picture keeps its place, where the canvas looks, and turns black as the
// page makes the canvas: so every pixel the fresh game draws reaches it.
EMSCRIPTEN_KEEPALIVE void ferundo_restart(int level) {
    auto fresh = std::make_unique<Page>(page->caption.clone(), level);
    fresh->rgba.swap(page->rgba);
    fresh->ghost_script = std::move(page->ghost_script);
    fresh->ghost_level = page->ghost_level;
    armGhost(*fresh);
    for (std::size_t i = 0; i < fresh->rgba.size(); i += 4) {
        fresh->rgba[i] = fresh->rgba[i + 1] = fresh->rgba[i + 2] = 0;
        fresh->rgba[i + 3] = 255;
    }
    page = std::move(fresh);
}

// The live run so far as a script, its bytes until ferundo_run_length.
EMSCRIPTEN_KEEPALIVE const char* ferundo_run() {
    page->kept = page->recorder.text();
    return page->kept.data();
}
EMSCRIPTEN_KEEPALIVE int ferundo_run_length() { return static_cast<int>(page->kept.size()); }

// Plays the script last put in ferundo_buffer() instead of live input; 0
// when it reads, else 1 and ferundo_message() says why, as the replay tool
// would. The script is checked whole first, then read a line at a time as
// its frames come: a demo of millions of lines costs only its text.
EMSCRIPTEN_KEEPALIVE int ferundo_demo() {
    page->demo_text = std::move(scratch());
    const auto text = [] {
        return std::string_view(reinterpret_cast<const char*>(page->demo_text.data()), page->demo_text.size());
    };
    try {
        // A script saved as UTF-16 plays as its UTF-8 copy would.
        if (std::optional<std::string> utf8 = utf8OfUtf16(text())) page->demo_text.assign(utf8->begin(), utf8->end());
        page->demo_frames = countFrames(text());
    } catch (const ScriptError& e) {
        page->message = std::string("ferundo-replay: ") + e.what();
        return 1;
    }
    page->demo.emplace(ScriptReader(text()));
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char* ferundo_message() { return page->message.c_str(); }

// Input gathered since the last frame; it goes to the next frame run.
EMSCRIPTEN_KEEPALIVE void ferundo_press(int x, int y, int button) {
    page->input.events.push_back({Event::Kind::press, {x, y}, button});
}
EMSCRIPTEN_KEEPALIVE void ferundo_wheel(int x, int y) { page->input.events.push_back({Event::Kind::wheel, {x, y}}); }

// Runs the frames due at `now` (milliseconds) with the held keys (1 A, 2 D,
// 4 Space) and the pointer, draws the last one, and returns how many areas
// changed (0 when no frame was due or nothing changed).
EMSCRIPTEN_KEEPALIVE int ferundo_animate(double now, int keys, int mouse_x, int mouse_y) {
    Page& p = *page;
    int due = p.pacer.due(at(now));
    if (due == 0) return 0;
    const FrameInput* last = nullptr;
    if (p.demo) {
        for (; due > 0 && p.game.running; --due) {
            const FrameInput* next = p.demo->next();
            if (next == nullptr) break;
            stepFrame(p.game, *next);
            ++p.frames;
            p.clock.stepped(p.game);
            last = next;
        }
        p.input.events.clear();  // live input means nothing to a demo
        if (last == nullptr) return 0;
    } else {
        p.input.keys = {(keys & 1) != 0, (keys & 2) != 0, (keys & 4) != 0};
        p.input.mouse_pos = {mouse_x, mouse_y};
        for (; due > 0; --due) {
            stepFrame(p.game, p.input);
            ++p.frames;
            p.recorder.add(p.input);
            p.input.events.clear();  // events belong to the first frame that runs after them
            raced(p);
        }
        last = &p.input;
    }
    drawFrame(p.game, *last, p.screen);
    copyChanged(p);
    return static_cast<int>(p.changed.size() / 4);
}

// Whether a demo has run its last frame.
EMSCRIPTEN_KEEPALIVE int ferundo_demo_done() {
    return page->demo && (!page->game.running || page->frames >= page->demo_frames) ? 1 : 0;
}

// The run's time in frames (0 before its start frame), its splits, and its
// finish (-1 before it has one).
EMSCRIPTEN_KEEPALIVE double ferundo_run_time() { return static_cast<double>(page->clock.frames()); }
EMSCRIPTEN_KEEPALIVE int ferundo_split_count() { return static_cast<int>(page->clock.splits().size()); }
EMSCRIPTEN_KEEPALIVE int ferundo_split_level(int i) { return page->clock.splits().at(static_cast<std::size_t>(i)).level; }
EMSCRIPTEN_KEEPALIVE double ferundo_split_frames(int i) {
    return static_cast<double>(page->clock.splits().at(static_cast<std::size_t>(i)).frames);
}
EMSCRIPTEN_KEEPALIVE double ferundo_finish() {
    const auto finish = page->clock.finish();
    return finish ? static_cast<double>(*finish) : -1;
}
// The live run's script to its finish frame, its bytes until
// ferundo_finished_length (0 before a finish, and for a demo).
EMSCRIPTEN_KEEPALIVE const char* ferundo_finished() { return page->finished.data(); }
EMSCRIPTEN_KEEPALIVE int ferundo_finished_length() { return static_cast<int>(page->finished.size()); }

// Races the script last put in ferundo_buffer() as a ghost from the level
// its first comment names, else `level` (an empty script: no ghost); 0 when
// it reads, else 1 and ferundo_message() says why.
EMSCRIPTEN_KEEPALIVE int ferundo_ghost(int level) {
    Page& p = *page;
    p.ghost_script.assign(scratch().begin(), scratch().end());
    p.ghost_level = startLevelOf(p.ghost_script).value_or(level);
    try {
        armGhost(p);
    } catch (const ScriptError& e) {
        p.ghost_script.clear();
        p.ghost.reset();
        p.message = std::string("ferundo-replay: ") + e.what();
        return 1;
    }
    return 0;
}

// Where the ghost's square shows on the window now, as pieces of 8 numbers:
// the square (x, y, width, height) and the area it is seen through. Turned by
// 90, the turned picture covers a square at the top left and the unturned
// world shows beside it, so a square may show twice. None while the ghost is
// on another level than the player, before the run starts, or in a demo.
EMSCRIPTEN_KEEPALIVE int ferundo_ghost_shows() {
    Page& p = *page;
    p.ghost_shows.clear();
    if (p.demo || !p.ghost || p.game.stage != Stage::game || p.ghost->level() != p.game.world.lvl) return 0;
    const auto shows = shownPieces(p.ghost->player(), p.game.world.angle, SCREEN_WIDTH, SCREEN_HEIGHT);
    // A little past the window, so that an outline's edge off it stays off it.
    const Rect near{-4, -4, SCREEN_WIDTH + 8, SCREEN_HEIGHT + 8};
    for (const auto& [at, within] : shows) {
        const Rect seen = intersection(at, within);
        if (seen.empty()) continue;
        const Rect drawn = intersection(at, near);
        for (const Rect& r : {drawn, seen}) {
            p.ghost_shows.insert(p.ghost_shows.end(), {static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y),
                                                       r.width, r.height});
        }
    }
    return static_cast<int>(p.ghost_shows.size() / 8);
}
EMSCRIPTEN_KEEPALIVE const std::int32_t* ferundo_ghost_shows_at() { return page->ghost_shows.data(); }

EMSCRIPTEN_KEEPALIVE double ferundo_frames() { return static_cast<double>(page->frames); }
// How many frames the demo runs, 0 in live play.
EMSCRIPTEN_KEEPALIVE double ferundo_demo_frames() { return page->demo ? static_cast<double>(page->demo_frames) : 0.0; }
// When the first of the frames the last ferundo_animate ran fell due, in the
// page's milliseconds, and the period between due times: the schedule the
// page promised, to set beside the frames it counted.
EMSCRIPTEN_KEEPALIVE double ferundo_first_due() {
    return std::chrono::duration<double, std::milli>(page->pacer.firstDue().time_since_epoch()).count();
}
EMSCRIPTEN_KEEPALIVE double ferundo_period() {
    return std::chrono::duration<double, std::milli>(FramePacer::PERIOD).count();
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ferundo_rgba() { return page->rgba.data(); }
EMSCRIPTEN_KEEPALIVE const std::int32_t* ferundo_changed() { return page->changed.data(); }
// Enter, Space and a gamepad's South or Start on the menu: a press of the
// first button at the start button's centre, as a mouse would give it, so a
// recording of it replays as a click. In play it gives nothing.
EMSCRIPTEN_KEEPALIVE void ferundo_press_start() {
    if (page->game.stage != Stage::menu) return;
    page->input.events.push_back(startPress());
}
// A scratch buffer of `size` bytes for the page to hand over a caption or a
// script, or null when the memory cannot grow that far.
EMSCRIPTEN_KEEPALIVE std::uint8_t* ferundo_buffer(int size) {
    try {
        scratch().assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        scratch() = {};
        return nullptr;
    }
    return scratch().data();
}
}
