// Each test process gets a private home with its own XDG folders, so tests
// never see the user's files, and each case a home of its own in it, so
// cases never see each other's; Qt runs offscreen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "app/appsettings.h"
#include "app/conditionflags.h"
#include "app/settingsmanager.h"
#include "tests/support/testenv.h"

namespace {

QByteArray g_root;  // the process's private folder
int g_cases = 0;
std::optional<QByteArray> g_zone;  // TZ as the process found it

// Makes `home` the home, with its own XDG folders and a documents folder,
// as a desktop user has one. Qt reads these each time it is asked.
void enterHome(const QByteArray& home) {
  qputenv("HOME", home);
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const QByteArray dir = home + "/." + QByteArray(name + 4).toLower();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    qputenv(name, dir);
  }
  QDir().mkpath(QString::fromLocal8Bit(home + "/Documents"));
  // The runtime folder too: a socket a case left listening there (a
  // program's single-instance server) must not answer the next case's.
  const QByteArray runtime = home + "/runtime";
  QDir().mkpath(QString::fromLocal8Bit(runtime));
  QFile::setPermissions(QString::fromLocal8Bit(runtime),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", runtime);
}

// Each case starts as in a process of its own: in an empty home of its own,
// in the process's time zone, with no settings stored or held, every controller condition flag
// clear, the published settings at their defaults, the boxes, dialogs, menus and drags answered so
// far forgotten and the answers back to their defaults. The cases of one program then pass in any
// order, and alone.
class FreshStart : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    // Closed in the home it was read from, then the next case's.
    dj::settings_manager::instance()->save();
    enterHome(g_root + "/case-" + QByteArray::number(++g_cases));
    if (g_zone)
      qputenv("TZ", *g_zone);
    else
      qunsetenv("TZ");
    tzset();
    for (int k = 1; k <= dj::midiConditionTable::kFlagCount; ++k)
      if (dj::midiConditionTable::isSet(k)) dj::midiConditionTable::toggle(k);
    dj::app_settings::update([](dj::published_settings& s) { s = dj::published_settings{}; });
    dj::test::clearAnsweredBoxes();
    dj::test::clearAnsweredDialogs();
    dj::test::clearAnsweredMenus();
    dj::test::clearAnsweredDrags();
    dj::test::setBoxAnswer(0);
    dj::test::setBoxAnswerText(QString());
    dj::test::installBoxAnswerer();
  }
};

}  // namespace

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
  g_root = root;
  if (qEnvironmentVariableIsSet("TZ")) g_zone = qgetenv("TZ");
  enterHome(root);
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
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStart);
  return RUN_ALL_TESTS();
}
