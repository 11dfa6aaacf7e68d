/*
 * Shares decoded sounds through one map of weak pointers, which keeps no sound alive itself. Both
 * calls stat the file before taking g_lock, then sweep released entries and look up the key. After
 * a null from find(), a caller decodes and must go on with what keep() returns.
 */
#include "audio/deck/decodedsound.h"

#include <QDateTime>
#include <QFileInfo>
#include <map>
#include <mutex>
#include <tuple>

namespace dj::audio {

namespace {

// A file as it is on disk now.
struct FileKey {
  QString path;
  qint64 size = -1;
  qint64 modified = -1;
  bool operator<(const FileKey& other) const {
    return std::tie(path, size, modified) < std::tie(other.path, other.size, other.modified);
  }
};

FileKey keyOf(const QString& path) {
  const QFileInfo info(path);
  // Symbolic links are not resolved, so two links to one file get separate entries.
  return {info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

std::mutex g_lock;
std::map<FileKey, std::weak_ptr<const DecodedSound>> g_sounds;

// The entries whose last holder let go (g_lock held).
void dropReleased() {
  for (auto it = g_sounds.begin(); it != g_sounds.end();)
    it = it->second.expired() ? g_sounds.erase(it) : std::next(it);
}

}  // namespace

std::shared_ptr<const DecodedSound> DecodedSounds::find(const QString& path) {
  const FileKey key = keyOf(path);
  std::lock_guard guard(g_lock);
  dropReleased();
  const auto it = g_sounds.find(key);
  // Holders let go without g_lock, so this can still be null after the sweep.
  return it == g_sounds.end() ? nullptr : it->second.lock();
}

std::shared_ptr<const DecodedSound> DecodedSounds::keep(const QString& path, DecodedSound sound) {
  const FileKey key = keyOf(path);
  // Declared before the guard, so a losing copy is freed after the unlock.
  auto made = std::make_shared<const DecodedSound>(std::move(sound));
  std::lock_guard guard(g_lock);
  dropReleased();
  // A new key gets an empty pointer, whose lock() is null.
  std::weak_ptr<const DecodedSound>& slot = g_sounds[key];
  if (std::shared_ptr<const DecodedSound> other = slot.lock()) return other;
  slot = made;
  return made;
}

}  // namespace dj::audio
