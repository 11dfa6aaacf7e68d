/*
 * Holds the starting values of the mixer and general settings and the crossfader curves behind
 * them. The mixer record takes preset 0 from the curve table, in canvas units, and runs it through
 * crossfader_percent before storing it. publish_factory_settings builds both records first, so
 * that the update callback only has to assign them.
 */
#include "app/factorysettings.h"

#include "app/appsettings.h"

namespace dj {

const crossfader_curves& crossfader_preset(int type) {
  static const crossfader_curves presets[] = {
      {{{0, 0}, {120, 0}, {166, 200}, {200, 200}}, {{0, 200}, {33, 200}, {80, 0}, {200, 0}}},
      {{{0, 0}, {100, 0}, {171, 0}, {200, 200}}, {{0, 200}, {28, 0}, {100, 0}, {200, 0}}},
      {{{0, 0}, {100, 0}, {186, 0}, {200, 200}}, {{0, 200}, {13, 0}, {100, 0}, {200, 0}}},
  };
  // An index outside the table, such as -1 or 3, becomes 2. The table is static, so the returned
  // reference stays valid.
  return presets[type < 0 || type > 2 ? 2 : type];
}

QList<QPointF> crossfader_percent(const QList<QPointF>& canvasPoints) {
  QList<QPointF> percent;
  percent.reserve(canvasPoints.size());
  // Halving maps the canvas's 0..200 to 0..100: (166, 200) becomes (83, 100).
  for (const QPointF& p : canvasPoints) percent.append(p * 0.5);
  return percent;
}

cfg_mixer factory_mixer_settings() {
  cfg_mixer m;
  m.crossfaderType = 0;
  m.curveA = crossfader_percent(crossfader_preset(0).deckA);
  m.curveB = crossfader_percent(crossfader_preset(0).deckB);
  m.eqType = 0;
  m.autoGain = true;
  m.gainLowerLimit = -90;
  m.gainUpperLimit = 80;
  return m;
}

cfg_general factory_general_settings() {
  cfg_general g;
  g.maxFileSizeDecompression = 15;
  g.skinResizingFast = false;
  g.pitchReset = true;
  g.eqReset = true;
  g.fxReset = false;
  g.autoPitchMatching = false;
  g.autoHeadphones = true;
  g.cpuOptimization = true;
  g.songEndAlert = 30;
  g.tonalityStandardNotation = true;
  g.jogPitchBendSensitivity = 22;
  g.scratchSensitivity = 50;
  g.cueSensitivity = 50;
  g.autoCueFirstBeat = true;
  g.highPerformance = QVariant(true);
  g.highPerformanceLoaded = QVariant(true);
  return g;
}

void publish_factory_settings() {
  const cfg_mixer mixer = factory_mixer_settings();
  const cfg_general general = factory_general_settings();
  app_settings::update([&](published_settings& s) {
    s.mixer_options = mixer;
    s.general_options = general;
  });
}

}  // namespace dj
