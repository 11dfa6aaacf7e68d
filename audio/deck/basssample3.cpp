#include "audio/deck/basssample3.h"

namespace dj::audio {

BassSample3::BassSample3(QObject* parent) : QThread(parent) {}

BassSample3::~BassSample3() = default;

void BassSample3::plugToMixer(uint32_t) {}

void BassSample3::unplugFromMixer() {}

void BassSample3::restart() {}

void BassSample3::setBeatInfo(const AUDIOBPMResults&, double) {}

void BassSample3::setTempoFactor(float) {}

void BassSample3::rescanPeaks() {}

}  // namespace dj::audio
