// The volume monitor: the mount-table comparison over fixture tables, and
// the monitor on the kernel's own table, with a real mount in a private
// mount namespace where the test may make one.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "platform/system/volumemonitor.h"
#include "tests/support/testenv.h"

using dj::platform::compareMountTables;
using dj::platform::MountEntry;
using dj::platform::parseMountTable;
using dj::platform::VolumeChanges;

namespace dj::platform {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VolumeChanges. With it a failed comparison prints both lists of mount points.
inline void PrintTo(const VolumeChanges& changes, std::ostream* out) {
  *out << "added [" << changes.added.join(", ").toStdString() << "] removed ["
       << changes.removed.join(", ").toStdString() << "]";
}
}  // namespace dj::platform

namespace {

// Eight lines, of which only / and /home are no pseudo file systems. Each ends in a newline, so a
// case can append further lines directly.
const QByteArray kBase =
    "sysfs /sys sysfs rw,nosuid 0 0\n"
    "proc /proc proc rw 0 0\n"
    "udev /dev devtmpfs rw 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
    "tmpfs /run/user/1000 tmpfs rw 0 0\n"
    "/dev/sda2 /home ext4 rw 0 0\n";

// Goes through the parser as well as the comparison, so the cases below cover both from raw table
// text.
VolumeChanges changes(const QByteArray& before, const QByteArray& after) {
  return compareMountTables(parseMountTable(before), parseMountTable(after));
}

// Mount points are compared as sets: a point counts as added when it goes from no line to at least
// one, and as removed when its last line goes. Two stick lines shrinking to one therefore give no
// change.
TEST(VolumeMonitorTables, ComparisonOfFixtureTables) {
  const QByteArray stick = "/dev/sdb1 /media/dj/STICK vfat rw,nosuid 0 0\n";
  // The doubled backslashes put the escapes themselves into the table text, as the kernel writes
  // them: \040 is a blank and \011 a tab, so the expected path is "My Music", a tab, "Box".
  const QByteArray blanks = "/dev/sdc1 /media/dj/My\\040Music\\011Box vfat rw 0 0\n";
  // The same device as the stick at another point: changes follow the mount point, not the device.
  const QByteArray bind = "/dev/sdb1 /mnt/set vfat rw 0 0\n";
  struct Case {
    const char* what;
    QByteArray before, after;
    // Added points come first, then removed ones; {} expects neither.
    VolumeChanges expected;
  } cases[] = {
      {"nothing changed", kBase, kBase, {}},
      {"a stick mounted", kBase, kBase + stick, {{"/media/dj/STICK"}, {}}},
      {"the stick removed", kBase + stick, kBase, {{}, {"/media/dj/STICK"}}},
      {"pseudo file systems come and go unseen",
       kBase,
       kBase + "debugfs /sys/kernel/debug debugfs rw 0 0\n"
               "tmpfs /run/lock tmpfs rw 0 0\n"
               "devpts /home/dj/pts devpts rw 0 0\n"
               "binfmt_misc /proc/sys/fs/binfmt_misc binfmt_misc rw 0 0\n",
       {}},
      {"escaped blanks and tabs", kBase, kBase + blanks, {{"/media/dj/My Music\tBox"}, {}}},
      {"a second mount point of a stick (bind mount)",
       kBase + stick,
       kBase + stick + bind,
       {{"/mnt/set"}, {}}},
      {"the bind mount goes, the stick stays",
       kBase + stick + bind,
       kBase + stick,
       {{}, {"/mnt/set"}}},
      {"a point mounted over goes only with its last line",
       kBase + stick + stick,
       kBase + stick,
       {}},
      {"the same mount point listed twice is added once",
       kBase,
       kBase + stick + stick,
       {{"/media/dj/STICK"}, {}}},
      // A table cut off in its last line, and broken lines, name nothing.
      {"a cut last line", kBase, kBase + "/dev/sdb1 /media/dj/ST", {}},
      {"short and empty lines", kBase, kBase + "\n/dev/sdb1 /media/x\n  \n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(changes(c.before, c.after), c.expected) << c.what;
}

TEST(VolumeMonitorTables, FiveHundredMounts) {
  QByteArray many = kBase;
  for (int i = 0; i < 500; ++i)
    many += QByteArray("/dev/loop") + QByteArray::number(i) + " /snap/app/" +
            QByteArray::number(i) + " squashfs ro 0 0\n";
  const QList<MountEntry> table = parseMountTable(many);
  // The parser keeps pseudo file systems too: 8 base lines and 500 new ones. They are left out
  // only in the comparison, hence 500 added below.
  ASSERT_EQ(table.size(), 508);
  EXPECT_EQ(table.last().mountPoint, "/snap/app/499");
  EXPECT_EQ(table.last().type, "squashfs");
  const VolumeChanges added = changes(kBase, many);
  EXPECT_EQ(added.added.size(), 500);
  // Added points keep the order of the table.
  EXPECT_EQ(added.added.first(), "/snap/app/0");
  EXPECT_TRUE(added.removed.isEmpty());
  EXPECT_EQ(changes(many, kBase).removed.size(), 500);
}

TEST(VolumeMonitorTables, TheListingLeavesOutTheSameFileSystems) {
  using dj::platform::isPseudoFileSystem;
  // Either the type or the place is enough: proc is left out anywhere, and even ext4 is left out
  // at /sys.
  EXPECT_TRUE(isPseudoFileSystem("proc", "/somewhere"));
  EXPECT_TRUE(isPseudoFileSystem("tmpfs", "/run/user/1000"));
  EXPECT_TRUE(isPseudoFileSystem("ext4", "/sys"));
  // Shares the letters of /run but is not below it, so a plain prefix match would fail here.
  EXPECT_FALSE(isPseudoFileSystem("ext4", "/running"));
  EXPECT_FALSE(isPseudoFileSystem("vfat", "/media/dj/STICK"));
  // tmpfs is judged by its place, which lets the real mount below use it.
  EXPECT_FALSE(isPseudoFileSystem("tmpfs", "/tmp"));
}

TEST(VolumeMonitor, OpensTheKernelTableAndStaysSilentWhileNothingChanges) {
  dj::VolumeMonitor monitor;
  ASSERT_TRUE(monitor.isOpen());
  QSignalSpy added(&monitor, &dj::VolumeMonitor::volumeAdded);
  QSignalSpy removed(&monitor, &dj::VolumeMonitor::volumeRemoved);
  // Every turn of the loop polls the table: a flag would be seen at once.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(added.size(), 0);
  EXPECT_EQ(removed.size(), 0);

  dj::VolumeMonitor missing(nullptr, dj::test::homeDir() + "/no-such-table");
  EXPECT_FALSE(missing.isOpen());
}

// The recursive MS_PRIVATE is needed besides unshare, as a copied namespace may still pass mounts
// on to the one it came from. Both calls need privileges, so an ordinary user's run is skipped.
TEST(VolumeMonitor, ReportsARealMountAndItsRemoval) {
  // A mount namespace of this process alone, so the mount is seen nowhere
  // else; the table is opened inside it.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
    GTEST_SKIP() << "no private mount namespace here";
  // The blank in the name makes the kernel escape it, so the reported path equals this one only if
  // it was decoded.
  const QString point = dj::test::homeDir() + "/USB Stick";
  ASSERT_TRUE(QDir().mkpath(point));
  dj::VolumeMonitor monitor;
  ASSERT_TRUE(monitor.isOpen());
  // Both spies listen before the mount, so its signal cannot be missed.
  QSignalSpy added(&monitor, &dj::VolumeMonitor::volumeAdded);
  QSignalSpy removed(&monitor, &dj::VolumeMonitor::volumeRemoved);

  ASSERT_EQ(::mount("orvato-test", QFile::encodeName(point).constData(), "tmpfs", 0, "size=1m"), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return added.size() > 0; }));
  // Taking the signal out empties the spy, so the last check shows that unmounting adds nothing.
  EXPECT_EQ(added.takeFirst().value(0).toString(), point);
  EXPECT_EQ(removed.size(), 0);

  ASSERT_EQ(::umount(QFile::encodeName(point).constData()), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return removed.size() > 0; }));
  EXPECT_EQ(removed.takeFirst().value(0).toString(), point);
  EXPECT_EQ(added.size(), 0);
}

}  // namespace
