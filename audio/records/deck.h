#pragma once

#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/records/trackinfo.h"
#include "audio/records/vocabulary.h"
#include "platform/realtime/nonblocking.h"

class QObject;

namespace dj::audio {

class AudioMixer;
class EffectConfig;
class LibraryLink;

// A deck as the engine sees it. The engine holds its decks through this
// interface only, so the engine builds and is tested without the deck
// implementation; the program installs the factory that makes real decks.
//
// Every operation runs in the engine thread. A deck reports every change as
// a state value: object() emits stream_property_changed(AUDIOEnum,int,
// QVariant) and stream_error(DJErrorEnum,int,QVariant), the int being the
// deck number; declare them with these unqualified type names inside
// namespace dj::audio, as the engine connects them by signature. Positions
// are seconds of the track.
class Deck {
 public:
  virtual ~Deck() = default;

  // The volume path, in this order. The main-output level is
  // volume / 100 x fade x volume factor.
  virtual float getVolume() = 0;        // 0..100
  virtual int getOutputVolume() = 0;    // splitter volume x 100, truncated
  virtual float getFade() = 0;          // crossfader gain as last given
  virtual float getVolumeFactor() = 0;  // 0..1
  virtual bool setVolume(float volume) = 0;
  virtual bool applyFade(float fade) = 0;
  virtual bool applyVolumeFactor(float factor) = 0;

  // Identity and the signals' sender.
  virtual QObject* object() = 0;
  virtual int deckNumber() const = 0;

  // Mixer-side state the engine assigns.
  virtual bool isHeadphoneCue() const = 0;
  virtual void setHeadphoneCue(bool on) = 0;
  virtual int crossfaderSide() const = 0;  // 0 none, 1 side A, 2 side B
  virtual void setCrossfaderSide(int side) = 0;
  virtual void setHeadphoneLevel(float level) = 0;  // headphone splitters' volume

  // The deck's parameters, which the actions evaluate and store.
  enum class Param {
    Volume,
    VolumeFactor,
    Gain,
    Key,
    Pitch,
    Bass,
    Mid,
    Treble,
    Filter,
    LoopLength
  };
  virtual control_param* param(Param which) = 0;

  // Wiring by the engine.
  virtual void setOutputs(std::vector<AudioMixer*>* outputs) = 0;
  virtual void connectEffectList(EffectConfig* config) = 0;
  virtual void openDeckMixer(int outputSampleRate) = 0;
  virtual void reconnectOutputs() = 0;
  virtual void suspendForOutputClose() = 0;
  // The deck's own mixer (0 while it has none): its external source, an
  // input of the routing, plays into it.
  virtual uint32_t mixerHandle() const = 0;
  // The track library the deck and its pads ask; never null (the engine
  // hands LibraryLink::none() until the library is there).
  virtual void setLibraryLink(LibraryLink* link) = 0;

  // Track and transport.
  virtual bool OpenStream(const QString& path, const AUDIOTrackInfo& info) = 0;
  // The slow part of a load made ahead, off the engine's thread: the file
  // opened and scanned, its decoder started, the playback's buffers made.
  class PreparedStream {
   public:
    virtual ~PreparedStream() = default;
  };
  // True when the deck's loads are worth preparing ahead (prepareStream).
  virtual bool preparesAhead() const { return false; }
  // Prepares `path` for openPrepared; any thread, and it touches nothing of
  // the deck's state, so the deck may go on playing meanwhile. Null when the
  // deck prepares nothing ahead: its OpenStream then does the whole load.
  virtual std::unique_ptr<PreparedStream> prepareStream(const QString& path) {
    (void)path;
    return nullptr;
  }
  // OpenStream with what prepareStream made for the same path (engine
  // thread): the deck then only swaps the track in. A refused file is
  // reported as OpenStream reports it.
  virtual bool openPrepared(const QString& path, const AUDIOTrackInfo& info,
                            std::unique_ptr<PreparedStream> prepared) {
    (void)prepared;
    return OpenStream(path, info);
  }
  // What opening the deck's mixer and pads at `sampleRate` can have done
  // ahead, off the engine's thread (sounds decoded, sizes learnt): any
  // thread, touching nothing of the deck's state. What it returns keeps
  // that work until the openings have taken it; null when there is none.
  virtual std::shared_ptr<void> prepareStart(int sampleRate) const {
    (void)sampleRate;
    return nullptr;
  }
  virtual void close() = 0;
  virtual bool isLoaded() = 0;
  virtual bool isPlaying() = 0;
  virtual QString trackPath() const = 0;
  virtual double getPosition() = 0;
  // The play position in seconds as of the last rendered block, load, seek
  // or unload, read without a lock: the views ask for it many times a
  // second from the GUI thread, which must never wait for the deck.
  virtual double positionNow() const DJ_NONBLOCKING = 0;
  virtual double getLengthSeconds() = 0;
  virtual bool setPositionSeconds(double seconds) = 0;
  virtual void startSeek(double stepSeconds) = 0;
  virtual void stopSeek() = 0;
  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual void setReverse(bool on) = 0;
  virtual bool isReverse() = 0;
  virtual void setEndWarningTime(double seconds) = 0;
  virtual void reportBeat() = 0;  // sends 80 when the beat number changed
  // The engine tick: the bank effects take the priorities and transition
  // times their masters passed on from the effect list's thread.
  virtual void applyEffectRequests() = 0;
  // A report its audio callbacks left in the sound layer's report queue
  // (a marker reached, a beat crossed), handed over on the engine thread.
  virtual void receiveSoundReport(uint32_t kind, uint32_t channel, int64_t value,
                                  double number) = 0;
  virtual void sendAllProperties() = 0;
  virtual void refreshWaveformColors() = 0;
  virtual bool databaseTagChanged(const AUDIOTrackInfo& info) = 0;

  // Cues.
  virtual bool isCueSet(int cue) = 0;
  virtual bool setCue(int cue) = 0;
  virtual bool setCue(int cue, double seconds) = 0;
  virtual bool setCueName(int cue, const QString& name) = 0;
  virtual bool removeCue(int cue) = 0;
  virtual bool goToCue(int cue) = 0;
  virtual int getActiveCue() = 0;
  virtual bool posIsAtCue(int cue) = 0;
  virtual bool isCueing() = 0;
  virtual void setCueing(bool on) = 0;
  virtual bool isHotCueing() = 0;
  virtual void setHotCueing(bool on) = 0;
  virtual void setSmartCueing(bool on) = 0;

  // Loops.
  virtual bool SetLoopStart(bool snap) = 0;
  virtual bool SetLoopStart(double seconds, bool snap) = 0;
  virtual bool SetLoopEnd(bool snap) = 0;
  virtual bool SetLoopEnd(double seconds, bool snap, bool wrap) = 0;
  virtual bool removeLoop() = 0;
  virtual bool isLooping() = 0;
  virtual void SetLoopLength(double beats) = 0;
  virtual double GetLoopLengthBeats() = 0;
  virtual double GetLoopStart() = 0;
  virtual double GetLoopEnd() = 0;
  virtual double GetLoopLengthSeconds() = 0;
  virtual double GetBeatInterval() = 0;
  virtual void sendLoopInfo() = 0;
  virtual double presetLoopLength() const = 0;  // beats
  virtual void setPresetLoopLength(double beats) = 0;
  virtual void setEasyLoopMode(bool on) = 0;
  virtual bool easyLoopMode() const = 0;
  // Doubles (kind 4) or halves (kind 5) the preset length within 1/32..32
  // beats, a preset of 0 counting as 1/32, and sends 112 when it changed.
  virtual void stepLoopSelection(int kind) = 0;

  // Pitch, tempo, key, gain and EQ.
  virtual bool setPitch(float percent) = 0;
  virtual void setPitchRange(double percent) = 0;  // pitch limits -percent..+percent
  // The pitch action's catch state: a gesture counter, the held pitch
  // (percent), the catch time (seconds since start, 0 = none), the armed flag.
  struct PitchCatch {
    int gesture = 0;
    double heldPercent = 0.0;
    double catchSeconds = 0.0;
    bool armed = true;
  };
  virtual PitchCatch& pitchCatch() = 0;
  virtual bool setPitchBend(double amount, int durationMs) = 0;
  // The pitch's glide back to 0 (sends 29 when it starts, 30 when it ends).
  virtual bool isPitchResetting() = 0;
  virtual void startPitchReset() = 0;
  virtual void stopPitchReset() = 0;
  virtual bool setKey(float semitones) = 0;
  virtual int getKeyShift() = 0;      // whole semitones as heard
  virtual void toggleKeyShift() = 0;  // key shift off (ratio 1) or back on; sends 113
  virtual void toggleKeyLock() = 0;   // sends 24
  virtual bool setGain(float db) = 0;
  virtual float getGain() = 0;
  virtual bool setBass(float value) = 0;
  virtual bool setMid(float value) = 0;
  virtual bool setTreble(float value) = 0;
  virtual float getBass() = 0;
  virtual float getMid() = 0;
  virtual float getTreble() = 0;
  virtual bool toggleKillBass() = 0;
  virtual bool toggleKillMid() = 0;
  virtual bool toggleKillTreble() = 0;
  virtual bool applyEQFade(float fade, int band) = 0;  // band fader 0..2
  // The one-knob filter: amount is the filter parameter's new value (below 0
  // low pass, 0 off, above 0 high pass), which the deck stores and sends as 108.
  virtual bool setPassFilterAmount(float amount) = 0;
  virtual bool togglePassFilter() = 0;  // sends 109

  // Tempo and beat grid.
  virtual double getTrackBpm() = 0;
  virtual double getCurrentBpm() = 0;                 // as heard: track BPM x rate
  virtual double getSpeedRatio() = 0;                 // tempo x resampling, 1 without a track
  virtual double beatAtOrBefore(double seconds) = 0;  // -1 without a grid
  virtual double nextBeatTime(double seconds) = 0;    // -1 without a grid
  virtual bool matchBpm(double bpm) = 0;
  virtual bool setTrackBpm(double bpm) = 0;
  virtual void clearGridOffset() = 0;
  virtual AUDIOBPMResults bpmResults() = 0;
  virtual void moveGrid(double shiftSeconds) = 0;
  virtual void toggleTapListening() = 0;
  virtual void tapTempo() = 0;
  // Set by the sync action on the deck it moved, cleared on its reference.
  virtual bool isSynced() = 0;
  virtual void setSynced(bool on) = 0;

  // Scratch.
  virtual void scratchTo(int delta, bool autoStop) = 0;
  virtual void scratchStop() = 0;
  virtual bool isScratching() = 0;  // a jog or touch wheel holds the track

  // Effect banks (bank 0 or 1).
  virtual int effectCount(int bank) = 0;
  virtual QVector<int> effectOrder(int bank) = 0;
  virtual void setEffectOrder(int bank, const QVector<int>& order) = 0;
  virtual bool setEffectActive(int index, bool on, unsigned bank) = 0;
  virtual bool isEffectActive(int entry, int bank) = 0;
  virtual int selectedEffect() = 0;  // shared by both banks
  virtual void setSelectedEffect(int entry) = 0;
  virtual int selectedSlot() = 0;
  virtual void setSelectedSlot(int slot) = 0;
  virtual void setEffectBankLevel(int bank, float level) = 0;
  virtual float effectBankLevel(int bank) = 0;
  virtual bool setEffectParam(int entry, int parameter, float value, int bank) = 0;
  virtual bool setEffectParamLimits(int entry, int parameter, double a, double b, int bank) = 0;
  virtual void setEffectBankLevelLimits(int bank, float a, float b) = 0;
  virtual void toggleEffectBank(int bank) = 0;
  virtual void sendEffectList(int bank) = 0;
  // Parameter 0..5 of an entry of a bank, null outside them.
  virtual control_param* effectParam(int entry, int parameter, int bank) = 0;

  // Source mode (3 = external input) and the meter.
  virtual int getSourceMode() = 0;
  virtual void setPanelMode(int mode) = 0;
  virtual std::pair<float, float> outputLevels() = 0;  // left, right 0..1

  // Sampler pads (pad 1..4).
  virtual void createSamplers() = 0;
  virtual void saveSamplerSettings() = 0;
  virtual void sendSamplesList(int selectedPad) = 0;
  virtual void sendSamplerLengths() = 0;
  virtual double getSamplePosition(int pad) = 0;  // -1 when silent or absent
  virtual bool isSamplePlaying(int pad) = 0;
  virtual void restartSample(int pad) = 0;
  virtual void loadSample(int pad, const QString& path) = 0;
  virtual void toggleSamplePlay(int pad) = 0;
  virtual void stopSample(int pad) = 0;
  virtual void stopAllSamples() = 0;  // then sends the pad list
  virtual void toggleSampleLoop(int pad) = 0;
  virtual void toggleSampleRecord(int pad) = 0;
  virtual void stopSampleRecord(int pad) = 0;
  virtual void saveSample(int pad, const QString& name) = 0;
  virtual void setSampleVolume(int pad, float volume) = 0;
  virtual void captureLoopToSample(int pad, const QString& source, double start, double end) = 0;
  // The library changed what it knows of the file at `path`: the pads
  // holding it ask again.
  virtual void padTrackChanged(const QString& path) = 0;

  // Step sequencer.
  virtual double sequencerPosition() = 0;  // -1 when it does not run
  virtual void startSequencer() = 0;
  virtual void stopSequencer() = 0;
  virtual bool isSequencerRunning() = 0;
  virtual void loadSequencerSample(int row, const QString& path) = 0;
  virtual void toggleSequencerStep(int row, int step) = 0;
  virtual void setSequencerVolume(float volume) = 0;
  virtual void sendSequencerState() = 0;
};

}  // namespace dj::audio
