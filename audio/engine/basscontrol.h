#pragma once

#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QPointF>
#include <QThread>
#include <QThreadPool>
#include <QVariant>
#include <QVector>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/panelswitching.h"
#include "app/settingscategory.h"
#include "app/settingsrecords.h"
#include "audio/engine/audioelement.h"
#include "audio/engine/bassrecordstream.h"
#include "audio/records/audioenums.h"
#include "audio/records/deck.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "audio/records/librarylink.h"
#include "audio/records/vocabulary.h"
#include "platform/realtime/nonblocking.h"
#include "platform/system/cputimes.h"

class TraceScope;

namespace dj::common {
class EngineTimer;
}

namespace dj::platform {
class WakeLock;
class AudioThreadPromoter;
}  // namespace dj::platform

namespace dj::audio {

class AudioMixer;
class BassMicStream;
class Deck;
class EffectConfig;

// The audio engine: one object that lives in its own thread, owns the two
// decks, the recorder, the effect presets, the output mixers and the inputs,
// receives every action and sends back every state value, position, meter
// value and error as queued signals.
//
// Created on first use by instance() on the GUI thread; the constructor
// starts the engine thread and moves the engine into it, so every slot runs
// there. deleteInstance() stops the thread and tears the engine down.
//
// The members are defined in basscontrol.cpp unless the section declaring
// them names another basscontrol_*.cpp file.
class BassControl : public QThread {
  Q_OBJECT
 public:
  static constexpr int kDeckCount = 2;
  static constexpr int kEffectBanks = 2;
  static constexpr int kEffectSlots = 3;
  static constexpr double kPitchRanges[10] = {6, 8, 10, 12, 16, 20, 25, 33, 50, 100};

  // How the engine makes its decks. The program installs the factory that
  // builds real decks; tests install fakes. Without one the engine runs
  // without decks. The deck's object() gets the engine as parent.
  using DeckFactory =
      std::function<Deck*(int deckNumber, BassRecordStream* recorder, QObject* parent)>;
  static void setDeckFactory(DeckFactory factory);
  // Outputs the routing cannot name (it holds outputs of the current device
  // only): called on the engine thread each time the outputs open, after the
  // routing's; it appends mixers made on another device to `outputs`, which
  // the engine then connects, closes and deletes like its own. Tools use it
  // (the soak's headphones on the null device); none by default.
  using ExtraOutputs = std::function<void(int sampleRate, std::vector<AudioMixer*>& outputs)>;
  static void setExtraOutputs(ExtraOutputs extra);

  // Where the monitor's tick, its system readings and the engine's clock
  // come from. By default a 16 ms timer ticks and the readings and the clock
  // are the system's (the clock is an installed ManualTimerClock's time when
  // there is one, so an offline run keeps one time throughout); tests turn
  // the timer off and tick by calling onMonitorTimer in the engine thread,
  // and may set the clock by hand.
  struct MonitorSources {
    bool timerTicks = true;
    std::function<platform::CpuTimes()> cpuTimes;  // default: the system's
    std::function<float()> batteryPercent;         // default: the system's
    std::function<double()> secondsSinceStart;     // default: see above
  };
  static void setMonitorSources(MonitorSources sources);

  // The track library the engine, the decks and the pads ask. Any thread;
  // null puts back LibraryLink::none(). The link must outlive the engine
  // thread.
  void setLibraryLink(LibraryLink* link);
  LibraryLink* libraryLink() const { return m_libraryLink.load(std::memory_order_acquire); }

  static BassControl* instance();
  static void deleteInstance();  // a second call does nothing

  // The values the mixer and the decks start from, as the engine would send
  // them: taken when the engine is made, before its thread starts, so the
  // GUI thread may read them while the engine thread opens the outputs.
  struct StartValue {
    AUDIOEnum property;
    int channel;
    QVariant value;
  };
  const std::vector<StartValue>& startValues() const { return m_startValues; }
  // The effect presets; with "-debug" their filters have built their editor
  // panes for the effects page.
  EffectConfig* effectConfig() const { return m_effectConfig; }
  // True once the deferred start (receivePerformRealInit, or the steps of
  // startInSteps) is done.
  bool initialised() const { return m_initialised.load(std::memory_order_acquire); }
  // Whether a deck's load is being prepared on the loader (engine thread):
  // an offline render waits for it, as the time it takes is not the
  // render's.
  bool loadsPending() const {
    for (const PendingLoad& pending : m_pendingLoads) {
      if (pending.ticket != 0) return true;
    }
    return false;
  }

  // The engine's parameters, in declaration order.
  enum Param {
    Crossfader,
    BassFader,
    MediumFader,
    HighFader,
    HeadphoneVolume,
    HeadphoneMix,
    MasterVolume,
    SamplerVolume,
    SequencerVolume,
    RecordingVolume,
    MicrophoneVolume,
    kParamCount
  };
  control_param& parameter(Param which) { return m_params[which]; }

  // The stored limits of the effect banks' slots and wetness, on the
  // controller scale (bank 0..1, slot 0..2).
  struct EffectLimits {
    std::array<std::array<control_param, kEffectSlots>, kEffectBanks> lower;
    std::array<std::array<control_param, kEffectSlots>, kEffectBanks> upper;
    std::array<control_param, kEffectBanks> wetnessLower;
    std::array<control_param, kEffectBanks> wetnessUpper;
    std::array<control_param, kEffectBanks> macroAmount;
  };
  EffectLimits& effectLimits() { return m_effectLimits; }
  // The effect order each bank was restored with.
  QVector<int> effectOrder(int bank) const;

  void setPitchRange(int index);
  // A deck's play position in seconds (0 for no deck), without a lock: the
  // waveform views call it from the GUI thread for every frame they draw.
  double getDeckPosition(int deckNumber) const DJ_NONBLOCKING;
  void loadPlugins();
  void createAllSamplers();
  void saveAllSamplerSettings();

  // Engine deck operations.
  Deck* getReferenceDeck(Deck* deck);
  Deck* getOtherDeck(Deck* deck);
  // The deck an action for the default deck goes to; a track to load goes
  // past a deck on its external input.
  void selectDefaultDeck(bool forATrack = false);
  Deck* getDeck(int deckNumber);
  void updateHeadphoneLevels();
  double evaluateLoopLength(const control_value& value, control_param* param, double autoValue);
  void sendAllSamplesLists();
  void setEffectSlotOnAllDecks(bool on, int bank);
  void setInputsRunning(int deckIndex, bool on);

  // Automix on (1) or off (0); sent as 59.
  void setAutomixState(int state);
  int automixState() const { return m_automixState; }
  bool crossfadeRunning() const { return m_crossfadeRunning != 0; }

  // A request to show or hide panels (97), in basscontrol_panels.cpp. A channel from 100 up names a
  // deck and the source mode it switches to: deck x 100 the player, x 1000
  // the pads, x 10000 the sequencer, x 100000 the external input. The
  // payload's dj::Panel_info, when it carries a visible list, replaces the
  // engine's panel state.
  void requestPanel(int channel, const QString& text, const QVariant& payload);

  // Crossfader, band faders, master and microphone volume
  // (basscontrol_volumes.cpp).
  //
  // Crossfader curves: the gain (0..1) of one curve at a fader position
  // 0..100. Points are (position, attenuation in percent). Without a segment
  // covering the position the gain is 1; a vertical step takes its later
  // point.
  static float curveGain(const QList<QPointF>& curve, double position);
  // The gains of side A and side B at a fader position.
  std::pair<float, float> crossfaderGains(float position) const;

  // Master and microphone volume (0..1); true when every device took it
  // (basscontrol_volumes.cpp).
  bool setMasterVolume(float volume);
  float getMasterVolume();
  bool setDeckVolumeFactors(float factor);
  bool setMicVolume(float volume);
  float readMicVolume();

  // State the dispatcher and the tests read.
  Deck* deckAt(int index) const { return m_decks[index]; }
  Deck* defaultDeck() const { return m_defaultDeck; }
  int activeDeckIndex() const { return m_activeDeckIndex; }
  void setActiveDeckIndex(int index);
  bool deckSynced(int index) const { return m_deckSynced[index]; }
  bool scratchMode() const { return m_scratchMode; }
  int samplerPage(int index) const { return m_samplerPage[index]; }
  int sampleRate() const { return m_sampleRate; }
  const cfg_mixer& mixerSettings() const { return m_mixerSettings; }
  const std::atomic<float>& masterVolumeGain() const { return m_masterVolumeGain; }
  const std::vector<AudioMixer*>& outputs() const { return m_outputs; }
  const std::vector<BassMicStream*>& inputs() const { return m_inputs; }
  BassRecordStream* recorder() { return &m_recorder; }

 signals:
  void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
  void send_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
  void send_audio_visuals_changed(AUDIOEnum property, int channel, QVariant value);
  void send_error(DJErrorEnum category, int channel, QVariant value);
  void show_messageBox(QMessageBox::Icon icon, QString title, QString text,
                       QMessageBox::StandardButtons buttons, int requestId);
  void sendPerformRealInit();
  // The outputs are open and the pads and sequencer rows have their sounds.
  void realInitDone();

 public slots:
  void recieved_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
  void recieved_error(DJErrorEnum category, int channel, QVariant value);
  void receivedMixerValuesChanged(cfg_mixer values);
  double getDistanceBetweenBeats(Deck* a, Deck* b, double positionA, double positionB);
  double getDistanceBetweenBeats(Deck* a, Deck* b);
  void onMonitorTimer();
  void receive_settings_changed(SettingsCategory_enum category);
  // The deferred start in one go: outputs opened, decks' mixers made, pads
  // loaded (tools and tests that drive the engine directly).
  void receivePerformRealInit();
  // The same start as the program runs it (sendPerformRealInit): what can
  // be done ahead is done on the loader, then each step is an event of its
  // own, so a fader move is answered between them. Actions meanwhile wait
  // for the start's end and then run in order, but for the crossfader and
  // the master and headphone levels (startHolds).
  void startInSteps();
  // Crossfader and band faders (basscontrol_volumes.cpp).
  float getCrossfader();
  void setCrossfader(float position);
  void resetCrossfader();
  void setCrossfaderOnDeck(Deck* deck);
  int getBassfader();
  void setBassfader(int value);
  int getMediumfader();
  void setMediumfader(int value);
  int getHighfader();
  void setHighfader(int value);
  // Every action enters here (basscontrol_actions.cpp).
  void received_ui_action(UIActionEnum action, int channel, control_value value);
  // Outputs and inputs (basscontrol_outputs.cpp).
  void applyOutputsSettings();
  void CloseMixers();
  void OpenMixers(int sampleRate, bool reopen);
  void OpenMixers(int sampleRate);
  // Automix (basscontrol_automix.cpp).
  void onAutomixCrossfadeTimer();
  void receive_messageBox_res(int result, int requestId);

 protected:
  void run() override;

 private:
  BassControl();
  ~BassControl() override;
  static ExtraOutputs& extraOutputs();

  void createDecks();
  // The deferred start's steps, each short, in order; `ahead` keeps what
  // the decks prepared for it until the last step.
  std::deque<std::function<void()>> startSteps(std::shared_ptr<void> ahead);
  void runNextStartStep();
  // True when an action that came during the stepped start must wait for
  // its end; it is then kept.
  bool startHolds(UIActionEnum action, int channel, const control_value& value);
  // OpenMixers in its three parts: the outputs (false when the sound layer
  // is missing: nothing else opens then), each deck's mixer, and the decks
  // put on the outputs with the recorder and the inputs.
  bool openOutputs(int sampleRate, bool useDefaultRouting);
  void connectOutputs(int sampleRate);
  void restoreEffectBanks();
  void saveEffectBankSettings();
  // The volumes, the effect slots and the pads, written into the settings
  // as they are now.
  void storeKeptSettings();
  // Each second: what of it changed goes into the settings and config.xml
  // is written on the store's worker.
  void keepChangedSettings();
  bool isSynchronised(int deckIndex, int activeIndex);
  void sendPositionsAndSync();
  void sendMeters();
  void drainSoundReports();
  void scheduleAudioThreads();
  void forgetLostServer();
  void forgetLostCard();
  // What the outputs played on and is lost: a card gone, a JACK server
  // gone, or one that stopped answering for a while (it may come back).
  enum class LostOutput { Card, Server, FrozenServer };
  // The device the outputs played on went away, or froze: the decks that
  // played are paused, and the DJ is told what to do (a notice, in the log
  // too, and the device alert until the outputs open again, or the frozen
  // server answers again).
  void reportLostOutput(const QString& deviceName, LostOutput what);
  // The frozen server runs again: its outputs count as open again.
  void takeBackFrozenServer();
  QString outputDeviceName() const;
  void reportDroppedRealtime();
  void reportJackThreadScheduling();
  void takeStartValues();
  // The deck's play position in seconds, 0 without a deck.
  double currentSeconds(Deck* deck);

  // Automix and the timed crossfade (basscontrol_automix.cpp).
  void automixEndWarning();
  void automixEndOfTrack(int deckNumber);
  void startAutomix(int channel);
  // The loads below open their files on the loader, as a deck's load
  // does: `then` learns whether the track opened, on the engine thread
  // (at once when the deck prepares nothing ahead). A later load of the
  // same deck drops an earlier one's `then`.
  using Opened = std::function<void(bool)>;
  // Opens the first track of the queue, from info on, that opens; false
  // (automix off, error 10) when the queue ends or one pass found none.
  void loadTrackWithRetry(AUDIOTrackInfo info, Deck* deck, Opened then);
  void loadTrackWithRetry(AUDIOTrackInfo info, Deck* deck, int attempts, Opened then);
  // The next track of the queue into deck; the deck is unloaded when there
  // is none or it did not open, unless retry found another.
  void loadNextAutomixTrack(Deck* deck, bool retry);
  void openTrack(Deck* deck, const QString& path, const AUDIOTrackInfo& info, Opened then);
  static bool isPlayableFile(const QString& path);
  void readUnknownTrack(const AUDIOTrackInfo& info, int deckNumber);
  void unloadDeck(Deck* deck);
  int fadeSeconds() const;
  void startAutomixCrossfade();
  void stopAutomixCrossfade();
  void automixAction(int channel);
  void mixAction(int channel, Deck* deck, const control_value& value);
  void prepareNextAction(const control_value& value);
  void automixConfigAction(const control_value& value);
  void sendAutomixError(int channel, const QString& message);

  // Panels and the views' requests (basscontrol_panels.cpp).
  void panelSelectAction(int channel, Deck* deck, const control_value& value);
  // True when the action is one the engine only relays to the views.
  bool relayViewAction(UIActionEnum action, int channel, const control_value& value);

  // The action entry and its table (basscontrol_actions.cpp): one row per
  // action the engine handles, the handlers below by subject.
  struct ActionCall {
    UIActionEnum action;
    int channel;
    const control_value& value;
    Deck* deck;
  };
  struct ActionRow {
    UIActionEnum action;
    bool needsDeck;  // the row does nothing without a target deck
    void (*run)(BassControl& engine, const ActionCall& call);
  };
  // The action's row; null for one the engine only relays to the views.
  static const ActionRow* actionRow(UIActionEnum action);
  void dispatchAction(UIActionEnum action, int channel, const control_value& value, Deck* deck);
  void closeAction();
  void refreshUi();
  void sendMixerValues();
  void sendUserError(DJErrorEnum error, int channel, int code, const QString& message, int priority,
                     int deck);

  // Transport, position and cues (basscontrol_transport.cpp).
  void playStopAction(UIActionEnum action, Deck* deck);
  void playPauseAction(Deck* deck);
  void unloadAction(Deck* deck);
  void songPosAction(Deck* deck, const control_value& value);
  void seekAction(Deck* deck, const control_value& value);
  void skipBeatAction(Deck* deck, const control_value& value);
  void pitchBendAction(Deck* deck, const control_value& value);
  void scratchModeAction(int channel);
  void scratchAction(UIActionEnum action, Deck* deck, const control_value& value);
  void syncAction(Deck* deck, const control_value& value);
  void hotCueAction(Deck* deck, const control_value& value);
  void cueAction(UIActionEnum action, Deck* deck, const control_value& value);
  void smartCueAction(Deck* deck, const control_value& value);

  // Loops (basscontrol_loops.cpp).
  void loopInAction(Deck* deck);
  void loopSelectAction(Deck* deck, const control_value& value);
  void loopAction(int channel, Deck* deck, const control_value& value);
  void loopOutAction(int channel, Deck* deck);
  void loopResizeAction(UIActionEnum action, Deck* deck, const control_value& value);
  void loopToggleAction(int channel, Deck* deck, const control_value& value);
  void loopShiftAction(int channel, Deck* deck, const control_value& value);
  void loopLengthAction(int channel, Deck* deck, const control_value& value);

  // Pitch, tempo, key and beat grid (basscontrol_tempo.cpp).
  void pitchResetAction(Deck* deck);
  void keyAction(Deck* deck, const control_value& value);
  void pitchAction(Deck* deck, const control_value& value);
  void pitchRangeAction(const control_value& value);
  void bpmAction(UIActionEnum action, Deck* deck, const control_value& value);

  // Mixer and the master recorder (basscontrol_mixer.cpp).
  void mixerAction(UIActionEnum action, int channel, const control_value& value, Deck* deck);
  void crossfaderSourceAction(UIActionEnum action, int channel);
  void recordAction();
  void recordingVolumeAction(int channel, const control_value& value);
  // A recording the output took with it: the words the lost-output notice
  // adds (empty when nothing is recording), then its end once the notice
  // is sent.
  QString recordingEndedWithLostOutput();
  void endRecordingWithLostOutput();
  // A recording that ended says where its file is (on the line, and the
  // path in the log), unless the lost-output notice has said it.
  void reportRecordingEnded(const QString& path);

  // Effect banks (basscontrol_effects.cpp).
  void effectAction(UIActionEnum action, int channel, const control_value& value, Deck* target);
  void toggleEffectAction(int bank, Deck* target, const control_value& value);
  void effectSelectAction(int bank, Deck* target, const control_value& value);
  void effectParamAction(int bank, int parameter, Deck* target, const control_value& value);
  void macroAmountAction(int bank, Deck* target, const control_value& value);

  // Sampler pads, loop captures, step sequencer (basscontrol_pads.cpp).
  // The deck and pad (1..4) a pad action's channel names, null for none.
  Deck* padTarget(int channel, int* pad);
  void padAction(UIActionEnum action, int channel, const control_value& value);
  void loopCaptureAction(UIActionEnum action, int channel, const control_value& value, Deck* deck);
  void sequencerAction(UIActionEnum action, int channel, const control_value& value);
  void moveStepCursor(const control_value& value);
  void sequencerStepAction(int channel, Deck* deck, const control_value& value);

  // Loading and the library's reports (basscontrol_loading.cpp).
  void loadAction(int channel, Deck* deck, const control_value& value);
  // A load on the default channel while no deck may take it (both play):
  // told, as a missing file is.
  void refuseLoadWithoutDeck(int channel, const control_value& value);
  // A load of a path that is no file: the status line says so.
  void refuseMissingFile(int channel, const QString& path);
  // What a load takes from the library before the deck opens the file.
  struct TrackLoad {
    QString path;
    AUDIOTrackInfo info;
    QMap<int, AudioCue> cues;
  };
  // Opens `path` on `deck`: prepared on the loader when the deck prepares
  // ahead, the deck's actions meanwhile held; then `then` runs with the
  // outcome, unless a later load of the deck dropped this one, and the
  // held actions follow.
  void openOnLoader(Deck* deck, const QString& path, const AUDIOTrackInfo& info,
                    std::function<void(bool)> then);
  // The steps after the deck opened the track: cues, auto-cue, active deck.
  void trackOpened(Deck* deck, const TrackLoad& load);
  // True when an action for `deck` must wait for the deck's load; it is
  // then kept, to run in order once the load is in.
  bool holdForLoad(UIActionEnum action, int channel, const control_value& value, Deck* deck);
  // The same for an automix report: true when `report` was kept to run
  // once the deck's load is in.
  bool holdForLoad(Deck* deck, std::function<void()> report);
  void runHeldActions(int index);
  // Drops the loads under way and what waits for them.
  void dropPendingLoads();
  void mediaInfoAction(const control_value& value);
  void databaseAction(int channel, Deck* deck, const control_value& value);
  // Hands the library's record to every deck holding the file; with
  // autoCue the auto-cue option puts cue 1 on the first beat as well.
  void refreshDecksHolding(const QString& path, const AUDIOTrackInfo& info, bool autoCue);

  // Outputs (basscontrol_outputs.cpp).
  // The device alert when no output is open, with what to do about it.
  void sendNoOutputError(int code);
  // Said when a deck is started while no output is open, or while the one
  // open was lost.
  void reportSilentPlay();

  // Volumes (basscontrol_volumes.cpp).
  void setBandFader(int band, int position);

  // Declaration order follows the engine's data model.
  std::vector<AudioMixer*> m_outputs;
  std::vector<BassMicStream*> m_inputs;
  QVector<AudioElement> m_outputsConfig;  // the routing the outputs were opened from
  std::array<control_param, kParamCount> m_params;
  // Read by every output's volume stage on the mixing thread.
  std::atomic<float> m_masterVolumeGain{1.0f};
  BassRecordStream m_recorder;  // no parent: stays with the GUI thread
  QString m_recordingEndSaid;   // the file the lost-output notice named
  // What was lost, while the outputs are lost: what a refused REC says.
  QString m_lostOutputWhat;
  std::array<Deck*, kDeckCount> m_decks{};
  std::atomic<LibraryLink*> m_libraryLink{LibraryLink::none()};
  Deck* m_defaultDeck = nullptr;
  int m_activeDeckIndex = 0;
  Deck* m_automixDeck = nullptr;
  std::array<int, kDeckCount> m_samplerPage{1, 1};
  std::array<bool, kDeckCount> m_deckSynced{};
  EffectConfig* m_effectConfig = nullptr;
  common::EngineTimer* m_monitorTimer = nullptr;
  // How often the kept settings are put into the settings, and the least
  // time between two writes of config.xml.
  static constexpr int kKeepIntervalMs = 1000;
  common::EngineTimer* m_keepTimer = nullptr;
  bool m_keptChanged = false;     // changed since config.xml was last written
  double m_keptAtSeconds = -1e9;  // when it was, on the engine's clock
  cfg_mixer m_mixerSettings;
  bool m_scratchMode = false;
  int m_sampleRate = 44100;
  int m_automixState = 0;
  int m_crossfadeRunning = 0;
  int m_mixRunning = 0;
  common::EngineTimer* m_crossfadeTimer = nullptr;
  double m_crossfadeStartSeconds = 0.0;  // on the engine's monotonic clock
  bool m_finishCrossfade = false;        // runs on with automix and mix off
  AutomixOptions m_automixOptions;
  // Counts automix's starts, so that a report held for a load from an
  // earlier run is not heard in a later one.
  quint64 m_automixRound = 0;
  // An end warning waits for the next track's open (automixEndWarning).
  bool m_endWarningHeld = false;
  int m_arrowState = 0;
  int m_arrowCounter = 0;  // the step cursor 0..15 of "toggle_crt_arranger_beat"
  std::shared_ptr<AudioSongPos> m_songPositions;
  bool m_questionPending = false;
  EffectLimits m_effectLimits;
  std::array<bool, kEffectBanks> m_macroPanelEnabled{};
  std::array<QVector<int>, kEffectBanks> m_effectOrders;
  // The views' panels as the engine last learnt them: names and groups
  // only, never the widgets.
  QStringList m_visiblePanels;
  PanelGroupsByName m_panelGroupsByName;
  PanelNamesByGroup m_panelGroups;

  // The monitor's own state.
  MonitorSources m_sources;
  int m_tickCounter = 0;
  platform::CpuTimes m_lastCpu;
  float m_cpuLoad = 0.0f;
  float m_battery = 100.0f;
  double m_batteryReadAt = 0.0;
  bool m_batteryRead = false;
  std::unique_ptr<platform::WakeLock> m_wakeLock;
  std::vector<StartValue> m_startValues;  // written before the thread starts only
  std::atomic<bool> m_initialised{false};
  // Gives the device callback threads real-time priority as they announce
  // themselves (see scheduleAudioThreads).
  std::unique_ptr<platform::AudioThreadPromoter> m_audioThreads;
  uint64_t m_rankChanges = 0;  // the scheduler's rank changes the threads have followed
  // Whether the scheduling of the JACK server's process thread for the
  // outputs open on it was read (see reportJackThreadScheduling).
  bool m_jackThreadRead = false;
  // The process's count of real-time threads dropped for running too long
  // when this engine was made or its outputs were last closed (a drop
  // before is not the open outputs' to say), and whether a later one was
  // said.
  int m_realtimeDropsBefore = 0;
  bool m_droppedRealtimeSaid = false;
  bool m_outputsOnJack = false;  // the outputs opened on a JACK server
  // Their server stopped answering, which was said: the outputs are
  // counted open again once it gives cycles again.
  bool m_outputsFrozen = false;
  // The device alert while the open output is lost (empty otherwise):
  // until the outputs are closed and opened again.
  QString m_lostOutputAlert;

  // A deck's load being prepared on the loader (ticket 0: none) and the
  // actions for that deck that came after it, run once it is in, so a play
  // sent after a load plays the new track. An automix report that waits
  // for the load is held among them as `report`, run in its place.
  struct HeldAction {
    UIActionEnum action;
    int channel;
    control_value value;
    std::function<void()> report = {};
  };
  struct PendingLoad {
    quint64 ticket = 0;
    std::deque<HeldAction> held;
  };
  std::array<PendingLoad, kDeckCount> m_pendingLoads;
  quint64 m_loadTickets = 0;
  // Opens the files the decks load, off the engine's thread.
  QThreadPool m_loader;
  // The stepped start under way: its steps left, the actions held for its
  // end, an outputs change that came meanwhile, and its trace line.
  bool m_starting = false;
  std::deque<std::function<void()>> m_startSteps;
  std::deque<HeldAction> m_heldForStart;
  bool m_outputsChangedWhileStarting = false;
  std::unique_ptr<TraceScope> m_startTrace;
};

}  // namespace dj::audio
