#pragma once

#include <QHash>
#include <QString>
#include <mutex>

namespace dj {
struct console_id;
}
namespace dj::platform {
class HidBackend;
}

namespace dj::midi {

// The open HID handles, shared by a device's input thread and output device
// and closed with their last user. Keyed by device path: two identical
// devices are two entries. Any thread.
class HidHandleRegistry {
 public:
  static HidHandleRegistry& instance();

  // The device's handle, opened on first use; -1 for a device that is not
  // HID or does not open.
  int open(platform::HidBackend& backend, const console_id& id);
  // One user less; true when that closed the handle.
  bool close(platform::HidBackend& backend, const console_id& id);
  int users(const QString& path) const;

 private:
  struct Entry {
    int handle = -1;
    int users = 0;
  };
  mutable std::mutex m_mutex;
  QHash<QString, Entry> m_entries;
};

}  // namespace dj::midi
