/*
 * Makes the records the engine sends and receives known to Qt's meta-type system at run time, so
 * they can be stored as arguments of queued signals and looked up by name. The one function holds
 * the whole list and keeps no state of its own.
 */
#include "audio/records/enginerecords.h"

#include <QVector>

#include "audio/records/audioenums.h"
#include "audio/records/audiopeak.h"
#include "audio/records/deckrecords.h"
#include "audio/records/trackinfo.h"

namespace dj {

// Has to run before the first queued signal or string-based connection that needs one of these
// types. A repeated call is harmless: registering a known type again gives back the same id.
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
  qRegisterMetaType<QVector<double>>("QVector<double>");
}

}  // namespace dj
