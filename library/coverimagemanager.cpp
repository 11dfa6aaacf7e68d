/*
 * Keeps two picture caches behind one mutex: full-size pictures by key, and scaled copies by key
 * and packed size. Each add updates a running byte count and makes room when the limit would be
 * passed, by emptying the scaled cache or by dropping the longest unused full-size pictures.
 * Lookups return a QImage that shares its pixels with the entry, so it stays valid after the entry
 * is removed.
 */
#include "library/coverimagemanager.h"

#include <QCryptographicHash>

namespace dj {

namespace {
QMutex g_instanceMutex;
CoverImageManager* g_instance = nullptr;
}  // namespace

CoverImageManager* CoverImageManager::instance() {
  QMutexLocker lock(&g_instanceMutex);
  if (!g_instance) g_instance = new CoverImageManager;
  return g_instance;
}

// Pointers handed out by instance() dangle after this, so the threads that use the cache must be
// done with it. A later instance() call creates a new, empty cache.
void CoverImageManager::deleteInstance() {
  QMutexLocker lock(&g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

// The web fetcher names the files it saves by this key and the cover lookup searches by it, so any
// change here leaves pictures already saved unfound.
QString CoverImageManager::coverFileKey(const QString& album, const QString& artist,
                                        const QString&) {
  // The separator keeps "ab"+"c" and "a"+"bc" apart; UTF-8 keeps every
  // script apart.
  const QByteArray text = (album.toLower() + QChar(0x1F) + artist.toLower()).toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QImage CoverImageManager::getImage(const QString& key1, const QString& key2, QSize size) {
  QImage image = getScaled(key1, size);
  if (image.isNull() && !key2.isEmpty()) image = getScaled(key2, size);
  return image;
}

QImage CoverImageManager::getScaled(const QString& key, QSize size) {
  QMutexLocker lock(&m_mutex);
  const auto sizes = m_scaled.find(key);
  if (sizes == m_scaled.end()) return {};
  // Width and height share one number: 300 x 200 is 300 * 65536 + 200 = 19661000.
  const auto entry = sizes->find(sizeKey(size));
  if (entry == sizes->end()) return {};
  entry->lastUse = ++m_clock;
  return entry->image;
}

// For a size of 100 x 100, a 600 x 300 picture becomes 100 x 50, or 200 x 100 with expand.
void CoverImageManager::addScaled(const QString& key, QSize size, const QImage& image,
                                  bool expand) {
  if (image.isNull() || size.isEmpty()) return;
  // Scaling runs outside the lock: the views never wait for it.
  const QImage scaled =
      image.scaled(size, expand ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                   Qt::SmoothTransformation);
  QMutexLocker lock(&m_mutex);
  QHash<quint32, Entry>& sizes = m_scaled[key];
  // A copy being replaced leaves the count first, so it is not counted twice against the limit.
  if (const auto old = sizes.find(sizeKey(size)); old != sizes.end()) {
    m_scaledBytes -= old->image.sizeInBytes();
    sizes.erase(old);
  }
  if (m_scaledBytes + scaled.sizeInBytes() > m_scaledLimit) {
    m_scaled.clear();
    m_scaledBytes = 0;
  }
  // Looked up again because clear() above may have destroyed the hash that sizes refers to.
  m_scaled[key].insert(sizeKey(size), Entry{scaled, ++m_clock});
  m_scaledBytes += scaled.sizeInBytes();
}

QImage CoverImageManager::getFullSize(const QString& key) {
  QMutexLocker lock(&m_mutex);
  const auto entry = m_fullSize.find(key);
  if (entry == m_fullSize.end()) return {};
  entry->lastUse = ++m_clock;
  return entry->image;
}

void CoverImageManager::addFullSize(const QString& key, const QImage& image) {
  if (image.isNull()) return;
  QMutexLocker lock(&m_mutex);
  if (const auto old = m_fullSize.find(key); old != m_fullSize.end()) {
    m_fullSizeBytes -= old->image.sizeInBytes();
    m_fullSize.erase(old);
  }
  // Each use takes a new clock value, so the smallest lastUse is the oldest. With the default
  // limit of 209715200 bytes, twelve 2048 x 2048 pictures at 4 bytes a pixel (16777216 each) fit,
  // and a thirteenth pushes one out.
  while (!m_fullSize.isEmpty() && m_fullSizeBytes + image.sizeInBytes() > m_fullSizeLimit) {
    auto oldest = m_fullSize.begin();
    for (auto it = m_fullSize.begin(); it != m_fullSize.end(); ++it)
      if (it->lastUse < oldest->lastUse) oldest = it;
    m_fullSizeBytes -= oldest->image.sizeInBytes();
    m_fullSize.erase(oldest);
  }
  m_fullSize.insert(key, Entry{image, ++m_clock});
  m_fullSizeBytes += image.sizeInBytes();
}

bool CoverImageManager::contains(const QString& key1, const QString& key2) {
  QMutexLocker lock(&m_mutex);
  const auto any = [&](const QString& key) {
    const auto sizes = m_scaled.find(key);
    return sizes != m_scaled.end() && !sizes->isEmpty();
  };
  return any(key1) || (!key2.isEmpty() && any(key2));
}

// Nothing is removed here; a lower limit takes effect at the next add.
void CoverImageManager::setLimits(qint64 scaledBytes, qint64 fullSizeBytes) {
  QMutexLocker lock(&m_mutex);
  m_scaledLimit = scaledBytes;
  m_fullSizeLimit = fullSizeBytes;
}

qint64 CoverImageManager::scaledBytes() const {
  QMutexLocker lock(&m_mutex);
  return m_scaledBytes;
}

qint64 CoverImageManager::fullSizeBytes() const {
  QMutexLocker lock(&m_mutex);
  return m_fullSizeBytes;
}

void CoverImageManager::clear() {
  QMutexLocker lock(&m_mutex);
  m_scaled.clear();
  m_fullSize.clear();
  m_scaledBytes = m_fullSizeBytes = 0;
}

}  // namespace dj
