#pragma once

// A deck for engine tests: the state the engine reads is plain data the test
// sets, and every call the engine makes that changes something is logged.

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <array>
#include <cmath>

#include "audio/deck/deck.h"
#include "audio/engine/audioenums.h"

namespace dj::audio {

class FakeDeck : public QObject, public Deck {
  Q_OBJECT
 public:
  FakeDeck(int number, QObject* parent) : QObject(parent), number(number) {
    params.fill(control_param(0, 100, 50));
    params[static_cast<int>(Param::Pitch)] = control_param(-6, 6, 0);
  }

  // What the engine reads.
  int number;
  bool loaded = false;
  bool playing = false;
  double position = 0.0;
  QString path;
  double bpm = 0.0;  // as heard
  double speed = 1.0;
  double firstBeat = 0.0;   // grid: first beat time and beat length
  double beatLength = 0.0;  // 0: no grid
  float volume = 100.0f;
  float fade = 1.0f;
  bool cued = false;
  int side = 0;
  std::pair<float, float> levels{0.0f, 0.0f};
  std::array<double, 4> padPositions{-1, -1, -1, -1};
  double sequencer = -1.0;
  std::array<int, 2> effects{4, 4};
  std::array<QVector<int>, 2> orders;
  std::array<float, 2> bankLevels{0, 0};
  std::array<control_param, 10> params;

  // What the engine did.
  QStringList calls;
  float headphoneLevel = -1.0f;
  double pitchRange = 0.0;
  double presetLoop = 0.0;
  PitchCatch catchState{3, 1.5, 2.5, false};

  void emitProperty(AUDIOEnum id, int channel, QVariant value) {
    emit stream_property_changed(id, channel, value);
  }
  void emitError(DJErrorEnum category, int channel, QVariant value) {
    emit stream_error(category, channel, value);
  }

  QObject* object() override { return this; }
  int deckNumber() const override { return number; }
  float getVolume() override { return volume; }
  float getFade() override { return fade; }
  bool setVolume(float v) override {
    volume = v;
    return true;
  }
  bool applyFade(float f) override {
    fade = f;
    return true;
  }
  bool isHeadphoneCue() const override { return cued; }
  void setHeadphoneCue(bool on) override { cued = on; }
  int crossfaderSide() const override { return side; }
  void setCrossfaderSide(int s) override { side = s; }
  void setHeadphoneLevel(float level) override { headphoneLevel = level; }
  control_param* param(Param which) override { return &params[static_cast<int>(which)]; }
  bool isLoaded() override { return loaded; }
  bool isPlaying() override { return playing; }
  QString trackPath() const override { return path; }
  double getPosition() override { return position; }
  void reportBeat() override { calls << "reportBeat"; }
  double getCurrentBpm() override { return bpm; }
  double getSpeedRatio() override { return speed; }
  double beatAtOrBefore(double t) override {
    if (beatLength <= 0) return -1;
    if (t < firstBeat) return firstBeat;
    return firstBeat + beatLength * std::trunc((t - firstBeat) / beatLength);
  }
  double nextBeatTime(double t) override {
    if (beatLength <= 0) return -1;
    if (t < firstBeat) return firstBeat;
    return firstBeat + beatLength * (std::trunc((t - firstBeat) / beatLength) + 1);
  }
  void setPitchRange(double percent) override { pitchRange = percent; }
  bool setPitch(float percent) override {
    calls << QString("setPitch %1").arg(percent);
    return true;
  }
  PitchCatch& pitchCatch() override { return catchState; }
  double presetLoopLength() const override { return presetLoop; }
  void setPresetLoopLength(double beats) override { presetLoop = beats; }
  int effectCount(int bank) override { return effects[bank]; }
  QVector<int> effectOrder(int bank) override { return orders[bank]; }
  void setEffectOrder(int bank, const QVector<int>& order) override { orders[bank] = order; }
  void setEffectBankLevel(int bank, float level) override { bankLevels[bank] = level; }
  float effectBankLevel(int bank) override { return bankLevels[bank]; }
  bool setEffectActive(int index, bool on, unsigned bank) override {
    calls << QString("setEffectActive %1 %2 %3").arg(index).arg(on).arg(bank);
    return index == 2;
  }
  void sendEffectList(int bank) override { calls << QString("sendEffectList %1").arg(bank); }
  std::pair<float, float> outputLevels() override { return levels; }
  double getSamplePosition(int pad) override { return padPositions[pad - 1]; }
  double sequencerPosition() override { return sequencer; }
  void sendSamplesList(int page) override { calls << QString("sendSamplesList %1").arg(page); }
  void sendSamplerLengths() override { calls << "sendSamplerLengths"; }
  void stopSampleRecord(int pad) override { calls << QString("stopSampleRecord %1").arg(pad); }
  void createSamplers() override { calls << "createSamplers"; }
  void saveSamplerSettings() override { calls << "saveSamplerSettings"; }
  void refreshWaveformColors() override { calls << "refreshWaveformColors"; }
  void connectEffectList(EffectConfig*) override { calls << "connectEffectList"; }
  void setOutputs(std::vector<AudioMixer*>*) override { calls << "setOutputs"; }

  // Everything else does nothing.
  bool applyEQFade(float, int) override { return false; }
  bool isEffectActive(int, int) override { return false; }
  int selectedEffect() override { return 0; }
  void setSelectedEffect(int) override {}
  int selectedSlot() override { return 0; }
  void setSelectedSlot(int) override {}
  int getOutputVolume() override { return 0; }
  float getVolumeFactor() override { return 0; }
  bool applyVolumeFactor(float) override { return false; }
  void openDeckMixer(int) override {}
  void reconnectOutputs() override {}
  void suspendForOutputClose() override {}
  bool OpenStream(const QString&, const AUDIOTrackInfo&) override { return false; }
  void close() override {}
  double getLengthSeconds() override { return 0; }
  bool setPositionSeconds(double) override { return false; }
  void startSeek(double) override {}
  void stopSeek() override {}
  bool play() override { return false; }
  bool pause() override { return false; }
  bool stop() override { return false; }
  void setReverse(bool) override {}
  bool isReverse() override { return false; }
  void setEndWarningTime(double) override {}
  void sendAllProperties() override {}
  bool databaseTagChanged(const AUDIOTrackInfo&) override { return false; }
  bool isCueSet(int) override { return false; }
  bool setCue(int) override { return false; }
  bool setCue(int, double) override { return false; }
  bool setCueName(int, const QString&) override { return false; }
  bool removeCue(int) override { return false; }
  bool goToCue(int) override { return false; }
  int getActiveCue() override { return 0; }
  bool posIsAtCue(int) override { return false; }
  bool isCueing() override { return false; }
  void setCueing(bool) override {}
  bool isHotCueing() override { return false; }
  void setHotCueing(bool) override {}
  void setSmartCueing(bool) override {}
  bool SetLoopStart(bool) override { return false; }
  bool SetLoopStart(double, bool) override { return false; }
  bool SetLoopEnd(bool) override { return false; }
  bool SetLoopEnd(double, bool, bool) override { return false; }
  bool removeLoop() override { return false; }
  bool isLooping() override { return false; }
  void SetLoopLength(double) override {}
  double GetLoopLengthBeats() override { return 0; }
  double GetLoopStart() override { return 0; }
  double GetLoopEnd() override { return 0; }
  double GetLoopLengthSeconds() override { return 0; }
  double GetBeatInterval() override { return 0; }
  void sendLoopInfo() override {}
  void setEasyLoopMode(bool) override {}
  bool easyLoopMode() const override { return false; }
  bool setPitchBend(double, int) override { return false; }
  bool setKey(float) override { return false; }
  bool setGain(float) override { return false; }
  float getGain() override { return 0; }
  bool setBass(float) override { return false; }
  bool setMid(float) override { return false; }
  bool setTreble(float) override { return false; }
  float getBass() override { return 0; }
  float getMid() override { return 0; }
  float getTreble() override { return 0; }
  bool toggleKillBass() override { return false; }
  bool toggleKillMid() override { return false; }
  bool toggleKillTreble() override { return false; }
  bool setPassFilterAmount(float) override { return false; }
  bool togglePassFilter() override { return false; }
  double getTrackBpm() override { return 0; }
  bool matchBpm(double) override { return false; }
  bool setTrackBpm(double) override { return false; }
  void clearGridOffset() override {}
  void scratchTo(int, bool) override {}
  void scratchStop() override {}
  bool setEffectParam(int, int, float, int) override { return false; }
  bool setEffectParamLimits(int, int, double, double, int) override { return false; }
  void setEffectBankLevelLimits(int, float, float) override {}
  void toggleEffectBank(int) override {}
  int getSourceMode() override { return 0; }
  void setPanelMode(int) override {}
  bool isSamplePlaying(int) override { return false; }
  void restartSample(int) override {}
  void loadSample(int, const QString&) override {}
  void toggleSamplePlay(int) override {}
  void toggleSampleLoop(int) override {}
  void toggleSampleRecord(int) override {}
  void saveSample(int, const QString&) override {}
  void setSampleVolume(int, float) override {}
  void captureLoopToSample(int, const QString&, double, double) override {}
  void startSequencer() override {}
  void stopSequencer() override {}
  bool isSequencerRunning() override { return false; }
  void loadSequencerSample(int, const QString&) override {}
  void toggleSequencerStep(int, int) override {}
  void setSequencerVolume(float) override {}
  void sendSequencerState() override {}

 signals:
  void stream_property_changed(AUDIOEnum property, int channel, QVariant value);
  void stream_error(DJErrorEnum category, int channel, QVariant value);
};

}  // namespace dj::audio
