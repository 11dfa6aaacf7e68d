// The crash reporter end to end: a child process linking the real handler
// dies of a real signal, and the next start's step packs what it left.
#include "app/crashreports.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <csignal>
#include <string>

#include "app/folders.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"

// Tests leave a pending report in the data folder, either by letting a child die or by writing one
// by hand, then call the packing step in their own process and check which archives it wrote. The
// pending file on disk is the only thing handed from the crash to that step, so child and test
// must work on the same data folder; the child therefore gets this process's environment. Several
// tests count archives from 1 or expect folders to be missing, so they rely on starting with an
// empty data folder.
extern char** environ;

namespace {

// Runs the child; the signal it died of, or 0 when it exited.
int runChild(const char* how) {
  // Named rather than a temporary, because argv points into its buffer until posix_spawn has
  // returned.
  const std::string child = dj::test::buildFile(CRASH_CHILD).toStdString();
  char* argv[] = {const_cast<char*>(child.c_str()), const_cast<char*>(how), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A handler that swallowed the signal and exited would give 0 here, so comparing with SIGSEGV
  // also checks that the process still dies of the original signal.
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Plays the part of the next start without starting the program. The executable handed over is
// this test binary, not the child that crashed, and the result lists the full paths of the
// archives written.
QStringList pack() {
  return dj::pack_crash_reports(dj::data_folder(), QCoreApplication::applicationFilePath(),
                                dj::application_path());
}

// Every entry of an archive by name, in the archive's order.
QList<QPair<QString, QByteArray>> entries(const QString& path) {
  QList<QPair<QString, QByteArray>> out;
  QuaZip zip(path);
  if (!zip.open(QuaZip::mdUnzip)) return out;
  // goToFirstFile returns false for an archive without entries, so the loop then never runs.
  for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
    QuaZipFile entry(&zip);
    // An entry that cannot be opened is dropped, so it shows up as a missing name in the
    // comparison.
    if (!entry.open(QIODevice::ReadOnly)) continue;
    out << qMakePair(zip.getCurrentFileName(), entry.readAll());
  }
  return out;
}

QStringList names(const QList<QPair<QString, QByteArray>>& list) {
  QStringList out;
  for (const auto& entry : list) out << entry.first;
  return out;
}

QByteArray entry(const QList<QPair<QString, QByteArray>>& list, const QString& name) {
  for (const auto& item : list) {
    if (item.first == name) return item.second;
  }
  // A visible marker instead of an empty array, so that an absent entry cannot pass for an empty
  // one.
  return "(missing)";
}

QString data(const QString& name) { return QDir(dj::data_folder()).filePath(name); }

}  // namespace

// The seeded files show what is collected: config.xml and regular .xml files in the keyboard
// folder. notes.txt has the wrong suffix, link.xml is a symbolic link, folder.xml is a directory
// and elsewhere.xml lies outside the keyboard folder, so none of the four may appear. The empty
// midi folder yields its "Empty" line in the log.
TEST(CrashReport, NullDereferenceLeavesAnArchiveAtTheNextStart) {
  ASSERT_TRUE(dj::test::writeFile(data("config.xml"), "<config/>"));
  ASSERT_TRUE(dj::test::writeFile(data("keyboard/mine.xml"), "<map/>"));
  ASSERT_TRUE(dj::test::writeFile(data("keyboard/notes.txt"), "text"));
  ASSERT_TRUE(dj::test::writeFile(data("elsewhere.xml"), "<secret/>"));
  ASSERT_TRUE(QFile::link(data("elsewhere.xml"), data("keyboard/link.xml")));
  ASSERT_TRUE(QDir().mkpath(data("keyboard/folder.xml")));
  ASSERT_TRUE(QDir().mkpath(data("midi")));

  EXPECT_EQ(runChild("null"), SIGSEGV);
  EXPECT_EQ(QDir(dj::data_folder()).entryList({"crash_pending-*"}).size(), 1);
  EXPECT_EQ(pack(), QStringList{data("crash_data1.zip")});
  EXPECT_TRUE(QDir(dj::data_folder()).entryList({"crash_pending-*"}).isEmpty());

  const auto archive = entries(data("crash_data1.zip"));
  // Compares the order as well: the user's files come first, then the log, then the stack.
  EXPECT_EQ(names(archive),
            (QStringList{"config.xml", "keyboard/mine.xml", "crash_log.txt", "crash_stack.txt"}));
  EXPECT_EQ(entry(archive, "config.xml"), "<config/>");
  const QByteArray stack = entry(archive, "crash_stack.txt");
  EXPECT_TRUE(stack.contains("Signal: SIGSEGV (11)")) << stack.left(2000).data();
  // The child declares this function extern "C" and noipa, so it keeps a frame of its own and an
  // unmangled name to search for.
  EXPECT_TRUE(stack.contains("crashByNullPointer")) << stack.left(4000).data();
  for (const char* section :
       {"--- /proc/self/maps\n", "--- /proc/self/status\n", "--- /proc/meminfo\n", "Registers:\n"})
    EXPECT_TRUE(stack.contains(section)) << section;

  const QByteArray log = entry(archive, "crash_log.txt");
  for (const char* line :
       {"\nVersion: 2.0.84 \n", "\nMidi Directory Empty\n", "\nSignal: SIGSEGV (11), code ",
        "OS Version: ", "\nCPU Type: ", "\nWorking Set At Crash Time: ", "\nThere are ",
        " total KB of physical memory.\n"})
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.data();
  EXPECT_FALSE(log.contains("Keyboard Directory Empty"));
  const QString executable = QCoreApplication::applicationFilePath();
  EXPECT_TRUE(log.contains(executable.toUtf8() + "   MD5 HASH: "));
  EXPECT_TRUE(log.contains(QByteArray("\n\n\n") + executable.toUtf8()));
}

TEST(CrashReport, ArchivesTakeTheSmallestFreeNumber) {
  // Each round leaves its archive in place, so the numbers run 1, 2, 3.
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(runChild("null"), SIGSEGV);
    EXPECT_EQ(pack(), QStringList{data(QString("crash_data%1.zip").arg(n))});
  }
  // With 2 and 3 still there, the next archive must fill the gap at 1 instead of continuing with
  // 4.
  ASSERT_TRUE(QFile::remove(data("crash_data1.zip")));
  ASSERT_EQ(runChild("null"), SIGSEGV);
  EXPECT_EQ(pack(), QStringList{data("crash_data1.zip")});
  EXPECT_TRUE(QFile::exists(data("crash_data3.zip")));
  EXPECT_FALSE(QFile::exists(data("crash_data4.zip")));
}

// Only the thread's own signal stack lets the handler run when the thread's
// stack is used up.
TEST(CrashReport, StackOverflowOnAThreadLeavesAReport) {
  EXPECT_EQ(runChild("overflow"), SIGSEGV);
  const QStringList written = pack();
  ASSERT_EQ(written.size(), 1);
  const QByteArray stack = entry(entries(written[0]), "crash_stack.txt");
  EXPECT_TRUE(stack.contains("Signal: SIGSEGV (11)"));
  EXPECT_TRUE(stack.contains("recurseWithoutEnd"));
}

// Pending files as a killed, cut-off or broken process leaves them.
TEST(CrashReport, PendingFilesAreArchivedAsTheyAre) {
  const QByteArray huge(20 * 1024 * 1024, 'x');
  // An empty file is deleted without an archive, while any other content goes in byte for byte, up
  // to a limit: of the 20 MiB case only the first 16 MiB are kept. The garbage case gives its
  // length explicitly because it starts with a NUL byte, where a plain C string would end.
  const struct {
    const char* name;
    QByteArray contents;
    bool archived;
    QByteArray stack;
  } cases[] = {
      {"killed", "", false, ""},
      {"garbage", QByteArray("\x00\xff\x01--- /proc/self/status\nVmRSS: x", 30), true,
       QByteArray("\x00\xff\x01--- /proc/self/status\nVmRSS: x", 30)},
      {"truncated", "Signal: SIGSEGV (11)\nCode: 1\nAddre", true,
       "Signal: SIGSEGV (11)\nCode: 1\nAddre"},
      {"huge", huge, true, huge.left(16 * 1024 * 1024)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString pending = data("crash_pending-999999.txt");
    ASSERT_TRUE(dj::test::writeFile(pending, c.contents));
    const QStringList written = pack();
    // Checked before the skip below, since the pending file has to go in the unarchived case too.
    EXPECT_FALSE(QFile::exists(pending));
    ASSERT_EQ(written.size(), c.archived ? 1 : 0);
    if (!c.archived) continue;
    const auto archive = entries(written[0]);
    EXPECT_EQ(entry(archive, "crash_stack.txt"), c.stack);
    const QByteArray log = entry(archive, "crash_log.txt");
    EXPECT_TRUE(log.contains("Version: 2.0.84 \n"));
    EXPECT_FALSE(log.contains("Working Set"));  // no readable memory counters
    // A missing keyboard or midi folder counts as empty.
    EXPECT_TRUE(log.startsWith("Keyboard Directory Empty \nMidi Directory Empty\n")) << log.data();
    QFile::remove(written[0]);
  }
}

TEST(CrashReport, ThisProcesssOwnPendingFileIsLeftAlone) {
  // The child opens its report at start-up and closes it on a normal exit, so a file bearing the
  // packing process's own id belongs to a run still in progress, even when it already has content.
  const QString own = data(QString("crash_pending-%1.txt").arg(::getpid()));
  ASSERT_TRUE(dj::test::writeFile(own, "Signal: SIGSEGV (11)\n"));
  EXPECT_TRUE(pack().isEmpty());
  EXPECT_TRUE(QFile::exists(own));
}

// A data folder that cannot take the archive: nothing is left half
// written, the pending file waits for a later start, and the call returns.
TEST(CrashReport, AFullDataFolderGivesNoArchive) {
  const QString pending = data("crash_pending-999999.txt");
  ASSERT_TRUE(dj::test::writeFile(pending, "Signal: SIGSEGV (11)\n"));
  ::signal(SIGXFSZ, SIG_IGN);
  // A file size limit of zero makes writes that would grow a regular file fail, which imitates a
  // full disk without filling one. SIGXFSZ has to be ignored first, as its default action would
  // kill the test instead of letting the write return an error.
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit none = previous;
  // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  const QStringList written = pack();
  // Restored before the checks, so that no failing check can leave the limit in force.
  setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_TRUE(written.isEmpty());
  EXPECT_TRUE(QDir(dj::data_folder()).entryList({"crash_data*"}).isEmpty());
  EXPECT_TRUE(QFile::exists(pending));
}
