// The effect description (a preset file): every effect it describes is
// made with its filters, its knobs turned through their range, a block of
// sound processed through each filter for mono and stereo, and the effect
// written back and read again.

#include <QDomDocument>
#include <cmath>
#include <vector>

#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/zpfilterbase.h"
#include "fuzz/fuzzhome.h"

using namespace dj::audio;

namespace {

void render(ZPFilterBase* filter, int channels) {
  if (!filter->updateChannelCount(channels)) return;
  constexpr int kFrames = 256;
  std::vector<std::vector<float>> blocks(channels, std::vector<float>(kFrames));
  for (auto& block : blocks)
    for (int i = 0; i < kFrames; ++i) block[i] = float(std::sin(i * 0.05)) * 0.5f;
  std::vector<float*> pointers;
  for (auto& block : blocks) pointers.push_back(block.data());
  for (int knob = 0; knob < CAudioEffectZPEffect::kKnobs; ++knob) {
    for (float value : {0.0f, 0.5f, 1.0f}) {
      filter->applyKnobStage(knob, value);
      filter->processStage(pointers.data(), pointers.data(), kFrames);
    }
  }
  filter->clearStageState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  const QString path = dj::fuzz::writeInput("fx.xml", data, size);
  if (path.isEmpty()) return 0;
  EffectConfig config(nullptr, path);
  for (int i = 0; i < config.count() && i < 16; ++i) {
    CAudioEffectZPEffect* effect = config.effectAt(i);
    for (int p = -1; p <= effect->getParamCount() && p < 8; ++p) {
      effect->getParamName(p);
      effect->setParam(p, effect->getParamDefault(p));
      effect->setParam(p, effect->getParamMax(p));
    }
    effect->resetParams();
    const QList<ZPFilterBase*> filters = effect->filters();
    for (int f = 0; f < filters.size() && f < 8; ++f) {
      ZPFilterBase* copy = filters[f]->clone();
      if (!copy) continue;
      render(copy, 2);
      render(copy, 1);
      delete copy;
    }
    QDomDocument document;
    QDomElement root = document.createElement("effects");
    document.appendChild(root);
    effect->saveToXml(root);
    CAudioEffectZPEffect again(0);
    again.loadFromXml(root.firstChildElement(), false);
    effect->reloadFromXml(root.firstChildElement(), false);
  }
  return 0;
}
