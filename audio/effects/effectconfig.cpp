#include "audio/effects/effectconfig.h"

namespace dj::audio {

EffectConfig::EffectConfig(QObject* parent) : QObject(parent) {}

EffectConfig::~EffectConfig() = default;

int EffectConfig::count() const { return 0; }

}  // namespace dj::audio
