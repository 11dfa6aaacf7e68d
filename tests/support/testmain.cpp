// Each test process gets a private home with its own XDG folders, so tests
// never see the user's files or each other's, and Qt runs offscreen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

namespace dj::test {
void installBoxAnswerer();
}

int main(int argc, char** argv) {
  // ctest lists every test program's cases, one program after another,
  // before the first case runs; a listing needs neither a home nor an
  // application object, and starting Qt's would cost each program a font
  // and platform set-up for nothing.
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (listing) {
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
  }

  QTemporaryDir home(QDir::tempPath() + "/orvato-test-XXXXXX");
  if (!home.isValid()) return 2;
  const QByteArray root = home.path().toLocal8Bit();
  setenv("HOME", root.constData(), 1);
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const QByteArray dir = root + "/." + QByteArray(name + 4).toLower();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    setenv(name, dir.constData(), 1);
  }
  const QByteArray runtime = root + "/runtime";
  QDir().mkpath(QString::fromLocal8Bit(runtime));
  QFile::setPermissions(QString::fromLocal8Bit(runtime),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
  // A documents folder, as a desktop user has one.
  QDir().mkpath(home.path() + "/Documents");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  // A case that needs a real X window but got no display (Xvfb is not
  // installed) is reported as skipped, not passed.
  const bool xcb = qgetenv("QT_QPA_PLATFORM").startsWith("xcb");
  if (xcb && qEnvironmentVariableIsEmpty("DISPLAY")) return 77;

  ::testing::InitGoogleMock(&argc, argv);
  QApplication app(argc, argv);
  // The program's style, so offscreen, Xvfb and desktop runs lay out alike.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  dj::test::installBoxAnswerer();
  return RUN_ALL_TESTS();
}
