/*
 * Assigns track records member by member, by copy or by move, because the key result may only be
 * taken over in part; both operators share copyKeyMeasures for that.
 */
#include "audio/records/trackinfo.h"

namespace dj {

namespace {
void copyKeyMeasures(AUDIOKeyResults& to, const AUDIOKeyResults& from) {
  to.key = from.key;
  to.keyValue = from.keyValue;
  to.tuningHz = from.tuningHz;
}
}  // namespace

// A member added to the record must also be added here and in the move assignment. Otherwise
// assignment silently keeps the target's old value, while the defaulted constructors do take it
// over.
AUDIOTrackInfo& AUDIOTrackInfo::operator=(const AUDIOTrackInfo& other) {
  if (this != &other) {
    media = other.media;
    bpmResults = other.bpmResults;
    beatTimes = other.beatTimes;
    timeSignature = other.timeSignature;
    copyKeyMeasures(keyResults, other.keyResults);
    bpmOffset = other.bpmOffset;
    analysed = other.analysed;
    loudnessGain = other.loudnessGain;
  }
  return *this;
}

AUDIOTrackInfo& AUDIOTrackInfo::operator=(AUDIOTrackInfo&& other) noexcept {
  if (this != &other) {
    media = std::move(other.media);
    bpmResults = std::move(other.bpmResults);
    beatTimes = std::move(other.beatTimes);
    timeSignature = other.timeSignature;
    copyKeyMeasures(keyResults, other.keyResults);
    bpmOffset = other.bpmOffset;
    analysed = other.analysed;
    loudnessGain = other.loudnessGain;
  }
  return *this;
}

}  // namespace dj
