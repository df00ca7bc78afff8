/*
 * Runs the game in a desktop window in two ways. watch feeds a parsed script's frames to a Game
 * and reads the window only for its close event, while record lets LivePlay run the game and saves
 * the script it keeps. Both write their rows through CsvWriter, keep pace with FrameLimiter and
 * look for a caught stop signal before each frame.
 */
#include "replay/live.hpp"

#include <algorithm>
#include <future>
#include <filesystem>
#include <iostream>

#include "desktop/frame_limiter.hpp"
#include "desktop/race/live_play.hpp"
#include "desktop/os/atomic_file.hpp"
#include "desktop/shell.hpp"
#include "desktop/race/split_feed.hpp"
#include "game/frame.hpp"
#include "replay/bmp.hpp"
#include "replay/csv.hpp"
#include "replay/signals.hpp"
#include "script/recorder.hpp"
#include "replay/command_line.hpp"
#include "race/run_times.hpp"
#include "script/script_frames.hpp"

namespace ferundo::replay {

namespace {

bool closed(const FrameInput& live) {
    return std::any_of(live.events.begin(), live.events.end(),
                       [](const Event& e) { return e.kind == Event::Kind::quit; });
}

}  // namespace

std::uint64_t watch(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv,
                    const std::optional<ServerAddress>& splits_server) {
    Shell shell;
    Game game(button_font_text, options.level);
    FrameLimiter clock;
    ScriptFrames frames(script);
    std::optional<SplitFeed> feed;
    if (splits_server) feed.emplace(*splits_server);
    RunClock run(game);
    std::uint64_t frame = 0;
    csv << CSV_HEADER;
    CsvWriter rows(csv);
    for (const FrameInput* input = frames.next(); input != nullptr && game.running && !stopSignalCaught();
         input = frames.next()) {
        // Polled before the frame but acted on after its row, so the frame in which the window
        // closes is still played, shown and counted.
        const bool window_closed = closed(shell.poll());
        ++frame;
        runFrame(game, *input, shell.screen());
        // Only a feed reads this clock, so without one it is not stepped.
        if (feed) feed->stepped(run, run.stepped(game));
        shell.present();
        for (const Shot& s : options.shots) {
            if (s.frame == frame) saveBmp(shell.screen().image, s.path);
        }
        rows.row(frame, game);
        if (window_closed) break;
        clock.wait();
    }
    return frame;
}

void record(const std::string& out, int level, const Image& button_font_text, std::ostream* csv,
            const std::optional<ServerAddress>& splits_server, bool force) {
    // The run is the player's: lose none of it to a path that cannot be written.
    if (out != "-") checkWritable(out);
    LiveOptions options;
    options.level = level;
    options.recorder = "ferundo-replay --record";
    options.splits_server = splits_server;
    options.restarts = out != "-";  // one stream, one run
    options.practice = false;
    std::promise<Image> caption;
    // LivePlay takes its caption as a future; the picture is ready here, so the promise is kept at
    // once, with a clone as the original is const.
    caption.set_value(button_font_text.clone());
    LivePlay live(caption.get_future(), std::move(options));
    FrameLimiter clock;
    int run = 1;
    std::string path = out;
    std::uint64_t frame = 0;
    if (csv) *csv << CSV_HEADER;
    std::optional<CsvWriter> rows;
    if (csv) rows.emplace(*csv);
    // Saves the run so far. For '-' the script argument goes unused, as the text comes from
    // takeFinished. The last save leaves flushing the CSV stream to main.
    const auto save = [&](const std::string& script, bool last) {
        if (out == "-") {
            std::cout << live.recording().takeFinished(true);
            std::cout.flush();
        } else {
            saveWhole(path, platformLineEnds(script));
        }
        if (rows) rows->flush();
        if (csv && !last) csv->flush();
    };
    while (live.running() && !stopSignalCaught()) {
        LivePlay::Frame played = live.frame();
        // This frame already belongs to the new run: the ended script goes to the old path first,
        // then the count restarts, so the row below is frame 1.
        if (played.ended_run) {
            // Each run whole in a file of its own; a name taken before, --force aside, is passed over.
            save(*played.ended_run, false);
            do {
                path = utf8Name(runFileName(pathOf(out), ++run));
            } while (!force && std::filesystem::exists(pathOf(path)));
            checkWritable(path);
            frame = 0;
        }
        ++frame;
        if (rows) rows->row(frame, live.game());
        if (frame % FPS == 0) save(live.recording().text(), false);
        clock.wait();
    }
    // Keeps the frames played since the last whole second.
    save(live.recording().text(), true);
}

}  // namespace ferundo::replay
