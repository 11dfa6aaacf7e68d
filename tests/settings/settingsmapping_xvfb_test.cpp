// The mapping page's two views on a real X server; screenshots go to
// build/screenshots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "controllers/configuredcontrollers.h"
#include "controllers/editor/controllereditors.h"
#include "controllers/editor/midicontrolleredit.h"
#include "controllers/midicontroller.h"
#include "settings/settingsmapping.h"
#include "settings/settingsstyles.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"

namespace {

// Runs the mapping page against a fake MIDI backend with two ports and a temporary pair of user
// and factory folders, and captures its device list and its mapping list from the X server. The
// order of the setup matters: mapping files, fake ports and the controller hub come first, then
// the global lists of configured controllers and their editors, and last the page that reads them.
// The lists and the hub are shared by the process, so the test empties them before it ends.
dj::console_id named(const QString& name) {
  dj::console_id id;
  id.names = {name};
  return id;
}

// The attributes go in as they are, so a caller writes its own quotes. The empty picture element
// maps no control; the header is all these entries carry.
QByteArray header(const QString& attributes) {
  return ("<!DOCTYPE MidiML>\n<midi " + attributes + ">\n <picture/>\n</midi>\n").toUtf8();
}

TEST(MappingPageLook, DeviceListAndMappingList) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QTemporaryDir dir;
  const dj::MappingFolders folders{dir.filePath("user"), dir.filePath("factory")};
  ASSERT_TRUE(dj::test::writeFile(folders.factory + "/Generic.xml",
                                  header("map-name=\"Generic two-deck\" description=\"Deck 1 on "
                                         "channel 1, deck 2 on channel 2\"")));
  ASSERT_TRUE(dj::test::writeFile(
      folders.user + "/Deck One.xml",
      header("name=\"DJ Deck One\" map-name=\"My deck\" description=\"Loops on the pads\"")));
  std::atomic<qint64> ms{0};
  auto midi = std::make_shared<dj::platform::FakeMidiBackend>();
  midi->addPort("DJ Deck One", 24, 0);
  midi->addPort("Pad Station", 28, 0);
  dj::midi::MidiController::setBackends(dj::midi::fakeControllerBackends(midi, ms));
  auto* hub = dj::midi::MidiController::instance();
  // The spy is made before init(), as the signal may come during that call. wait() counts only new
  // signals, so it is called just when none has come yet.
  QSignalSpy changed(hub, &dj::midi::MidiController::midi_device_changed);
  hub->init();
  if (changed.isEmpty()) {
    ASSERT_TRUE(changed.wait(10000));
  }
  dj::configuredControllers() = {named("DJ Deck One"), named("Pad Station")};
  for (const QString name : {"DJ Deck One", "Pad Station"})
    dj::controllerEditors().append(
        new dj::midi_controller_edit(named(name), QString(), nullptr, folders));

  QWidget window;
  window.setStyleSheet(QString::fromLatin1(dj::settings_styles::kPage));
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::black);
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.resize(700, 420);
  auto* page = new dj::settings_mapping(&window, folders);
  page->resize(700, 420);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* devices = page->findChild<QTableWidget*>("_device_table");
  ASSERT_EQ(devices->rowCount(), 2);
  devices->setCurrentCell(0, 0);
  window.repaint();
  QCoreApplication::processEvents();
  EXPECT_FALSE(
      dj::test::saveScreenshot("settings_mapping_devices", dj::test::onScreen(&window)).isEmpty());
  // Emitting the signal runs the connected slots without a mouse event, and no release or click
  // follows it.
  emit page->findChild<QPushButton*>("_btnSelectOK")->pressed();
  auto* mappings = page->findChild<QTableWidget*>("_mapping_table");
  ASSERT_EQ(mappings->rowCount(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mappings->isVisible(); }));
  // The picture is taken from the screen, so the window is painted at once and pending events are
  // handled first.
  window.repaint();
  QCoreApplication::processEvents();
  EXPECT_FALSE(
      dj::test::saveScreenshot("settings_mapping_files", dj::test::onScreen(&window)).isEmpty());

  // The window on the stack is the page's parent. Deleting the page here takes it out of the
  // window, which then does not delete it again, and it is gone before the editors and the hub.
  delete page;
  // This frees the editors but leaves their pointers in the list, so clear() has to follow.
  qDeleteAll(dj::controllerEditors());
  dj::controllerEditors().clear();
  dj::midi::MidiController::deleteInstance();
  dj::configuredControllers().clear();
}

}  // namespace
