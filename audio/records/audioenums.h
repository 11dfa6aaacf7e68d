#pragma once

#include <QMetaType>

namespace dj {

// The id of an engine state value. Every state change travels as
// (AUDIOEnum id, int channel, QVariant payload); the channel is the deck
// number (1, 2) for deck values, 0 for global values, or the raw channel of
// the action that caused the value. The payload type is fixed per id and
// noted beside it. Ids 3, 26, 38, 42, 53, 60, 72, 81..88 and 111 are never
// sent by the engine.
enum AUDIOEnum : int {
  AUDIO_WAVEFORM_CHUNK = 0,                 // dj::AudioPeak (from the peaks thread)
  AUDIO_WAVEFORM_START = 1,                 // int total windows: a scan started
  AUDIO_WAVEFORM_DONE = 2,                  // int 0: the scan ended
  AUDIO_LENGTH = 4,                         // dj::AUDIOLength
  AUDIO_SONG_POSITIONS = 5,                 // dj::AudioSongPos (position signal)
  AUDIO_CUE_SET = 6,                        // dj::AudioCue: set, moved or renamed
  AUDIO_CUE_REMOVED = 7,                    // int cue number
  AUDIO_CUE_DELETED = 8,                    // dj::AudioCue: the removed cue (after 7)
  AUDIO_CUEING = 9,                         // bool
  AUDIO_FILE_LOADED = 10,                   // QString path
  AUDIO_PLAYING = 11,                       // bool
  AUDIO_PAUSED = 12,                        // int
  AUDIO_STOPPED_AT_START = 13,              // int
  AUDIO_TRACK_ENDED = 14,                   // QString path of the deck's track (channel 0)
  AUDIO_MASTER_VOLUME = 15,                 // dj::AudioProp
  AUDIO_DECK_VOLUME = 16,                   // dj::AudioProp
  AUDIO_CROSSFADER = 17,                    // dj::AudioProp
  AUDIO_BASS_FADER = 18,                    // dj::AudioProp
  AUDIO_MEDIUM_FADER = 19,                  // dj::AudioProp
  AUDIO_HIGH_FADER = 20,                    // dj::AudioProp
  AUDIO_ACTIVE_DECK = 21,                   // int
  AUDIO_MEDIA_INFO = 22,                    // dj::AudioMediaInfo of the loaded track
  AUDIO_KEY_SHIFT = 23,                     // dj::AudioProp
  AUDIO_KEY_LOCK = 24,                      // bool
  AUDIO_KEY_RESULTS = 25,                   // dj::AUDIOKeyResults
  AUDIO_PITCH = 27,                         // dj::AudioProp
  AUDIO_TEMPO_RATE = 28,                    // double: effective playback rate
  AUDIO_PITCH_RESET_RUNNING = 29,           // int 0
  AUDIO_PITCH_RESET_ENDED = 30,             // int 0
  AUDIO_GAIN = 31,                          // dj::AudioProp
  AUDIO_EQ_BASS = 32,                       // dj::AudioProp
  AUDIO_EQ_MID = 33,                        // dj::AudioProp
  AUDIO_EQ_TREBLE = 34,                     // dj::AudioProp
  AUDIO_KILL_BASS = 35,                     // bool
  AUDIO_KILL_MID = 36,                      // bool
  AUDIO_KILL_TREBLE = 37,                   // bool
  AUDIO_BEAT_TIMES = 39,                    // QVector<double>
  AUDIO_BPM_RESULTS = 40,                   // dj::AUDIOBPMResults
  AUDIO_MEDIA_INFO_REPLY = 41,              // dj::AudioMediaInfo ("get_media_info")
  AUDIO_VISUALS = 43,                       // dj::VisualsSource (visuals signal)
  AUDIO_EFFECT_LIST = 44,                   // dj::AUDIOEffects (channel = bank + 1)
  AUDIO_SAMPLER_LIST = 45,                  // dj::AUDIOSamples
  AUDIO_SAMPLER_STOPPED = 46,               // int 0 (consumed by the engine)
  AUDIO_SAMPLER_RECORD_TIMEOUT = 47,        // int pad number (consumed by the engine)
  AUDIO_SAMPLER_OPEN_FAILED = 48,           // int pad channel
  AUDIO_RECORDER_STATE = 49,                // dj::AudioRecord
  AUDIO_LOOP = 50,                          // dj::AUDIOLoop
  AUDIO_PITCH_RANGE = 51,                   // int range index
  AUDIO_REVERSE = 52,                       // int 1 on, 0 off
  AUDIO_UNLOADED = 54,                      // int
  AUDIO_HEADPHONE_VOLUME = 55,              // dj::AudioProp
  AUDIO_HEADPHONE_MIX = 56,                 // dj::AudioProp
  AUDIO_MIC_VOLUME = 57,                    // dj::AudioProp
  AUDIO_MIC_ON = 58,                        // bool
  AUDIO_AUTOMIX_STATE = 59,                 // int
  AUDIO_END_WARNING = 61,                   // int 0 on channel 0 (consumed by the engine)
  AUDIO_END_OF_TRACK = 62,                  // int deck number on channel 0 (consumed)
  AUDIO_ARRANGER_RUNNING = 63,              // bool
  AUDIO_ARRANGER_POSITION = 64,             // double step / 16, or int -1 when stopped
  AUDIO_ARRANGER_PATTERN = 65,              // dj::AUDIOArrangerSampleConfig
  AUDIO_ARRANGER_TITLE = 66,                // QString
  AUDIO_ARRANGER_VOLUME = 67,               // float 0..100
  AUDIO_ANALYSIS_PROGRESS = 68,             // dj::AudioAnalyzeData
  AUDIO_PFL_SELECT = 69,                    // bool headphone cue
  AUDIO_CROSSFADER_SOURCE_LEFT = 70,        // bool
  AUDIO_CROSSFADER_SOURCE_RIGHT = 71,       // bool
  AUDIO_LOOP_SHIFT = 73,                    // dj::AudioProp
  AUDIO_LOOP_LENGTH = 74,                   // dj::AudioProp
  AUDIO_JUMPED_TO_CUE = 75,                 // int cue number
  AUDIO_SCRATCH_MODE = 76,                  // bool
  AUDIO_BROWSER_UP_DOWN = 77,               // int
  AUDIO_BROWSER_FOLDER_FILES = 78,          // double
  AUDIO_BROWSER_LOAD_DECK = 79,             // int
  AUDIO_BEAT_NUMBER = 80,                   // qint64
  AUDIO_MIDI_SIGNAL = 89,                   // int
  AUDIO_EASY_LOOP = 90,                     // bool
  AUDIO_ARROW_COUNTER = 91,                 // dj::control_value
  AUDIO_PLAYED_30S = 92,                    // QString path
  AUDIO_DECK_SYNCED = 93,                   // bool
  AUDIO_PITCH_BEND = 94,                    // double
  AUDIO_SMART_CUEING = 95,                  // bool
  AUDIO_UPDATE_TRACK_INDEXES = 96,          // QString
  AUDIO_PANEL_REQUEST = 97,                 // dj::Panel_info
  AUDIO_ZOOM = 98,                          // dj::control_value
  AUDIO_EFFECT_BANK_STATUS = 99,            // dj::AUDIOEffectBankActivationStatus
  AUDIO_EFFECT_BANK_LEVELS = 100,           // dj::AUDIOEffectBankActivationStatus
  AUDIO_EXTEND_BROWSER = 101,               // int
  AUDIO_SHIFT_CUE_PANEL = 102,              // int
  AUDIO_RECORDING_VOLUME = 103,             // dj::AudioProp
  AUDIO_EFFECT_LIMITS = 104,                // dj::AUDIOEffectLimitInfo
  AUDIO_WETNESS_LIMITS = 105,               // dj::AUDIOEffectLimitInfo
  AUDIO_MACRO_PANEL_ENABLED = 106,          // bool
  AUDIO_MACRO_FX_AMOUNT = 107,              // double
  AUDIO_FILTER_AMOUNT = 108,                // dj::AudioProp
  AUDIO_FILTER_ON = 109,                    // bool
  AUDIO_PANEL_MODE = 110,                   // int (3 = external source)
  AUDIO_PRESET_LOOP_LENGTH = 112,           // double beats
  AUDIO_KEY_TOGGLE = 113,                   // bool
  AUDIO_SCAN_FILES_FINISHED = 114,          // QString
  AUDIO_TAGS_TO_READ = 115,                 // QString
  AUDIO_BROWSER_LOAD_OR_EXPAND = 116,       // int
  AUDIO_BROWSER_TOGGLE_FOLDER_FILES = 117,  // double
  AUDIO_TAP_LISTENING = 118,                // bool
  AUDIO_TAPPED_BPM = 119,                   // double
};

// The category of an error sent with send_error; the payload is a
// dj::UIDJError.
enum DJErrorEnum : int {
  DJERROR_AUDIO_DEVICE = 0,  // a device failed, no output; code 9 = devices work again
  DJERROR_CONTROLLER = 1,    // controller device status
  DJERROR_SAMPLE_TOO_LONG = 5,
  DJERROR_NO_LOOP = 6,  // no loop to extract
  DJERROR_RECORDING = 7,
  DJERROR_FILE = 8,  // file or format problem, routing warnings
  DJERROR_AUTOMIX = 10,
  // A notice that matters (a privilege refused): it stands on the status
  // line for its whole time, after the notices before it.
  DJERROR_NOTICE = 11,
};

// Registers the short names the signal signatures use ("AUDIOEnum",
// "DJErrorEnum") and every engine and deck record, so queued connections
// and string-based lookups find them. Safe to call more than once.
void registerEngineMetaTypes();

}  // namespace dj

Q_DECLARE_METATYPE(dj::AUDIOEnum)
Q_DECLARE_METATYPE(dj::DJErrorEnum)
