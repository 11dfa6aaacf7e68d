// scripts/install-deps run against stand-ins for dpkg-query, sudo and
// apt-get, in a PATH that holds nothing else but the few tools it uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QFileDevice::Permissions kEveryoneRuns =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

struct ScriptRun {
  // Stays -1 when the script does not finish in time.
  int exitCode = -1;
  QString output;     // standard output and error, in order
  QStringList calls;  // the stand-ins' calls, in order
};

class InstallDeps {
 public:
  InstallDeps() {
    // A user without rights of its own must reach everything here.
    QFile::setPermissions(m_dir.path(), kEveryoneRuns);
    QDir().mkdir(bin());
    QFile::setPermissions(bin(), kEveryoneRuns);
    // The real tools are looked up in the test's own PATH and linked under their plain names.
    for (const char* tool : {"bash", "env", "awk", "sort", "comm", "id", "wc", "cat"})
      QFile::link(QStandardPaths::findExecutable(tool), bin() + "/" + tool);
    // Every package asked for is installed, except $FAKE_MISSING.
    addScript("dpkg-query",
              "for p in \"$@\"; do\n"
              "  case \"$p\" in -*) continue;; esac\n"
              "  [ \"$p\" = \"$FAKE_MISSING\" ] || echo \"ii  $p\"\n"
              "done\n");
    addScript("apt-get", "echo \"apt-get $*\" >> \"$CALLS\"\n");
    addScript("debconf-set-selections",
              "cat >/dev/null; echo \"debconf-set-selections\" >> \"$CALLS\"\n");
    QFile::copy(qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/scripts/install-deps",
                m_dir.filePath("install-deps"));
    QFile::setPermissions(m_dir.filePath("install-deps"), kEveryoneRuns);
  }
  QString bin() const { return m_dir.filePath("bin"); }
  void addScript(const QString& name, const QByteArray& body) {
    QFile file(bin() + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(kEveryoneRuns);
  }
  // A sudo that notes its call (and says so on the output) but runs nothing.
  void addRecordingSudo() {
    // Input is read to its end first, so a command piping into sudo does not fail on a closed
    // pipe. The line on the output lets a test tell what was printed before sudo ran.
    addScript("sudo", "cat >/dev/null; echo \"sudo $*\" >> \"$CALLS\"; echo '(sudo)'\n");
  }

  // Runs the script as root, or as a user without rights (nobody when the
  // test runs as root).
  ScriptRun run(bool asRoot, const QString& missing) {
    const QString calls = m_dir.filePath("calls");
    // Each run starts with an empty log, so a second run on the same object reports its own calls
    // alone.
    QFile::remove(calls);
    QFile log(calls);
    log.open(QIODevice::WriteOnly);
    // When root runs the test the log belongs to root, and the script running as another user must
    // still be able to append to it.
    log.setPermissions(log.permissions() | QFileDevice::WriteOther | QFileDevice::ReadOther);
    log.close();
    // Starts out empty, so nothing from the tester's own environment reaches the script.
    QProcessEnvironment env;
    env.insert("PATH", bin());
    env.insert("CALLS", calls);
    env.insert("FAKE_MISSING", missing);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    const QString script = m_dir.filePath("install-deps");
    // Rights are only ever dropped here, not gained: asRoot has an effect just when the test
    // itself runs as root. The plain "bash" given to setpriv is looked up in the child's PATH,
    // which is bin().
    if (!asRoot && ::geteuid() == 0) {
      process.start("/usr/bin/setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "bash", script});
    } else {
      process.start(bin() + "/bash", {script});
    }
    ScriptRun result;
    // On a timeout the result goes back with exit code -1 and no output or calls.
    if (!process.waitForFinished(30000)) return result;
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    if (log.open(QIODevice::ReadOnly))
      result.calls = QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
    return result;
  }

 private:
  QTemporaryDir m_dir{QDir::tempPath() + "/install-deps-XXXXXX"};
};

TEST(InstallDeps, ANormalUserInstallsWhatIsMissingThroughSudo) {
  InstallDeps deps;
  deps.addRecordingSudo();
  const ScriptRun missing = deps.run(false, "libcurl4-openssl-dev");
  EXPECT_EQ(missing.exitCode, 0) << missing.output.toStdString();
  // The packages are named before sudo asks for anything.
  const qsizetype named = missing.output.indexOf("libcurl4-openssl-dev");
  ASSERT_GE(named, 0) << missing.output.toStdString();
  EXPECT_LT(named, missing.output.indexOf("(sudo)")) << missing.output.toStdString();
  // The recording sudo runs nothing, so a line beginning with apt-get could come just from a
  // direct call that went round sudo.
  EXPECT_EQ(missing.calls.filter(QRegularExpression("^apt-get")), QStringList());
  EXPECT_EQ(
      missing.calls.filter(QRegularExpression("^sudo .*apt-get install .*libcurl4-openssl-dev$"))
          .size(),
      1)
      << missing.calls.join(" | ").toStdString();

  // With nothing missing, the script must print nothing and call neither sudo nor apt-get.
  const ScriptRun complete = deps.run(false, QString());
  EXPECT_EQ(complete.exitCode, 0);
  EXPECT_EQ(complete.output, QString());
  EXPECT_EQ(complete.calls, QStringList());
}

TEST(InstallDeps, ANormalUserWithoutSudoIsToldWhatToInstall) {
  InstallDeps deps;
  // addRecordingSudo() was not called, so the script's PATH holds no sudo.
  const ScriptRun run = deps.run(false, "lame");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.output.contains("apt-get install lame")) << run.output.toStdString();
  EXPECT_EQ(run.calls, QStringList());
}

TEST(InstallDeps, RootInstallsDirectly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  InstallDeps deps;
  deps.addRecordingSudo();
  const ScriptRun run = deps.run(true, "lame");
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_EQ(run.calls.filter(QRegularExpression("^sudo")), QStringList());
  EXPECT_EQ(run.calls.filter(QRegularExpression("^apt-get install .*lame$")).size(), 1)
      << run.calls.join(" | ").toStdString();
}

}  // namespace
