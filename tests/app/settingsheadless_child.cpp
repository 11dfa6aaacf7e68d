// A program without a GUI application, as the command-line tools are:
// worker threads open the settings store first and write and read it, while
// the main thread runs fx.xml's "Delay" (whose filter reads a setting) over
// a block. Prints what it saw and saves the store; exit status 0 when every
// read gave what was written and the block stayed finite.
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

#include "app/appsettings.h"
#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/zpfilterdelay.h"

namespace {

constexpr int kWorkers = 4;
constexpr int kRounds = 200;

QDomElement presetNamed(const QDomDocument& document, const QString& name) {
  for (QDomElement e = document.documentElement().firstChildElement("effect"); !e.isNull();
       e = e.nextSiblingElement("effect"))
    if (e.attribute("name") == name) return e;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using dj::settings_manager;

  std::atomic<int> wrongReads{0};
  std::latch start(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([w, &start, &wrongReads] {
      start.arrive_and_wait();  // every worker asks for the store at once
      settings_manager* store = settings_manager::instance();
      const QString key = QString("worker-%1").arg(w);
      for (int i = 0; i < kRounds; ++i) {
        store->setValue(Settings_General, key, QString::number(i));
        store->setSubValue(Settings_Mixer, "workers", key, QString::number(i));
        if (store->value(Settings_General, key) != QString::number(i)) ++wrongReads;
      }
    });
  }

  QFile file(":/config/fx.xml");
  QDomDocument document;
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) return 3;
  const QDomElement delay = presetNamed(document, "Delay");
  if (delay.isNull()) return 3;
  constexpr int kRate = 48000;
  dj::app_settings::update([](dj::published_settings& s) { s.output_samplerate = kRate; });
  bool finite = true;
  {
    dj::audio::CAudioEffectZPEffect effect(0);
    effect.loadFromXml(delay, false);
    effect.setActive(true, 0);
    std::vector<float> block(2 * 4096);
    for (size_t i = 0; i < block.size(); ++i) block[i] = float(0.5 * std::sin(0.05 * double(i)));
    dj::audio::CAudioEffectZPEffect::effectDspProc(0, 0, block.data(),
                                                   uint32_t(block.size() * sizeof(float)), &effect);
    for (float s : block) finite = finite && std::isfinite(s);
  }

  for (std::thread& t : workers) t.join();
  std::printf("transition %d\nwrong_reads %d\nfinite %d\n",
              dj::audio::ZPFilterDelay::transitionTimeMs(), wrongReads.load(), finite ? 1 : 0);
  const bool saved = settings_manager::instance()->save();
  return saved && finite && wrongReads.load() == 0 ? 0 : 1;
}
