/*
 * Keeps HID devices in memory, keyed by path, with a second table that maps each open handle to a
 * path. Reports queued by pushReport come out of read in order, and what write receives is kept
 * for written. One mutex guards both tables, so calls may come from several threads.
 */
#include "platform/controllers/fakehidbackend.h"

#include <cstring>

namespace dj::platform {

void FakeHidBackend::addDevice(const HidDeviceInfo& device) {
  std::lock_guard lock(m_mutex);
  m_devices[device.path].info = device;
}

// Handles on the path stay in the table and still count as open until closed, but read and write
// on them return -1.
void FakeHidBackend::removeDevice(const QString& path) {
  std::lock_guard lock(m_mutex);
  m_devices.remove(path);
}

void FakeHidBackend::pushReport(const QString& path, const QByteArray& report) {
  std::lock_guard lock(m_mutex);
  const auto it = m_devices.find(path);
  if (it != m_devices.end()) it->reports.push_back(report);
}

QList<QByteArray> FakeHidBackend::written(const QString& path) const {
  std::lock_guard lock(m_mutex);
  return m_devices.value(path).written;
}

int FakeHidBackend::openHandles() const {
  std::lock_guard lock(m_mutex);
  return m_handles.size();
}

int FakeHidBackend::opens(const QString& path) const {
  std::lock_guard lock(m_mutex);
  return m_devices.value(path).opens;
}

QList<HidDeviceInfo> FakeHidBackend::enumerate() {
  std::lock_guard lock(m_mutex);
  QList<HidDeviceInfo> list;
  for (const Device& d : m_devices) list.append(d.info);
  return list;
}

QStringList FakeHidBackend::deviceNodes() {
  std::lock_guard lock(m_mutex);
  return m_devices.keys();
}

int FakeHidBackend::open(const QString& path) {
  std::lock_guard lock(m_mutex);
  const auto it = m_devices.find(path);
  if (it == m_devices.end()) return -1;
  ++it->opens;
  m_handles.insert(m_nextHandle, path);
  // Handles are not reused after close; two opens of one path get different handles that share one
  // report queue.
  return m_nextHandle++;
}

void FakeHidBackend::close(int handle) {
  std::lock_guard lock(m_mutex);
  m_handles.remove(handle);
}

int FakeHidBackend::read(int handle, unsigned char* buffer, int size) {
  std::lock_guard lock(m_mutex);
  const auto h = m_handles.constFind(handle);
  if (h == m_handles.constEnd()) return -1;
  const auto it = m_devices.find(*h);
  if (it == m_devices.end()) return -1;
  if (it->reports.empty()) return 0;
  // Copied before the pop destroys the queued one. A report longer than the buffer loses its tail:
  // with size 16, a 64-byte report returns 16 and the next read starts on the next report.
  const QByteArray report = it->reports.front();
  it->reports.pop_front();
  const int n = qMin(size, int(report.size()));
  std::memcpy(buffer, report.constData(), static_cast<size_t>(n));
  return n;
}

int FakeHidBackend::write(int handle, const QByteArray& report) {
  std::lock_guard lock(m_mutex);
  const auto h = m_handles.constFind(handle);
  if (h == m_handles.constEnd()) return -1;
  const auto it = m_devices.find(*h);
  if (it == m_devices.end()) return -1;
  it->written.append(report);
  return int(report.size());
}

}  // namespace dj::platform
