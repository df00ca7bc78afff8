#include "desktop/race/live_play.hpp"

#include <cstdio>
#include <exception>

#include "desktop/os/atomic_file.hpp"
#include "race/run_text.hpp"
#include "script/script.hpp"

namespace ferundo {

namespace {
Color timerColor(Standing standing) {
    return standing == Standing::ahead ? TIMER_AHEAD : standing == Standing::behind ? TIMER_BEHIND : TIMER_WHITE;
}

Settings loadSettings(const std::optional<std::filesystem::path>& path, bool& writable) {
    if (!path) return {};
    try {
        const auto text = readWholeFile(*path);
        if (!text) return {};
        SettingsReading reading = readSettings(*text);
        if (!reading.fault) return reading.settings;
        std::fprintf(stderr, "ferundo: %s, %s; playing with the default keys\n", utf8Name(*path).c_str(),
                     reading.fault->c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: %s; playing with the default keys\n", e.what());
    }
    // Left for the player to mend, never overwritten.
    writable = false;
    return {};
}
}  // namespace

LivePlay::LivePlay(std::future<Image> button_font_text, LiveOptions options)
    : options_(std::move(options)),
      settings_path_(settingsFile()),
      settings_(loadSettings(settings_path_, settings_writable_)),
      shell_(options_.keys.value_or(settings_.keys)),
      caption_(button_font_text.get()),
      bests_(bestsFolder()),
      best_(bests_.load(options_.level)),
      segments_(bests_.loadSegments(options_.level)),
      game_(std::make_unique<Game>(caption_, options_.level)),
      clock_(*game_),
      recorder_(recordingComment(options_.recorder, options_.level)) {
    if (options_.splits_server) server_ = std::make_unique<SplitServer>(*options_.splits_server);
    startRun();
}

void LivePlay::startRun() {
    // A run is timed and raced against the best there was when it began,
    // even once it has made a better one.
    raced_ = best_;
    ghost_.reset();
    if (raced_) {
        try {
            ghost_.emplace(raced_->script, options_.level);
        } catch (const ScriptError&) {
            // A best always reads: it was checked when kept.
        }
    }
}

void LivePlay::remember() {
    if (!settings_path_ || !settings_writable_) return;
    try {
        saveFileWhole(*settings_path_, platformLineEnds(settingsText(settings_)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: %s\n", e.what());
        settings_writable_ = false;
    }
}

LivePlay::Frame LivePlay::frame() {
    Frame result;
    FrameInput input = shell_.poll(game_->stage);
    const Shell::Commands& asked = shell_.commands();
    if (asked.timer || asked.ghost) {
        if (asked.timer) settings_.timer = !settings_.timer;
        if (asked.ghost) settings_.ghost = !settings_.ghost;
        remember();
    }
    shell_.setOverlaid(settings_.timer || settings_.ghost);
    if (asked.restart && !options_.restarts && !told_no_restart_) {
        told_no_restart_ = true;
        std::fprintf(stderr, "ferundo: no restart while recording to standard output: one stream holds one run\n");
    }
    if (asked.restart && options_.restarts) {
        result.ended_run = recorder_.text();
        game_ = std::make_unique<Game>(caption_, options_.level);
        clock_ = RunClock(*game_);
        recorder_ = ScriptRecorder(recordingComment(options_.recorder, options_.level));
        if (server_) server_->send(lines_.reset());
        startRun();
        // Straight into play: the fresh game's first frame is its start frame.
        input.events.insert(input.events.begin(), startPress());
    }
    stepFrame(*game_, input);
    recorder_.add(input);
    const std::optional<Split> split = clock_.stepped(*game_);
    if (clock_.started() && ghost_) ghost_->step();
    if (split) {
        // Every split's segments count, a run that never finishes too.
        bests_.keepSegments(options_.level, clock_.splits(), segments_);
        if (split->level == CUP_LEVEL) finished();
    }
    if (server_) {
        server_->send(lines_.stepped(clock_, split));
        server_->pump();
    }
    // The ghost is the race's own look, laid over the game's picture and lifted before the next.
    ghost_layer_.lift(shell_.screen());
    drawFrame(*game_, input, shell_.screen());
    const bool ghost_shows = settings_.ghost && ghost_ && clock_.started() && ghost_->level() == game_->world.lvl;
    ghost_layer_.lay(shell_.screen(), ghost_shows ? std::optional<Rect>(ghost_->player()) : std::nullopt,
                     game_->world.angle);
    const bool overlaid = settings_.timer || settings_.ghost;
    if (overlaid) updateOverlay();
    shell_.present(overlaid ? overlay_.get() : nullptr);
    return result;
}

void LivePlay::finished() { bests_.offer(options_.level, recorder_.text(), best_, segments_); }

std::vector<TimerLine> LivePlay::timerLines(const RunClock& clock, int level, const std::optional<PersonalBest>& best,
                                            const std::optional<Split>& shown_split) {
    std::vector<TimerLine> lines;
    for (const RaceLine& line : ferundo::timerLines(clock, level, best, shown_split)) {
        lines.push_back({line.text, timerColor(line.standing)});
    }
    return lines;
}

void LivePlay::updateOverlay() {
    if (!overlay_) overlay_ = std::make_unique<Overlay>();
    if (settings_.timer) {
        std::vector<TimerLine> lines =
            timerLines(clock_, game_->world.lvl, raced_, shownSplit(clock_.splits(), clock_.frames()));
        if (const auto sum = sumOfBest(segments_, options_.level)) lines.push_back({sumOfBestText(*sum)});
        overlay_->setTimer(std::move(lines));
    } else {
        overlay_->setTimer({});
    }
}

std::filesystem::path runFileName(const std::filesystem::path& out, int n) {
    if (n <= 1) return out;
    std::filesystem::path name = out.stem();
    name += "-";
    name += std::to_string(n);
    name += out.extension();
    return out.parent_path() / name;
}

}  // namespace ferundo
