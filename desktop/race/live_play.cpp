#include "desktop/race/live_play.hpp"

#include <algorithm>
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

// How long a settings file's fault shows in the window.
constexpr std::uint64_t NOTE_SHOWN = 6 * FPS;

// A line refused is the player's to mend: the file is then never overwritten.
Settings loadSettings(const std::optional<std::filesystem::path>& path, bool& writable,
                      std::optional<std::string>& note) {
    if (!path) return {};
    try {
        const auto text = readWholeFile(*path);
        if (!text) return {};
        SettingsReading reading = readSettings(*text);
        for (const std::string& fault : reading.faults) {
            std::fprintf(stderr, "ferundo: %s, %s; that line is left out\n", utf8Name(*path).c_str(), fault.c_str());
        }
        if (reading.faults.empty()) return reading.settings;
        note = "settings.ini " + reading.faults.front();
        if (reading.faults.size() > 1) note->append(" (and " + std::to_string(reading.faults.size() - 1) + " more)");
        writable = false;
        return reading.settings;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferundo: %s; playing with the default keys\n", e.what());
        note = "settings.ini cannot be read";
    }
    writable = false;
    return {};
}

// The end of a failure's text, for a line in the timer's box: "Permission denied".
std::string shortReason(const std::string& failure) {
    const std::size_t at = failure.rfind(": ");
    return at == std::string::npos ? failure : failure.substr(at + 2);
}
}  // namespace

LivePlay::LivePlay(std::future<Image> button_font_text, LiveOptions options)
    : options_(std::move(options)),
      settings_path_(settingsFile()),
      settings_(loadSettings(settings_path_, settings_writable_, settings_note_)),
      shell_(options_.keys.value_or(settings_.keys)),
      caption_(button_font_text.get()),
      bests_(bestsFolder()),
      best_(bests_.load(options_.level)),
      segments_(bests_.loadSegments(options_.level)),
      game_(std::make_unique<Game>(caption_, options_.level)),
      clock_(*game_),
      recorder_(recordingComment(options_.recorder, options_.level)),
      practice_bests_saved_(bests_.loadPractice()) {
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
    if (asked.practice) togglePractice(input);
    const bool overlaid = settings_.timer || settings_.ghost || practice_ || !notes().empty();
    shell_.setOverlaid(overlaid);
    if (practice_) {
        const bool steps = practiseFrame(input);
        if (steps) {
            stepFrame(*game_, input);
            if (practice_->stepped(clock_, clock_.stepped(*game_))) {
                bests_.savePractice(practice_->bests());
                practice_bests_saved_ = practice_->bests();
            }
        }
        held_ = input.keys;
        ghost_layer_.lift(shell_.screen());
        drawFrame(*game_, input, shell_.screen());
        updateOverlay();
        shell_.present(overlay_.get());
        ++frames_shown_;
        return result;
    }
    // On the menu no run has begun: nothing to restart, and no new recording.
    const bool restart = asked.restart && game_->stage == Stage::game;
    if (restart && !options_.restarts && !told_no_restart_) {
        told_no_restart_ = true;
        std::fprintf(stderr, "ferundo: no restart while recording to standard output: one stream holds one run\n");
    }
    if (restart && options_.restarts) {
        result.ended_run = recorder_.text();
        freshGame(options_.level, input);
        recorder_ = ScriptRecorder(recordingComment(options_.recorder, options_.level));
        if (feed_) feed_->restarted();
        not_saved_.reset();
        startRun();
    }
    stepFrame(*game_, input);
    recorder_.add(input);
    const std::optional<Split> split = clock_.stepped(*game_);
    if (ghost_) ghost_->stepWith(clock_);
    if (split) {
        // Every split's segments count, a run that never finishes too.
        bests_.keepSegments(options_.level, clock_.splits(), segments_);
        if (split->level == CUP_LEVEL) finished();
    }
    if (feed_) feed_->stepped(clock_, split);
    // The ghost is the race's own look, laid over the game's picture and lifted before the next.
    ghost_layer_.lift(shell_.screen());
    drawFrame(*game_, input, shell_.screen());
    const bool ghost_shows = settings_.ghost && ghost_ && ghost_->seenBeside(*game_, clock_);
    ghost_layer_.lay(shell_.screen(), ghost_shows ? std::optional<Rect>(ghost_->player()) : std::nullopt,
                     game_->world.angle);
    if (overlaid) updateOverlay();
    shell_.present(overlaid ? overlay_.get() : nullptr);
    ++frames_shown_;
    return result;
}

void LivePlay::freshGame(int level, FrameInput& input) {
    game_ = std::make_unique<Game>(caption_, level);
    clock_ = RunClock(*game_);
    // Another level's picture may have as many builds behind it: draw it all.
    shell_.screen().field.reset();
    // Straight into play: the fresh game's first frame is its start frame.
    input.events.insert(input.events.begin(), startPress());
}

void LivePlay::togglePractice(FrameInput& input) {
    if (!options_.practice) {
        if (!told_no_practice_) std::fprintf(stderr, "ferundo: no practice while recording: a recording keeps runs\n");
        told_no_practice_ = true;
        return;
    }
    if (practice_) {
        // Back to the races: a fresh run of the category.
        practice_.reset();
        freshGame(options_.level, input);
        recorder_ = ScriptRecorder(recordingComment(options_.recorder, options_.level));
        startRun();
        return;
    }
    // The split timer's attempt ends here: practice is none.
    if (feed_) feed_->restarted();
    practice_.emplace(game_->world.lvl >= 1 && game_->world.lvl <= CUP_LEVEL ? game_->world.lvl : options_.level,
                      practice_bests_saved_);
    freshGame(practice_->level(), input);
    practice_->started();
    waiting_events_.clear();
}

bool LivePlay::practiseFrame(FrameInput& input) {
    const Shell::Commands& asked = shell_.commands();
    if (asked.level || asked.restart) {
        if (asked.level) practice_->nextLevel();
        freshGame(practice_->level(), input);
        practice_->started();
        waiting_events_.clear();
    }
    if (asked.slot) practice_->nextSlot();
    if (asked.keep) practice_->keep(*game_, clock_);
    if (asked.back && practice_->back(*game_, clock_)) shell_.screen().field.reset();
    if (asked.slow) practice_->slower();
    if (asked.pause) practice_->pause();
    const bool quit = std::any_of(input.events.begin(), input.events.end(),
                                  [](const Event& e) { return e.kind == Event::Kind::quit; });
    // A closed window closes whatever the speed.
    const bool steps = practice_->steps(asked.advance) || quit;
    // A click in a frame passed over counts in the next that steps.
    waiting_events_.insert(waiting_events_.end(), input.events.begin(), input.events.end());
    if (!steps) return false;
    input.events = std::move(waiting_events_);
    waiting_events_.clear();
    return true;
}

std::vector<TimerLine> LivePlay::notes() const {
    std::vector<TimerLine> lines;
    if (settings_note_ && frames_shown_ < NOTE_SHOWN) lines.push_back({*settings_note_, TIMER_WARNING});
    if (not_saved_) lines.push_back({"best not saved: " + *not_saved_, TIMER_WARNING});
    return lines;
}

void LivePlay::finished() {
    const BestsFolder::Offered offered = bests_.offer(options_.level, recorder_.text(), best_, segments_);
    if (offered.not_saved) not_saved_ = shortReason(*offered.not_saved);
}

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
    overlay_->setCorner(timerCorner(game_->world.angle));
    overlay_->setFeed(feed_ ? std::optional(feed_->state()) : std::nullopt);
    std::vector<TimerLine> lines;
    if (practice_) {
        for (const RaceLine& line : practice_->lines(clock_, game_->world.lvl, held_)) {
            lines.push_back({line.text, timerColor(line.standing)});
        }
        for (TimerLine& note : notes()) lines.push_back(std::move(note));
        overlay_->setTimer(std::move(lines));
        return;
    }
    if (settings_.timer) {
        const std::optional<Split> shown = shownSplit(clock_.splits(), clock_.frames());
        lines = timerLines(clock_, game_->world.lvl, raced_, shown);
        if (const auto sum = sumOfBest(segments_, options_.level)) {
            // The sum keeps its row whether a split shows above it or not.
            if (!shown) lines.push_back({});
            lines.push_back({sumOfBestText(*sum)});
        }
    }
    std::vector<TimerLine> noted = notes();
    // A note keeps its row whether a split shows above it or not.
    if (lines.size() == 1 && !noted.empty()) lines.push_back({});
    for (TimerLine& note : noted) lines.push_back(std::move(note));
    overlay_->setTimer(std::move(lines));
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
