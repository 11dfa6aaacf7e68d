// The fixtures' encoder, a module of its own: FFmpeg and its libraries load
// only in a test that writes an audio file (see audiofixtures.cpp).

#include "tests/platform/sound/audiofixtures.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace dj::test {

namespace {

// A row maps the name a caller asks for to FFmpeg's muxer and encoder names; a bitRate of 0 leaves
// the encoder's own default.
struct Kind {
  const char* name;
  const char* container;
  const char* codec;
  int bitRate;
};

// The flac and flac24 rows hold the same container and codec, so only the name check in
// encodeAudioFile sets them apart.
const Kind kKinds[] = {
    {"wav", "wav", "pcm_f32le", 0},       {"wav16", "wav", "pcm_s16le", 0},
    {"wav24", "wav", "pcm_s24le", 0},     {"aiff", "aiff", "pcm_s16be", 0},
    {"flac", "flac", "flac", 0},          {"flac24", "flac", "flac", 0},
    {"mp3", "mp3", "libmp3lame", 128000}, {"ogg", "ogg", "libvorbis", 0},
    {"aac", "adts", "aac", 128000},       {"m4a", "ipod", "aac", 128000},
    {"wma", "asf", "wmav2", 128000},
};

// Planar formats keep one plane per channel, indexed by frame; interleaved ones share plane 0, so
// in stereo frame 3 of channel 1 lands at index 7.
void putSample(AVFrame* frame, AVSampleFormat format, int channels, int i, int c, float v) {
  const bool planar = av_sample_fmt_is_planar(format);
  uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
  const int at = planar ? i : i * channels + c;
  const double clipped = std::fmax(-1.0, std::fmin(1.0, double(v)));
  switch (format) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
      // Floats are stored unclipped, so values beyond full scale reach the float formats as given.
      reinterpret_cast<float*>(base)[at] = v;
      break;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      // An input of -1.0 gives -32768 exactly, but 1.0 would give 32768, one more than int16_t
      // holds, hence the cap at 32767.
      reinterpret_cast<int16_t*>(base)[at] =
          int16_t(std::lrint(std::fmin(clipped * 32768.0, 32767.0)));
      break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
      reinterpret_cast<int32_t*>(base)[at] =
          int32_t(std::llrint(std::fmin(clipped * 2147483648.0, 2147483647.0)));
      break;
    default:
      break;
  }
}

// Tags go into the metadata before the header call because muxers may write them there. The ADTS
// and AIFF muxers write ID3v2 only on request.
int writeHeader(AVFormatContext* out, const std::string& container, const AudioFileTags& tags) {
  AVDictionary* options = nullptr;
  if (!tags.fields.empty()) {
    for (const auto& [key, value] : tags.fields)
      av_dict_set(&out->metadata, key.c_str(), value.c_str(), 0);
    if (container == "mp3")
      av_dict_set(&options, "id3v2_version", std::to_string(tags.id3v2Version).c_str(), 0);
    if (container == "adts" || container == "aiff") av_dict_set(&options, "write_id3v2", "1", 0);
  }
  const int rc = avformat_write_header(out, &options);
  av_dict_free(&options);
  return rc;
}

std::string ffError(const char* what, int rc) {
  char text[128];
  av_strerror(rc, text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

// Returns an empty string on success, else the failing step and its reason. Samples are
// interleaved, and rate and channels must be positive.
static std::string encodeAudioFile(const std::string& path, const std::string& kindName, int rate,
                                   int channels, const std::vector<float>& samples,
                                   const AudioFileTags& tags) {
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (kindName == k.name) kind = &k;
  if (!kind) return "unknown kind " + kindName;
  const AVCodec* codec = avcodec_find_encoder_by_name(kind->codec);
  if (!codec) return std::string("no encoder ") + kind->codec;
  AVFormatContext* out = nullptr;
  int rc = avformat_alloc_output_context2(&out, nullptr, kind->container, path.c_str());
  if (rc < 0) return ffError("container", rc);
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = rate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  // FLAC's encoder takes 16-bit samples by default; 24-bit audio travels in 32-bit samples with
  // the true depth declared beside them.
  if (kindName == "flac24") {
    ctx->sample_fmt = AV_SAMPLE_FMT_S32;
    ctx->bits_per_raw_sample = 24;
  }
  if (kind->bitRate) ctx->bit_rate = kind->bitRate;
  ctx->time_base = AVRational{1, rate};
  ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // Some containers store the codec's setup data in the file header, and the encoder has to know
  // that before it is opened.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  std::string error;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // Sends one frame, or null to flush, then writes out each packet that is ready. EAGAIN (wants
  // more input) and EOF (fully flushed) are the normal ends and count as 0.
  auto drain = [&](bool flush) -> int {
    int r = avcodec_send_frame(ctx, flush ? nullptr : frame);
    if (r < 0) return r;
    while ((r = avcodec_receive_packet(ctx, pkt)) == 0) {
      // The encoder counts in ticks of 1/rate, while the muxer may have chosen another time base.
      av_packet_rescale_ts(pkt, ctx->time_base, stream->time_base);
      pkt->stream_index = stream->index;
      if ((r = av_interleaved_write_frame(out, pkt)) < 0) return r;
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
  };
  AVDictionary* options = nullptr;
  // Noise substitution draws from a random generator whose state never
  // settles, so a decode after a seek could not match a straight one.
  if (std::string(kind->codec) == "aac") av_dict_set(&options, "aac_pns", "0", 0);
  // Opening comes before the parameters are copied, since it settles the frame size and setup data
  // that the stream needs.
  rc = avcodec_open2(ctx, codec, &options);
  av_dict_free(&options);
  if (rc < 0) {
    error = ffError("encoder", rc);
  } else if ((rc = avcodec_parameters_from_context(stream->codecpar, ctx)) < 0) {
    error = ffError("parameters", rc);
  } else if ((rc = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    error = ffError("open", rc);
  } else if ((rc = writeHeader(out, kind->container, tags)) < 0) {
    error = ffError("header", rc);
  } else {
    stream->time_base = stream->time_base.num ? stream->time_base : AVRational{1, rate};
    const bool variable =
        codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
    // Encoders without a fixed frame size, such as PCM, report 0 and are fed 1024 frames at a
    // time.
    const int block = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    const int64_t frames = int64_t(samples.size()) / channels;
    for (int64_t at = 0; at < frames && error.empty(); at += block) {
      const int n = int(std::min<int64_t>(block, frames - at));
      // An encoder that needs full frames gets a whole last block, padded with silence below: 2500
      // frames in blocks of 1024 leave 452 real ones and 572 zeros.
      frame->nb_samples = (variable || ctx->frame_size == 0) ? n : block;
      frame->format = ctx->sample_fmt;
      frame->sample_rate = rate;
      av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
      // The buffer is sized from the count, format and layout just set, so those must come first.
      if ((rc = av_frame_get_buffer(frame, 0)) < 0) {
        error = ffError("frame", rc);
        break;
      }
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < channels; ++c)
          putSample(frame, ctx->sample_fmt, channels, i, c,
                    i < n ? samples[size_t(at + i) * channels + c] : 0.0f);
      frame->pts = at;
      if ((rc = drain(false)) < 0) error = ffError("encode", rc);
      // Unreferencing also clears the frame's fields, which is why each pass sets them again.
      av_frame_unref(frame);
    }
    // The flush writes the packets the encoder still holds, so it must precede the trailer. An
    // earlier error skips both.
    if (error.empty() && (rc = drain(true)) < 0) error = ffError("flush", rc);
    if (error.empty() && (rc = av_write_trailer(out)) < 0) error = ffError("trailer", rc);
  }
  // Failures after the contexts are made also end here. The file is closed before its format
  // context is freed, and pb is null if it was never opened.
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  if (out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return error;
}

}  // namespace dj::test

// C linkage keeps the symbol name unmangled and default visibility exports it, so dlsym can find
// it by the string used in audiofixtures.cpp.
extern "C" __attribute__((visibility("default"))) dj::test::AudioFileWriter
orvato_test_audio_file_writer() {
  return &dj::test::encodeAudioFile;
}
