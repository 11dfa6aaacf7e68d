#include "platform/sound/decode/filedecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/sound/decode/decodeapi.h"
#include "platform/sound/decode/decodelog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

namespace dj::snd::decodemodule {

namespace {

// How long the demuxer may take to open a file and find its stream before
// the open is given up: a deck's load and the analysis wait for it.
std::atomic<std::chrono::milliseconds::rep> g_openTimeLimit{
    std::chrono::milliseconds(FileDecoder::kOpenTimeLimit).count()};

// The bytes the ID3v2 tags at the start of `fd` take (0 when it starts
// with none). Tags may follow one another. A tag that reaches the end of
// the file, or claims to reach past it, leaves no audio: all of the file is
// given (the demuxer then reads nothing and refuses it at once, where it
// would parse the tag in time of the square of its frames).
int64_t leadingId3v2Bytes(int fd, int64_t fileSize) {
  int64_t at = 0;
  for (;;) {
    unsigned char h[10];
    if (::pread(fd, h, sizeof h, at) != ssize_t(sizeof h)) return at;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) return at;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return at;
    const int64_t size = int64_t(h[6]) << 21 | int64_t(h[7]) << 14 | int64_t(h[8]) << 7 | h[9];
    const int64_t end = at + 10 + size + ((h[5] & 0x10) ? 10 : 0);  // footer
    if (end >= fileSize) return fileSize;
    at = end;
  }
}

}  // namespace

// The file as the demuxer reads it: from the end of its leading ID3v2
// tags. FFmpeg parses such a tag at every open, in time that grows with
// the square of its frames (a tag of 100,000 frames held an open for
// minutes); the tags are the tag reader's, the decoder has no use for
// them. Reads also give up once the open's deadline has passed.
struct FileDecoder::FileView {
  int fd = -1;
  int64_t base = 0;  // where the demuxer's byte 0 lies in the file
  AVIOContext* io = nullptr;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool timedOut = false;

  ~FileView() {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    if (fd >= 0) ::close(fd);
  }

  bool pastDeadline() {
    if (deadline != std::chrono::steady_clock::time_point::max() &&
        std::chrono::steady_clock::now() >= deadline)
      timedOut = true;
    return timedOut;
  }

  // Read and seek as FFmpeg's own file reader does, through the
  // descriptor's offset: a seek the system refuses (past the largest file
  // the file system holds) fails the same way.
  static int read(void* opaque, uint8_t* buffer, int size) {
    auto* view = static_cast<FileView*>(opaque);
    if (view->pastDeadline()) return AVERROR_EXIT;
    const ssize_t got = ::read(view->fd, buffer, size_t(size));
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : int(got);
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* view = static_cast<FileView*>(opaque);
    struct stat st {};
    if (whence == AVSEEK_SIZE || (whence & ~AVSEEK_FORCE) == SEEK_END) {
      if (::fstat(view->fd, &st) != 0) return AVERROR(errno);
      if (whence == AVSEEK_SIZE) return std::max<int64_t>(0, int64_t(st.st_size) - view->base);
    }
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        to += view->base;
        break;
      case SEEK_CUR: {
        const off_t at = ::lseek(view->fd, 0, SEEK_CUR);
        if (at < 0) return AVERROR(errno);
        to += at;
        break;
      }
      case SEEK_END:
        to += int64_t(st.st_size);
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (to < view->base) return AVERROR(EINVAL);
    const off_t at = ::lseek(view->fd, off_t(to), SEEK_SET);
    return at < 0 ? AVERROR(errno) : int64_t(at) - view->base;
  }

  static int interrupted(void* opaque) { return static_cast<FileView*>(opaque)->pastDeadline(); }
};

namespace {

// Packets decoded in vain before a seek target, so the decoder's state
// (overlap, bit reservoir) is the one a straight read would have there.
int prerollPackets(AVCodecID id) {
  const AVCodecDescriptor* desc = avcodec_descriptor_get(id);
  // Every audio packet is a "key" packet to FFmpeg; only lossless codecs
  // without decoder state can start cold.
  const int cold = AV_CODEC_PROP_INTRA_ONLY | AV_CODEC_PROP_LOSSLESS;
  if (desc && (desc->props & cold) == cold && !(desc->props & AV_CODEC_PROP_LOSSY)) return 0;
  switch (id) {
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP1:
      return 10;  // the bit reservoir reaches back over several short frames
    default:
      return 4;
  }
}

template <typename T>
float toFloat(T v);
template <>
float toFloat(uint8_t v) {
  return (float(v) - 128.0f) * (1.0f / 128.0f);
}
template <>
float toFloat(int16_t v) {
  return float(v) * (1.0f / 32768.0f);
}
template <>
float toFloat(int32_t v) {
  return float(double(v) * (1.0 / 2147483648.0));
}
template <>
float toFloat(int64_t v) {
  return float(double(v) * (1.0 / 9223372036854775808.0));
}
template <>
float toFloat(float v) {
  return v;
}
template <>
float toFloat(double v) {
  return float(v);
}

// Converts one decoded frame to interleaved floats with `channels`
// channels: extra source channels are dropped, a mono source fills all.
template <typename T>
void convert(const AVFrame* frame, bool planar, int channels, float* out) {
  const int from = frame->ch_layout.nb_channels;
  const int n = frame->nb_samples;
  for (int c = 0; c < channels; ++c) {
    const int source = c < from ? c : (from == 1 ? 0 : -1);
    float* o = out + c;
    if (source < 0) {
      for (int i = 0; i < n; ++i, o += channels) *o = 0.0f;
    } else if (planar) {
      const T* in = reinterpret_cast<const T*>(frame->extended_data[source]);
      for (int i = 0; i < n; ++i, o += channels) *o = toFloat<T>(in[i]);
    } else {
      const T* in = reinterpret_cast<const T*>(frame->extended_data[0]) + source;
      for (int i = 0; i < n; ++i, o += channels, in += from) *o = toFloat<T>(*in);
    }
  }
}

}  // namespace

FileDecoder::FileDecoder(uint32_t rate, uint32_t channels, uint32_t flags)
    : m_rate(rate), m_channels(channels), m_flags(flags) {}

FileDecoder::~FileDecoder() {
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  avcodec_free_context(&m_codec);
  avformat_close_input(&m_format);
}

void FileDecoder::setOpenTimeLimit(std::chrono::milliseconds limit) {
  g_openTimeLimit.store(limit.count(), std::memory_order_relaxed);
}

int FileDecoder::openFormat(const std::string& path, std::unique_ptr<FileView>* view,
                            AVFormatContext** format) {
  auto v = std::make_unique<FileView>();
  v->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (v->fd < 0 || ::fstat(v->fd, &st) != 0) return SND_ERROR_FILEOPEN;
  v->base = leadingId3v2Bytes(v->fd, int64_t(st.st_size));
  if (::lseek(v->fd, off_t(v->base), SEEK_SET) < 0) return SND_ERROR_FILEOPEN;
  constexpr int kBufferBytes = 32768;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer)
    v->io = avio_alloc_context(buffer, kBufferBytes, 0, v.get(), &FileView::read, nullptr,
                               &FileView::seek);
  AVFormatContext* f = v->io ? avformat_alloc_context() : nullptr;
  if (!f) {
    if (!v->io) av_free(buffer);
    return SND_ERROR_MEM;
  }
  f->pb = v->io;
  f->interrupt_callback = {&FileView::interrupted, v.get()};
  v->deadline = std::chrono::steady_clock::now() +
                std::chrono::milliseconds(g_openTimeLimit.load(std::memory_order_relaxed));
  // The path still names the file, for the probes that look at its suffix.
  int rc = avformat_open_input(&f, path.c_str(), nullptr, nullptr);
  if (rc >= 0 && avformat_find_stream_info(f, nullptr) < 0) {
    avformat_close_input(&f);
    rc = AVERROR_INVALIDDATA;
  }
  v->deadline = std::chrono::steady_clock::time_point::max();
  if (rc < 0) {
    // A failed open frees the context but leaves our reader.
    return v->timedOut ? SND_ERROR_TIMEOUT : SND_ERROR_FILEFORM;
  }
  *view = std::move(v);
  *format = f;
  return SND_OK;
}

std::unique_ptr<FileDecoder> FileDecoder::open(const std::string& path, uint32_t flags) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    setLastError(SND_ERROR_FILEOPEN);
    return nullptr;
  }
  if (st.st_size == 0) {
    setLastError(SND_ERROR_EMPTY);
    return nullptr;
  }
  AVFormatContext* format = nullptr;
  std::unique_ptr<FileView> view;
  const int rc = openFormat(path, &view, &format);
  if (rc != SND_OK) {
    setLastError(rc);
    return nullptr;
  }
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) {
    avformat_close_input(&format);
    setLastError(SND_ERROR_FILEFORM);
    return nullptr;
  }
  const AVCodecParameters* par = format->streams[stream]->codecpar;
  const int channels = par->ch_layout.nb_channels;
  if (par->sample_rate <= 0 || channels <= 0 || channels > 64) {
    avformat_close_input(&format);
    setLastError(SND_ERROR_FILEFORM);
    return nullptr;
  }
  if ((flags & SND_STREAM_MAX_STEREO) && channels > 2) {
    avformat_close_input(&format);
    setLastError(SND_ERROR_CHANNELS);
    return nullptr;
  }
  const uint32_t keptFlags = flags & SND_DECODED_STREAM_FLAGS;
  std::unique_ptr<FileDecoder> s(
      new FileDecoder(uint32_t(par->sample_rate), uint32_t(channels), keptFlags));
  s->m_view = std::move(view);
  s->m_format = format;
  s->m_stream = stream;
  s->m_path = path;
  s->m_fileSize = uint64_t(st.st_size);
  s->m_origRes = uint32_t(par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : 0);
  if (!s->m_origRes) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS))
      s->m_origRes = uint32_t(par->bits_per_coded_sample);
  }
  s->m_preroll = prerollPackets(par->codec_id);
  s->m_packet = av_packet_alloc();
  s->m_frame = av_frame_alloc();
  if (!s->m_packet || !s->m_frame) {
    setLastError(SND_ERROR_MEM);
    return nullptr;
  }
  if (!s->openDecoder()) return nullptr;
  int scan = SND_OK;
  if (flags & SND_STREAM_PROBE) {
    s->m_probe = true;
    scan = s->probeStart();
    if (scan == kScanWhole) {
      // Counted as a deck counts it, from a demuxer at the start.
      s->m_probe = false;
      s->m_buffer.clear();
      s->m_bufferFrames = 0;
      scan = s->reopen() && s->resetDecoder() ? s->scanPackets() : SND_ERROR_FILEFORM;
    }
  } else {
    scan = s->scanPackets();
  }
  if (scan != SND_OK) {
    setLastError(scan);
    return nullptr;
  }
  setLastError(SND_OK);
  return s;
}

bool FileDecoder::openDecoder() {
  const AVCodecParameters* par = m_format->streams[m_stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    setLastError(SND_ERROR_CODEC);
    return false;
  }
  m_codec = avcodec_alloc_context3(codec);
  if (!m_codec || avcodec_parameters_to_context(m_codec, par) < 0) {
    setLastError(SND_ERROR_MEM);
    return false;
  }
  // The index cuts the encoder's delay and padding itself, so a packet
  // yields the same frames whether it is decoded from the start or after a
  // seek.
  m_codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  m_codec->thread_count = 1;
  if (avcodec_open2(m_codec, codec, nullptr) < 0) {
    setLastError(SND_ERROR_CODEC);
    return false;
  }
  return true;
}

bool FileDecoder::resetDecoder() {
  // A fresh decoder rather than a flushed one: some decoders keep overlap
  // state across a flush, and the first frames after a seek would then
  // depend on whatever was decoded before it.
  avcodec_free_context(&m_codec);
  return openDecoder();
}

bool FileDecoder::nextPacket(AVPacket* pkt) {
  if (!m_format) return false;  // a failed reopen left no demuxer
  for (;;) {
    if (av_read_frame(m_format, pkt) < 0) return false;
    if (pkt->stream_index == m_stream) return true;
    av_packet_unref(pkt);
  }
}

int64_t FileDecoder::decodePacket(AVPacket* pkt, bool keep) {
  int64_t frames = 0;
  int sent = avcodec_send_packet(m_codec, pkt);
  if (sent < 0 && sent != AVERROR(EAGAIN)) {
    if (sent != AVERROR_EOF) ++m_decodeErrors;
    return 0;
  }
  // A frame the decoder fails on is dropped and the decode goes on: what
  // follows it may decode (FFmpeg's own tool carries on the same way). The
  // decoder may still hold frames when the packet is offered (send says
  // EAGAIN): they are taken, and the packet offered again.
  for (int stalls = 0; stalls < 16;) {
    const int rc = avcodec_receive_frame(m_codec, m_frame);
    if (rc == 0) {
      frames += m_frame->nb_samples;
      if (keep) appendFrame(m_frame);
      av_frame_unref(m_frame);
      continue;
    }
    if (rc == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
      sent = avcodec_send_packet(m_codec, pkt);
      if (sent < 0 && sent != AVERROR(EAGAIN)) ++m_decodeErrors;
      ++stalls;
      continue;
    }
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    ++m_decodeErrors;
    ++stalls;
  }
  return frames;
}

int64_t FileDecoder::containerFrames() const {
  const AVStream* st = m_format->streams[m_stream];
  const AVRational out{1, int(rate())};
  // The stream's start, where it is after 0, is the encoder's delay (an
  // MP3's LAME header), which the decode cuts.
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.den > 0) {
    int64_t span = st->duration;
    if (st->start_time != AV_NOPTS_VALUE && st->start_time > 0 && st->start_time < span)
      span -= st->start_time;
    return av_rescale_q(span, st->time_base, out);
  }
  if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0) {
    int64_t span = m_format->duration;
    if (m_format->start_time != AV_NOPTS_VALUE && m_format->start_time > 0 &&
        m_format->start_time < span)
      span -= m_format->start_time;
    return av_rescale_q(span, AV_TIME_BASE_Q, out);
  }
  return -1;
}

int FileDecoder::probeStart() {
  // The first block, decoded: a tenth of a second, so that its bit rate
  // is not a single packet's.
  const int channels = int(this->channels());
  int64_t bytes = 0;
  int64_t frames = 0;
  m_decoded.clear();
  bool ended = false;
  for (int i = 0; i < m_preroll + 16 && frames < int64_t(rate()) / 10; ++i) {
    if (!nextPacket(m_packet)) {
      ended = true;
      break;
    }
    bytes += m_packet->size;
    frames += decodePacket(m_packet, true);
    av_packet_unref(m_packet);
  }
  if (ended) frames += decodePacket(nullptr, true);
  if (frames <= 0 || m_decoded.empty()) return SND_ERROR_FILEFORM;
  // A stream that ends within the first block is counted whole, as a deck
  // counts it: once the encoder's delay and padding are cut, a frame or two
  // may leave nothing to play.
  if (ended) return kScanWhole;
  // A header's length the file cannot hold at the first block's bit rate
  // (a VBR header counting frames the file does not have) is a claim, not
  // a length; the margin lets a variable rate stray from its start's.
  const int64_t length = containerFrames();
  const double seconds = double(length) / double(rate());
  const double bytesPerSecond = double(bytes) * double(rate()) / double(frames);
  const double payload = double(m_fileSize) - double(m_view ? m_view->base : 0);
  if (length <= 0 || seconds * bytesPerSecond > 2.0 * payload) return kScanWhole;
  m_totalFrames = length;
  m_buffer.swap(m_decoded);
  m_bufferStart = 0;
  m_bufferFrames = int64_t(m_buffer.size()) / channels;
  m_position = 0;
  return SND_OK;
}

int FileDecoder::scanPackets() {
  const AVStream* st = m_format->streams[m_stream];
  const AVRational tb = st->time_base;
  std::vector<int32_t> skipEnd;
  // About as many packets as the container says it holds.
  const int64_t expected = st->nb_frames > 0 ? st->nb_frames
                           : st->codecpar->frame_size > 0 && containerFrames() > 0
                               ? containerFrames() / st->codecpar->frame_size + 16
                               : 0;
  if (expected > 0 && expected < (int64_t(1) << 24)) {
    m_index.reserve(size_t(expected));
    skipEnd.reserve(size_t(expected));
  }
  // The Ogg demuxer's Vorbis packet durations are its own guess, and they
  // do not match what the decoder gives for a packet where long and short
  // blocks meet (around every drum hit): taken as they are, whole runs of
  // frames went missing. Each packet's frames are read from its first byte
  // instead, as the decoder counts them: (the previous block + its own) / 4,
  // none for the first, whose block only primes the overlap. Packets the
  // parser cannot read (or a chained stream's headers) are decoded.
  const std::unique_ptr<AVVorbisParseContext, void (*)(AVVorbisParseContext*)> vorbis(
      st->codecpar->codec_id == AV_CODEC_ID_VORBIS
          ? av_vorbis_parse_init(st->codecpar->extradata, st->codecpar->extradata_size)
          : nullptr,
      [](AVVorbisParseContext* parser) { av_vorbis_parse_free(&parser); });
  bool needDecode = st->codecpar->codec_id == AV_CODEC_ID_VORBIS && !vorbis;
  bool firstVorbis = true;
  while (nextPacket(m_packet)) {
    Packet e{m_packet->pos, m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts, 0, 0,
             0};
    int64_t duration = 0;
    if (vorbis) {
      int flags = 0;
      const int frames =
          av_vorbis_parse_frame_flags(vorbis.get(), m_packet->data, m_packet->size, &flags);
      if (frames < 0 || flags != 0) needDecode = true;
      duration = firstVorbis ? 0 : std::max(frames, 0);
      firstVorbis = false;
    } else if (m_packet->duration > 0 && tb.den > 0) {
      const int64_t scaled = m_packet->duration * tb.num * int64_t(rate());
      // Only durations that are whole frames count; others (millisecond
      // time stamps) are measured by decoding.
      if (scaled % tb.den == 0)
        duration = scaled / tb.den;
      else
        needDecode = true;
    } else {
      needDecode = true;
    }
    size_t sideSize = 0;
    const uint8_t* side = av_packet_get_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
    int32_t front = 0, back = 0;
    if (side && sideSize >= 8) {
      front = int32_t(std::min<uint32_t>(AV_RL32(side), 1u << 24));
      back = int32_t(std::min<uint32_t>(AV_RL32(side + 4), 1u << 24));
    }
    // Frames stamped before the stream's start are the encoder's priming
    // (Ogg marks them so, besides the skip side data of MP3 and MP4).
    if (e.pts != AV_NOPTS_VALUE && st->start_time != AV_NOPTS_VALUE && e.pts < st->start_time &&
        tb.den > 0)
      front = int32_t(std::max<int64_t>(
          front,
          std::min<int64_t>(av_rescale_q(st->start_time - e.pts, tb, AVRational{1, int(rate())}),
                            1 << 24)));
    e.skip = front;
    // Until measured, a packet is taken to decode to its duration.
    e.count = int32_t(std::clamp<int64_t>(duration, 0, 1 << 24));
    m_index.push_back(e);
    skipEnd.push_back(back);
    av_packet_unref(m_packet);
  }
  if (m_index.empty()) return SND_ERROR_FILEFORM;

  // `count` holds what each packet decodes to; then the delay and padding
  // are cut from it. Containers differ in whether a packet's duration
  // already leaves the padding out (Ogg) or not (MP3), so the packets that
  // carry padding are decoded once to see.
  size_t failedAt = m_index.size();
  const int rc = needDecode ? decodeScan(&failedAt) : measureDecodedSize(skipEnd);
  if (rc != SND_OK) return rc;
  for (size_t i = 0; i < m_index.size(); ++i) {
    const int64_t decoded = m_index[i].count;
    m_index[i].skip = int32_t(std::min<int64_t>(m_index[i].skip, decoded));
    m_index[i].count = int32_t(std::max<int64_t>(0, decoded - m_index[i].skip - skipEnd[i]));
  }
  int64_t start = 0;
  for (Packet& e : m_index) start += e.count;
  // A decode a decoder error cut short by more than a second (the frames
  // after the error lost) keeps the container's length: what was lost is
  // silence after the packet that failed, and the audio after it keeps its
  // time as far as it can.
  const int64_t container = containerFrames();
  if (failedAt < m_index.size() && start > 0 && container - start > int64_t(rate())) {
    const int64_t lost = container - start;
    m_index[failedAt].count = int32_t(std::min<int64_t>(m_index[failedAt].count + lost, 1 << 24));
    char line[160];
    std::snprintf(line, sizeof line,
                  ": the decode ends %.3f s short of the container's length of %.3f s after a "
                  "decoder error; that length is kept, silent where the decode failed",
                  double(lost) / rate(), double(container) / rate());
    logWarning(m_path + line);
  }
  start = 0;
  for (Packet& e : m_index) {
    e.outStart = start;
    start += e.count;
  }
  m_totalFrames = start;
  if (m_totalFrames == 0) return SND_ERROR_FILEFORM;

  // A file of packets that all fail to decode is not audio.
  if (!positionDemuxerAt(0)) return SND_ERROR_FILEFORM;
  if (!resetDecoder()) return SND_ERROR_CODEC;
  bool decoded = false;
  const size_t probe = std::min(m_index.size(), size_t(m_preroll + 16));
  for (size_t i = 0; i < probe && !decoded; ++i) {
    if (!m_havePending && !nextPacket(m_packet)) break;
    m_havePending = false;
    decoded = decodePacket(m_packet, false) > 0 ||
              (i + 1 == m_index.size() && decodePacket(nullptr, false) > 0);
    av_packet_unref(m_packet);
  }
  if (!decoded) return SND_ERROR_FILEFORM;
  if (!positionDemuxerAt(0)) return SND_ERROR_FILEFORM;
  if (!resetDecoder()) return SND_ERROR_CODEC;
  m_flushedAt = 0;
  m_position = 0;
  m_bufferFrames = 0;
  return SND_OK;
}

int FileDecoder::measureDecodedSize(const std::vector<int32_t>& skipEnd) {
  size_t first = m_index.size();
  for (size_t i = 0; i < m_index.size(); ++i)
    if (skipEnd[i] > 0) {
      first = i;
      break;
    }
  if (first == m_index.size()) return SND_OK;
  size_t start = first > size_t(m_preroll) ? first - size_t(m_preroll) : 0;
  while (start > 0 && m_index[start].pos >= 0 && m_index[start].pos == m_index[start - 1].pos)
    --start;
  if (!positionDemuxerAt(start) || !resetDecoder()) return SND_ERROR_FILEFORM;
  for (size_t i = start; i < m_index.size(); ++i) {
    if (!m_havePending && !nextPacket(m_packet)) break;
    m_havePending = false;
    // The last packet takes what the decoder still holds at the end, as a
    // read does.
    int64_t frames = decodePacket(m_packet, false);
    if (i + 1 == m_index.size()) frames += decodePacket(nullptr, false);
    av_packet_unref(m_packet);
    if (skipEnd[i] > 0) m_index[i].count = int32_t(std::min<int64_t>(frames, 1 << 24));
  }
  return SND_OK;
}

int FileDecoder::decodeScan(size_t* failedAt) {
  if (!positionDemuxerAt(0)) return SND_ERROR_FILEFORM;
  if (!resetDecoder()) return SND_ERROR_CODEC;
  m_decodeErrors = 0;
  size_t i = 0;
  for (; i < m_index.size(); ++i) {
    if (!m_havePending && !nextPacket(m_packet)) break;
    m_havePending = false;
    const int errors = m_decodeErrors;
    // A decoder that holds frames back (WMA Lossless) gives its last ones
    // only when told that the packets have ended: they are the last
    // packet's.
    int64_t frames = decodePacket(m_packet, false);
    if (i + 1 == m_index.size()) frames += decodePacket(nullptr, false);
    av_packet_unref(m_packet);
    if (m_decodeErrors != errors) *failedAt = i;
    m_index[i].count = int32_t(std::min<int64_t>(frames, 1 << 24));
  }
  for (; i < m_index.size(); ++i) m_index[i].count = 0;
  return SND_OK;
}

bool FileDecoder::reopen() {
  avformat_close_input(&m_format);
  m_view.reset();
  if (openFormat(m_path, &m_view, &m_format) != SND_OK) return false;
  if (m_stream >= int(m_format->nb_streams) ||
      m_format->streams[m_stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
    return false;
  return true;
}

bool FileDecoder::positionDemuxerAt(size_t packet) {
  m_havePending = false;
  if (!m_format) return false;
  if (packet < m_index.size()) {
    const Packet& e = m_index[packet];
    int rc = -1;
    if (packet > 0 && e.pos >= 0 && !(m_format->iformat->flags & AVFMT_NO_BYTE_SEEK))
      rc = av_seek_frame(m_format, m_stream, e.pos, AVSEEK_FLAG_BYTE);
    if (rc < 0 && e.pts != AV_NOPTS_VALUE)
      rc = av_seek_frame(m_format, m_stream, e.pts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0 && packet == 0 && e.pos >= 0 && !(m_format->iformat->flags & AVFMT_NO_BYTE_SEEK))
      rc = av_seek_frame(m_format, m_stream, e.pos, AVSEEK_FLAG_BYTE);
    if (rc >= 0 && e.pos >= 0) {
      // Find the packet by its file position; packets sharing a position
      // (several in one page) are entered at the first of them.
      for (int n = 0; n < 512; ++n) {
        if (!nextPacket(m_packet)) break;
        if (m_packet->pos == e.pos) {
          m_nextPacket = packet;
          m_havePending = true;
          return true;
        }
        const bool past = m_packet->pos > e.pos;
        av_packet_unref(m_packet);
        if (past) break;
      }
    }
  }
  // Start again from a freshly opened file and count packets up to it.
  if (!reopen()) return false;
  for (size_t i = 0; i < packet; ++i) {
    if (!nextPacket(m_packet)) return false;
    av_packet_unref(m_packet);
  }
  m_nextPacket = packet;
  return true;
}

void FileDecoder::appendFrame(const AVFrame* frame) {
  const int channels = int(this->channels());
  if (frame->ch_layout.nb_channels <= 0 || frame->nb_samples <= 0) return;
  const size_t at = m_decoded.size();
  m_decoded.resize(at + size_t(frame->nb_samples) * channels);
  float* out = m_decoded.data() + at;
  const auto format = AVSampleFormat(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      convert<uint8_t>(frame, planar, channels, out);
      break;
    case AV_SAMPLE_FMT_S16:
      convert<int16_t>(frame, planar, channels, out);
      break;
    case AV_SAMPLE_FMT_S32:
      convert<int32_t>(frame, planar, channels, out);
      break;
    case AV_SAMPLE_FMT_S64:
      convert<int64_t>(frame, planar, channels, out);
      break;
    case AV_SAMPLE_FMT_FLT:
      convert<float>(frame, planar, channels, out);
      break;
    case AV_SAMPLE_FMT_DBL:
      convert<double>(frame, planar, channels, out);
      break;
    default:
      std::fill_n(out, size_t(frame->nb_samples) * channels, 0.0f);
      break;
  }
}

bool FileDecoder::decodeNextPacket() {
  if (m_probe) {
    // Straight on, as decoded.
    if (!m_format || !m_codec) return false;
    m_decoded.clear();
    while (m_decoded.empty()) {
      if (!nextPacket(m_packet)) {
        if (decodePacket(nullptr, true) > 0) break;
        return false;
      }
      decodePacket(m_packet, true);
      av_packet_unref(m_packet);
    }
    m_buffer.swap(m_decoded);
    m_bufferStart += m_bufferFrames;
    m_bufferFrames = int64_t(m_buffer.size()) / int64_t(channels());
    return true;
  }
  if (m_nextPacket >= m_index.size() || !m_format || !m_codec) return false;
  const Packet& e = m_index[m_nextPacket];
  const int channels = int(this->channels());
  m_decoded.clear();
  const bool pending = m_havePending;
  m_havePending = false;
  if (!pending && !nextPacket(m_packet)) {
    // The file no longer holds the packets it held at open (cut, or its
    // drive gone): nothing more can be read from here.
    return false;
  }
  decodePacket(m_packet, true);
  if (m_nextPacket + 1 == m_index.size()) decodePacket(nullptr, true);
  av_packet_unref(m_packet);
  // The index decides where the packet's frames go; what the decoder could
  // not produce (a damaged packet) is silence.
  const int64_t decodedFrames = int64_t(m_decoded.size()) / channels;
  if (e.skip == 0 && decodedFrames >= e.count) {
    m_buffer.swap(m_decoded);  // the common case: the packet as decoded
    m_buffer.resize(size_t(e.count) * channels);
  } else {
    m_buffer.assign(size_t(e.count) * channels, 0.0f);
    const int64_t available = std::clamp<int64_t>(decodedFrames - e.skip, 0, e.count);
    if (available > 0)
      std::copy_n(m_decoded.begin() + ptrdiff_t(e.skip) * channels, size_t(available) * channels,
                  m_buffer.begin());
  }
  m_bufferStart = e.outStart;
  m_bufferFrames = e.count;
  ++m_nextPacket;
  return true;
}

size_t FileDecoder::packetAt(int64_t frame) const {
  auto it = std::upper_bound(m_index.begin(), m_index.end(), frame,
                             [](int64_t f, const Packet& p) { return f < p.outStart; });
  return it == m_index.begin() ? 0 : size_t(it - m_index.begin() - 1);
}

bool FileDecoder::seekFrames(int64_t frame) {
  if (frame < 0 || frame > m_totalFrames) {
    setLastError(SND_ERROR_POSITION);
    return false;
  }
  if (frame == m_position) return true;
  if (m_probe) {
    setLastError(SND_ERROR_NOTAVAIL);
    return false;
  }
  if ((frame >= m_bufferStart && frame < m_bufferStart + m_bufferFrames) ||
      frame == m_totalFrames) {
    m_position = frame;
    return true;
  }
  const size_t target = packetAt(frame);
  const size_t preroll = size_t(m_preroll);
  const bool warm = m_flushedAt == 0 || target >= m_flushedAt + preroll;
  if (frame > m_position && target >= m_nextPacket && target - m_nextPacket <= preroll + 2 &&
      warm) {
    m_position = frame;  // decoding on reaches it sooner than a seek
    return true;
  }
  size_t start = target > preroll ? target - preroll : 0;
  while (start > 0 && m_index[start].pos >= 0 && m_index[start].pos == m_index[start - 1].pos)
    --start;
  if (!positionDemuxerAt(start)) {
    setLastError(SND_ERROR_FILEFORM);
    return false;
  }
  if (!resetDecoder()) {
    setLastError(SND_ERROR_CODEC);
    return false;
  }
  m_flushedAt = start;
  m_bufferFrames = 0;
  m_position = frame;
  return true;
}

int64_t FileDecoder::readFrames(float* out, int64_t frames) {
  const int channels = int(this->channels());
  int64_t done = 0;
  while (done < frames && m_position < m_totalFrames) {
    if (m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferFrames) {
      const int64_t n = std::min(
          {frames - done, m_bufferStart + m_bufferFrames - m_position, m_totalFrames - m_position});
      std::copy_n(m_buffer.data() + (m_position - m_bufferStart) * channels, size_t(n) * channels,
                  out + done * channels);
      m_position += n;
      done += n;
      continue;
    }
    if (!decodeNextPacket()) {
      if (done == 0) setLastError(SND_ERROR_FILEOPEN);
      break;
    }
  }
  return done;
}

const char* FileDecoder::tag(const char* key) const {
  if (!m_format || !key) return nullptr;
  // av_dict_get matches keys ignoring case.
  if (const AVDictionaryEntry* entry = av_dict_get(m_format->metadata, key, nullptr, 0))
    return entry->value;
  if (m_stream < 0 || unsigned(m_stream) >= m_format->nb_streams) return nullptr;
  const AVDictionaryEntry* entry =
      av_dict_get(m_format->streams[m_stream]->metadata, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

uint64_t FileDecoder::fileOffset() {
  if (!m_format || !m_format->pb) return UINT64_MAX;
  const int64_t at = avio_tell(m_format->pb);
  return at < 0 ? UINT64_MAX : uint64_t(at + m_view->base);
}

}  // namespace dj::snd::decodemodule
