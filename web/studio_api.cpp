// The studio's side of the game: a run's frames as the rules take them,
// edited frame by frame, and a greenzone of savestates (copies of the Game)
// from which any frame is a few steps away. studio.js calls these; every
// frame it shows is stepped, drawn and written as a row here.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/frame.hpp"
#include "race/run_times.hpp"
#include "script/csv_row.hpp"
#include "script/recorder.hpp"
#include "script/script.hpp"
#include "script/script_frames.hpp"
#include "script/script_header.hpp"
#include "script/script_text.hpp"
#include "web/caption.hpp"

namespace {

using namespace ferundo;

// Kept states of the game, one every `interval` frames of those stepped so
// far, and a cursor that walks on from the nearest. Memory is bounded: past
// MAX_KEPT states the interval doubles and every other state goes, so a run
// of any length keeps at most MAX_KEPT.
class Greenzone {
public:
    static constexpr std::size_t MAX_KEPT = 2048;
    static constexpr std::size_t FIRST_INTERVAL = 64;

    explicit Greenzone(const Game& start) : cursor_(start) { kept_.emplace(0, start); }

    // The game after `frame` frames of `inputs`, or after fewer when a quit
    // ended the run before (at() says after how many).
    Game& seek(std::size_t frame, const std::vector<FrameInput>& inputs) {
        frame = std::min<std::size_t>(frame, inputs.size());
        // The nearest kept state at or before the frame, unless the cursor is nearer.
        const auto kept = std::prev(kept_.upper_bound(frame));
        if (at_ > frame || kept->first > at_) {
            cursor_ = kept->second;
            at_ = kept->first;
        }
        while (at_ < frame && cursor_.running) {
            stepFrame(cursor_, inputs[at_]);
            ++at_;
            if (at_ % interval_ == 0) keep();
        }
        return cursor_;
    }

    std::size_t at() const { return at_; }

    // The input of frame `changed` + 1 (index `changed`) and maybe later ones
    // changed: every state after `changed` frames goes, and the cursor
    // with them; the states up to it still hold.
    void edited(std::size_t changed) {
        kept_.erase(kept_.upper_bound(changed), kept_.end());
        if (at_ > changed) {
            const auto kept = std::prev(kept_.end());
            cursor_ = kept->second;
            at_ = kept->first;
        }
    }

    std::size_t states() const { return kept_.size(); }
    std::size_t interval() const { return interval_; }
    // What a kept state costs: the game, its player and picture, the groups' members.
    static std::size_t stateBytes(const Game& game) {
        const World& world = game.world;
        const auto members =
            world.platforms.size() + world.portals.size() + world.other_sprites.size() + game.buttons.size();
        const Image& picture = world.player->image;
        return sizeof(std::pair<const std::size_t, Game>) + 4 * sizeof(void*) +  // the map's node
               sizeof(Player) + 2 * sizeof(void*) +                              // make_shared's block
               static_cast<std::size_t>(picture.pitch()) * static_cast<std::size_t>(picture.height()) +
               members * sizeof(std::shared_ptr<Sprite>);
    }
    std::size_t bytes() const {
        std::size_t total = 0;
        for (const auto& [frame, game] : kept_) total += stateBytes(game);
        return total;
    }

private:
    void keep() {
        kept_.emplace(at_, cursor_);
        if (kept_.size() <= MAX_KEPT) return;
        interval_ *= 2;
        std::erase_if(kept_, [this](const auto& state) { return state.first % interval_ != 0; });
    }

    std::map<std::size_t, Game> kept_;  // by the frames stepped to reach it; 0 is the start
    std::size_t interval_ = FIRST_INTERVAL;
    Game cursor_;
    std::size_t at_ = 0;
};

struct Studio {
    Studio(Image caption_, int level_) : caption(std::move(caption_)), level(level_), zone(Game(caption, level)) {}

    Image caption;
    int level;
    std::vector<FrameInput> inputs;  // frame f's input at f - 1
    Greenzone zone;
    Screen screen;
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4);
    ScriptHeader header;
    std::string out;      // the text last given out
    std::string message;  // why the last call failed
    std::vector<std::uint8_t> marks;
    CsvRow rows;
};

std::unique_ptr<Studio> studio;

std::vector<std::uint8_t>& scratch() {
    static std::vector<std::uint8_t> buffer;
    return buffer;
}

std::string_view scratchText() { return {reinterpret_cast<const char*>(scratch().data()), scratch().size()}; }

// A script's frames as the rules take them, up to and with a quit.
std::vector<FrameInput> framesOf(std::string_view text) {
    const Script script = parseScript(text);
    std::vector<FrameInput> frames;
    ScriptFrames reader(script);
    for (const FrameInput* input = reader.next(); input != nullptr; input = reader.next()) {
        frames.push_back(*input);
        if (std::any_of(input->events.begin(), input->events.end(),
                        [](const Event& e) { return e.kind == Event::Kind::quit; })) {
            break;
        }
    }
    return frames;
}

// Frames [from, to) as script lines, the pointer as the recorder carries it.
std::string linesOf(const std::vector<FrameInput>& inputs, std::size_t from, std::size_t to) {
    ScriptRecorder recorder("");
    for (std::size_t i = from; i < to; ++i) recorder.add(inputs[i]);
    std::string text = recorder.text();
    return text.substr(text.find('\n') + 1);  // no first comment: lines to paste anywhere
}

bool sameInput(const FrameInput& a, const FrameInput& b) {
    return a.keys.a == b.keys.a && a.keys.d == b.keys.d && a.keys.space == b.keys.space && a.mouse_pos == b.mouse_pos &&
           a.events == b.events;
}

std::size_t clamped(double frame, std::size_t size) {
    if (!(frame > 0)) return 0;
    return frame >= static_cast<double>(size) ? size : static_cast<std::size_t>(frame);
}

int failed(const std::string& why) {
    studio->message = why;
    return 1;
}

}  // namespace

extern "C" {

// A fresh studio on `level`, no frames yet, with the caption the browser drew.
EMSCRIPTEN_KEEPALIVE void ferundo_studio_start(const std::uint8_t* caption_rgba, int width, int height, int level) {
    studio = std::make_unique<Studio>(captionOf(caption_rgba, width, height), level);
}

// Where the page hands over a script: `size` bytes, or null when the memory
// cannot grow that far.
EMSCRIPTEN_KEEPALIVE std::uint8_t* ferundo_studio_buffer(int size) {
    try {
        scratch().assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        scratch() = {};
        return nullptr;
    }
    return scratch().data();
}

// The script in the buffer as the run: its start level from its first
// comment (else `level`), its header, its frames. 0 when it reads, else 1
// and ferundo_studio_message() says why, as the replay tool would.
EMSCRIPTEN_KEEPALIVE int ferundo_studio_load(int level) {
    Studio& s = *studio;
    try {
        std::string text(scratchText());
        if (std::optional<std::string> utf8 = utf8OfUtf16(text)) text = std::move(*utf8);
        std::vector<FrameInput> frames = framesOf(text);
        const int start = startLevelOf(text).value_or(level);
        auto fresh = std::make_unique<Studio>(s.caption.clone(), start);
        fresh->inputs = std::move(frames);
        fresh->header = readHeader(text);
        fresh->rgba.swap(s.rgba);
        studio = std::move(fresh);
    } catch (const ScriptError& e) {
        return failed(std::string("ferundo-replay: ") + e.what());
    } catch (const std::bad_alloc&) {
        return failed("the run is too large for this page");
    }
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char* ferundo_studio_message() { return studio->message.c_str(); }
EMSCRIPTEN_KEEPALIVE double ferundo_studio_frames() { return static_cast<double>(studio->inputs.size()); }
EMSCRIPTEN_KEEPALIVE int ferundo_studio_level() { return studio->level; }

// Steps to frame `frame` (0: before the first) and draws the picture after
// it; returns the frame reached, earlier when a quit ended the run.
EMSCRIPTEN_KEEPALIVE double ferundo_studio_seek(double frame) {
    Studio& s = *studio;
    Game& game = s.zone.seek(clamped(frame, s.inputs.size()), s.inputs);
    const std::size_t at = s.zone.at();
    // A whole picture of its own: the field as that frame left it, and on
    // the menu the button on black, as a fresh page shows it.
    s.screen.image.fill(BLACK);
    s.screen.field.reset();
    s.screen.shows_buttons = false;
    if (at > 0) {
        drawFrame(game, s.inputs[at - 1], s.screen);
    } else {
        drawFrame(game, FrameInput{}, s.screen);
    }
    const Image& image = s.screen.image;
    std::uint8_t* px = s.rgba.data();
    for (int y = 0; y < image.height(); ++y) {
        const std::uint32_t* in = image.row(y);
        for (int x = 0; x < image.width(); ++x, px += 4) {
            const Color c = colorOf(in[x]);
            px[0] = c.red;
            px[1] = c.green;
            px[2] = c.blue;
            px[3] = 255;
        }
    }
    return static_cast<double>(at);
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ferundo_studio_rgba() { return studio->rgba.data(); }

// The CSV row ferundo-replay prints for frame `frame` (from 1), without its
// line end; "" for a frame the run does not have.
EMSCRIPTEN_KEEPALIVE const char* ferundo_studio_row(double frame) {
    Studio& s = *studio;
    s.out.clear();
    const std::size_t wanted = clamped(frame, s.inputs.size());
    if (wanted < 1 || static_cast<double>(wanted) != frame) return s.out.c_str();
    const Game& game = s.zone.seek(wanted, s.inputs);
    // A frame after the one a quit ended: the run has no such row.
    if (s.zone.at() != wanted) return s.out.c_str();
    char line[CsvRow::MAX_ROW];
    const char* end = s.rows.write(line, wanted, game);
    s.out.assign(line, static_cast<std::size_t>(end - line - 1));
    return s.out.c_str();
}

// The CSV's first line, without its line end.
EMSCRIPTEN_KEEPALIVE const char* ferundo_studio_csv_header() {
    static const std::string header(CSV_HEADER, std::string_view(CSV_HEADER).size() - 1);
    return header.c_str();
}

// The frames [from, from + count) as bits, a byte each: 1 A, 2 D, 4 Space
// held, 8 a click, 16 a wheel step, 32 a quit.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ferundo_studio_marks(double from, int count) {
    Studio& s = *studio;
    const std::size_t first = clamped(from, s.inputs.size());
    const std::size_t last = std::min(s.inputs.size(), first + static_cast<std::size_t>(std::max(count, 0)));
    s.marks.assign(last - first, 0);
    for (std::size_t i = first; i < last; ++i) {
        const FrameInput& input = s.inputs[i];
        std::uint8_t bits = (input.keys.a ? 1 : 0) | (input.keys.d ? 2 : 0) | (input.keys.space ? 4 : 0);
        for (const Event& event : input.events) {
            bits |= event.kind == Event::Kind::press ? 8 : event.kind == Event::Kind::wheel ? 16 : 32;
        }
        s.marks[i - first] = bits;
    }
    return s.marks.data();
}

// Holds (`held` 1) or lets go key `bit` (1 A, 2 D, 4 Space) on frames
// [from, to) (indices from 0); the first frame changed, or -1 for none.
EMSCRIPTEN_KEEPALIVE double ferundo_studio_hold(double from, double to, int bit, int held) {
    Studio& s = *studio;
    const std::size_t first = clamped(from, s.inputs.size());
    const std::size_t last = clamped(to, s.inputs.size());
    std::optional<std::size_t> changed;
    for (std::size_t i = first; i < last; ++i) {
        Keys& keys = s.inputs[i].keys;
        bool& key = bit == 1 ? keys.a : bit == 2 ? keys.d : keys.space;
        if (key == (held != 0)) continue;
        key = held != 0;
        if (!changed) changed = i;
    }
    if (!changed) return -1;
    s.zone.edited(*changed);
    return static_cast<double>(*changed);
}

// Puts a press of the first button at the start button's centre on frame
// `index` (`on` 1), as Enter gives it, or takes its clicks and wheel steps
// away; 1 when the frame changed.
EMSCRIPTEN_KEEPALIVE int ferundo_studio_press(double index, int on) {
    Studio& s = *studio;
    const std::size_t i = clamped(index, s.inputs.size());
    if (i >= s.inputs.size()) return 0;
    std::vector<Event>& events = s.inputs[i].events;
    const auto pressing = [](const Event& e) { return e.kind != Event::Kind::quit; };
    if (on != 0) {
        if (std::any_of(events.begin(), events.end(), pressing)) return 0;
        events.insert(events.begin(), startPress());
    } else {
        if (std::none_of(events.begin(), events.end(), pressing)) return 0;
        std::erase_if(events, pressing);
    }
    s.zone.edited(i);
    return 1;
}

// Frames [from, to) as script lines, for the clipboard and for undo; its
// bytes until ferundo_studio_out_length.
EMSCRIPTEN_KEEPALIVE const char* ferundo_studio_lines(double from, double to) {
    Studio& s = *studio;
    const std::size_t last = clamped(to, s.inputs.size());
    s.out = linesOf(s.inputs, std::min(clamped(from, s.inputs.size()), last), last);
    return s.out.data();
}
EMSCRIPTEN_KEEPALIVE int ferundo_studio_out_length() { return static_cast<int>(studio->out.size()); }

// Replaces frames [at, at + remove) with the script lines in the buffer (none
// to delete; a blank frame, "idle", to insert one); 0 when they read, else 1
// and ferundo_studio_message() says why. A blank frame keeps the pointer
// where the frame before it left it.
EMSCRIPTEN_KEEPALIVE int ferundo_studio_splice(double at, double remove) {
    Studio& s = *studio;
    const std::size_t first = clamped(at, s.inputs.size());
    const std::size_t last = std::min(s.inputs.size(), first + clamped(remove, s.inputs.size()));
    std::vector<FrameInput> frames;
    try {
        frames = framesOf(scratchText());
    } catch (const ScriptError& e) {
        return failed(std::string("ferundo-replay: ") + e.what());
    }
    // The first frame that differs: all before it, and their states, stay.
    std::size_t same = 0;
    while (first + same < last && same < frames.size() && sameInput(s.inputs[first + same], frames[same])) ++same;
    if (same == frames.size() && frames.size() == last - first) return 0;
    s.inputs.erase(s.inputs.begin() + static_cast<std::ptrdiff_t>(first),
                   s.inputs.begin() + static_cast<std::ptrdiff_t>(last));
    s.inputs.insert(s.inputs.begin() + static_cast<std::ptrdiff_t>(first), frames.begin(), frames.end());
    s.zone.edited(first + same);
    return 0;
}

// Blank frames inserted at `at`: no key, no event, the pointer where the
// frame before left it.
EMSCRIPTEN_KEEPALIVE void ferundo_studio_insert(double at, double count) {
    Studio& s = *studio;
    const std::size_t first = clamped(at, s.inputs.size());
    FrameInput blank;
    if (first > 0) blank.mouse_pos = s.inputs[first - 1].mouse_pos;
    s.inputs.insert(s.inputs.begin() + static_cast<std::ptrdiff_t>(first), clamped(count, 1u << 24), blank);
    s.zone.edited(first);
}

// The header a saved run carries: its rerecords and its authors, one a line.
EMSCRIPTEN_KEEPALIVE double ferundo_studio_rerecords() {
    return static_cast<double>(studio->header.rerecords.value_or(0));
}
EMSCRIPTEN_KEEPALIVE void ferundo_studio_set_rerecords(double count) {
    studio->header.rerecords = count > 0 ? static_cast<std::uint64_t>(count) : 0;
}
EMSCRIPTEN_KEEPALIVE const char* ferundo_studio_authors() {
    Studio& s = *studio;
    s.out.clear();
    for (const std::string& author : s.header.authors) s.out += author + "\n";
    return s.out.c_str();
}
// The authors in the buffer, one a line.
EMSCRIPTEN_KEEPALIVE void ferundo_studio_set_authors() {
    Studio& s = *studio;
    s.header.authors.clear();
    std::string_view text = scratchText();
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (std::string_view name = text.substr(0, end); !name.empty()) s.header.authors.emplace_back(name);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

// The whole run as a file every tool reads: the first comment naming the
// start level, the header, and the frames; its bytes until
// ferundo_studio_out_length.
EMSCRIPTEN_KEEPALIVE const char* ferundo_studio_script() {
    Studio& s = *studio;
    s.header.rules = FERUNDO_VERSION;
    ScriptRecorder recorder(recordingComment("the ferundo studio", s.level));
    const std::string first = recorder.text();
    s.out = first + headerLines(s.header) + linesOf(s.inputs, 0, s.inputs.size());
    return s.out.data();
}

// How many states the greenzone keeps, one every how many frames, and their bytes.
EMSCRIPTEN_KEEPALIVE int ferundo_studio_states() { return static_cast<int>(studio->zone.states()); }
EMSCRIPTEN_KEEPALIVE double ferundo_studio_interval() { return static_cast<double>(studio->zone.interval()); }
EMSCRIPTEN_KEEPALIVE double ferundo_studio_state_bytes() { return static_cast<double>(studio->zone.bytes()); }
}
