#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QVariant>
#include <QVector>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/settingscategory.h"
#include "audio/deck/arrangerdeck.h"
#include "audio/deck/ibeatnotify.h"
#include "audio/deck/looprecord.h"
#include "audio/deck/sparestretcher.h"
#include "audio/deck/tempoprovider.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/renderguard.h"
#include "audio/engine/splittermanager.h"
#include "audio/records/audioenums.h"
#include "audio/records/deck.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "audio/records/trackinfo.h"
#include "platform/realtime/nonblocking.h"

namespace dj::common {
class EngineTimer;
}

namespace dj::audio {

class BassCircularBuffer;
class BassDetectBPMThread;
class BassDetectPeaksThread;
class BassRecordStream;
class BassSample3;
class FrameSource;
class LibraryLink;
class Scratcher;

// Opens a file as a deck opens it and decodes its first samples, without a
// deck, and without reading the rest of the file. Empty when a deck can play
// it: `info` then holds its length (the container's, unless the file's size
// cannot hold it: then as the decoder counts it), bit rate and sample rate,
// and the decoder's title,
// artist and album (empty where the file has none). Otherwise why no deck
// can, and `info` stays as it was. Any thread.
QString probeFileInfo(const QString& path, AudioMediaInfo& info);

// Installs what the track library uses of the decks (audio/records/
// deckservices.h): BassDetectBPMThread for its analysis, and probeFileInfo()
// while the sound layer is bound as its file probe. Any thread.
void installDeckServices();

// One playback deck. The decode ring reads the file, the scratcher turns it
// into the deck's sound at the current rate, and a user stream hands that to
// the deck mixer, where the pads and the step sequencer join it and the
// filters, EQ, effect banks and the gain ramp run; the splitters carry the
// mixer to every output.
//
// The deck lives in the engine thread; every slot runs there. The stream
// procedure and the gain ramp run on the mixing thread: they take no lock,
// allocate nothing and never signal. What they have to report (markers
// reached, beats crossed, the 30-second mark) goes through the sound
// layer's report queue, which the engine's tick hands to
// receiveSoundReport().
//
// The implementation is split by subject: bassstream.cpp (construction,
// load, unload, the deck mixer, the whole-state report),
// bassstream_transport.cpp, bassstream_pitch.cpp, bassstream_bpm.cpp,
// bassstream_loops.cpp, bassstream_cues.cpp, bassstream_gridshift.cpp,
// bassstream_eq.cpp, bassstream_effects.cpp and bassstream_samplers.cpp.
class BassStream : public SplitterManager, public Deck, public IBeatNotify {
  Q_OBJECT

 public:
  // Kinds of the reports the deck's audio callbacks post; `user` is the deck.
  enum SoundReport : uint32_t {
    kReportMarker = 1,    // value: the scratcher's marker id
    kReportBeat = 2,      // value: beat index (-1 off the grid), number: time
    kReportPlayed30 = 3,  // the track has played 30 seconds
    kReportStarved = 4,   // value: the scratcher's starvations so far
  };
  // A pad's one-shot ended (BassSample3::kReportPadEnded): value the pad,
  // number the play that ended.

  static constexpr float kGainDefault = -7.236100196838379f;
  static constexpr float kGainMin = -19.236099243164063f;
  static constexpr float kGainMax = 4.763899803161621f;
  static constexpr double kPlayedMark = 30.0;  // seconds
  static constexpr int kSeekIntervalMs = 200;
  static constexpr int kScratchUpdateMs = 15;
  static constexpr int kScratchTimeoutMs = 200;
  static constexpr int kVolumeDspPriority = 10;

  BassStream(int deckNumber, BassRecordStream* recorder, QObject* parent = nullptr);
  ~BassStream() override;

  // ---- Deck: identity and mixer-side state --------------------------------
  QObject* object() override { return this; }
  int deckNumber() const override { return m_deckNumber; }
  bool isHeadphoneCue() const override { return m_headphoneCue; }
  void setHeadphoneCue(bool on) override { m_headphoneCue = on; }
  int crossfaderSide() const override { return m_crossfaderSide; }
  void setCrossfaderSide(int side) override { m_crossfaderSide = side; }
  void setHeadphoneLevel(float level) override;
  control_param* param(Param which) override;

  // ---- Volume path (bassstream_transport.cpp) -----------------------------
  float getVolume() override;
  int getOutputVolume() override;
  float getFade() override;
  float getVolumeFactor() override;
  bool setVolume(float volume) override;
  bool applyFade(float fade) override;
  bool applyVolumeFactor(float factor) override;

  // ---- Wiring by the engine (bassstream.cpp) ------------------------------
  void setOutputs(std::vector<AudioMixer*>* outputs) override;
  void connectEffectList(EffectConfig* config) override;
  void openDeckMixer(int outputSampleRate) override;
  void reconnectOutputs() override;
  void suspendForOutputClose() override;  // bassstream_transport.cpp
  uint32_t mixerHandle() const override { return deckMixer(); }
  void setLibraryLink(LibraryLink* link) override;  // bassstream_samplers.cpp
  bool createDeckMixer();
  void closeDeckMixer();
  uint32_t deckMixer() const { return m_mixer; }
  uint32_t deckStream() const { return m_stream; }

  // ---- Load and unload (bassstream.cpp) -----------------------------------
  bool OpenStream(const QString& path, const AUDIOTrackInfo& info) override;
  bool preparesAhead() const override { return true; }
  std::unique_ptr<PreparedStream> prepareStream(const QString& path) override;
  // Returns once what earlier tracks left behind has been freed, or after
  // `msecs` (-1: no limit); whether it was freed.
  bool waitForTeardown(int msecs = -1) { return m_teardown.waitForDone(msecs); }
  bool openPrepared(const QString& path, const AUDIOTrackInfo& info,
                    std::unique_ptr<PreparedStream> prepared) override;
  void close() override;
  QString trackPath() const override;
  void sendAllProperties() override;
  void refreshWaveformColors() override;
  void receiveSoundReport(uint32_t kind, uint32_t channel, int64_t value, double number) override;
  AUDIOLength waveform() const;  // the current arrays (count 0 when none)
  const AUDIOTrackInfo& trackInfo() const { return m_trackInfo; }

  // ---- Transport (bassstream_transport.cpp) -------------------------------
  bool isLoaded() override;
  bool isPlaying() override;
  double getPosition() override;
  double positionNow() const DJ_NONBLOCKING override {
    return m_positionNow->load(std::memory_order_relaxed);
  }
  int64_t getPositionFrames();
  double getPositionAtSpeed();
  double getLengthSeconds() override;
  bool setPositionSeconds(double seconds) override;
  void startSeek(double stepSeconds) override;
  void stopSeek() override;
  bool isSeeking() const { return m_seekTimer != nullptr; }
  void setReverse(bool on) override;
  bool isReverse() override;
  void setEndWarningTime(double seconds) override;
  void reportBeat() override;
  void applyEffectRequests() override;              // bassstream_effects.cpp
  void beat(long long beat, double time) override;  // IBeatNotify
  bool isScratching() override { return m_scratching; }
  bool isCueing() override;
  void setCueing(bool on) override;
  bool isHotCueing() override;
  void setHotCueing(bool on) override;
  void setSmartCueing(bool on) override;
  // The file's play rate, 44100 without a track.
  int ringSampleRate() const;

  // ---- Cues (bassstream_cues.cpp) -----------------------------------------
  bool isCueSet(int cue) override;
  bool setCue(int cue) override;
  bool setCue(int cue, double seconds) override;
  bool setCueName(int cue, const QString& name) override;
  bool removeCue(int cue) override;
  bool goToCue(int cue) override;
  int getActiveCue() override;
  bool posIsAtCue(int cue) override;

  // ---- Loops (bassstream_loops.cpp) ---------------------------------------
  bool SetLoopStart(bool snap) override;
  bool SetLoopStart(double seconds, bool snap) override;
  bool SetLoopEnd(bool snap) override;
  bool SetLoopEnd(double seconds, bool snap, bool wrap) override;
  bool removeLoop() override;
  bool isLooping() override;
  void SetLoopLength(double beats) override;
  double GetLoopLengthBeats() override;
  double GetLoopStart() override;
  double GetLoopEnd() override;
  double GetLoopLengthSeconds() override;
  double GetBeatInterval() override;
  void sendLoopInfo() override;
  double presetLoopLength() const override;
  void setPresetLoopLength(double beats) override;
  void setEasyLoopMode(bool on) override;
  bool easyLoopMode() const override;
  void stepLoopSelection(int kind) override;

  // ---- Pitch, tempo and key (bassstream_pitch.cpp) ------------------------
  bool setPitch(float percent) override;
  void setPitchRange(double percent) override;
  PitchCatch& pitchCatch() override { return m_pitchCatch; }
  bool isPitchResetting() override;
  void startPitchReset() override;
  void stopPitchReset() override;
  int getKeyShift() override;
  void toggleKeyShift() override;
  void toggleKeyLock() override;
  void setKeyLock(bool on);
  double getPitchPercent();
  double getTempoPercent();
  int getOutputRate();
  void setSampleRateRatio(double ratio);
  double sampleRateRatio();
  void setTempoRatio(double ratio);
  double tempoRatio();
  void setKeyRatio(double ratio);
  double keyRatio();

  // ---- Tempo and beat grid (bassstream_bpm.cpp, bassstream_gridshift.cpp)
  double getTrackBpm() override;
  double getCurrentBpm() override;
  double getSpeedRatio() override;
  double beatAtOrBefore(double seconds) override;
  double nextBeatTime(double seconds) override;
  bool matchBpm(double bpm) override;
  bool setTrackBpm(double bpm) override;
  void clearGridOffset() override;
  AUDIOBPMResults bpmResults() override;
  void moveGrid(double shiftSeconds) override;
  void toggleTapListening() override;
  void tapTempo() override;
  bool isSynced() override { return m_synced; }
  void setSynced(bool on) override { m_synced = on; }

  // ---- EQ and filters (bassstream_eq.cpp, bassstream_effects.cpp) ---------
  bool setPassFilterAmount(float amount) override;
  bool togglePassFilter() override;
  void attachEffectBanks();
  void setupEq();
  // Reads the published EQ type's effects; `reload` updates existing
  // effects in place (or rebuilds those that need more filters).
  void loadEq(bool reload);
  // On: (re)creates the nine kill filters on the deck mixer; off: removes them.
  void installKillFilters(bool on);
  bool killFiltersInstalled() const { return m_killFiltersInstalled; }
  bool passFilterEnabled() const { return m_passEnabled; }
  // The deck's fixed effects, null until loaded (the tests look into them).
  CAudioEffectZPEffect* eqEffect(int band) const;
  CAudioEffectZPEffect* postFilter() const { return m_postFilter; }
  CAudioEffectZPEffect* passFilter(bool highPass) const { return m_passFilters[highPass ? 1 : 0]; }
  void loadPostFilter();
  void loadPassFilters();

  // ---- Effect banks (bassstream_effects.cpp) ------------------------------
  int effectCount(int bank) override;
  QVector<int> effectOrder(int bank) override;
  void setEffectOrder(int bank, const QVector<int>& order) override;
  bool setEffectActive(int index, bool on, unsigned bank) override;
  bool isEffectActive(int entry, int bank) override;
  int selectedEffect() override;
  void setSelectedEffect(int entry) override;
  int selectedSlot() override;
  void setSelectedSlot(int slot) override;
  void setEffectBankLevel(int bank, float level) override;
  float effectBankLevel(int bank) override;
  bool setEffectParam(int entry, int parameter, float value, int bank) override;
  bool setEffectParamLimits(int entry, int parameter, double a, double b, int bank) override;
  void setEffectBankLevelLimits(int bank, float a, float b) override;
  void toggleEffectBank(int bank) override;
  void sendEffectList(int bank) override;
  control_param* effectParam(int entry, int parameter, int bank) override;
  void scanEffectPlugins();

  // One effect of a bank: the deck's own instance (a plug-in, or a mirror
  // of an effect of the list) and what the views show of it.
  struct EffectEntry {
    IAudioEffect* effect = nullptr;  // owned
    int id = 0;                      // 9 for a plug-in; else the bank's size when it was added
    int uid = -1;                    // the list master's instance id; -1 for a plug-in
    QString name;
    bool active = false;  // wanted on (heard only while the bank is on)
    std::array<AUDIOEffectKnob, AUDIOEffectDescriptor::kKnobs> knobs{};
    std::array<control_param, AUDIOEffectDescriptor::kKnobs> params{};
  };
  struct EffectBank {
    QVector<EffectEntry> entries;  // plug-ins first, then the list's effects
    QVector<int> order;            // entry per position; positions 0..2 are the slots
  };
  // A bank's effects run at this DSP priority, inside its blend.
  static constexpr int effectPriority(int bank) { return (bank + 1) * 1000; }
  const EffectBank& effectBank(int bank) const { return m_banks[size_t(bank & 1)]; }
  int pluginCount() const { return m_pluginCount; }
  bool isEffectBankActive(int bank) const { return m_bankActive[size_t(bank & 1)]; }

  // One bank's wet/dry blend: the dry capture hook (above the bank's
  // effects) copies each block here, the mix hook (below them) blends the
  // processed block with it by the level. A block longer than the buffer is
  // blended over the captured part only.
  struct BankBlend {
    std::unique_ptr<float[]> dry;
    uint32_t count = 0;  // floats
    std::atomic<float> level{0.0f};
  };
  BankBlend& bankBlend(int bank) { return m_hooks->blend[size_t(bank & 1)]; }
  static void dryCaptureDsp(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length,
                            void* user) noexcept DJ_NONBLOCKING;
  static void blendDsp(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length,
                       void* user) noexcept DJ_NONBLOCKING;

  // ---- Source mode and meter (bassstream_transport.cpp) -------------------
  int getSourceMode() override { return m_sourceMode; }
  void setPanelMode(int mode) override;
  std::pair<float, float> outputLevels() override;

  // ---- Sampler pads and step sequencer (bassstream_samplers.cpp) ----------
  std::shared_ptr<void> prepareStart(int sampleRate) const override;
  void createSamplers() override;
  void saveSamplerSettings() override;
  void sendSamplesList(int selectedPad) override;
  void sendSamplerLengths() override;
  double getSamplePosition(int pad) override;
  bool isSamplePlaying(int pad) override;
  void restartSample(int pad) override;
  void loadSample(int pad, const QString& path) override;
  void toggleSamplePlay(int pad) override;
  void stopSample(int pad) override;
  void stopAllSamples() override;
  void toggleSampleLoop(int pad) override;
  void toggleSampleRecord(int pad) override;
  void stopSampleRecord(int pad) override;
  void saveSample(int pad, const QString& name) override;
  void setSampleVolume(int pad, float volume) override;
  void captureLoopToSample(int pad, const QString& source, double start, double end) override;
  void padTrackChanged(const QString& path) override;
  BassSample3* pad(int number) const;  // pad 1..4, null when absent
  ArrangerDeck& sequencer() { return m_arranger; }
  double sequencerPosition() override;
  void startSequencer() override;
  void stopSequencer() override;
  bool isSequencerRunning() override;
  void loadSequencerSample(int row, const QString& path) override;
  void toggleSequencerStep(int row, int step) override;
  void setSequencerVolume(float volume) override;
  void sendSequencerState() override;

  // The address the deck's reports carry: the engine hands a report to the
  // deck whose Deck interface it names (not the BassStream object, which
  // starts elsewhere).
  void* reportAddress() { return static_cast<Deck*>(this); }

  // The parts the tests look into.
  Scratcher* scratcher() const { return m_scratcher; }
  BassCircularBuffer* ring() const { return m_ring; }
  TempoProvider& tempoProvider() { return m_tempoProvider; }
  double playedSeconds() const {
    return m_playback ? m_playback->playedSeconds.load(std::memory_order_relaxed) : 0.0;
  }
  // Blocks of this deck that found the decode ring behind (their rest faded
  // to silence), as reported; engine thread.
  long long starvations() const { return m_starvations; }
  float gainTarget() const { return m_hooks->gainRamp.target.load(std::memory_order_relaxed); }

  // The gain ramp on a block of interleaved float samples (the deck mixer's
  // DSP at priority 10; public so it can be checked on its own).
  struct GainRamp {
    std::atomic<float> target{1.0f};
    float current = 1.0f;
  };
  static void rampGain(GainRamp& ramp, float* samples, uint32_t count);
  // What the deck mixer's own hooks read (the gain ramp, the banks' blends),
  // apart from the deck: a render stalled inside one of them past the wait
  // that freed the mixer keeps it until it returns.
  struct MixerHooks {
    GainRamp gainRamp;
    std::array<BankBlend, 2> blend;
  };
  // What the deck stream's procedure reads and writes, one per loaded
  // track, apart from the deck: the stream's user data. close() lets go of
  // it once the stream is freed, so a render stalled inside the procedure
  // past that wait keeps the track until it returns.
  struct Playback {
    std::unique_ptr<BassCircularBuffer> ring;
    std::unique_ptr<FrameSource> source;  // the scratcher's view of the ring
    std::unique_ptr<Scratcher> scratcher;
    double rate = 44100.0;
    std::atomic<double> playedSeconds{0.0};
    std::atomic<bool> played30{false};
    std::atomic<double>* positionNow = nullptr;  // the deck's, kept as long
    uint32_t deckNumber = 0;
    void* reportAddress = nullptr;
    ~Playback();
  };

 signals:
  void stream_property_changed(AUDIOEnum property, int channel, QVariant value);
  void stream_error(DJErrorEnum category, int channel, QVariant value);
  void volumeChanged(int value);
  void tempoChanged(int value);
  void samplerateChanged(int value);
  void keyChanged(int value);
  void durationChanged(double seconds);
  void bpmChanged(float bpm);
  void scan_peaks_thread_kill_send();
  void scan_peaks_thread_seek_send(double seconds);
  void scan_bpm_thread_kill_send();

 public slots:
  // Timers and threads.
  void onTimer_pitch_reset();  // bassstream_pitch.cpp
  bool onTimer_seek();
  void onTimer_pitch_bend();  // bassstream_pitch.cpp
  void onTapTimerTimeout();   // bassstream_bpm.cpp
  void scan_peaks_thread_finished();
  void scan_bpm_thread_finished();

  // Reports of the scratcher and the beat clock, file errors.
  void receiveSyncSignal(int markerId);
  void receiveBeatFromTrack(long long beat, double time);
  void receiveFileError(QString message);

  // Custom effects (bassstream_effects.cpp).
  void receiveCustomEffectListElementAdded(CAudioEffectZPEffect* effect);
  void receiveCustomEffectListElementAboutToBeRemoved(CAudioEffectZPEffect* effect);
  void receiveCustomEffectListElementEdited(CAudioEffectZPEffect* effect);

  void receive_scratch_timed_out();

  // Analysis results (bassstream_bpm.cpp, bassstream_pitch.cpp).
  void bpm_results_received(AUDIOEnum property, int channel, QVariant value);
  void beats_results_received(AUDIOEnum property, int channel, QVariant value);
  void key_results_received(AUDIOEnum property, int channel, QVariant value);
  void updateBeatInfo();

  // Pitch, tempo and key (bassstream_pitch.cpp).
  bool setPitchBend(double amount, int durationMs) override;
  bool setTempo(float percent);
  void setSamplerate(int rate);
  bool setPercentSamplerate(float percent);
  bool setKey(float semitones) override;

  // Gain.
  bool setGain(float db) override;
  float getGain() override;

  void updateScratch();
  void resetSamplerate();                          // bassstream_pitch.cpp
  void resetTempo();                               // bassstream_pitch.cpp
  void breakLoopIfSeekOutOfRange(double seconds);  // bassstream_loops.cpp

  // Transport.
  bool startBassPipeline();
  bool play() override;
  bool pause() override;
  bool stop() override;
  bool restart();
  bool setBytesPosition(qint64 frames);

  // Cues (bassstream_cues.cpp); the Deck overrides above are slots too.
  bool removeAllCues();
  bool setActiveCue(int cue);
  bool setActiveCueToFirst();
  bool isSmartCueing();

  // Loops (bassstream_loops.cpp).
  bool SetLoopStart();
  bool SetLoopStart(double seconds);
  bool SetLoopEnd();
  bool SetLoopEnd(double seconds, bool snap);
  bool SetLoopEnd(double seconds);
  bool SetLoopVolDSP(quint64 start, quint64 end);
  bool RemoveLoopVolDSP();

  // EQ (bassstream_eq.cpp).
  bool applyEQFade(float fade, int band) override;
  bool setBass(float value) override;
  bool setMid(float value) override;
  bool setTreble(float value) override;
  float getBass() override;
  float getMid() override;
  float getTreble() override;
  bool killBass(bool on);
  bool killMid(bool on);
  bool killTreble(bool on);
  bool toggleKillBass() override;
  bool toggleKillMid() override;
  bool toggleKillTreble() override;

  uint32_t getLevel();

  // Scratch control.
  void scratchTo(int delta, bool autoStop) override;
  void scratchTo(int delta);
  void scratchStop() override;

  bool databaseTagChanged(const AUDIOTrackInfo& info) override;
  void receiveSettingsChanged(SettingsCategory_enum category);  // bassstream_eq.cpp

 private:
  struct PreparedTrack;
  // The ring, source and scratcher of a track (a spare stretcher when it
  // fits, else a new one); null with *error set when the file is refused.
  // Any thread.
  static std::unique_ptr<Playback> makePlayback(const QString& path, QString* error,
                                                SpareStretcher* spare);
  // The first steps of a load: the old track unloaded.
  void startLoad();
  // Reports a file the deck cannot play (error 8); false.
  bool refuseFile(const QString& error);
  // Reports a load refused while the deck plays its external input; false.
  bool refuseOnExternalSource();
  // Makes `playback` the deck's track.
  bool installPlayback(const QString& path, const AUDIOTrackInfo& info,
                       std::unique_ptr<Playback> playback);
  // Lets go of a playback no stream reads any more.
  void retirePlayback(Playback* playback);
  // The deck stream's procedure and the gain ramp's DSP (mixing thread).
  static uint32_t streamProc(uint32_t handle, void* buffer, uint32_t length,
                             void* user) DJ_NONBLOCKING;
  static void volumeDsp(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length,
                        void* user) DJ_NONBLOCKING;
  void emitCueingFlags(bool on);
  void releaseWaveform();
  void tearDownEffects();  // bassstream_effects.cpp, bassstream_eq.cpp
  // Loops (bassstream_loops.cpp): snaps the loop to the beat grid; hands the
  // loop to the scratcher when it has a start before its end.
  void resizeLoopToBeats();
  bool activateLoop();
  // Pad recordings (bassstream_samplers.cpp): the deck's mixer into the pad.
  bool startPadRecording(BassSample3* pad);
  // Stops the writer; keeps the file as the pad's sound, or deletes it.
  int finishPadRecording(BassSample3* pad, bool discard);

  // ---- Identity and the engine's wiring -----------------------------------
  int m_deckNumber = -1;
  bool m_headphoneCue = false;
  int m_crossfaderSide = 0;
  std::vector<AudioMixer*>* m_outputs = nullptr;
  EffectConfig* m_effectConfig = nullptr;

  // ---- Parameters ---------------------------------------------------------
  double m_selectedLoopBeats = 0.0;  // the preset loop length; 0 reads as 1/32
  BassRecordStream* m_recorder = nullptr;
  control_param m_volumeFactor{0, 1, 1};
  control_param m_volume{0, 100, 50};
  control_param m_gain{kGainMin, kGainMax, kGainDefault};
  control_param m_keyShift{-6, 6, 0};
  control_param m_pitch{-100, 100, 0};
  control_param m_sampleRatePercent{-100, 100, 0};
  control_param m_tempoPercent{-100, 100, 0};
  control_param m_pitchBendFactor{0.05, 2, 1};
  std::array<control_param, 3> m_eqDb{{{-15, 3, 0}, {-15, 3, 0}, {-15, 3, 0}}};
  std::array<control_param, 3> m_eqValue{{{0, 1000, 500}, {0, 1000, 500}, {0, 1000, 500}}};
  control_param m_loopLength{0.03125, 32, 4};
  control_param m_filterAmount{-1, 1, 0};
  bool m_keyEnabled = false;
  bool m_keyLock = true;
  std::array<bool, 2> m_bankActive{};
  bool m_easyLoop = true;
  bool m_synced = false;  // set by the sync action on the deck it moved
  bool m_ready = false;
  int m_sourceMode = 0;  // 3: the deck plays an external input

  // ---- Beat clock, timers, the deck mutex ---------------------------------
  TempoProvider m_tempoProvider;
  common::EngineTimer* m_pitchBendTimer = nullptr;
  common::EngineTimer* m_pitchResetTimer = nullptr;  // only while a reset runs
  // Orders creating and deleting the scratcher and the ring against each
  // other and against getPosition().
  QMutex m_deckMutex;
  common::EngineTimer* m_scratchTimeoutTimer = nullptr;

  // ---- Pads, the deck mixer, the step sequencer ---------------------------
  QMap<int, BassSample3*> m_pads;
  int m_listedPad = 1;  // the selected pad the last pad list named
  LibraryLink* m_library;
  uint32_t m_mixer = 0;
  uint32_t m_stream = 0;
  ArrangerDeck m_arranger;

  // ---- Scratch state, reset together by close() ---------------------------
  bool m_scratching = false;
  double m_scratchStart = 0.0;   // seconds
  double m_scratchOffset = 0.0;  // seconds
  common::EngineTimer* m_scratchUpdateTimer = nullptr;

  // ---- The track ----------------------------------------------------------
  // The loaded track (null without one), and its parts.
  Playback* m_playback = nullptr;
  BassCircularBuffer* m_ring = nullptr;
  Scratcher* m_scratcher = nullptr;
  BassDetectPeaksThread* m_peaksThread = nullptr;
  BassDetectBPMThread* m_bpmThread = nullptr;
  // The next track's time-stretcher, made on a worker once a track loads.
  SpareStretcher m_spareStretcher;
  double m_trackLength = 0.0;  // seconds, divided by the playback speed
  std::array<float, 2> m_trackSampleRate{};
  QMap<int, AudioCue> m_cues;
  int m_activeCue = -1;
  bool m_cueing = false;  // cueing and smart cueing
  bool m_hotCueing = false;
  LoopRecord m_loop;

  // ---- End of track -------------------------------------------------------
  int m_endMarker = 0;
  int m_endWarningMarker = 0;
  double m_endWarningTime = 0.0;  // seconds

  // ---- Volume path --------------------------------------------------------
  float m_fade = 1.0f;  // stored as given
  RenderBlock<MixerHooks> m_hooks;
  uint32_t m_volumeDsp = 0;
  std::array<bool, 3> m_kill{};
  bool m_allBandsClosed = false;

  // ---- EQ, kill filters, fixed effects, bank blend ------------------------
  std::array<CAudioEffectZPEffect*, 3> m_eqEffects{};  // owned
  std::array<float, 3> m_eqFade{1.0f, 1.0f, 1.0f};
  int m_eqType = 0;
  bool m_eqLoaded = false;
  std::array<std::array<uint32_t, 3>, 3> m_killFx{};  // [band][filter]
  bool m_killFiltersInstalled = false;
  CAudioEffectZPEffect* m_postFilter = nullptr;          // owned
  std::array<CAudioEffectZPEffect*, 2> m_passFilters{};  // owned: low, high pass
  bool m_passEnabled = false;
  void updateAllBandsClosed();
  bool setEqValue(int band, float value);
  bool killBand(int band, bool on);
  void applyEqKnob(int band);
  void emitBankLevels();
  void emitBankStatus();

  // ---- Effect banks (bassstream_effects.cpp) ------------------------------
  std::array<EffectBank, 2> m_banks;
  int m_selectedEffect = 0;  // an entry index, shared by both banks
  int m_selectedSlot = 0;
  int m_pluginCount = 0;  // entries at the start of each bank that are plug-ins
  // Engine thread: the bank changes the list's signals post as values.
  void appendListEffects(const std::array<CAudioEffectZPEffect*, 2>& mirrors, int uid);
  void removeListEffect(int uid);
  void renameListEffect(int uid, const QString& name);
  void tearDownEffectBanks();

  // ---- Waveform, played time, rates ---------------------------------------
  AUDIOLength m_waveform;
  // positionNow(): stored by the stream procedure after each block and by
  // load, seek and unload on the engine thread. Apart from the deck, like
  // the playback that writes it.
  RenderBlock<std::atomic<double>> m_positionNow{0.0};
  void publishPosition();  // engine thread
  long long m_starvations = 0;
  int m_outputSampleRate = 44100;
  // The effective BPM (the track's at the current speed); the bank
  // effects' filters read it on the mixing thread.
  std::atomic<double> m_bpm{90.0};
  AUDIOTrackInfo m_trackInfo;
  AUDIOBPMResults m_bpmResults;
  AUDIOKeyResults m_keyResults;
  bool m_trackAnalysed = false;
  quint64 m_loadCount = 0;  // tells the file errors of one load from the next

  // ---- Repeating seek -----------------------------------------------------
  double m_seekStep = 0.0;  // seconds
  common::EngineTimer* m_seekTimer = nullptr;

  // ---- Output close -------------------------------------------------------
  bool m_wasPlaying = false;

  // ---- Beats --------------------------------------------------------------
  std::atomic<long long> m_beatNumber{-1};
  long long m_lastReportedBeat = -1;

  // ---- Pitch bend and the pitch action's catch state ----------------------
  bool m_bendPending = false;
  double m_bendBaseTempo = 1.0;
  double m_bendAmount = 0.0;
  double m_bendLastRequest = 0.0;
  double m_momentaryBend = -100.0;  // -100: none
  double m_pitchRange = 100.0;
  PitchCatch m_pitchCatch;

  // ---- Tap tempo (bassstream_bpm.cpp) -------------------------------------
  struct TapState {
    bool listening = false;
    common::EngineTimer* timer = nullptr;  // single shot: 2 s after the last tap
    std::array<double, 10> intervals{};    // seconds; 0 when not yet tapped
    unsigned count = 0;                    // intervals tapped
    double previousSeconds = -1.0;         // -1: no tap since listening started
    double lastSeconds = 0.0;
    double firstTapPosition = 0.0;  // seconds of the track
    double bpm = 0.0;
  };
  TapState m_tap;

  // Stops and frees what a track leaves behind (its decoder, buffers and
  // stretcher, its waveform scan) off the engine's thread. Declared last:
  // it waits for its work before anything else of the deck goes.
  QThreadPool m_teardown;
};

}  // namespace dj::audio
