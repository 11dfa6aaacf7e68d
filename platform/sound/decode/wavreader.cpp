#include "platform/sound/decode/wavreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sound/decode/decodeapi.h"

namespace dj::snd {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The rest of an extensible format's subformat GUID after its first four
// bytes (which hold the plain format tag).
constexpr uint8_t kSubformatBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMaxRate = 384000;  // the layer's own limit for a stream
constexpr size_t kReadBytes = 64 * 1024;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads up to `size` bytes at `offset`; how many it got (fewer at the end of
// the file or on an error).
size_t readAt(int fd, void* to, size_t size, uint64_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, static_cast<uint8_t*>(to) + got, size - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

// The same values FFmpeg's PCM decoders and the decoder module's conversion
// give: 24-bit samples are widened to 32 bits first, as FFmpeg does.
void convert(WavReader::Encoding encoding, const uint8_t* in, size_t samples, float* out) {
  switch (encoding) {
    case WavReader::Encoding::U8:
      for (size_t i = 0; i < samples; ++i) out[i] = (float(in[i]) - 128.0f) * (1.0f / 128.0f);
      break;
    case WavReader::Encoding::S16:
      for (size_t i = 0; i < samples; ++i, in += 2)
        out[i] = float(int16_t(le16(in))) * (1.0f / 32768.0f);
      break;
    case WavReader::Encoding::S24:
      for (size_t i = 0; i < samples; ++i, in += 3) {
        const auto v =
            int32_t(uint32_t(in[0]) << 8 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 24);
        out[i] = float(double(v) * (1.0 / 2147483648.0));
      }
      break;
    case WavReader::Encoding::S32:
      for (size_t i = 0; i < samples; ++i, in += 4)
        out[i] = float(double(int32_t(le32(in))) * (1.0 / 2147483648.0));
      break;
    case WavReader::Encoding::F32:
      for (size_t i = 0; i < samples; ++i, in += 4) {
        const uint32_t bits = le32(in);
        std::memcpy(&out[i], &bits, 4);
      }
      break;
    case WavReader::Encoding::F64:
      for (size_t i = 0; i < samples; ++i, in += 8) {
        const uint64_t bits = uint64_t(le32(in)) | uint64_t(le32(in + 4)) << 32;
        double v;
        std::memcpy(&v, &bits, 8);
        out[i] = float(v);
      }
      break;
  }
}

// What the fmt chunk says, when it is a coding this reader reads.
struct Format {
  WavReader::Encoding encoding;
  uint32_t channels;
  uint32_t rate;
  uint32_t bits;
};

// The outcome of reading the header.
enum class Header { Read, Other, Damaged };

// Reads the fmt chunk's body (`size` bytes, all in the file).
Header parseFormat(const uint8_t* body, uint32_t size, Format* format) {
  if (size < 16) return Header::Damaged;
  uint16_t tag = le16(body);
  const uint32_t channels = le16(body + 2);
  const uint32_t rate = le32(body + 4);
  const uint32_t blockAlign = le16(body + 12);
  const uint32_t bits = le16(body + 14);
  if (tag == kFormatExtensible) {
    // cbSize, valid bits, channel mask, then the subformat GUID.
    if (size < 40 || le16(body + 16) < 22) return Header::Damaged;
    const uint32_t validBits = le16(body + 18);
    const uint8_t* guid = body + 24;
    if (le32(guid) > 0xFFFF || std::memcmp(guid + 4, kSubformatBase, 12) != 0) return Header::Other;
    tag = le16(guid);
    // FFmpeg picks its decoder from the valid bits rounded up to whole
    // bytes; where that is not the container's width it is left to FFmpeg.
    if ((validBits + 7) / 8 * 8 != bits) return Header::Other;
  }
  if (tag == kFormatPcm && bits == 8)
    format->encoding = WavReader::Encoding::U8;
  else if (tag == kFormatPcm && bits == 16)
    format->encoding = WavReader::Encoding::S16;
  else if (tag == kFormatPcm && bits == 24)
    format->encoding = WavReader::Encoding::S24;
  else if (tag == kFormatPcm && bits == 32)
    format->encoding = WavReader::Encoding::S32;
  else if (tag == kFormatFloat && bits == 32)
    format->encoding = WavReader::Encoding::F32;
  else if (tag == kFormatFloat && bits == 64)
    format->encoding = WavReader::Encoding::F64;
  else
    return Header::Other;
  if (channels == 0) return Header::Damaged;
  if (channels > kMaxChannels || blockAlign != channels * bits / 8) return Header::Other;
  if (rate == 0 || rate > kMaxRate) return Header::Damaged;
  format->channels = channels;
  format->rate = rate;
  format->bits = bits;
  return Header::Read;
}

}  // namespace

bool WavReader::claims(const std::string& path) {
  if (path.size() < 4) return false;
  const char* suffix = path.c_str() + path.size() - 4;
  return suffix[0] == '.' && (suffix[1] | 0x20) == 'w' && (suffix[2] | 0x20) == 'a' &&
         (suffix[3] | 0x20) == 'v';
}

std::unique_ptr<WavReader> WavReader::open(const std::string& path, uint32_t flags, int* error,
                                           bool* otherDecoder) {
  *otherDecoder = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    *error = SND_ERROR_FILEOPEN;
    return nullptr;
  }
  const auto fail = [&](Header why) -> std::unique_ptr<WavReader> {
    ::close(fd);
    *otherDecoder = why == Header::Other;
    *error = SND_ERROR_FILEFORM;
    return nullptr;
  };
  const uint64_t fileSize = uint64_t(st.st_size);
  if (fileSize == 0) {
    ::close(fd);
    *error = SND_ERROR_EMPTY;
    return nullptr;
  }

  uint8_t riff[12];
  const size_t got = readAt(fd, riff, sizeof riff, 0);
  if (got < 4 || std::memcmp(riff, "RIFF", 4) != 0) return fail(Header::Other);
  if (got < 12) return fail(Header::Damaged);
  if (std::memcmp(riff + 8, "WAVE", 4) != 0) return fail(Header::Other);

  // The chunks in any order; the RIFF size is not trusted (writers that
  // were cut off leave it wrong), the file's own size is.
  Format format{};
  bool haveFormat = false;
  bool haveData = false;
  uint64_t dataStart = 0;
  uint64_t dataBytes = 0;
  uint64_t at = 12;
  while (at + 8 <= fileSize && !(haveFormat && haveData)) {
    uint8_t chunk[8];
    if (readAt(fd, chunk, 8, at) != 8) break;
    const uint32_t size = le32(chunk + 4);
    const uint64_t body = at + 8;
    uint64_t next = body + size + (size & 1);  // odd sizes are padded
    if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || body + size > fileSize) return fail(Header::Damaged);
      uint8_t bytes[40];
      const uint32_t want = std::min<uint32_t>(size, sizeof bytes);
      if (readAt(fd, bytes, want, body) != want) return fail(Header::Damaged);
      const Header header = parseFormat(bytes, want, &format);
      if (header != Header::Read) return fail(header);
      haveFormat = true;
    } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
      dataStart = body;
      // A size of 0 or one past the file's end is a writer that never came
      // back to patch it (or a file cut short): the audio runs to the end,
      // and no chunk can be found after it.
      dataBytes = size == 0 ? fileSize - body : std::min<uint64_t>(size, fileSize - body);
      if (size == 0 || body + size > fileSize) next = fileSize;
      haveData = true;
    }
    at = next;
  }
  if (!haveFormat || !haveData) return fail(Header::Damaged);
  if ((flags & SND_STREAM_MAX_STEREO) && format.channels > 2) {
    ::close(fd);
    *error = SND_ERROR_CHANNELS;
    return nullptr;
  }
  const uint32_t keptFlags = flags & SND_DECODED_STREAM_FLAGS;
  std::unique_ptr<WavReader> reader(
      new WavReader(fd, format.rate, format.channels, keptFlags, format.encoding, format.bits));
  reader->m_fileSize = fileSize;
  reader->m_dataStart = dataStart;
  reader->m_frames = int64_t(dataBytes / reader->m_frameBytes);
  if (reader->m_frames == 0) {
    *error = SND_ERROR_FILEFORM;
    return nullptr;
  }
  *error = SND_OK;
  return reader;
}

WavReader::WavReader(int fd, uint32_t rate, uint32_t channels, uint32_t flags, Encoding encoding,
                     uint32_t bits)
    : m_fd(fd),
      m_rate(rate),
      m_channels(channels),
      m_flags(flags),
      m_encoding(encoding),
      m_bits(bits),
      m_frameBytes(channels * bits / 8) {}

WavReader::~WavReader() { ::close(m_fd); }

bool WavReader::seekFrames(int64_t frame, int* error) {
  if (frame < 0 || frame > m_frames) {
    *error = SND_ERROR_POSITION;
    return false;
  }
  m_position = frame;
  *error = SND_OK;
  return true;
}

int64_t WavReader::readFrames(float* out, int64_t frames, int* error) {
  *error = SND_OK;
  if (m_bytes.empty()) m_bytes.resize(kReadBytes);
  const int64_t perRead = int64_t(kReadBytes / m_frameBytes);
  int64_t done = 0;
  while (done < frames && m_position < m_frames) {
    const int64_t want = std::min({frames - done, m_frames - m_position, perRead});
    const size_t bytes = size_t(want) * m_frameBytes;
    const size_t got = readAt(m_fd, m_bytes.data(), bytes, fileOffset());
    const int64_t whole = int64_t(got / m_frameBytes);
    convert(m_encoding, m_bytes.data(), size_t(whole) * m_channels, out + done * m_channels);
    m_position += whole;
    done += whole;
    if (got < bytes) {
      if (done == 0) *error = SND_ERROR_FILEOPEN;
      break;
    }
  }
  return done;
}

}  // namespace dj::snd
