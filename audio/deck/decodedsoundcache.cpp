#include "audio/deck/decodedsoundcache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <bit>

#include "app/fileoperations.h"
#include "app/folders.h"

namespace dj::audio {

namespace {

// An entry is a float WAV file: its "fmt " chunk, then the stamp chunk
// (kMagic and the file's stamp), then the floats. Any WAV reader reads it;
// read() takes only this exact layout. A change of the layout changes kMagic.
constexpr char kMagic[] = "orvato decoded sound 2\n";
constexpr qint64 kMagicBytes = sizeof kMagic - 1;
constexpr char kStampChunk[4] = {'o', 'r', 'v', 's'};
constexpr qint64 kMaxStampBytes = 16 * 1024;
constexpr int kMaxSampleRate = 768000;
constexpr int kFrameBytes = 2 * int(sizeof(float));
// The floats are written as they are in memory.
static_assert(std::endian::native == std::endian::little);
// No pad or row keeps a sound longer than this.
constexpr qint64 kMaxSeconds = 32;

void put16(QByteArray* out, quint16 value) {
  out->append(char(value & 0xff)).append(char(value >> 8));
}
void put32(QByteArray* out, quint32 value) {
  for (int shift = 0; shift < 32; shift += 8) out->append(char((value >> shift) & 0xff));
}
quint32 le32(const char* bytes) {
  const auto* b = reinterpret_cast<const uchar*>(bytes);
  return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// Everything an entry holds before its floats.
QByteArray headerOf(const QByteArray& stamp, int rate, qint64 frames) {
  const QByteArray stampChunk = QByteArray(kMagic, kMagicBytes) + stamp;
  const qint64 stampPadded = stampChunk.size() + (stampChunk.size() & 1);
  const qint64 dataBytes = frames * kFrameBytes;
  QByteArray out;
  out.append("RIFF", 4);
  put32(&out, quint32(4 + (8 + 16) + (8 + stampPadded) + (8 + dataBytes)));
  out.append("WAVE", 4);
  out.append("fmt ", 4);
  put32(&out, 16);
  put16(&out, 3);  // IEEE float
  put16(&out, 2);
  put32(&out, quint32(rate));
  put32(&out, quint32(rate * kFrameBytes));
  put16(&out, kFrameBytes);
  put16(&out, 32);
  out.append(kStampChunk, 4);
  put32(&out, quint32(stampChunk.size()));
  out.append(stampChunk);
  if (stampChunk.size() & 1) out.append('\0');
  out.append("data", 4);
  put32(&out, quint32(dataBytes));
  return out;
}

// Reads an entry's header: its rate and frames when it holds `stamp` in
// this exact layout and is whole; the file is left at the floats.
bool readHeader(QFile& file, const QByteArray& stamp, int* rate, int64_t* frames) {
  // The stamp chunk's place does not depend on the rate or the length.
  const QByteArray expected = headerOf(stamp, 0, 0);
  const QByteArray got = file.read(expected.size());
  if (got.size() != expected.size()) return false;
  *rate = int(le32(got.constData() + 24));
  *frames = int64_t(le32(got.constData() + expected.size() - 4)) / kFrameBytes;
  if (*rate <= 0 || *rate > kMaxSampleRate || *frames <= 0 || *frames > kMaxSeconds * *rate)
    return false;
  // Whole, and byte for byte the header this sound would be written with.
  return got == headerOf(stamp, *rate, *frames) &&
         file.size() == expected.size() + *frames * kFrameBytes;
}

// The entries beyond the newest kMaxEntries, or past kMaxBytes, go.
void trim(const QString& where) {
  QDir dir(where);
  const QFileInfoList entries =
      dir.entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
  qint64 bytes = 0;
  int kept = 0;
  for (const QFileInfo& entry : entries) {
    bytes += entry.size();
    if (++kept > DecodedSoundCache::kMaxEntries || bytes > DecodedSoundCache::kMaxBytes)
      QFile::remove(entry.filePath());
  }
}

}  // namespace

QString DecodedSoundCache::entryFor(const QString& path) {
  const QString cache = common::cache_folder();
  if (cache.isEmpty()) return {};
  const QString where = cache + QStringLiteral("/sounds");
  const QByteArray key = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1);
  return where + QLatin1Char('/') + QString::fromLatin1(key.toHex()) + QStringLiteral(".wav");
}

std::optional<DecodedSound> DecodedSoundCache::read(const QString& path, const QByteArray& stamp) {
  if (stamp.isEmpty() || stamp.size() > kMaxStampBytes) return std::nullopt;
  const QString entry = entryFor(path);
  QFile file(entry);
  if (entry.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  DecodedSound sound;
  if (!readHeader(file, stamp, &sound.sampleRate, &sound.frames)) return std::nullopt;
  sound.data.resize(size_t(sound.frames) * 2);
  const qint64 want = sound.frames * kFrameBytes;
  if (file.read(reinterpret_cast<char*>(sound.data.data()), want) != want) return std::nullopt;
  file.close();
  // Used now: the trim keeps the most recently used.
  ::utimensat(AT_FDCWD, QFile::encodeName(entry).constData(), nullptr, 0);
  return sound;
}

QString DecodedSoundCache::scanPath(const QString& path) {
  const QByteArray stamp = common::file_stamp(path);
  if (stamp.isEmpty() || stamp.size() > kMaxStampBytes) return path;
  const QString entry = entryFor(path);
  QFile file(entry);
  if (entry.isEmpty() || !file.open(QIODevice::ReadOnly)) return path;
  int rate = 0;
  int64_t frames = 0;
  return readHeader(file, stamp, &rate, &frames) ? entry : path;
}

void DecodedSoundCache::write(const QString& path, const QByteArray& stamp,
                              const DecodedSound& sound) {
  if (stamp.isEmpty() || QFileInfo(path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0)
    return;
  if (sound.frames <= 0 || sound.data.size() != size_t(sound.frames) * 2 ||
      sound.sampleRate <= 0 || sound.sampleRate > kMaxSampleRate ||
      sound.frames > kMaxSeconds * sound.sampleRate || stamp.size() > kMaxStampBytes)
    return;
  if (common::file_stamp(path) != stamp) return;
  const QString entry = entryFor(path);
  if (entry.isEmpty() || !QDir().mkpath(QFileInfo(entry).path())) return;
  QSaveFile file(entry);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(headerOf(stamp, sound.sampleRate, sound.frames));
  file.write(reinterpret_cast<const char*>(sound.data.data()), sound.frames * kFrameBytes);
  if (!file.commit()) return;
  trim(QFileInfo(entry).path());
}

}  // namespace dj::audio
