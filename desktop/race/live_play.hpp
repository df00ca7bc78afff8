#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "desktop/race/best_files.hpp"
#include "desktop/race/timer_box.hpp"
#include "desktop/race/settings.hpp"
#include "desktop/shell.hpp"
#include "desktop/race/split_feed.hpp"
#include "game/frame.hpp"
#include "race/ghost.hpp"
#include "race/ghost_layer.hpp"
#include "race/practice.hpp"
#include "script/recorder.hpp"
#include "race/run_times.hpp"

namespace ferundo {

struct LiveOptions {
    int level = START_LEVEL;
    // Names the program in each run's first comment.
    std::string recorder = "ferundo";
    // The command line's keys, over the settings' for this session.
    std::optional<KeyBindings> keys;
    std::optional<ServerAddress> splits_server;
    // Whether R starts a new run (a recording to one stream cannot split).
    bool restarts = true;
    // Whether practice may be played (a recording keeps runs only).
    bool practice = true;
};

// The game as a player plays it in the window: the rules' frames, and
// around them the front end's own on-screen timer, ghost, personal bests,
// instant restart and the split feed. Every run is recorded as a script.
class LivePlay {
public:
    // Reads the settings and the category's best. Throws Failure when the
    // window cannot open. The caption is waited for once the window is open:
    // the font's lookup may go on meanwhile.
    LivePlay(std::future<Image> button_font_text, LiveOptions options);

    struct Frame {
        // The run a restart ended in this frame, whole: this frame is the new run's first.
        std::optional<std::string> ended_run;
    };
    // Polls, steps, draws and presents one frame.
    Frame frame();

    bool running() const { return game_->running; }
    const Game& game() const { return *game_; }
    // The run being played, as a script.
    ScriptRecorder& recording() { return recorder_; }
    const RunClock& clock() const { return clock_; }

    // The on-screen timer's lines for a run at `clock`, against `best`, `shown_split`
    // being the split to show (the last one, while it is fresh, or the finish).
    static std::vector<TimerLine> timerLines(const RunClock& clock, int level, const std::optional<PersonalBest>& best,
                                             const std::optional<Split>& shown_split);

private:
    void startRun();
    // A fresh game on `level`, straight into play from this frame.
    void freshGame(int level, FrameInput& input);
    void togglePractice(FrameInput& input);
    // Practice's keys this frame; whether the game steps.
    bool practiseFrame(FrameInput& input);
    void remember();
    void finished();
    void updateOverlay();
    // Lines the box shows whether the timer does or not: a settings file's
    // fault for a while, a best not saved until the next run.
    std::vector<TimerLine> notes() const;

    LiveOptions options_;
    std::optional<std::filesystem::path> settings_path_;
    bool settings_writable_ = true;             // not when the file there would not read
    std::optional<std::string> settings_note_;  // its fault, for the window
    Settings settings_;
    Shell shell_;
    Image caption_;
    std::unique_ptr<Overlay> overlay_;  // made when first shown: its font is no start-up cost
    BestsFolder bests_;
    std::optional<PersonalBest> best_;
    std::optional<PersonalBest> raced_;  // the best when this run began
    BestSegments segments_;
    std::unique_ptr<Game> game_;
    RunClock clock_;
    ScriptRecorder recorder_;
    std::optional<Ghost> ghost_;
    GhostLayer ghost_layer_;
    std::unique_ptr<SplitFeed> feed_;
    bool told_no_restart_ = false;
    std::optional<std::string> not_saved_;  // why this run's best is not on disk
    std::uint64_t frames_shown_ = 0;        // since the window opened
    std::optional<Practice> practice_;      // while practising
    std::vector<Event> waiting_events_;     // those of frames slow motion or a pause passed over
    bool told_no_practice_ = false;
    BestSegments practice_bests_saved_;  // as on disk
    Keys held_;                          // this frame's, for practice's input display
};

// The name of the `n`th run of a recording to `out`: `out` itself for the
// first, then its name with -2, -3 … before the extension.
std::filesystem::path runFileName(const std::filesystem::path& out, int n);

}  // namespace ferundo
