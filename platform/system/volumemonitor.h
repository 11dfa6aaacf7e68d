#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace dj::platform {

// One line of the kernel's mount table.
struct MountEntry {
  QString device;
  QString mountPoint;  // octal escapes ("\040" for a blank) decoded
  QByteArray type;
  bool operator==(const MountEntry&) const = default;
};

// The lines of a mount table as /proc/self/mounts gives it. A line without
// its newline, or with fewer than four fields, is left out: a table that
// was cut off names nothing it does not hold whole.
QList<MountEntry> parseMountTable(const QByteArray& text);

// Kernel and service file systems that hold no music, by type or by where
// they are mounted. The drive listing and the volume monitor leave out the
// same ones.
bool isPseudoFileSystem(const QByteArray& type, const QString& mountPoint);

// The mount points of real file systems that one table has and the other
// has not, each once, in the order of the table that has it. A point
// mounted over (two lines) goes only when its last line goes.
struct VolumeChanges {
  QStringList added;
  QStringList removed;
  bool operator==(const VolumeChanges&) const = default;
};
VolumeChanges compareMountTables(const QList<MountEntry>& before, const QList<MountEntry>& after);

}  // namespace dj::platform

namespace dj {

// Tells when a volume is mounted or unmounted: the kernel flags the mount
// table (an exceptional condition on the open file) at every change, and
// the new table is compared with the last. A removal is reported once the
// volume is unmounted. GUI thread (any thread with an event loop).
class VolumeMonitor : public QObject {
  Q_OBJECT
 public:
  explicit VolumeMonitor(QObject* parent = nullptr,
                         const QString& mountTable = QStringLiteral("/proc/self/mounts"));
  ~VolumeMonitor() override;

  // Whether the table could be opened; otherwise nothing is ever reported.
  bool isOpen() const { return m_fd >= 0; }

 signals:
  void volumeAdded(const QString& mountPoint);
  void volumeRemoved(const QString& mountPoint);

 private:
  void tableChanged();
  // The whole table read again from its start; false when reading failed.
  bool readTable(QByteArray* text) const;

  int m_fd = -1;
  QSocketNotifier* m_notifier = nullptr;
  QList<platform::MountEntry> m_table;
};

}  // namespace dj
