// Synthesises the program's four factory drum sounds and writes them as MP3
// files into the folder given on the command line: HitHat.mp3, Snare.mp3,
// Kick.mp3 and Ride.mp3. Everything is computed from fixed seeds, so every
// build writes the same sounds.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// A small repeatable noise source in -1..1.
struct Noise {
  uint32_t state;
  float next() {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence the same on each run.
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly. Divided by 2^23 they span 0 to just under 2, so a
    // state of 0x80000000 gives 0.
    return float(state >> 8) / float(1u << 23) - 1.0f;
  }
};

using Mono = std::vector<float>;

// A sine falling from 158 Hz towards 48 Hz, with a short click at its start. At 0.1 s the pitch is
// already near 55 Hz.
Mono kick() {
  Mono out(size_t(0.5 * kRate));
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    const double frequency = 48.0 + 110.0 * std::exp(-t * 28.0);  // the pitch falls
    // The phase is summed step by step because the frequency changes; multiplying the current
    // frequency by t would bend the pitch wrongly.
    phase += 2.0 * M_PI * frequency / kRate;
    const double body = std::sin(phase) * std::exp(-t * 7.0);
    // Fades in a straight line from 0.4 to nothing over 3 ms, about 132 samples.
    const double click = t < 0.003 ? (1.0 - t / 0.003) * 0.4 : 0.0;
    out[i] = float(0.9 * body + click);
  }
  return out;
}

// Noise without its low part, over a 185 Hz tone that dies away sooner than the noise.
Mono snare() {
  Mono out(size_t(0.35 * kRate));
  Noise noise{12345u};
  double low = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    const double n = noise.next();
    // A one-pole low pass; subtracting it leaves the highs. A first noise value of 1 gives low =
    // 0.35 and a remainder of 0.65.
    low += 0.35 * (n - low);
    const double rattle = (n - low) * std::exp(-t * 16.0);
    const double tone = std::sin(2.0 * M_PI * 185.0 * t) * std::exp(-t * 30.0);
    out[i] = float(0.55 * rattle + 0.45 * tone);
  }
  return out;
}

// Metallic: bright noise through a first-difference high pass.
Mono hihat() {
  Mono out(size_t(0.12 * kRate));
  Noise noise{777u};
  float previous = 0.0f;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    const float n = noise.next();
    // Two neighbours in -1..1 can differ by 2, so the 0.5 brings the difference back to -1..1
    // before the level of 0.6.
    out[i] = float(0.6 * (n - previous) * 0.5 * std::exp(-t * 45.0));
    previous = n;
  }
  return out;
}

// Six steady partials plus high-passed noise under one slow decay. The sum stays within 6 * 0.05 +
// 0.25 = 0.55, and by the end it has decayed to about 1 % of its starting level.
Mono ride() {
  Mono out(size_t(1.6 * kRate));
  Noise noise{4242u};
  static const double partials[] = {2732.0, 3271.0, 4109.0, 5367.0, 6449.0, 7932.0};
  float previous = 0.0f;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    double bell = 0.0;
    for (double f : partials) bell += std::sin(2.0 * M_PI * f * t);
    const float n = noise.next();
    const double shimmer = (n - previous) * 0.5;
    previous = n;
    out[i] = float((0.05 * bell + 0.25 * shimmer) * std::exp(-t * 2.8));
  }
  return out;
}

std::string ffError(const char* what, int rc) {
  char text[128];
  av_strerror(rc, text, sizeof text);
  return std::string(what) + ": " + text;
}

// Encodes mono `samples` as a stereo MP3 file; the error, empty on success.
std::string writeMp3(const std::string& path, const Mono& samples) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
  if (!codec) return "no MP3 encoder";
  AVFormatContext* out = nullptr;
  int rc = avformat_alloc_output_context2(&out, nullptr, "mp3", path.c_str());
  if (rc < 0) return ffError("container", rc);
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = kRate;
  av_channel_layout_default(&ctx->ch_layout, kChannels);
  // Takes the first sample format the encoder lists; the sample loop below handles float, 32-bit
  // and 16-bit layouts, planar or interleaved.
  ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16P;
  ctx->bit_rate = 192000;
  // One tick per sample, so a frame's pts is simply the index of its first sample.
  ctx->time_base = AVRational{1, kRate};
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::string error;
  // Sends one frame, or a null one to start the flush, then writes out the packets that are ready.
  // EAGAIN (more input wanted) and EOF (flush complete) are normal ends and count as success.
  const auto drain = [&](bool flush) -> int {
    int r = avcodec_send_frame(ctx, flush ? nullptr : frame);
    if (r < 0) return r;
    while ((r = avcodec_receive_packet(ctx, packet)) == 0) {
      // The muxer may choose its own time base when the header is written, so packet times are
      // converted from the encoder's.
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if ((r = av_interleaved_write_frame(out, packet)) < 0) return r;
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
  };
  // The order matters: opening the encoder settles its parameters, the stream copies them, and the
  // header needs both those and an open file.
  if ((rc = avcodec_open2(ctx, codec, nullptr)) < 0) {
    error = ffError("encoder", rc);
  } else if ((rc = avcodec_parameters_from_context(stream->codecpar, ctx)) < 0) {
    error = ffError("parameters", rc);
  } else if ((rc = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    error = ffError("open", rc);
  } else if ((rc = avformat_write_header(out, nullptr)) < 0) {
    error = ffError("header", rc);
  } else {
    const int block = ctx->frame_size > 0 ? ctx->frame_size : 1152;
    const int64_t frames = int64_t(samples.size());
    const bool planar = av_sample_fmt_is_planar(ctx->sample_fmt);
    // Whole blocks are sent, the last padded with silence. With blocks of 1152, the kick's 22050
    // samples take 20 blocks, or 23040 samples, the final 990 being zeros.
    for (int64_t at = 0; at < frames && error.empty(); at += block) {
      frame->nb_samples = block;
      frame->format = ctx->sample_fmt;
      frame->sample_rate = kRate;
      av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
      // Each turn gets a new buffer, as the encoder may still hold a reference to the last one.
      // The unref below also clears the fields, so they are set again above.
      if ((rc = av_frame_get_buffer(frame, 0)) < 0) {
        error = ffError("frame", rc);
        break;
      }
      for (int i = 0; i < block; ++i) {
        const float v = at + i < frames ? samples[size_t(at + i)] : 0.0f;
        // The kick needs this: near 1.6 ms about 0.89 of body meets 0.19 of click, passing 1.
        const float clipped = std::fmax(-1.0f, std::fmin(1.0f, v));
        for (int c = 0; c < kChannels; ++c) {
          uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
          // Planar formats have a plane per channel; interleaved ones share the first, where
          // sample 5 of channel 1 is at 11.
          const int index = planar ? i : i * kChannels + c;
          if (ctx->sample_fmt == AV_SAMPLE_FMT_FLTP || ctx->sample_fmt == AV_SAMPLE_FMT_FLT)
            reinterpret_cast<float*>(base)[index] = clipped;
          else if (ctx->sample_fmt == AV_SAMPLE_FMT_S32P || ctx->sample_fmt == AV_SAMPLE_FMT_S32)
            reinterpret_cast<int32_t*>(base)[index] = int32_t(clipped * 2147483000.0f);
          else
            reinterpret_cast<int16_t*>(base)[index] = int16_t(clipped * 32767.0f);
        }
      }
      frame->pts = at;
      if ((rc = drain(false)) < 0) error = ffError("encode", rc);
      av_frame_unref(frame);
    }
    // The encoder still holds delayed packets, which must be written before the trailer.
    if (error.empty() && (rc = drain(true)) < 0) error = ffError("flush", rc);
    if (error.empty() && (rc = av_write_trailer(out)) < 0) error = ffError("trailer", rc);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  // Still null when a step before or at the opening of the file failed.
  if (out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    Mono (*make)();
  } sounds[] = {{"HitHat.mp3", hihat}, {"Snare.mp3", snare}, {"Kick.mp3", kick}, {"Ride.mp3", ride}};
  for (const auto& sound : sounds) {
    const std::string error = writeMp3(folder + "/" + sound.name, sound.make());
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", sound.name, error.c_str());
      return 1;
    }
  }
  return 0;
}
