// The browser's side of the game: the page's script gathers each frame's
// input and calls these once per animation frame; they run the very frame
// code of the desktop and leave what changed as RGBA for the canvas.
#include <emscripten/emscripten.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/frame.hpp"
#include "game/frame_pacer.hpp"
#include "race/ghost.hpp"
#include "race/ghost_layer.hpp"
#include "race/key_places.hpp"
#include "race/personal_best.hpp"
#include "race/practice.hpp"
#include "race/run_text.hpp"
#include "race/run_times.hpp"
#include "script/recorder.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"
#include "script/script_text.hpp"
#include "web/caption.hpp"
#include "web/handover.hpp"

namespace {

using namespace ferundo;

struct Page {
    explicit Page(Image caption_, int level_)
        : level(level_),
          caption(std::move(caption_)),
          game(caption, level),
          // the same first comment as a desktop recording's
          recorder(recordingComment("the ferundo web page", level)),
          clock(game) {}

    int level;      // the category's start level
    Image caption;  // kept for a fresh game
    Game game;
    Screen screen;
    AnimationPacer pacer;
    FrameInput input;  // what the page gathered for the next frame
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> demo_text;  // a demo plays this script instead of live input,
    std::optional<ScriptFrames> demo;     // a line read only when its frames come
    std::uint64_t demo_frames = 0;        // how many frames the demo runs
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
    bool ghost_shown = false;  // the player's choice
    GhostLayer ghost_layer;
    // The category's best and best segments as the page keeps them; they outlive a restart.
    std::optional<PersonalBest> best;
    std::optional<PersonalBest> raced;  // the best when this run began: a run is timed against it
    BestSegments segments;
    bool new_best = false;        // the finish just made `best`
    std::vector<RaceLine> lines;  // the timer's, as ferundo_timer_line last worked them out
    // Practice, while practising: no run, so nothing of it is recorded, timed
    // as a run, raced or kept as a best; its own bests as the page keeps them.
    std::optional<Practice> practice;
    BestSegments practice_bests;
    bool practice_best = false;  // a level left in practice made a new practice best
    bool advance = false;        // one frame on asked, for the next frame due
    std::uint64_t ticks = 0;     // the frames due in practice, stepped or not
};

// The keyboard layout as the page has seen it: each letter place's character.
std::array<int, Z_PLACE + 1> layout{};

// What a text export last gave, until the next.
std::string& text() {
    static std::string kept;
    return kept;
}
const char* said(std::string s) {
    text() = std::move(s);
    return text().c_str();
}

std::unique_ptr<Page> page;

Clock::time_point at(double milliseconds) {
    // Rounded, so times a whole second apart in the page are exactly so here.
    return Clock::time_point(
        std::chrono::round<Clock::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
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
        p.changed.insert(p.changed.end(),
                         {static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y), r.width, r.height});
    }
}

// The run's clock and the ghost after a live frame: the ghost's first step is
// on the run's start frame.
void raced(Page& p) {
    const auto split = p.clock.stepped(p.game);
    if (p.ghost) p.ghost->stepWith(p.clock);
    if (!split) return;
    mergeSegments(p.segments, p.clock.splits());
    if (split->level != CUP_LEVEL) return;
    p.finished = p.recorder.text();
    if (beats(split->frames, p.best)) {
        p.best = PersonalBest{{}, p.clock.splits(), split->frames};  // its script is the page's to keep
        p.new_best = true;
    }
}

// A fresh game on the practice's level, straight into play from the next frame.
void practiseAfresh(Page& p) {
    p.game = Game(p.caption, p.practice->level());
    p.clock = RunClock(p.game);
    p.practice->started();
    p.screen.field.reset();  // another level's picture may have as many builds behind it
    p.input.events.insert(p.input.events.begin(), startPress());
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
    fresh->ghost_shown = page->ghost_shown;
    fresh->raced = page->best;
    fresh->best = std::move(page->best);
    fresh->segments = std::move(page->segments);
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
    page->demo_text = std::move(handedOver());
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
    } else if (p.practice) {
        p.input.keys = {(keys & 1) != 0, (keys & 2) != 0, (keys & 4) != 0};
        p.input.mouse_pos = {mouse_x, mouse_y};
        for (; due > 0; --due) {
            ++p.ticks;
            // Events wait for a frame that steps.
            if (!p.practice->steps(std::exchange(p.advance, false))) continue;
            stepFrame(p.game, p.input);
            ++p.frames;
            p.input.events.clear();
            if (p.practice->stepped(p.clock, p.clock.stepped(p.game))) p.practice_best = true;
        }
        last = &p.input;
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
    // The ghost in the race's one look, in the picture itself.
    p.ghost_layer.lift(p.screen);
    drawFrame(p.game, *last, p.screen);
    const bool ghost_shows = p.ghost_shown && !p.demo && !p.practice && p.ghost && p.ghost->seenBeside(p.game, p.clock);
    p.ghost_layer.lay(p.screen, ghost_shows ? std::optional<Rect>(p.ghost->player()) : std::nullopt,
                      p.game.world.angle);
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
// Practice has no run: no splits, no finish.
EMSCRIPTEN_KEEPALIVE int ferundo_split_count() {
    return page->practice ? 0 : static_cast<int>(page->clock.splits().size());
}
EMSCRIPTEN_KEEPALIVE int ferundo_split_level(int i) {
    return page->clock.splits().at(static_cast<std::size_t>(i)).level;
}
EMSCRIPTEN_KEEPALIVE double ferundo_split_frames(int i) {
    return static_cast<double>(page->clock.splits().at(static_cast<std::size_t>(i)).frames);
}
EMSCRIPTEN_KEEPALIVE double ferundo_finish() {
    const auto finish = page->clock.finish();
    return finish && !page->practice ? static_cast<double>(*finish) : -1;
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
    p.ghost_script.assign(handedOver().begin(), handedOver().end());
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

// Whether the ghost shows, as the player chose (G).
EMSCRIPTEN_KEEPALIVE void ferundo_ghost_shown(int shown) { page->ghost_shown = shown != 0; }

// ---- The race's rules, for the page's bar. ----

// The race's texts: `kind` 0 a time's (m:ss.cc, of `frames`), 1 a delta's
// to `best` ("-0.20", "+1:00.00", "±0.00"), 2 its standing ("ahead", "tie",
// "behind"), 3 the sum of best's ("Σ 1:02.13"); valid until the next.
EMSCRIPTEN_KEEPALIVE const char* ferundo_text(int kind, double frames, double best) {
    const auto f = static_cast<std::uint64_t>(frames), b = static_cast<std::uint64_t>(best);
    if (kind == 2) return standingName(standing(f, b));
    return said(kind == 0 ? clockText(f) : kind == 1 ? deltaText(f, b) : sumOfBestText(f));
}

// The best kept for the page's category, a split at a time as kept with it
// (a level below 1 forgets it); 1 once it has its finish, the cup's split.
// The run that begins races it.
EMSCRIPTEN_KEEPALIVE int ferundo_race_best(int level, double frames) {
    Page& p = *page;
    if (level < 1) {
        p.best.reset();
    } else {
        if (!p.best) p.best.emplace();
        p.best->splits.push_back({level, static_cast<std::uint64_t>(frames)});
        if (level == CUP_LEVEL) p.best->finish = static_cast<std::uint64_t>(frames);
    }
    p.raced = p.best;
    return p.best && p.best->finish > 0 ? 1 : 0;
}
// Whether the run's finish became the best since last asked: the page then keeps ferundo_finished().
EMSCRIPTEN_KEEPALIVE int ferundo_new_best() { return std::exchange(page->new_best, false) ? 1 : 0; }

// The best segments as kept: a level's fewest frames put in when `frames`
// is above 0, all forgotten for a level below 0; gives the level's (-1 for
// none). Every split of a live run merges its own.
EMSCRIPTEN_KEEPALIVE double ferundo_segment(int level, double frames) {
    if (level < 0) page->segments.clear();
    if (frames > 0) page->segments[level] = static_cast<std::uint64_t>(frames);
    const auto known = page->segments.find(level);
    return known == page->segments.end() ? -1 : static_cast<double>(known->second);
}
// Another tab's segment, kept where it is fewer frames than this page's.
EMSCRIPTEN_KEEPALIVE void ferundo_merge_segment(int level, double frames) {
    if (level < 1 || !(frames > 0 && frames < 9e15)) return;  // whatever storage held
    const auto f = static_cast<std::uint64_t>(frames);
    const auto known = page->segments.find(level);
    if (known == page->segments.end() || f < known->second) page->segments[level] = f;
}
// 1 when a run finished in `finish` frames replaces a best of `best_finish` (-1 for none).
EMSCRIPTEN_KEEPALIVE int ferundo_beats(double finish, double best_finish) {
    std::optional<std::uint64_t> best;
    if (best_finish >= 0) best = static_cast<std::uint64_t>(best_finish);
    return beatsFinish(static_cast<std::uint64_t>(finish), best) ? 1 : 0;
}
// The start level a script's first comment names, the script last put in
// ferundo_buffer(); 0 when it names none.
EMSCRIPTEN_KEEPALIVE int ferundo_start_level_of() {
    const std::vector<std::uint8_t>& text = handedOver();
    return startLevelOf(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())).value_or(0);
}
// The sum of best from `level` to the cup, -1 until every segment is known.
EMSCRIPTEN_KEEPALIVE double ferundo_sum_of_best(int level) {
    const auto sum = sumOfBest(page->segments, level);
    return sum ? static_cast<double>(*sum) : -1;
}

// The timer's lines, against the best there was when the run began: the
// run's time, then the split shown, if any. Line `i`'s text, or its standing
// ("", "ahead", "tie", "behind") when `standing`; "" for a line there is not.
// Asking for line 0's text works the lines out anew.
EMSCRIPTEN_KEEPALIVE const char* ferundo_timer_line(int i, int standing) {
    Page& p = *page;
    if (i == 0 && standing == 0) {
        p.lines = p.practice
                      ? p.practice->lines(p.clock, p.game.world.lvl, p.input.keys)
                      : timerLines(p.clock, p.game.world.lvl, p.raced, shownSplit(p.clock.splits(), p.clock.frames()));
    }
    if (i < 0 || static_cast<std::size_t>(i) >= p.lines.size()) return "";
    const RaceLine& line = p.lines[static_cast<std::size_t>(i)];
    return standing != 0 ? standingName(line.standing) : line.text.c_str();
}

// ---- Practice: the same rules as the desktop's. ----

// Practice, `what` of it: 0 the next level, 1 the level afresh, 2 keep a
// state in the slot, 3 back to it, 4 the next slot, 5 slower, 6 pause, 7 one
// frame on (each gives the level practised, 0 out of practice); 8 into
// practice on the level in force (the category's past the cup), a fresh game
// straight into play, no run recorded, giving its level (leaving it is a
// fresh run: ferundo_restart); 9 `level`'s practice best, `frames` (above 0,
// another tab's) kept where fewer (-1 for none); 10 whether a practice best
// was made since last asked; 11 the frames due in practice, stepped or not.
EMSCRIPTEN_KEEPALIVE double ferundo_practice(int what, int level, double frames) {
    Page& p = *page;
    if (what == 8) {
        const int lvl = p.game.world.lvl;
        p.practice.emplace(lvl >= 1 && lvl <= CUP_LEVEL ? lvl : p.level, p.practice_bests);
        p.recorder = ScriptRecorder(recordingComment("the ferundo web page", p.level));
        p.finished.clear();
        p.new_best = false;
        practiseAfresh(p);
    } else if (what == 9) {
        if (level >= 1 && level <= CUP_LEVEL && frames > 0 && frames < 9e15) {
            const BestSegments other{{level, static_cast<std::uint64_t>(frames)}};
            Practice::keepFewer(p.practice_bests, other);
            if (p.practice) p.practice->merge(other);
        }
        const BestSegments& bests = p.practice ? p.practice->bests() : p.practice_bests;
        const auto known = bests.find(level);
        return known == bests.end() ? -1 : static_cast<double>(known->second);
    } else if (what == 10) {
        return std::exchange(p.practice_best, false) ? 1 : 0;
    } else if (what == 11) {
        return static_cast<double>(p.ticks);
    }
    if (!p.practice) return 0;
    Practice& practice = *p.practice;
    if (what == 0) practice.nextLevel();
    if (what == 0 || what == 1) practiseAfresh(p);
    if (what == 2) practice.keep(p.game, p.clock);
    if (what == 3 && practice.back(p.game, p.clock)) p.screen.field.reset();
    if (what == 4) practice.nextSlot();
    if (what == 5) practice.slower();
    if (what == 6) practice.pause();
    if (what == 7) p.advance = true;
    return practice.level();
}

// ---- Keys. ----

// The held-key bit of an action (0 left, 1 right, 2 jump), as ferundo_animate takes them.
EMSCRIPTEN_KEEPALIVE int ferundo_key_bit(int action) {
    return action == 0 ? LEFT_BIT : action == 1 ? RIGHT_BIT : action == 2 ? JUMP_BIT : 0;
}
// The letter place (named by its code's letter, 'q' for "KeyQ") read for
// `letter` ('a', 'd', 'r', 'g'), by the layout seen so far, 0 for none;
// `key`, the character a key on place `code_letter` gave (lower case), is
// seen first (0 for none).
EMSCRIPTEN_KEEPALIVE int ferundo_letter_at(int letter, int code_letter, int key) {
    if (code_letter >= 'a' && code_letter <= 'z' && key != 0) {
        layout[static_cast<std::size_t>(A_PLACE + code_letter - 'a')] = key;
    }
    if (letter < 'a' || letter > 'z') return 0;
    const auto at = [](int place) {
        return place >= A_PLACE && place <= Z_PLACE ? layout[static_cast<std::size_t>(place)] : 0;
    };
    const int place = keyPlace(letter, A_PLACE + letter - 'a', at, [&](int key_there) {
        for (int p = A_PLACE; p <= Z_PLACE; ++p) {
            if (at(p) == key_there) return p;
        }
        return NO_PLACE;
    });
    return place == NO_PLACE ? 0 : 'a' + place - A_PLACE;
}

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
}
