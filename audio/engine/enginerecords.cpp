/*
 * Gives Qt's meta-type system the records and enums that the engine's signals and variants carry.
 * A queued connection made by signature finds its argument types by name at run time, so the one
 * function here has to run before the first such connection is made. Calling it again changes
 * nothing, because Qt hands back the id a type already has.
 */
#include "audio/engine/enginerecords.h"

#include <QVector>

#include "audio/engine/audioenums.h"
#include "audio/engine/audiopeak.h"
#include "audio/engine/deckrecords.h"
#include "audio/engine/trackinfo.h"

namespace dj {

void registerEngineMetaTypes() {
  // Short names as the signal signatures spell them.
  qRegisterMetaType<AUDIOEnum>("AUDIOEnum");
  qRegisterMetaType<DJErrorEnum>("DJErrorEnum");
  // Every record under its qualified name.
  qRegisterMetaType<AUDIOEnum>();
  qRegisterMetaType<DJErrorEnum>();
  qRegisterMetaType<UIDJError>();
  qRegisterMetaType<AudioSongPos>();
  qRegisterMetaType<VisualsSource>();
  qRegisterMetaType<AudioProp>();
  qRegisterMetaType<AutomixOptions>();
  qRegisterMetaType<AUDIOEffectLimitInfo>();
  qRegisterMetaType<velocity_data>();
  qRegisterMetaType<AudioRecord>();
  qRegisterMetaType<AudioAnalyzeData>();
  qRegisterMetaType<Panel_info>();
  qRegisterMetaType<AudioMediaInfo>();
  qRegisterMetaType<AUDIOTrackInfo>();
  qRegisterMetaType<AUDIOLength>();
  qRegisterMetaType<AUDIOLoop>();
  qRegisterMetaType<AudioPeak>();
  qRegisterMetaType<AudioCue>();
  qRegisterMetaType<AUDIOBPMResults>();
  qRegisterMetaType<AUDIOKeyResults>();
  qRegisterMetaType<AUDIOEffects>();
  qRegisterMetaType<AUDIOEffectBankActivationStatus>();
  qRegisterMetaType<AUDIOSamples>();
  qRegisterMetaType<AUDIOArrangerSampleConfig>();
  qRegisterMetaType<audio::AnalyzeRequest>();
  // The name is given explicitly because a queued signal looks its argument up by the spelling in
  // its signature.
  qRegisterMetaType<QVector<double>>("QVector<double>");
}

}  // namespace dj
