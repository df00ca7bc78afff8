#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "desktop/sdl_image.hpp"
#include "tests/support/files.hpp"
#include "tests/support/x_display.hpp"
#include "tests/support/ghost_support.hpp"
#include "replay/ffmpeg_ptr.hpp"
#include "replay/video.hpp"

namespace ferundo {
namespace {

using namespace ferundo::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Hovers on the menu, starts, and walks and jumps on the quarter-turned level:
// the menu's few pixels, a whole repaint and small moving squares.
constexpr const char* RUN =
    "move 300 300\n"
    "4*\n"
    "move 650 500\n"
    "3*\n"
    "click 650 500\n"
    "30* D\n"
    "20* D SPACE\n"
    "21* A\n";
constexpr int RUN_FRAMES = 1 + 4 + 1 + 3 + 1 + 30 + 20 + 21;  // odd: the GIF leaves out the last
constexpr int SHOTS[] = {2, 6, 10, 11, 12, 40, 64, 80};

struct Outcome {
    int status;
    std::string out, err;
};

Outcome runTool(const TempDir& dir, const std::string& arguments, const std::string& prefix = "") {
    std::ofstream(dir.file("run.txt")) << RUN;
    const std::string command = prefix + std::string(FERUNDO_REPLAY) + " --level 3 " + arguments + " " +
                                dir.file("run.txt") + " > " + dir.file("csv") + " 2> " + dir.file("err");
    const int raw = std::system(("bash -c '" + command + "'").c_str());
    return {WEXITSTATUS(raw), slurp(dir.file("csv")), slurp(dir.file("err"))};
}

std::string shotArguments(const TempDir& dir) {
    std::string arguments;
    for (const int f : SHOTS) arguments += " --shot " + std::to_string(f) + ":" + dir.file(std::to_string(f) + ".bmp");
    return arguments;
}

Image loadShot(const std::string& path) {
    const SurfacePtr bmp(SDL_LoadBMP(path.c_str()));
    return imageOf(bmp.get());
}

struct Video {
    int width = 0, height = 0;
    AVRational rate{0, 1};
    int frames = 0;
    std::int64_t hundredths = 0;  // how long it lasts
};

constexpr AVRational HUNDREDTHS{1, 100};

struct FreeInput {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// Decodes every frame with FFmpeg's own decoders, handing each (counted from
// 1), with the time it is shown from in hundredths of a second, to `each` as
// one of our pictures.
Video decodeTimed(const std::string& path, const std::function<void(int, std::int64_t, const Image&)>& each) {
    AVFormatContext* raw_input = nullptr;
    if (avformat_open_input(&raw_input, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    const std::unique_ptr<AVFormatContext, FreeInput> input(raw_input);
    EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    EXPECT_GE(index, 0);
    if (index < 0) return {};
    const AVStream& stream = *input->streams[index];
    const std::unique_ptr<AVCodecContext, FreeCodec> decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream.codecpar);
    EXPECT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
    Video video{stream.codecpar->width, stream.codecpar->height, stream.avg_frame_rate, 0,
                av_rescale_q(input->duration, AV_TIME_BASE_Q, HUNDREDTHS)};
    const std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    std::unique_ptr<SwsContext, FreeScaler> scaler;
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            ++video.frames;
            if (!each) continue;
            if (!scaler) {
                scaler.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                            frame->width, frame->height, AV_PIX_FMT_BGR0, SWS_POINT | SWS_ACCURATE_RND,
                                            nullptr, nullptr, nullptr));
                const int* matrix =
                    sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
                sws_setColorspaceDetails(scaler.get(), matrix, frame->color_range == AVCOL_RANGE_JPEG, matrix, 1, 0,
                                         1 << 16, 1 << 16);
            }
            Image picture(frame->width, frame->height);
            std::uint8_t* target[1] = {reinterpret_cast<std::uint8_t*>(picture.row(0))};
            const int pitch[1] = {static_cast<int>(picture.pitch())};
            sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target, pitch);
            each(video.frames, av_rescale_q(frame->best_effort_timestamp, stream.time_base, HUNDREDTHS), picture);
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        receive();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return video;
}

Video decode(const std::string& path, const std::function<void(int, const Image&)>& each = {}) {
    if (!each) return decodeTimed(path, {});
    return decodeTimed(path, [&](int n, std::int64_t, const Image& picture) { each(n, picture); });
}

// Hands `each` every CSV frame F of a .mp4 or .webm with the picture a player
// shows at its time, (F - 1) hundredths of a second in, up to the video's end.
Video decodeShown(const std::string& path, const std::function<void(int, const Image&)>& each) {
    std::optional<Image> shown;
    std::int64_t from = 0;
    const auto showUntil = [&](std::int64_t until) {
        for (std::int64_t t = from; shown && t < until; ++t) each(static_cast<int>(t + 1), *shown);
        from = std::max(from, until);
    };
    const Video video = decodeTimed(path, [&](int, std::int64_t time, const Image& picture) {
        EXPECT_GE(time, from) << path << ": out of order";
        showUntil(time);
        shown.emplace(picture.width(), picture.height());
        for (int y = 0; y < picture.height(); ++y) std::copy_n(picture.row(y), picture.width(), shown->row(y));
    });
    showUntil(video.hundredths);
    return video;
}

// Peak signal to noise over the red, green and blue of every pixel.
double psnr(const Image& a, const Image& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const Color p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {p.red - q.red, p.green - q.green, p.blue - q.blue}) squares += d * d;
        }
    }
    const double mean = squares / (3.0 * a.width() * a.height());
    return mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mean);
}

// The video's frame (counted from 1) that shows CSV frame F: F, or F / 2 of a
// GIF, whose frame k counted from 0 is CSV frame 2k + 2.
int videoFrameOf(int f, bool gif) { return gif ? f / 2 : f; }

TEST(Video, EachFormatHasEveryFrameAtItsRateAndTheSameCsv) {
    TempDir dir;
    const Outcome plain = runTool(dir, "");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const struct {
        const char* name;
        const char* codec;
        int frames;  // a WebM leaves out each picture like the one before, which lasts on
        AVRational rate;
        std::int64_t hundredths;
    } cases[] = {
        {"run.mp4", "h264", RUN_FRAMES, {100, 1}, RUN_FRAMES},
        // The menu, its button lit, and play, where the player walks in the columns the turned view hides.
        {"run.webm", "vp9", 3, {100, 1}, RUN_FRAMES},
        {"run.gif", "gif", RUN_FRAMES / 2, {50, 1}, RUN_FRAMES / 2 * 2},
        {"RUN.GIF", "gif", RUN_FRAMES / 2, {50, 1}, RUN_FRAMES / 2 * 2},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file(c.name);
        std::ofstream(out) << "an older file, replaced";
        const Outcome made = runTool(dir, "--video " + out);
        ASSERT_EQ(made.status, 0) << c.name << ": " << made.err;
        EXPECT_EQ(made.out, plain.out) << c.name;
        EXPECT_EQ(made.err, "") << c.name;  // no progress bar off a terminal
        EXPECT_FALSE(fs::exists(out + ".partial"));
        const Video video = decode(out);
        EXPECT_EQ(video.width, 1000) << c.name;
        EXPECT_EQ(video.height, 650) << c.name;
        EXPECT_EQ(video.frames, c.frames) << c.name;
        EXPECT_EQ(video.hundredths, c.hundredths) << c.name;
        EXPECT_EQ(av_cmp_q(video.rate, c.rate), 0) << c.name << ": " << video.rate.num << "/" << video.rate.den;
    }
}

TEST(Video, FramesAreTheShotsOfTheSameFrames) {
    TempDir dir;
    constexpr int CLICK_FRAME = 10;  // play from the next on
    const struct {
        const char* name;
        double least_psnr, least_in_play;  // infinite: the very pixels
    } cases[] = {{"run.gif", INFINITY, INFINITY}, {"run.mp4", 40, 45}, {"run.webm", 40, 45}};
    for (const auto& c : cases) {
        const bool gif = fs::path(c.name).extension() == ".gif";
        const Outcome made = runTool(dir, "--video " + dir.file(c.name) + shotArguments(dir));
        ASSERT_EQ(made.status, 0) << made.err;
        int compared = 0;
        const auto compare = [&](int f, const Image& picture) {
            const double got = psnr(picture, loadShot(dir.file(std::to_string(f) + ".bmp")));
            EXPECT_GE(got, f > CLICK_FRAME ? c.least_in_play : c.least_psnr) << c.name << " frame " << f;
            ++compared;
        };
        if (gif) {
            decode(dir.file(c.name), [&](int n, const Image& picture) {
                for (const int f : SHOTS) {
                    if (f % 2 == 0 && videoFrameOf(f, gif) == n) compare(f, picture);
                }
            });
        } else {
            decodeShown(dir.file(c.name), [&](int f, const Image& picture) {
                if (std::find(std::begin(SHOTS), std::end(SHOTS), f) != std::end(SHOTS)) compare(f, picture);
            });
        }
        EXPECT_EQ(compared, gif ? 7 : 8) << c.name;
    }
}

// Long stills, in the menu and in play, and the last frames still too: each
// frame's picture is shown at its time, the first after a still the moment it
// moves, and the video lasts as long as the run.
TEST(Video, StillStretchesShowTheRightPictures) {
    TempDir dir;
    const std::string still = "move 300 300\n40*\nclick 650 500\n10* D\n120*\n3* SPACE\n30*\n5* D\n60*\n";
    constexpr int FRAMES = 1 + 40 + 1 + 10 + 120 + 3 + 30 + 5 + 60;
    const int shots[] = {1,   2,   20,  41,  42,  43,  52,  53,  100, 172,   173,
                         174, 175, 176, 200, 205, 206, 207, 208, 240, FRAMES};
    std::ofstream(dir.file("still.txt")) << still;
    std::string arguments;
    for (const int f : shots) arguments += " --shot " + std::to_string(f) + ":" + dir.file(std::to_string(f) + ".bmp");
    for (const char* name : {"still.webm", "still.mp4"}) {
        const std::string command = std::string(FERUNDO_REPLAY) + " --level 1 --video " + dir.file(name) + arguments +
                                    " " + dir.file("still.txt") + " > /dev/null 2> " + dir.file("err");
        ASSERT_EQ(std::system(command.c_str()), 0) << slurp(dir.file("err"));
        int compared = 0, last = 0;
        const Video video = decodeShown(dir.file(name), [&](int f, const Image& picture) {
            last = f;
            if (std::find(std::begin(shots), std::end(shots), f) == std::end(shots)) return;
            EXPECT_GE(psnr(picture, loadShot(dir.file(std::to_string(f) + ".bmp"))), f > 42 ? 45 : 40)
                << name << " frame " << f;
            ++compared;
        });
        EXPECT_EQ(compared, static_cast<int>(std::size(shots))) << name;
        EXPECT_EQ(last, FRAMES) << name;
        EXPECT_EQ(video.hundredths, FRAMES) << name;
        if (std::string(name).ends_with(".webm")) {
            EXPECT_LT(video.frames, FRAMES / 2) << name;  // the stills were left out
        }
    }
}

TEST(Video, ScaleTwoDoublesEveryPixel) {
    TempDir dir;
    const Outcome made = runTool(dir, "--scale 2 --video " + dir.file("run.gif") + shotArguments(dir));
    ASSERT_EQ(made.status, 0) << made.err;
    int compared = 0;
    const Video video = decode(dir.file("run.gif"), [&](int n, const Image& picture) {
        if (n != 20 && n != 32) return;
        const Image shot = loadShot(dir.file(std::to_string(2 * n) + ".bmp"));
        int wrong = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) wrong += picture.pixel(x, y) != shot.pixel(x / 2, y / 2);
        }
        EXPECT_EQ(wrong, 0) << "frame " << n;
        ++compared;
    });
    EXPECT_EQ(compared, 2);
    EXPECT_EQ(video.width, 2000);
    EXPECT_EQ(video.height, 1300);

    const Outcome mp4 = runTool(dir, "--scale 2 --video " + dir.file("run.mp4"));
    ASSERT_EQ(mp4.status, 0) << mp4.err;
    const Video big = decode(dir.file("run.mp4"));
    EXPECT_EQ(big.width, 2000);
    EXPECT_EQ(big.height, 1300);
    EXPECT_EQ(big.frames, RUN_FRAMES);
}

// What a player can get wrong, or the machine: one line, no file half
// written, and a file that was there before stays as it was.
TEST(Video, RefusalsLeaveNoFile) {
    TempDir dir;
    const struct {
        const char* out;
        const char* arguments;  // after --video OUT
        const char* prefix;
        int status;
        const char* message;  // after "ferundo-replay: " and before any usage
        bool before_frames;
    } cases[] = {
        {"run.avi", "", "", 2, "OUT: unknown video extension '.avi' (.mp4, .webm or .gif)", true},
        {"run", "", "", 2, "OUT: unknown video extension '' (.mp4, .webm or .gif)", true},
        {"run.mp4", "--video other.gif", "", 2, "only one --video, please; also got 'other.gif'", true},
        {"run.gif", "--video run.gif", "", 2, "only one --video, please; also got 'run.gif'", true},
        // A limit on file sizes stands in for a full disk; SIGXFSZ, which
        // would end the tool unheard, is the tool's to ignore.
        {"run.mp4", "--scale 4", "ulimit -f 8; ", 1, "cannot write OUT: File too large", false},
        {"run.mp4", "--scale 5", "", 2, "scale must be 1 to 4", true},
        {"run.mp4", "--scale 0", "", 2, "scale must be 1 to 4", true},
        {"run.mp4", "--window", "", 2, "--video takes no --window, --record or --link", true},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file(c.out);
        std::ofstream(out) << "kept";
        const Outcome refused = runTool(dir, "--video " + out + " " + c.arguments, c.prefix);
        EXPECT_EQ(refused.status, c.status) << c.out << " " << c.arguments;
        std::string message = c.message;
        if (const auto at = message.find("OUT"); at != std::string::npos) message.replace(at, 3, out);
        EXPECT_EQ(refused.err.substr(0, refused.err.find(" (usage")).substr(0, refused.err.find('\n')),
                  "ferundo-replay: " + message)
            << c.arguments;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << c.arguments;
        if (c.before_frames) {
            EXPECT_EQ(refused.out, "") << c.arguments;
        }
        EXPECT_EQ(slurp(out), "kept") << c.arguments;
        EXPECT_FALSE(fs::exists(out + ".partial")) << c.arguments;
    }
    // A WebM that meets the limit while libvpx's frames are being written,
    // not only at its end, says so once too.
    std::string wandering = "click 650 500\n";
    for (int i = 0; i < 20; ++i) wandering += "40* D\n25* D SPACE\n60* A\n10* SPACE\n80* D\n";
    std::ofstream(dir.file("wandering.txt")) << wandering;
    const std::string webm = dir.file("long.webm");
    const int raw = std::system(("bash -c 'ulimit -f 32; " + std::string(FERUNDO_REPLAY) + " --level 1 --video " +
                                 webm + " " + dir.file("wandering.txt") + " > /dev/null 2> " + dir.file("err") + "'")
                                    .c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(slurp(dir.file("err")), "ferundo-replay: cannot write " + webm + ": File too large\n");
    EXPECT_FALSE(fs::exists(webm + ".partial"));

    const Outcome alone = runTool(dir, "--scale 2");
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err.rfind("ferundo-replay: --scale goes with --video (usage", 0), 0u) << alone.err;
}

// Ctrl-C, a kill or a closed terminal in the middle of a long video: the
// tool ends as the signal ends it, leaving no half-made file and the old OUT.
TEST(Video, ASignalLeavesNoPartialFileAndKeepsTheOldOut) {
    TempDir dir;
    // So long that a GIF's palette pass would outlast any wait: the file must
    // be there before it.
    std::ofstream(dir.file("long.txt")) << "click 600 400\n2000000000* D\n";
    const struct {
        int signal;
        const char* out;
    } cases[] = {{SIGINT, "run.mp4"}, {SIGTERM, "run.webm"}, {SIGHUP, "run.gif"}, {SIGINT, "new.webm"}};
    for (const auto& c : cases) {
        const std::string out = dir.file(c.out);
        const bool old = std::string(c.out).rfind("run", 0) == 0;
        if (old) std::ofstream(out) << "kept";
        Process tool({FERUNDO_REPLAY, "--video", out, dir.file("long.txt")},
                     Launch{.out = dir.file("csv"), .err = dir.file("err")});
        ASSERT_TRUE(tool.started());
        // Under way: the partial file is there.
        ASSERT_TRUE(waitUntil([&] { return fs::exists(out + ".partial"); })) << c.out << ": " << slurp(dir.file("err"));
        tool.signal(c.signal);
        EXPECT_EQ(tool.exitWithin(), 128 + c.signal) << c.out << ": " << slurp(dir.file("err"));
        EXPECT_FALSE(fs::exists(out + ".partial")) << c.out;
        if (old) {
            EXPECT_EQ(slurp(out), "kept") << c.out;
        } else {
            EXPECT_FALSE(fs::exists(out)) << c.out;
        }
        EXPECT_EQ(slurp(dir.file("err")), "") << c.out;
    }
}

TEST(Video, AProgressBarOnATerminal) {
    TempDir dir;
    std::ofstream(dir.file("run.txt")) << RUN;
    // script(1) runs the tool on a terminal of its own and keeps what it shows.
    const std::string command = "script -qec '" + std::string(FERUNDO_REPLAY) + " --video " + dir.file("run.gif") +
                                " " + dir.file("run.txt") + " > /dev/null' " + dir.file("shown") + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string shown = slurp(dir.file("shown"));
    const auto last = shown.rfind("[##############################] 81/81 frames, ");
    ASSERT_NE(last, std::string::npos) << shown;
    EXPECT_NE(shown.find(" fps, 0 s left", last), std::string::npos) << shown;

    // With the CSV on the same terminal, a bar would share its lines with rows.
    const std::string both = "script -qec '" + std::string(FERUNDO_REPLAY) + " --video " + dir.file("run.gif") + " " +
                             dir.file("run.txt") + "' " + dir.file("rows") + " > /dev/null";
    ASSERT_EQ(std::system(both.c_str()), 0);
    const std::string rows = slurp(dir.file("rows"));
    EXPECT_NE(rows.find("\n81,game,"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("frames, "), std::string::npos) << rows;
}

TEST(Video, RunsTooShortForAVideo) {
    TempDir dir;
    const struct {
        const char* script;
        const char* out;
        int status;
        const char* message;  // after "cannot write OUT: "
    } cases[] = {
        {"", "none.mp4", 1, "the run has no frames"},
        {"idle\n", "one.gif", 1, "a GIF needs a run of two frames or more"},
        {"quit\n5*\n", "quit.gif", 1, "a GIF needs a run of two frames or more"},
        {"idle\n", "one.mp4", 0, ""},
        {"2*\n", "two.gif", 0, ""},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.file("short.txt")) << c.script;
        const std::string out = dir.file(c.out);
        const std::string command = std::string(FERUNDO_REPLAY) + " --video " + out + " " + dir.file("short.txt") +
                                    " > /dev/null 2> " + dir.file("err");
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.out;
        if (c.status == 0) {
            EXPECT_EQ(decode(out).frames, 1) << c.out;
        } else {
            EXPECT_EQ(slurp(dir.file("err")), "ferundo-replay: cannot write " + out + ": " + c.message + "\n");
            EXPECT_FALSE(fs::exists(out)) << c.out;
            EXPECT_FALSE(fs::exists(out + ".partial")) << c.out;
        }
    }
}

// The pixels of a picture, to tell two apart without keeping both.
std::uint64_t fingerprint(const Image& picture) {
    std::uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) hash = (hash ^ (picture.row(y)[x] & 0xFFFFFFu)) * 1099511628211u;
    }
    return hash;
}

// Every picture of a GIF, the game's exact colours, has the ghost where its own
// replay puts the player and nowhere else: laid over each frame and lifted
// off again, it leaves no trail. The live player on level 3 stays in the world
// columns a quarter turn never shows; the ghost walks into the turned square
// and on into the unturned columns.
TEST(Video, AGhostRacesInEveryFrame) {
    TempDir dir;
    const std::string live = "move 300 300\n3*\nclick 600 400\n259*\n";  // the start frame is the 5th
    const std::string ghost = "# start level 3\nclick 600 400\n260* D\n";
    std::ofstream(dir.file("live.txt")) << live;
    std::ofstream(dir.file("ghost.txt")) << ghost;
    const std::vector<GhostPlace> places = ghostPlaces(ghost, 3);
    const auto make = [&](const std::string& out, const std::string& arguments) {
        const std::string command = std::string(FERUNDO_REPLAY) + " --level 3 --video " + dir.file(out) + " " +
                                    arguments + " " + dir.file("live.txt") + " > /dev/null 2> " + dir.file("err");
        ASSERT_EQ(std::system(command.c_str()), 0) << slurp(dir.file("err"));
    };
    make("plain.gif", "");
    make("ghost.gif", "--ghost " + dir.file("ghost.txt"));
    std::vector<std::uint64_t> expected;
    int beside = 0;
    decode(dir.file("plain.gif"), [&](int n, const Image& picture) {
        const int run_time = 2 * n - 4;  // GIF frame n is frame 2n
        std::optional<Rect> square;
        if (run_time >= 1) square = places.at(static_cast<std::size_t>(run_time - 1)).square;
        if (square && square->right() > 650) ++beside;
        expected.push_back(fingerprint(ghostedCopy(picture, square, 90)));
    });
    EXPECT_GT(beside, 10);
    std::size_t compared = 0;
    const Video video = decode(dir.file("ghost.gif"), [&](int n, const Image& picture) {
        ASSERT_LE(static_cast<std::size_t>(n), expected.size());
        EXPECT_EQ(fingerprint(picture), expected[static_cast<std::size_t>(n) - 1]) << "frame " << n;
        ++compared;
    });
    EXPECT_EQ(compared, expected.size());
    EXPECT_EQ(video.frames, 132);
}

// Only the cells a change covers are converted and encoded again: a cell it
// misses by a pixel would keep an old picture there.
TEST(Video, AChangeMarksEveryCellItCoversAndNoOther) {
    const replay::CellGrid grid{4, 64, 10};  // 256 x 30 pixels of the video
    const struct {
        const char* situation;
        int x, y, w, h, scale;
        std::vector<int> marked;  // row * 4 + column
    } cases[] = {
        {"one pixel in the corner", 0, 0, 1, 1, 1, {0}},
        {"the last pixel of a cell", 63, 9, 1, 1, 1, {0}},
        {"one pixel over a cell's right edge", 0, 0, 65, 1, 1, {0, 1}},
        {"one pixel over a cell's bottom edge", 0, 0, 1, 11, 1, {0, 4}},
        {"the whole grid", 0, 0, 256, 30, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"enlarged twice, into the next cell", 32, 5, 1, 1, 2, {5}},
        {"enlarged twice, a pixel before it", 31, 4, 1, 1, 2, {0}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> cells(12, 0);
        grid.mark(cells, c.x, c.y, c.w, c.h, c.scale);
        std::vector<int> marked;
        for (int i = 0; i < 12; ++i) {
            if (cells[static_cast<std::size_t>(i)] != 0) marked.push_back(i);
        }
        EXPECT_EQ(marked, c.marked) << c.situation;
    }
}

TEST(Video, HelpNamesIt) {
    TempDir dir;
    const Outcome help = runTool(dir, "--help");
    EXPECT_EQ(help.status, 0);
    for (const char* named :
         {"--video OUT", "--scale K", ".mp4", ".webm", ".gif", "2 centiseconds", "CSV frame 2k + 2"}) {
        EXPECT_NE(help.out.find(named), std::string::npos) << named;
    }
}

}  // namespace
}  // namespace ferundo
