#include "audio/effects/effectconfig.h"

namespace dj::audio {

EffectConfig::EffectConfig(QObject* parent) : QObject(parent) {}

EffectConfig::~EffectConfig() = default;

}  // namespace dj::audio
