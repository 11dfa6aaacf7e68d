/*
 * Turns the text of a mount table into entries, finds the mount points that differ between two
 * tables, and signals those differences. The monitor keeps one descriptor open for its life: the
 * constructor records the starting table, then each notifier activation makes it reread, parse,
 * compare and emit. The parsing and comparing functions keep no state between calls; the last
 * table read whole lives in the monitor.
 */
#include "platform/system/volumemonitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QSet>
#include <QSocketNotifier>
#include <cerrno>

namespace dj::platform {

namespace {

// The kernel writes a blank, a tab, a newline and a backslash in a field as
// "\" and three octal digits.
QString unescapeField(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // The third digit sits at i + 3 and must lie inside the field: "\040" at the end is decoded,
    // while a cut "\04" is copied as it stands.
    if (c == '\\' && i + 3 < field.size()) {
      const QByteArray digits = field.mid(i + 1, 3);
      bool octal = digits.size() == 3;
      for (char d : digits) octal = octal && d >= '0' && d <= '7';
      if (octal) {
        // For "\040" the digits give 32, a blank. The index then skips the three digits.
        out.append(char(digits.toInt(nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.append(c);
  }
  // Converted only once all bytes are decoded, since one UTF-8 character may span several of them.
  return QString::fromUtf8(out);
}

}  // namespace

QList<MountEntry> parseMountTable(const QByteArray& text) {
  QList<MountEntry> table;
  qsizetype start = 0;
  for (;;) {
    const qsizetype end = text.indexOf('\n', start);
    if (end < 0) break;  // the rest was cut off
    // Splitting on blanks comes before decoding, as blanks inside a field are still escaped here.
    const QList<QByteArray> fields = text.mid(start, end - start).split(' ');
    start = end + 1;
    if (fields.size() < 4 || fields[0].isEmpty() || fields[1].isEmpty() || fields[2].isEmpty())
      continue;
    table.append({unescapeField(fields[0]), unescapeField(fields[1]), fields[2]});
  }
  return table;
}

bool isPseudoFileSystem(const QByteArray& type, const QString& mountPoint) {
  static const QSet<QByteArray> kTypes{
      "autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
      "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
      "mqueue",     "nsfs",        "proc",     "pstore",   "rootfs",  "rpc_pipefs",
      "securityfs", "selinuxfs",   "sysfs",    "tracefs"};
  if (kTypes.contains(type)) return true;
  for (const char* system : {"/proc", "/sys", "/dev", "/run"}) {
    const QString prefix = QString::fromLatin1(system);
    // The added slash keeps "/devices" from matching "/dev".
    if (mountPoint == prefix || mountPoint.startsWith(prefix + '/')) return true;
  }
  return false;
}

VolumeChanges compareMountTables(const QList<MountEntry>& before, const QList<MountEntry>& after) {
  // Mount points of real file systems, in table order, each once.
  const auto realPoints = [](const QList<MountEntry>& table) {
    QStringList points;
    QSet<QString> seen;
    for (const MountEntry& entry : table) {
      if (isPseudoFileSystem(entry.type, entry.mountPoint)) continue;
      if (!seen.contains(entry.mountPoint)) {
        seen.insert(entry.mountPoint);
        points << entry.mountPoint;
      }
    }
    return std::pair{points, seen};
  };
  const auto [oldPoints, oldSet] = realPoints(before);
  const auto [newPoints, newSet] = realPoints(after);
  VolumeChanges changes;
  // The sets answer the lookups; walking the lists keeps table order.
  for (const QString& point : newPoints)
    if (!oldSet.contains(point)) changes.added << point;
  for (const QString& point : oldPoints)
    if (!newSet.contains(point)) changes.removed << point;
  return changes;
}

}  // namespace dj::platform

namespace dj {

VolumeMonitor::VolumeMonitor(QObject* parent, const QString& mountTable) : QObject(parent) {
  m_fd = ::open(QFile::encodeName(mountTable).constData(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return;
  QByteArray text;
  // Volumes mounted already become the baseline and are not signalled. If this read fails the
  // baseline stays empty, and the next change reports each real mount point as added.
  if (readTable(&text)) m_table = platform::parseMountTable(text);
  // The kernel flags the table as an exceptional condition (POLLPRI) after
  // each change; reading it is always possible, so only that is watched.
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &VolumeMonitor::tableChanged);
}

VolumeMonitor::~VolumeMonitor() {
  // The notifier goes before the descriptor is closed, so that it never watches a closed or reused
  // number.
  delete m_notifier;
  if (m_fd >= 0) ::close(m_fd);
}

bool VolumeMonitor::readTable(QByteArray* text) const {
  text->clear();
  // The previous read left the offset at the end of the table.
  if (::lseek(m_fd, 0, SEEK_SET) < 0) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text->append(buffer, got);
  }
}

void VolumeMonitor::tableChanged() {
  QByteArray text;
  // A table that could not be read whole is no news: every volume would
  // seem gone.
  if (!readTable(&text)) return;
  QList<platform::MountEntry> table = platform::parseMountTable(text);
  const platform::VolumeChanges changes = platform::compareMountTables(m_table, table);
  // Stored before the signals, so a slot that runs an event loop and brings a nested call compares
  // against the new table.
  m_table = std::move(table);
  for (const QString& point : changes.removed) emit volumeRemoved(point);
  for (const QString& point : changes.added) emit volumeAdded(point);
}

}  // namespace dj
