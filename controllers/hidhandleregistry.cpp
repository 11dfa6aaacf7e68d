/*
 * Counts the users of each open HID handle under one mutex, so that threads share one handle per
 * path and each successful open needs one close.
 */
#include "controllers/hidhandleregistry.h"

#include "app/consoleid.h"
#include "platform/controllers/hidbackend.h"

namespace dj::midi {

HidHandleRegistry& HidHandleRegistry::instance() {
  static HidHandleRegistry registry;
  return registry;
}

int HidHandleRegistry::open(platform::HidBackend& backend, const console_id& id) {
  if (!id.hid || id.path.isEmpty()) return -1;
  std::lock_guard lock(m_mutex);
  const auto it = m_entries.find(id.path);
  if (it != m_entries.end()) {
    ++it->users;
    return it->handle;
  }
  // Opened under the lock, so two first users cannot both open it. A failure is not stored, and
  // the next call tries again.
  const int handle = backend.open(id.path);
  if (handle < 0) return -1;
  m_entries.insert(id.path, {handle, 1});
  return handle;
}

bool HidHandleRegistry::close(platform::HidBackend& backend, const console_id& id) {
  std::lock_guard lock(m_mutex);
  const auto it = m_entries.find(id.path);
  if (it == m_entries.end()) return false;
  if (--it->users > 0) return false;
  backend.close(it->handle);
  m_entries.erase(it);
  return true;
}

int HidHandleRegistry::users(const QString& path) const {
  std::lock_guard lock(m_mutex);
  // An unknown path gives a default Entry, hence 0.
  return m_entries.value(path).users;
}

}  // namespace dj::midi
