#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/soundapi.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace dj::snd::decodemodule {

// A file decoded by FFmpeg into interleaved floats, with an exact length and
// sample-exact seeking.
//
// At open the file's packets are scanned once (demuxing only, no decoding)
// into an index: for each packet its file position and the frames it yields
// after the encoder's delay and padding are cut. The index fixes the
// timeline: the length is its sum, a packet's output lands at the frame the
// index says, and a packet that fails to decode yields silence of its
// length, so a straight read and a read after a seek always agree. Codecs
// whose container does not give packet durations (WMA in ASF) are decoded
// once at open to build the same index; a Vorbis packet's frames are read
// from its header as its decoder counts them. A decode that a decoder error
// left far short of the container's length keeps the container's length,
// the frames it lost being silence.
//
// Opened with SND_STREAM_PROBE the file is only looked at: no index, the
// container's length (see soundapi.h), reads straight from the start.
class FileDecoder final {
 public:
  // Opens `path`; null with the last error set when it cannot be used:
  // SND_ERROR_TIMEOUT when the demuxer has not found the file's streams
  // within the open's time limit.
  static std::unique_ptr<FileDecoder> open(const std::string& path, uint32_t flags);
  static constexpr std::chrono::seconds kOpenTimeLimit{10};
  // Another limit than kOpenTimeLimit, for tests. Any thread.
  static void setOpenTimeLimit(std::chrono::milliseconds limit);
  ~FileDecoder();
  FileDecoder(const FileDecoder&) = delete;
  FileDecoder& operator=(const FileDecoder&) = delete;

  uint32_t rate() const { return m_rate; }
  uint32_t channels() const { return m_channels; }
  uint32_t flags() const { return m_flags; }
  int64_t lengthFrames() const { return m_totalFrames; }
  int64_t positionFrames() const { return m_position; }
  bool seekFrames(int64_t frame);
  int64_t readFrames(float* out, int64_t frames);
  uint32_t originalResolution() const { return m_origRes; }
  uint64_t fileSize() const { return m_fileSize; }
  uint64_t fileOffset();
  // The container's text for `key`, else the audio stream's (an Ogg file
  // keeps its comments on the stream); null when neither has one.
  const char* tag(const char* key) const;

 private:
  struct Packet {
    int64_t pos;       // byte position in the file, -1 when unknown
    int64_t pts;       // in the stream's time base
    int64_t outStart;  // first output frame
    int32_t skip;      // decoded frames dropped at the front (encoder delay)
    int32_t count;     // frames kept
  };

  struct FileView;

  FileDecoder(uint32_t rate, uint32_t channels, uint32_t flags);
  // Opens the demuxer on `path` through a view of the file and finds its
  // streams within a time limit; the layer's error code.
  static int openFormat(const std::string& path, std::unique_ptr<FileView>* view,
                        AVFormatContext** format);
  // The probe's open: the first block decoded and the container's length.
  // kScanWhole when that length is missing or more than the file holds, or
  // when the stream ends within that block.
  int probeStart();
  static constexpr int kScanWhole = -1;
  // The container's length in frames after the encoder's delay, -1 when it
  // gives none.
  int64_t containerFrames() const;
  int scanPackets();
  // Decodes every packet to count its frames; `failedAt` is set to the
  // last packet the decoder failed on.
  int decodeScan(size_t* failedAt);
  int measureDecodedSize(const std::vector<int32_t>& skipEnd);
  bool openDecoder();
  bool resetDecoder();
  bool reopen();
  bool positionDemuxerAt(size_t packet);
  // Reads the next packet of our stream; false at the end of the file.
  bool nextPacket(AVPacket* pkt);
  // Decodes the next indexed packet into m_buffer; false at the end.
  bool decodeNextPacket();
  // Sends `pkt` to the decoder (null: the end, for what it still holds) and
  // takes all it gives, appended to m_decoded when `keep`; the frames.
  int64_t decodePacket(AVPacket* pkt, bool keep);
  // Appends the decoded frame to m_decoded as interleaved floats.
  void appendFrame(const AVFrame* frame);
  size_t packetAt(int64_t frame) const;

  uint32_t m_rate;
  uint32_t m_channels;
  uint32_t m_flags;
  std::string m_path;
  uint64_t m_fileSize = 0;
  uint32_t m_origRes = 0;
  std::unique_ptr<FileView> m_view;  // outlives m_format, which reads through it
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_codec = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  int m_stream = -1;
  int m_preroll = 0;  // packets decoded and dropped before a seek target
  bool m_probe = false;
  int m_decodeErrors = 0;  // frames the decoder failed on so far
  std::vector<Packet> m_index;
  int64_t m_totalFrames = 0;
  int64_t m_position = 0;   // next frame a read delivers
  size_t m_nextPacket = 0;  // index of the packet the demuxer gives next
  size_t m_flushedAt = 0;   // first packet decoded since the decoder was flushed
  bool m_havePending = false;
  std::vector<float> m_decoded;  // scratch: one packet's decoded frames
  std::vector<float> m_buffer;   // the kept frames of the last decoded packet
  int64_t m_bufferStart = 0;
  int64_t m_bufferFrames = 0;
};

}  // namespace dj::snd::decodemodule
