// The engine with real decks keeps the pads, the effect slots and the
// volumes in config.xml while it runs: written by the settings' worker at
// the next whole second after a change, never more than once a second,
// and a settings Ok afterwards writes them too.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMetaObject>
#include <functional>

#include "app/enginetimer.h"
#include "app/settingsmanager.h"
#include "audio/deck/bassstream.h"
#include "audio/engine/basscontrol.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

// An element of config.xml as it is on disk: its attributes, or its text
// under "text".
QMap<QString, QString> onDisk(const QString& key) {
  QFile file(settings_manager::configPath());
  QDomDocument document;
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) return {};
  const QDomNodeList found = document.elementsByTagName(key);
  if (found.isEmpty()) return {};
  const QDomElement element = found.at(0).toElement();
  QMap<QString, QString> map;
  const QDomNamedNodeMap attributes = element.attributes();
  for (int i = 0; i < attributes.count(); ++i)
    map.insert(attributes.item(i).nodeName(), attributes.item(i).nodeValue());
  if (!element.text().isEmpty()) map.insert("text", element.text());
  return map;
}

class KeptSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(snd::bindLinkedModules());
    for (const char* name : {"one.wav", "two.wav"}) {
      const QString path = QDir(test::homeDir()).filePath(name);
      ASSERT_TRUE(test::writeFloatWav(
          path, test::makeSound(44100, 2, 22050, [](int64_t f, int) { return f % 50 * 0.01f; })));
      sounds << path;
    }
    clock.emplace();
    BassControl::MonitorSources sources;
    sources.cpuTimes = [] { return platform::CpuTimes{}; };
    BassControl::setMonitorSources(sources);
    BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
      return new BassStream(n, recorder, parent);
    });
    // Pad 2 of deck 1 as an earlier run left it.
    settings()->setValues(Settings_Audio, "sample1-2",
                          {{"file", sounds[1]}, {"volume", "100"}, {"loop", "0"}});
    engine = BassControl::instance();
    inEngine([this] { engine->createAllSamplers(); });
  }
  void TearDown() override {
    BassControl::deleteInstance();
    BassControl::setDeckFactory({});
    BassControl::setMonitorSources({});
    clock.reset();
    snd::unbindModules();
  }
  static settings_manager* settings() { return settings_manager::instance(); }
  void inEngine(const std::function<void()>& f) {
    QMetaObject::invokeMethod(engine, f, Qt::BlockingQueuedConnection);
  }
  void act(UIActionEnum action, int channel, double value, const QVariant& payload = {}) {
    control_value v;
    v.kind = CV_set;
    v.valid = true;
    v.pressed = true;
    v.value = value;
    v.payload = payload;
    inEngine([&] { engine->received_ui_action(action, channel, v); });
  }
  // Moves the engine's clock on, and waits for the writes it started.
  void advanceTo(double seconds) {
    inEngine([&] { clock->advanceTo(seconds); });
    settings()->waitForWrites();
  }

  std::optional<common::ManualTimerClock> clock;
  BassControl* engine = nullptr;
  QStringList sounds;
};

TEST_F(KeptSettings, PadsEffectSlotsAndVolumesReachConfigXmlWhileTheEngineRuns) {
  advanceTo(0.2);
  act(UI_sample_load, 1001, 0, sounds[0]);
  act(UI_sample_loop, 1002, 0);
  act(UI_effect_select, 1, 1, 3);  // slot 1 of bank 1 gets effect 3
  act(UI_master_volume, 0, 0);
  advanceTo(0.9);
  EXPECT_TRUE(onDisk("sample1-1").isEmpty()) << "written before the second was up";
  advanceTo(1.0);
  EXPECT_EQ(onDisk("sample1-1").value("file"), sounds[0]);
  EXPECT_EQ(onDisk("sample1-2").value("loop"), "1");
  EXPECT_TRUE(onDisk("FX-effect-1").value("effect0").startsWith("3 "))
      << onDisk("FX-effect-1").value("effect0").toStdString();
  EXPECT_EQ(onDisk("master-volume").value("text"), "0");

  // More changes within the next second are written once, at its end.
  advanceTo(1.2);
  act(UI_sample_loop, 1002, 0);
  advanceTo(1.5);
  act(UI_sample_load, 1001, 0, sounds[1]);
  advanceTo(1.9);
  EXPECT_EQ(onDisk("sample1-2").value("loop"), "1");
  EXPECT_EQ(onDisk("sample1-1").value("file"), sounds[0]);
  advanceTo(2.0);
  EXPECT_EQ(onDisk("sample1-2").value("loop"), "0");
  EXPECT_EQ(onDisk("sample1-1").value("file"), sounds[1]);

  // A settings Ok writes the file as the store holds it: the pads with it.
  settings()->saveInBackground();
  settings()->waitForWrites();
  EXPECT_EQ(onDisk("sample1-1").value("file"), sounds[1]);
}

// Nothing changed, nothing written: the engine's ticks leave the file alone.
TEST_F(KeptSettings, AnUnchangedSetupIsNotWrittenAgain) {
  advanceTo(1.0);
  const QFileInfo first(settings_manager::configPath());
  ASSERT_TRUE(first.exists());
  const QDateTime written = first.lastModified();
  QFile::remove(settings_manager::configPath());
  advanceTo(5.0);
  EXPECT_FALSE(QFileInfo::exists(settings_manager::configPath()))
      << "written again at " << written.toString().toStdString();
}

}  // namespace
}  // namespace dj::audio
