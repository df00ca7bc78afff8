#include "desktop/race/live_play.hpp"

#include <cstdio>
#include <exception>

#include "desktop/os/atomic_file.hpp"
#include "race/run_text.hpp"
#include "script/script.hpp"

namespace ferundo {

namespace {
// How long a split stays on the timer.
constexpr std::uint64_t SPLIT_SHOWN = 2 * FPS;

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
    if (options_.splits_server) feed_ = std::make_unique<SplitFeed>(*options_.splits_server);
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
    last_split_.reset();
}

void LivePlay::remember() {
    if (!settings_path_ || !settings_writable_) return;
    try {
        saveFileWhole(*settings_path_, settingsText(settings_));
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
        if (feed_) feed_->restarted();
        startRun();
        // Straight into play: the fresh game's first frame is its start frame.
        input.events.insert(input.events.begin(), startPress());
    }
    stepFrame(*game_, input);
    recorder_.add(input);
    const std::optional<Split> split = clock_.stepped(*game_);
    if (clock_.started() && ghost_) ghost_->step();
    if (split) {
        last_split_ = split;
        last_split_at_ = clock_.frames();
        if (split->level == CUP_LEVEL) finished();
    }
    if (feed_) feed_->stepped(clock_, split);
    drawFrame(*game_, input, shell_.screen());
    const bool overlaid = settings_.timer || settings_.ghost;
    if (overlaid) updateOverlay();
    shell_.present(overlaid ? overlay_.get() : nullptr);
    return result;
}

void LivePlay::finished() { bests_.offer(options_.level, recorder_.text(), best_, segments_); }

std::vector<TimerLine> LivePlay::timerLines(const RunClock& clock, int level, const std::optional<PersonalBest>& best,
                                            const std::optional<Split>& shown_split) {
    const std::optional<std::uint64_t> finish = clock.finish();
    const std::uint64_t now = finish.value_or(clock.frames());
    TimerLine time{clockText(now)};
    // Against the best's split for the level being played, or the finish.
    const std::optional<std::uint64_t> target = best ? best->splitOf(finish ? CUP_LEVEL : level) : std::nullopt;
    if (target) time.color = now <= *target ? TIMER_AHEAD : TIMER_BEHIND;
    std::vector<TimerLine> lines{time};
    if (shown_split) {
        TimerLine split{"L"};
        split.text += std::to_string(shown_split->level);
        split.text += ' ';
        const auto best_split = best ? best->splitOf(shown_split->level) : std::nullopt;
        if (best_split) {
            split.text += deltaText(shown_split->frames, *best_split);
            split.color = shown_split->frames <= *best_split ? TIMER_AHEAD : TIMER_BEHIND;
        } else {
            split.text += clockText(shown_split->frames);
        }
        lines.push_back(split);
    }
    return lines;
}

void LivePlay::updateOverlay() {
    if (!overlay_) overlay_ = std::make_unique<Overlay>();
    overlay_->setCorner(timerCorner(game_->world.angle));
    overlay_->setFeed(feed_ ? std::optional(feed_->state()) : std::nullopt);
    if (settings_.timer) {
        std::optional<Split> shown;
        if (last_split_ && (last_split_->level == CUP_LEVEL || clock_.frames() - last_split_at_ < SPLIT_SHOWN)) {
            shown = last_split_;
        }
        overlay_->setTimer(timerLines(clock_, game_->world.lvl, raced_, shown));
    } else {
        overlay_->setTimer({});
    }
    // The ghost shows only on the player's level, from the start frame on.
    if (settings_.ghost && ghost_ && clock_.started() && ghost_->level() == game_->world.lvl) {
        overlay_->setGhost(ghost_->player(), game_->world.angle);
    } else {
        overlay_->setGhost(std::nullopt, 0);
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
