#include "replay/video.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "core/failure.hpp"
#include "game/game.hpp"
#include "replay/bmp.hpp"
#include "replay/ffmpeg_ptr.hpp"
#include "replay/signals.hpp"
#include "replay/vp9.hpp"

namespace ferundo::replay {

namespace {

enum class Kind { mp4, webm, gif };

struct Format {
    Kind kind;
    const char* muxer;
    const char* encoder;  // FFmpeg's; none where libvpx is called itself
    const char* codec;    // what the player would call it
    int rate;             // frames a second
};

std::string extensionOf(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::optional<Format> knownFormat(const std::string& path) {
    const std::string extension = extensionOf(path);
    if (extension == ".mp4") return Format{Kind::mp4, "mp4", "libx264", "H.264", FPS};
    if (extension == ".webm") return Format{Kind::webm, "webm", nullptr, "VP9", FPS};
    // Browsers stretch GIF delays under 2 centiseconds to 10, so a GIF keeps
    // every second frame, each shown for 2.
    if (extension == ".gif") return Format{Kind::gif, "gif", "gif", "GIF", FPS / 2};
    return std::nullopt;
}

Format formatOf(const std::string& path) {
    if (const std::optional<Format> format = knownFormat(path)) return *format;
    throw Failure(path, unknownVideoExtension(path));
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FreeOutput {
    void operator()(AVFormatContext* f) const {
        if (f->pb != nullptr) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct FreeOptions {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// A changed area of the screen, which lies within it.
struct Box {
    int x, y, width, height;
};

// Copies `area` of `from` onto `to` (`pitch` pixels a row) enlarged `scale`
// times, each pixel a scale × scale square, through `convert`.
template <typename Pixel, typename Convert>
void enlarge(const Image& from, const Box& area, Pixel* to, std::ptrdiff_t pitch, int scale, Convert&& convert) {
    const std::size_t wide = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(scale);
    for (int y = area.y; y < area.y + area.height; ++y) {
        const std::uint32_t* source = from.row(y);
        Pixel* const first = to + static_cast<std::ptrdiff_t>(y) * scale * pitch + area.x * scale;
        Pixel* at = first;
        for (int x = area.x; x < area.x + area.width; ++x) {
            const Pixel p = convert(source[x]);
            for (int k = 0; k < scale; ++k) *at++ = p;
        }
        for (int k = 1; k < scale; ++k) std::memcpy(first + k * pitch, first, wide * sizeof(Pixel));
    }
}

// What changed since the last picture: everything, the first time, since
// before it there was no picture at all.
std::vector<Box> changedAreas(const Screen& screen, bool first) {
    if (first) return {{0, 0, screen.image.width(), screen.image.height()}};
    std::vector<Box> out;
    for (const Rect& area : screen.changed) {
        if (!area.empty()) out.push_back({static_cast<int>(area.x), static_cast<int>(area.y), area.width, area.height});
    }
    return out;
}

// Every colour a run's frames show.
class Colours final : public FrameSink {
public:
    void add(std::uint64_t, const Screen& screen) override {
        for (const Box& area : changedAreas(screen, first_)) {
            for (int y = area.y; y < area.y + area.height; ++y) {
                const std::uint32_t* row = screen.image.row(y);
                for (int x = area.x; x < area.x + area.width; ++x) {
                    const std::uint32_t colour = row[x] & 0xFFFFFFu;
                    if (colour != last_) seen_.insert(last_ = colour);
                }
            }
        }
        first_ = false;
    }
    std::vector<std::uint32_t> sorted() const {
        std::vector<std::uint32_t> out(seen_.begin(), seen_.end());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::unordered_set<std::uint32_t> seen_;
    std::uint32_t last_ = 0xFFFFFFFFu;
    bool first_ = true;
};

// The ghost's colours too: it is in every picture the run shows.
std::vector<std::uint32_t> coloursOf(const Script& script, Options options, const Image& button_font_text) {
    options.shots.clear();
    Colours colours;
    options.video = &colours;
    std::ostream nowhere(nullptr);
    run(script, options, button_font_text, nowhere);
    return colours.sorted();
}

// Whether a progress line on standard error has a terminal line of its own:
// not when the CSV rows go to that same terminal, between its rewrites.
bool progressShown() {
    if (::isatty(STDERR_FILENO) != 1) return false;
    if (::isatty(STDOUT_FILENO) != 1) return true;
    struct stat out {
    }, err{};
    return ::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0 || out.st_rdev != err.st_rdev;
}

// Frames done of all, frames a second and time left, on one line of a
// terminal that it keeps rewriting; nothing anywhere else.
class Progress {
public:
    explicit Progress(std::uint64_t total) : total_(total), shown_(progressShown()) {}

    void update(std::uint64_t done) {
        if (!shown_) return;
        const auto now = Clock::now();
        if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        constexpr int WIDE = 30;
        const int filled = total_ > 0 ? static_cast<int>(WIDE * done / total_) : WIDE;
        const double left = rate > 0 ? static_cast<double>(total_ - std::min(done, total_)) / rate : 0;
        std::fprintf(stderr, "\r[%s%s] %llu/%llu frames, %.0f fps, %.0f s left ", std::string(filled, '#').c_str(),
                     std::string(WIDE - filled, '.').c_str(), static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total_), rate, left);
    }

    // Ends the bar's line, so that what follows (an error, say) starts a line of its own.
    void end() {
        if (shown_ && last_ != Clock::time_point{}) std::fputc('\n', stderr);
        shown_ = false;
    }
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    std::uint64_t total_;
    bool shown_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

// Rows converted to YUV at a time: only bands the frame changed are.
int bandRows(int height) {
    for (int rows = 8; rows <= 64; rows += 2) {
        if (height % rows == 0) return rows;
    }
    return height;
}

class VideoFile final : public FrameSink {
public:
    // The file is made first, before any long work (a GIF's palette pass
    // runs the whole run): from then on a signal has a file to remove.
    VideoFile(const VideoOptions& options, const Format& format, const AVCodec* codec,
              const std::function<std::vector<std::uint32_t>()>& palette, std::uint64_t frames)
        : path_(options.path),
          partial_(partialOf(options.path)),
          format_(format),
          scale_(options.scale),
          width_(SCREEN_WIDTH * options.scale),
          height_(SCREEN_HEIGHT * options.scale),
          progress_(frames) {
        av_log_set_level(AV_LOG_QUIET);  // our own one line says what failed
        packet_.reset(av_packet_alloc());
        held_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !held_ || !frame_) fail("out of memory");
        AVFormatContext* raw_output = nullptr;
        check(avformat_alloc_output_context2(&raw_output, nullptr, format_.muxer, partial_.c_str()));
        output_.reset(raw_output);
        check(avio_open(&output_->pb, partial_.c_str(), AVIO_FLAG_WRITE));
        stream_ = avformat_new_stream(output_.get(), nullptr);
        if (stream_ == nullptr) fail("out of memory");
        time_base_ = {1, format_.rate};
        stream_->time_base = time_base_;
        stream_->avg_frame_rate = {format_.rate, 1};
        if (format_.kind == Kind::webm) {
            try {
                vp9_.emplace(width_, height_, format_.rate,
                             [this](const std::uint8_t* data, std::size_t size, std::int64_t pts, bool key) {
                                 check(av_new_packet(packet_.get(), static_cast<int>(size)));
                                 std::memcpy(packet_->data, data, size);
                                 packet_->pts = packet_->dts = pts;
                                 if (key) packet_->flags |= AV_PKT_FLAG_KEY;
                                 deliver();
                             });
            } catch (const Vp9Error& e) {
                fail(e.what());
            }
            AVCodecParameters& p = *stream_->codecpar;
            p.codec_type = AVMEDIA_TYPE_VIDEO;
            p.codec_id = AV_CODEC_ID_VP9;
            p.width = width_;
            p.height = height_;
            p.format = AV_PIX_FMT_YUV420P;
            p.sample_aspect_ratio = {1, 1};
            p.color_range = AVCOL_RANGE_MPEG;
            p.color_space = AVCOL_SPC_BT709;
            p.color_primaries = AVCOL_PRI_BT709;
            p.color_trc = AVCOL_TRC_BT709;
        } else {
            openCodec(*codec, format_.kind == Kind::gif ? palette() : std::vector<std::uint32_t>{});
        }
        AVDictionary* muxer_options = nullptr;
        // Players can start before the whole file is fetched.
        if (format_.kind == Kind::mp4) av_dict_set(&muxer_options, "movflags", "+faststart", 0);
        if (format_.kind == Kind::gif) av_dict_set(&muxer_options, "loop", "0", 0);  // for ever
        const int header = avformat_write_header(output_.get(), &muxer_options);
        av_dict_free(&muxer_options);
        check(header);

        frame_->format = format_.kind == Kind::gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
        frame_->width = width_;
        frame_->height = height_;
        check(av_frame_get_buffer(frame_.get(), 0));
        if (format_.kind != Kind::gif) {
            last_picture_.resize(static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
            band_ = bandRows(height_);
            cell_columns_ = (width_ + CELL_WIDTH - 1) / CELL_WIDTH;
            cells_.resize(static_cast<std::size_t>(height_ / band_) * static_cast<std::size_t>(cell_columns_));
            if (scale_ > 1) enlarged_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
            const auto converter = [&](int wide) {
                std::unique_ptr<SwsContext, FreeScaler> made(
                    sws_getContext(wide, band_, AV_PIX_FMT_BGR0, wide, band_, AV_PIX_FMT_YUV420P,
                                   SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
                if (!made) fail("cannot convert the picture to YUV");
                const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                sws_setColorspaceDetails(made.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
                return made;
            };
            scaler_ = converter(std::min(width_, CELL_WIDTH));
            if (width_ % CELL_WIDTH != 0 && width_ > CELL_WIDTH) last_scaler_ = converter(width_ % CELL_WIDTH);
        }
    }

    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    void add(std::uint64_t frame, const Screen& screen) override {
        std::vector<Box> areas = changedAreas(screen, first_);
        if (format_.kind != Kind::gif) areas = differing(screen.image, areas, first_);
        first_ = false;
        last_ = frame;
        // A WebM frame lasts until the next one: a picture like the last one
        // only makes the last one last longer, and costs libvpx nothing.
        if (format_.kind == Kind::webm && areas.empty()) {
            progress_.update(frame);
            return;
        }
        // The encoder may still hold the last picture: then this one gets its own copy of it.
        check(av_frame_make_writable(frame_.get()));
        if (format_.kind == Kind::gif) {
            addIndexed(screen, areas);
            if (frame % 2 == 0) encode(frame / 2 - 1);
        } else {
            addYuv(screen, areas);
            if (vp9_) {
                encodeVp9(areas, frame - 1);
            } else {
                encode(frame - 1);
            }
        }
        progress_.update(frame);
    }

    // Ends the video and puts it in its place.
    void finish() {
        progress_.end();
        if (vp9_) {
            try {
                vp9_->finish();
            } catch (const Vp9Error& e) {
                fail(e.what());
            }
        } else {
            check(avcodec_send_frame(codec_.get(), nullptr));
            drain();
        }
        if (held_->data != nullptr) {
            held_->duration = static_cast<std::int64_t>(last_) - held_->pts;  // on to the run's end
            write(*held_);
        }
        if (encoded_ == 0) {
            fail(format_.kind == Kind::gif ? "a GIF needs a run of two frames or more" : "the run has no frames");
        }
        check(av_write_trailer(output_.get()));
        check(avio_closep(&output_->pb));
        // On the disk before it takes OUT's name, as every whole file of the tool is.
        if (const int fd = ::open(partial_.c_str(), O_RDONLY | O_CLOEXEC); fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            fail(std::strerror(error));
        } else {
            ::close(fd);
        }
        if (std::rename(partial_.c_str(), path_.c_str()) != 0) fail(std::strerror(errno));
        unfinished_.path.clear();
    }

private:
    [[noreturn]] void fail(const std::string& reason) const { throw Failure("cannot write " + path_, reason); }
    void check(int code) const {
        if (code < 0) fail(errorText(code));
    }

    // FFmpeg's encoder for an .mp4 or a .gif, its stream said in the file's header.
    void openCodec(const AVCodec& codec, std::vector<std::uint32_t> palette) {
        codec_.reset(avcodec_alloc_context3(&codec));
        if (!codec_) fail("out of memory");
        AVCodecContext& c = *codec_;
        c.width = width_;
        c.height = height_;
        c.time_base = time_base_;
        c.framerate = {format_.rate, 1};
        c.sample_aspect_ratio = {1, 1};
        AVDictionary* raw_options = nullptr;
        if (format_.kind == Kind::gif) {
            c.pix_fmt = AV_PIX_FMT_PAL8;
            setPalette(std::move(palette));
        } else {
            c.pix_fmt = AV_PIX_FMT_YUV420P;
            c.gop_size = format_.rate * 2;
            c.thread_count = 8;
            // BT.709 in the studio range, said in the stream, as browsers assume for video this size.
            c.color_range = AVCOL_RANGE_MPEG;
            c.colorspace = AVCOL_SPC_BT709;
            c.color_primaries = AVCOL_PRI_BT709;
            c.color_trc = AVCOL_TRC_BT709;
            // Quality fixed, not bit rate: flat colours cost little and
            // edges stay sharp (what softens is colour, halved by
            // yuv420p). The fastest preset renders a minute of play in a
            // few seconds; a slower one makes smaller files. A constant
            // quantizer spares x264 the look at every frame that a
            // constant rate factor takes, a third of its time here.
            av_dict_set(&raw_options, "preset", "ultrafast", 0);
            av_dict_set(&raw_options, "qp", "16", 0);
        }
        std::unique_ptr<AVDictionary, FreeOptions> codec_options(raw_options);
        if ((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* unused = codec_options.release();
        const int opened = avcodec_open2(&c, &codec, &unused);
        codec_options.reset(unused);
        if (opened < 0) fail("cannot open the " + std::string(format_.codec) + " encoder: " + errorText(opened));
        check(avcodec_parameters_from_context(stream_->codecpar, &c));
    }

    void setPalette(std::vector<std::uint32_t> colours) {
        if (colours.size() > 256) fail("the run shows more colours than a GIF holds");
        palette_ = std::move(colours);
        for (std::size_t i = 0; i < palette_.size(); ++i) index_[palette_[i]] = static_cast<std::uint8_t>(i);
    }

    void addIndexed(const Screen& screen, const std::vector<Box>& areas) {
        auto* const entries = reinterpret_cast<std::uint32_t*>(frame_->data[1]);
        std::fill_n(entries, 256, 0xFF000000u);
        for (std::size_t i = 0; i < palette_.size(); ++i) entries[i] = 0xFF000000u | palette_[i];
        std::uint32_t last_colour = 0xFFFFFFFFu;
        std::uint8_t last_index = 0;
        const auto indexOf = [&](std::uint32_t pixel) {
            const std::uint32_t colour = pixel & 0xFFFFFFu;
            if (colour != last_colour) {
                const auto found = index_.find(colour);
                if (found == index_.end()) fail("a frame shows a colour the palette lacks");
                last_colour = colour;
                last_index = found->second;
            }
            return last_index;
        };
        for (const Box& area : areas)
            enlarge(screen.image, area, frame_->data[0], frame_->linesize[0], scale_, indexOf);
    }

    // Of `areas`, those whose pixels are not the last picture's, which then
    // takes them; all of them the first time, whatever the pixels.
    std::vector<Box> differing(const Image& image, const std::vector<Box>& areas, bool first) {
        std::vector<Box> out;
        for (const Box& area : areas) {
            const std::size_t wide = static_cast<std::size_t>(area.width) * sizeof(std::uint32_t);
            bool same = true;
            for (int y = area.y; y < area.y + area.height; ++y) {
                std::uint32_t* const last = last_picture_.data() + static_cast<std::size_t>(y) * SCREEN_WIDTH + area.x;
                const std::uint32_t* const now = image.row(y) + area.x;
                if (std::memcmp(last, now, wide) == 0) continue;
                std::memcpy(last, now, wide);
                same = false;
            }
            if (!same || first) out.push_back(area);
        }
        return out;
    }

    // Converts to YUV the cells (band_ rows by CELL_WIDTH columns of the
    // video's picture) that `areas` touch, and no others.
    void addYuv(const Screen& screen, const std::vector<Box>& areas) {
        std::fill(cells_.begin(), cells_.end(), std::uint8_t{0});
        const CellGrid grid{cell_columns_, CELL_WIDTH, band_};
        for (const Box& area : areas) {
            grid.mark(cells_, area.x, area.y, area.width, area.height, scale_);
            if (scale_ > 1) {
                enlarge(screen.image, area, enlarged_.data(), width_, scale_, [](std::uint32_t p) { return p; });
            }
        }
        const auto* rgb = reinterpret_cast<const std::uint8_t*>(scale_ > 1 ? enlarged_.data() : screen.image.row(0));
        const int rgb_pitch = scale_ > 1 ? width_ * 4 : static_cast<int>(screen.image.pitch());
        const int source_pitch[1] = {rgb_pitch};
        for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
            if (!cells_[cell]) continue;
            const int y = static_cast<int>(cell) / cell_columns_ * band_;
            const int column = static_cast<int>(cell) % cell_columns_, x = column * CELL_WIDTH;
            const std::uint8_t* source[1] = {rgb + static_cast<std::ptrdiff_t>(y) * rgb_pitch + x * 4};
            std::uint8_t* target[3] = {
                frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0] + x,
                frame_->data[1] + static_cast<std::ptrdiff_t>(y / 2) * frame_->linesize[1] + x / 2,
                frame_->data[2] + static_cast<std::ptrdiff_t>(y / 2) * frame_->linesize[2] + x / 2};
            SwsContext* const scaler = column == cell_columns_ - 1 && last_scaler_ ? last_scaler_.get() : scaler_.get();
            sws_scale(scaler, source, source_pitch, 0, band_, target, frame_->linesize);
        }
    }

    void encode(std::uint64_t index) {
        frame_->pts = static_cast<std::int64_t>(index);
        check(avcodec_send_frame(codec_.get(), frame_.get()));
        drain();
    }

    // With the blocks of the picture that `areas` cover marked for libvpx.
    void encodeVp9(const std::vector<Box>& areas, std::uint64_t index) {
        const CellGrid blocks{vp9_->blockColumns(), Vp9Encoder::BLOCK, Vp9Encoder::BLOCK};
        changed_blocks_.assign(static_cast<std::size_t>(blocks.columns) * static_cast<std::size_t>(vp9_->blockRows()),
                               0);
        for (const Box& area : areas) blocks.mark(changed_blocks_, area.x, area.y, area.width, area.height, scale_);
        try {
            vp9_->encode(*frame_, static_cast<std::int64_t>(index), changed_blocks_);
        } catch (const Vp9Error& e) {
            fail(e.what());
        }
    }

    void drain() {
        for (;;) {
            const int got = avcodec_receive_packet(codec_.get(), packet_.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            check(got);
            deliver();
        }
    }

    // The encoder's packet, into the file.
    void deliver() {
        ++encoded_;
        if (format_.kind != Kind::webm) {
            if (packet_->duration == 0) packet_->duration = 1;  // a frame is shown one tick of the time base
            write(*packet_);
            return;
        }
        // Libvpx holds no frames back, so packets come in the order shown:
        // each lasts until the next.
        if (held_->data != nullptr) {
            held_->duration = packet_->pts - held_->pts;
            write(*held_);
        }
        av_packet_move_ref(held_.get(), packet_.get());
    }

    void write(AVPacket& packet) {
        av_packet_rescale_ts(&packet, time_base_, stream_->time_base);
        packet.stream_index = stream_->index;
        check(av_interleaved_write_frame(output_.get(), &packet));
    }

    std::string path_, partial_;
    Format format_;
    int scale_, width_, height_;
    Progress progress_;
    std::unique_ptr<AVCodecContext, FreeCodec> codec_;  // none for a .webm
    std::optional<Vp9Encoder> vp9_;                     // a .webm's
    std::vector<std::uint8_t> changed_blocks_;
    AVRational time_base_{};
    // Removes the file an unfinished video leaves, a constructor that failed
    // half way included; after output_ is closed, since it is declared before.
    struct Unfinished {
        std::string path;
        ~Unfinished() {
            if (!path.empty()) std::remove(path.c_str());
        }
    } unfinished_{partial_};
    std::unique_ptr<AVFormatContext, FreeOutput> output_;
    std::unique_ptr<AVPacket, FreePacket> packet_, held_;
    std::unique_ptr<AVFrame, FreeFrame> frame_;
    std::unique_ptr<SwsContext, FreeScaler> scaler_, last_scaler_;  // a cell's, and the narrower last column's
    AVStream* stream_ = nullptr;
    std::vector<std::uint32_t> palette_;
    std::unordered_map<std::uint32_t, std::uint8_t> index_;
    std::vector<std::uint32_t> enlarged_;
    std::vector<std::uint32_t> last_picture_;  // the screen's, unscaled
    // A width that keeps each cell's chroma (half as wide) whole and aligned.
    static constexpr int CELL_WIDTH = 64;
    std::vector<std::uint8_t> cells_;
    int band_ = 0, cell_columns_ = 0;
    std::uint64_t encoded_ = 0;
    std::uint64_t last_ = 0;  // the last frame added, shown or not
    bool first_ = true;
};

}  // namespace

void CellGrid::mark(std::vector<std::uint8_t>& cells, int x, int y, int w, int h, int scale) const {
    const int left = x * scale / width, right = ((x + w) * scale - 1) / width;
    const int top = y * scale / height, bottom = ((y + h) * scale - 1) / height;
    for (int row = top; row <= bottom; ++row) {
        std::fill_n(cells.begin() + row * columns + left, right - left + 1, std::uint8_t{1});
    }
}

std::string unknownVideoExtension(const std::string& path) {
    if (knownFormat(path)) return "";
    return "unknown video extension '" + extensionOf(path) + "' (.mp4, .webm or .gif)";
}

std::uint64_t renderVideo(const Script& script, Options options, const VideoOptions& video,
                          const Image& button_font_text, std::ostream& csv) {
    const Format format = formatOf(video.path);
    const AVCodec* codec = format.encoder != nullptr ? avcodec_find_encoder_by_name(format.encoder) : nullptr;
    if (format.encoder != nullptr && codec == nullptr) {
        throw Failure("cannot write " + video.path,
                      std::string("this FFmpeg has no ") + format.encoder + " encoder for " + format.codec);
    }
    // Interrupted, the run leaves no half-made video; an OUT already there stays.
    const StopSignals stop(partialOf(video.path));
    VideoFile file(
        video, format, codec, [&] { return coloursOf(script, options, button_font_text); }, script.frames());
    options.video = &file;
    const std::uint64_t played = run(script, options, button_font_text, csv);
    file.finish();
    return played;
}

}  // namespace ferundo::replay
