#pragma once

#include <QList>
#include <QPointF>

#include "app/settingsrecords.h"

namespace dj {

// The values a fresh configuration starts with, in one place: the settings
// pages fall back on them for every key config.xml does not hold, and the
// developer tools (which run without the pages) publish them so that the
// engine and the decks behave as in the program on a first start.

// The crossfader curve presets of the mixer page: 0 Mix, 1 Scratch, 2 the
// starting shape of Custom. Points on the page's canvas, 0..200 on both
// axes, y down (0 full level, 200 silent).
struct crossfader_curves {
  QList<QPointF> deckA;
  QList<QPointF> deckB;
};
// Any other type gives the Custom shape.
const crossfader_curves& crossfader_preset(int type);
// Canvas points as the engine's curve: fader position and attenuation in
// percent (see cfg_mixer).
QList<QPointF> crossfader_percent(const QList<QPointF>& canvasPoints);

// The mixer page's factory values, with the Mix curves.
cfg_mixer factory_mixer_settings();
// The general page's factory values.
cfg_general factory_general_settings();

// Publishes both records (app_settings) for a process that has no settings
// pages.
void publish_factory_settings();

}  // namespace dj
