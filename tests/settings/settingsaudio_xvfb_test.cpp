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

// The audio page in the settings window over a plain main window, with
// fake controllers and the devices a case gives the layer first.
class AudioPageLook : public testing::Test {
 protected:
  void SetUp() override {
    dj::installSettingsWindow();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    dj::midi::MidiController::setBackends(
        dj::midi::fakeControllerBackends(std::make_shared<dj::platform::FakeMidiBackend>(), m_ms));
  }
  void TearDown() override {
    store()->show_window(false);
    dj::midi::MidiController::deleteInstance();
    dj::audio::AudioRouting::clear();
  }
  static dj::settings_manager* store() { return dj::settings_manager::instance(); }

  // Opens the page in a main window of `size` and waits until its devices
  // are listed (the window opens before them).
  void openPage(QSize size) {
    m_main.resize(size);
    store()->set_main_view(&m_main, &m_main);
    m_page = new dj::audio::settings_audio();
    store()->addPanel(Settings_Audio, m_page);
    m_main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_main));
    store()->show_window(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_page->isVisible() && !m_page->listing(); }, 15000));
  }

  std::atomic<qint64> m_ms{0};
  dj::test::FakeDeviceLayer m_layer;
  dj::test::PlainMainWindow m_main{QColor(40, 40, 48)};
  dj::audio::settings_audio* m_page = nullptr;
};

TEST_F(AudioPageLook, ThreeRows) {
  m_layer.add(DeviceLayer::Output, "USB Audio CODEC", "usb-1", 0, 4);
  m_layer.add(DeviceLayer::Output, "HDA Intel PCH", "pci-1", 0, 2);
  m_layer.add(DeviceLayer::Record, "USB Audio CODEC", "usb-1", 2, 0);
  store()->setValue(0, "default-output", "USB Audio CODEC;usb-1");
  ASSERT_NO_FATAL_FAILURE(openPage(QSize(1280, 800)));
  ASSERT_EQ(m_page->routingRows().size(), 3);
  for (auto* row : m_page->routingRows())
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible(); }, 15000));
  // Every row's boxes have their text and lie inside the page.
  for (auto* row : m_page->routingRows()) {
    auto* channel = row->findChild<QComboBox*>("comboChannel");
    EXPECT_FALSE(channel->currentText().isEmpty());
    EXPECT_GT(channel->width(), 50);
    EXPECT_TRUE(m_page->rect().contains(QRect(row->mapTo(m_page, QPoint(0, 0)), row->size())));
  }
  QTest::qWait(0);
  const QString path =
      dj::test::saveScreenshot("settings-audio", dj::test::onScreen(store()->window()));
  EXPECT_FALSE(path.isEmpty());
}

// No device anywhere: the page says so, readable in the window, with what
// to try.
TEST_F(AudioPageLook, NoDevice) {
  ASSERT_NO_FATAL_FAILURE(openPage(QSize(1024, 600)));
  auto* note = m_page->findChild<QLabel*>("noDeviceLabel");
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 15000));
  EXPECT_TRUE(note->text().startsWith("No sound device was found."));
  // The whole text is in view, on lines of the label's width.
  EXPECT_TRUE(m_page->rect().contains(QRect(note->mapTo(m_page, QPoint(0, 0)), note->size())));
  EXPECT_GE(note->height(), note->heightForWidth(note->width()));
  QTest::qWait(0);
  // Its letters stand out from what is behind them on the screen.
  const QImage shown = dj::test::onScreen(note);
  const QColor behind = shown.pixelColor(1, 1);
  EXPECT_GE(dj::test::strongestContrast(shown, shown.rect(), behind), 4.5);
  EXPECT_FALSE(
      dj::test::saveScreenshot("settings-audio-no-device", dj::test::onScreen(store()->window()))
          .isEmpty());
}

}  // namespace
