// The audio page in the settings window on a real X server, with three
// routing rows on a fake sound card, and with no device at all;
// screenshots in build/screenshots/.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <atomic>

#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "controllers/midicontroller.h"
#include "platform/controllers/fakemidibackend.h"
#include "settings/settingsaudio.h"
#include "settings/settingswindow.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/settings/plainmainwindow.h"
#include "tests/support/contrast.h"
#include "tests/support/fakedevicelayer.h"
#include "tests/support/screenshot.h"

namespace {

using dj::audio::DeviceLayer;

TEST(AudioPageLook, ThreeRows) {
  dj::installSettingsWindow();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  std::atomic<qint64> ms{0};
  dj::midi::MidiController::setBackends(
      dj::midi::fakeControllerBackends(std::make_shared<dj::platform::FakeMidiBackend>(), ms));
  dj::test::FakeDeviceLayer layer;
  layer.add(DeviceLayer::Output, "USB Audio CODEC", "usb-1", 0, 4);
  layer.add(DeviceLayer::Output, "HDA Intel PCH", "pci-1", 0, 2);
  layer.add(DeviceLayer::Record, "USB Audio CODEC", "usb-1", 2, 0);
  auto* store = dj::settings_manager::instance();
  store->setValue(0, "default-output", "USB Audio CODEC;usb-1");

  dj::test::PlainMainWindow main(QColor(40, 40, 48));
  main.resize(1280, 800);
  store->set_main_view(&main, &main);
  auto* page = new dj::audio::settings_audio();
  store->addPanel(Settings_Audio, page);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  store->show_window(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 15000));
  // The window opens before the devices are listed; the rows follow.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->listing(); }, 15000));
  ASSERT_EQ(page->routingRows().size(), 3);
  for (auto* row : page->routingRows())
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible(); }, 15000));
  // Every row's boxes have their text and lie inside the page.
  for (auto* row : page->routingRows()) {
    auto* channel = row->findChild<QComboBox*>("comboChannel");
    EXPECT_FALSE(channel->currentText().isEmpty());
    EXPECT_GT(channel->width(), 50);
    EXPECT_TRUE(page->rect().contains(QRect(row->mapTo(page, QPoint(0, 0)), row->size())));
  }
  QTest::qWait(0);
  const QString path =
      dj::test::saveScreenshot("settings-audio", dj::test::onScreen(store->window()));
  EXPECT_FALSE(path.isEmpty());
  store->show_window(false);
  dj::midi::MidiController::deleteInstance();
  dj::audio::AudioRouting::clear();
}

// No device anywhere: the page says so, readable in the window, with what
// to try.
TEST(AudioPageLook, NoDevice) {
  dj::installSettingsWindow();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  std::atomic<qint64> ms{0};
  dj::midi::MidiController::setBackends(
      dj::midi::fakeControllerBackends(std::make_shared<dj::platform::FakeMidiBackend>(), ms));
  dj::test::FakeDeviceLayer layer;
  auto* store = dj::settings_manager::instance();
  dj::test::PlainMainWindow main(QColor(40, 40, 48));
  main.resize(1024, 600);
  store->set_main_view(&main, &main);
  auto* page = new dj::audio::settings_audio();
  store->addPanel(Settings_Audio, page);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  store->show_window(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible() && !page->listing(); }, 15000));
  auto* note = page->findChild<QLabel*>("noDeviceLabel");
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 15000));
  EXPECT_TRUE(note->text().startsWith("No sound device was found."));
  // The whole text is in view, on lines of the label's width.
  EXPECT_TRUE(page->rect().contains(QRect(note->mapTo(page, QPoint(0, 0)), note->size())));
  EXPECT_GE(note->height(), note->heightForWidth(note->width()));
  QTest::qWait(0);
  // Its letters stand out from what is behind them on the screen.
  const QImage shown = dj::test::onScreen(note);
  const QColor behind = shown.pixelColor(1, 1);
  EXPECT_GE(dj::test::strongestContrast(shown, shown.rect(), behind), 4.5);
  EXPECT_FALSE(
      dj::test::saveScreenshot("settings-audio-no-device", dj::test::onScreen(store->window()))
          .isEmpty());
  store->show_window(false);
  dj::midi::MidiController::deleteInstance();
  dj::audio::AudioRouting::clear();
}

}  // namespace
