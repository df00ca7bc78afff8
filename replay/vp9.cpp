#include "replay/vp9.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
}

namespace ferundo::replay {

Vp9Encoder::Vp9Encoder(int width, int height, int rate, Sink sink)
    : width_(width), height_(height), sink_(std::move(sink)), codec_(std::make_unique<vpx_codec_ctx>()) {
    vpx_codec_enc_cfg_t cfg{};
    check(vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &cfg, 0), "cannot configure the VP9 encoder");
    cfg.g_w = static_cast<unsigned>(width);
    cfg.g_h = static_cast<unsigned>(height);
    cfg.g_timebase = {1, rate};
    cfg.g_pass = VPX_RC_ONE_PASS;
    // No frames held back (each is a picture's memory) and none dropped.
    cfg.g_lag_in_frames = 0;
    cfg.rc_dropframe_thresh = 0;
    // Quality fixed, not bit rate: flat colours cost little.
    cfg.rc_end_usage = VPX_Q;
    cfg.kf_max_dist = static_cast<unsigned>(rate) * 2;
    // A thread for each column of tiles (VP9 wants each at least 256 pixels
    // wide), rows of superblocks spread over them too, from four columns on:
    // at 1× there are two, and with the active map a frame is too little
    // work to share, so that two threads took as long as one on one core.
    int tile_columns = 0;  // log2 of their number
    while (tile_columns < 6 && (width >> (tile_columns + 1)) >= 256) ++tile_columns;
    if (tile_columns < 2) tile_columns = 0;
    cfg.g_threads = 1u << tile_columns;
    check(vpx_codec_enc_init(codec_.get(), vpx_codec_vp9_cx(), &cfg, 0), "cannot open the VP9 encoder");
    open_ = true;
    check(vpx_codec_control(codec_.get(), VP9E_SET_TILE_COLUMNS, tile_columns), "cannot set VP9 tiles");
    check(vpx_codec_control(codec_.get(), VP9E_SET_ROW_MT, tile_columns > 0 ? 1 : 0), "cannot set VP9 row threads");
    // A real-time speed; 9 was no faster with the active map, and blurred the caption.
    check(vpx_codec_control(codec_.get(), VP8E_SET_CPUUSED, 8), "cannot set the VP9 encoder's speed");
    check(vpx_codec_control(codec_.get(), VP8E_SET_CQ_LEVEL, 20), "cannot set the VP9 encoder's quality");
    // BT.709 in the studio range, said in the stream, as browsers assume for video this size.
    check(vpx_codec_control(codec_.get(), VP9E_SET_COLOR_SPACE, VPX_CS_BT_709), "cannot set VP9 colours");
    check(vpx_codec_control(codec_.get(), VP9E_SET_COLOR_RANGE, VPX_CR_STUDIO_RANGE), "cannot set VP9 colours");
}

Vp9Encoder::~Vp9Encoder() {
    if (open_) vpx_codec_destroy(codec_.get());
}

void Vp9Encoder::check(int code, const char* what) const {
    if (code == VPX_CODEC_OK) return;
    std::string reason = what;
    if (open_) {
        reason += std::string(": ") + vpx_codec_error(codec_.get());
        if (const char* detail = vpx_codec_error_detail(codec_.get())) reason += std::string(" (") + detail + ")";
    } else {
        reason += std::string(": ") + vpx_codec_err_to_string(static_cast<vpx_codec_err_t>(code));
    }
    throw Vp9Error(reason);
}

void Vp9Encoder::encode(const AVFrame& picture, std::int64_t pts, std::vector<std::uint8_t>& changed) {
    vpx_active_map_t map{};
    map.rows = static_cast<unsigned>(blockRows());
    map.cols = static_cast<unsigned>(blockColumns());
    changed.resize(map.rows * map.cols, 1);
    map.active_map = changed.data();
    check(vpx_codec_control(codec_.get(), VP8E_SET_ACTIVEMAP, &map), "cannot hand the VP9 encoder its active map");

    vpx_image_t image{};
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 1,
                 picture.data[0]);
    for (int plane = 0; plane < 3; ++plane) {
        image.planes[plane] = picture.data[plane];
        image.stride[plane] = picture.linesize[plane];
    }
    image.cs = VPX_CS_BT_709;
    image.range = VPX_CR_STUDIO_RANGE;
    check(vpx_codec_encode(codec_.get(), &image, pts, 1, 0, VPX_DL_REALTIME), "cannot encode a VP9 frame");
    drain();
}

void Vp9Encoder::finish() {
    check(vpx_codec_encode(codec_.get(), nullptr, 0, 1, 0, VPX_DL_REALTIME), "cannot end the VP9 stream");
    drain();
}

void Vp9Encoder::drain() {
    vpx_codec_iter_t at = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(codec_.get(), &at)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
        sink_(static_cast<const std::uint8_t*>(packet->data.frame.buf), packet->data.frame.sz, packet->data.frame.pts,
              (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0);
    }
}

}  // namespace ferundo::replay
