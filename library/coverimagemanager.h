#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>

namespace dj {

// The album covers in memory, for the browser's tables and panels: the
// pictures as found (the full-size cache, keyed by a track's path or an
// image file's path) and their copies scaled for the views (the scaled
// cache, keyed by the same text and the size). The views read the scaled
// cache on the GUI thread while the cover lookup thread fills both; every
// operation is short and takes the cache's own lock.
//
// Room: adding a scaled copy that would pass the scaled limit empties the
// scaled cache first; adding a picture that would pass the full-size limit
// removes the least recently used pictures first (a single picture above
// the limit is still kept).
class CoverImageManager {
 public:
  static constexpr qint64 kScaledLimitBytes = 419430400;    // 400 MiB
  static constexpr qint64 kFullSizeLimitBytes = 209715200;  // 200 MiB

  static CoverImageManager* instance();
  static void deleteInstance();  // at the end of the run

  // The scaled copy under `key1` at exactly `size`, else the one under
  // `key2` (when not empty); null when neither exists.
  QImage getImage(const QString& key1, const QString& key2, QSize size);
  QImage getScaled(const QString& key, QSize size);
  // Scales `image` to fit inside `size` (or, with `expand`, to cover it),
  // keeping its aspect ratio, and stores it. A null image is ignored.
  void addScaled(const QString& key, QSize size, const QImage& image, bool expand);
  QImage getFullSize(const QString& key);
  void addFullSize(const QString& key, const QImage& image);
  // Whether any scaled copy exists under `key1`, or else under `key2`.
  bool contains(const QString& key1, const QString& key2);

  // The name (without ".jpg") of an album's picture in the cover folder: the
  // lower-case hexadecimal MD5 of the UTF-8 of the lower-cased album, U+001F
  // and the lower-cased artist. `path` does not enter it.
  static QString coverFileKey(const QString& album, const QString& artist,
                              const QString& path = QString());

  // Limits other than the defaults, for tests.
  void setLimits(qint64 scaledBytes, qint64 fullSizeBytes);
  qint64 scaledBytes() const;
  qint64 fullSizeBytes() const;
  void clear();

 private:
  struct Entry {
    QImage image;
    quint64 lastUse = 0;
  };
  static quint32 sizeKey(QSize size) {
    return quint32(size.width()) << 16 | (quint32(size.height()) & 0xFFFF);
  }

  mutable QMutex m_mutex;
  quint64 m_clock = 0;  // orders uses; more exact than the wall clock
  QHash<QString, QHash<quint32, Entry>> m_scaled;
  qint64 m_scaledBytes = 0;
  QHash<QString, Entry> m_fullSize;
  qint64 m_fullSizeBytes = 0;
  qint64 m_scaledLimit = kScaledLimitBytes;
  qint64 m_fullSizeLimit = kFullSizeLimitBytes;
};

}  // namespace dj
