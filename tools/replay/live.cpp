/*
 * Two loops around a window, one frame per pass: get input, run the frame, present it, write its
 * row, wait for the clock. watch takes its input from a script and looks at the window only for a
 * quit, while record takes the window's input and adds it to a recorder that is saved as it goes.
 */
#include "tools/replay/live.hpp"

#include <algorithm>
#include <iostream>

#include "desktop/frame_limiter.hpp"
#include "desktop/shell.hpp"
#include "game/frame.hpp"
#include "tools/replay/bmp.hpp"
#include "tools/replay/csv.hpp"
#include "tools/replay/signals.hpp"
#include "script/recorder.hpp"
#include "script/run_times.hpp"
#include "script/script_frames.hpp"

namespace ferundo::replay {

namespace {

bool closed(const FrameInput& live) {
    return std::any_of(live.events.begin(), live.events.end(),
                       [](const Event& e) { return e.kind == Event::Kind::quit; });
}

}  // namespace

void watch(const Script& script, const Options& options, const Image& button_font_text, std::ostream& csv) {
    Shell shell;
    Game game(button_font_text, options.level);
    FrameLimiter clock;
    ScriptFrames frames(script);
    std::uint64_t frame = 0;
    csv << CSV_HEADER;
    CsvWriter rows(csv);
    for (const FrameInput* input = frames.next(); input != nullptr && game.running; input = frames.next()) {
        // Polled before the frame but acted on after its row, so the last frame shown is also in
        // the CSV and has its shots.
        const bool window_closed = closed(shell.poll());
        ++frame;
        runFrame(game, *input, shell.screen());
        shell.present();
        for (const Shot& s : options.shots) {
            if (s.frame == frame) saveBmp(shell.screen().image, s.path);
        }
        rows.row(frame, game);
        if (window_closed) break;
        clock.wait();
    }
}

void record(const std::string& out, int level, const Image& button_font_text, std::ostream* csv) {
    // The run is the player's: lose none of it to a path that cannot be written.
    if (out != "-") checkWritable(out);
    Shell shell;
    Game game(button_font_text, level);
    FrameLimiter clock;
    ScriptRecorder script(recordingComment("ferundo-replay --record", level));
    std::uint64_t frame = 0;
    if (csv) *csv << CSV_HEADER;
    std::optional<CsvWriter> rows;
    if (csv) rows.emplace(*csv);
    // Standard output gets what the recorder hands over, while a file is replaced by the whole
    // text so far. The last CSV flush is left to the caller.
    const auto save = [&](bool last) {
        if (out == "-") {
            std::cout << script.takeFinished(true);
            std::cout.flush();
        } else {
            saveWhole(out, script.text());
        }
        if (rows) rows->flush();
        if (csv && !last) csv->flush();
    };
    // A caught stop signal only ends the loop, so the final save still runs.
    while (game.running && !stopSignalCaught()) {
        const FrameInput input = shell.poll(game.stage);
        ++frame;
        runFrame(game, input, shell.screen());
        shell.present();
        script.add(input);
        if (rows) rows->row(frame, game);
        if (frame % FPS == 0) save(false);
        clock.wait();
    }
    // Keeps the frames since the last full second: with FPS + 5 frames run, the final 5.
    save(true);
}

}  // namespace ferundo::replay
