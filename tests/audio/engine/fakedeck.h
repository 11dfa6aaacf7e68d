/*
 * Stands in for a deck, with its whole state in public fields. A test writes the fields, the
 * engine reads them through the getters, and the calls that act on the deck add a line to `calls`.
 * Plain setters such as fade, side or headphone cue only store their value, so a test reads the
 * field for those. Tests run the decks in the engine thread; only the preparation of files may run
 * on another thread, and a gate with its own lock lets a test hold it there.
 */
#pragma once

// A deck for engine tests: the state the engine reads is plain data the test
// sets, and every call the engine makes that changes something is logged as
// "name arg arg ..." (numbers in their shortest form, bools as 1 and 0).
// Transport, cue and loop calls also move that state the way a deck would,
// so a press and a release can be played in a row.

#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio/records/audioenums.h"
#include "audio/records/deck.h"

namespace dj::audio {

class FakeDeck : public QObject, public Deck {
  Q_OBJECT
 public:
  FakeDeck(int number, QObject* parent) : QObject(parent), number(number) {
    // The common range is set first and the parameters with a range of their own replace it below,
    // so this order must stay.
    params.fill(control_param(0, 100, 50));
    params[static_cast<int>(Param::Pitch)] = control_param(-6, 6, 0);
    params[static_cast<int>(Param::Key)] = control_param(-6, 6, 0);
    params[static_cast<int>(Param::Gain)] = control_param(-12, 12, 0);
    params[static_cast<int>(Param::Filter)] = control_param(-1, 1, 0);
    params[static_cast<int>(Param::LoopLength)] = control_param(0.03125, 32, 4);
  }

  // What the engine reads.
  int number;
  bool loaded = false;
  bool playing = false;
  double position = 0.0;
  double length = 0.0;  // seconds
  QString path;
  double bpm = 0.0;  // as heard
  double trackBpm = 0.0;
  double speed = 1.0;
  double firstBeat = 0.0;   // grid: first beat time and beat length
  // Both beat lookups answer -1 while this is 0, whatever the first beat is.
  double beatLength = 0.0;  // 0: no grid
  // Separate from the grid: the engine gets it from GetBeatInterval, and 0.5 s is one beat at 120
  // BPM.
  double beatInterval = 0.5;
  float volume = 100.0f;
  float fade = 1.0f;
  float volumeFactor = 0.5f;
  // When false, applyVolumeFactor refuses and leaves the factor as it was, so a test can tell a
  // refusal from a success.
  bool factorAccepted = true;
  // One value per band. The -1 shows that the engine has not applied a fade to that band yet.
  std::array<float, 3> eqFades{-1, -1, -1};
  bool cued = false;
  int side = 0;
  bool cueing = false;
  bool hotCueing = false;
  // Here -1 means no active cue. The calls with a cue number move it, the timed setCue does not.
  int activeCue = -1;
  QSet<int> cues;
  // The answer to posIsAtCue for whichever cue is asked about; it does not follow `position`.
  bool atCue = false;
  bool looping = false;
  double loopStart = -1.0;
  double loopEnd = -1.0;
  // When false, both forms of SetLoopEnd are logged but refused, and the loop stays as it was.
  bool loopEndAccepted = true;
  bool easyLoop = false;
  bool scratching = false;
  bool pitchResetting = false;
  bool reverse = false;
  bool synced = false;
  int keyShift = 0;
  bool matchAccepted = true;
  AUDIOBPMResults results;
  std::pair<float, float> levels{0.0f, 0.0f};
  // Seconds per pad, with a negative value for a pad that is not playing; isSamplePlaying is
  // derived from this.
  std::array<double, 4> padPositions{-1, -1, -1, -1};
  // The position only. Whether the sequencer runs is the separate flag below, so a test that needs
  // both must set both.
  double sequencer = -1.0;
  bool sequencerRunning = false;
  std::array<int, 2> effects{4, 4};
  // The entry at each position, per bank. While a list is empty no index can name an entry, and
  // setEffectActive falls back on the selected one.
  std::array<QVector<int>, 2> orders;
  std::array<float, 2> bankLevels{0, 0};
  std::array<QSet<int>, 2> onEffects;  // entries switched on
  // One selection shared by both banks, so choosing an entry in one bank also decides what an
  // index outside the order means in the other.
  int selected = 0;                    // the selected effect
  int slot = 0;                        // the selected slot
  bool refuseEffects = false;          // setEffectActive answers false
  bool limitsAccepted = true;
  // Each entry's six knobs, 0..1000 at 500 when first asked for.
  std::array<QMap<int, std::array<control_param, 6>>, 2> effectParams;
  // Indexed by the Param value. Getters such as getGain, getBass and GetLoopLengthBeats read
  // `current` from here, so this is the place to set what the engine will see.
  std::array<control_param, 10> params;

  // When set, the calls that make a real deck re-send its state emit one
  // marker value each (10, 45, 4, 63), so their order among the engine's
  // own values shows.
  bool announce = false;
  bool opens = false;   // OpenStream succeeds
  QStringList refused;  // file names OpenStream refuses all the same
  int sourceMode = 0;
  double endWarning = -1.0;

  // What the engine did.
  QStringList calls;
  LibraryLink* library = nullptr;  // the last link the engine handed over
  float headphoneLevel = -1.0f;
  double pitchRange = 0.0;
  double presetLoop = 0.0;
  PitchCatch catchState{3, 1.5, 2.5, false};

  // Gives a reference, so a test can write deck(1)->p(Param::Gain).current directly without a
  // logged call.
  control_param& p(Param which) { return params[static_cast<int>(which)]; }

  // Lets a test play the part of the deck and send a property; the engine receives it if it is
  // connected to this signal.
  void emitProperty(AUDIOEnum id, int channel, QVariant value) {
    emit stream_property_changed(id, channel, value);
  }
  void emitError(DJErrorEnum category, int channel, QVariant value) {
    emit stream_error(category, channel, value);
  }

  // Deck itself is not the QObject here, so this is how the engine gets at the object whose
  // signals it can connect to.
  QObject* object() override { return this; }
  int deckNumber() const override { return number; }

  float getVolume() override { return volume; }
  int getOutputVolume() override { return 0; }
  float getFade() override { return fade; }
  float getVolumeFactor() override { return volumeFactor; }
  // The field and the parameter are moved together. If only one followed, getVolume() and param()
  // would give the engine different answers.
  bool setVolume(float v) override {
    log("setVolume", v);
    volume = v;
    p(Param::Volume).current = v;
    return true;
  }
  // Stored without a log line, so a crossfader move does not fill the call list; compare `fade`
  // instead.
  bool applyFade(float f) override {
    fade = f;
    return true;
  }
  bool applyVolumeFactor(float f) override {
    if (!factorAccepted) return false;
    volumeFactor = f;
    return true;
  }

  bool isHeadphoneCue() const override { return cued; }
  void setHeadphoneCue(bool on) override { cued = on; }
  int crossfaderSide() const override { return side; }
  void setCrossfaderSide(int s) override { side = s; }
  void setHeadphoneLevel(float level) override { headphoneLevel = level; }
  // Points into the fake's own array, so a change the engine makes through it stays and can be
  // read back with p().
  control_param* param(Param which) override { return &p(which); }

  void setOutputs(std::vector<AudioMixer*>*) override { calls << "setOutputs"; }
  void connectEffectList(EffectConfig*) override { calls << "connectEffectList"; }
  void openDeckMixer(int rate) override { calls << QString("openDeckMixer %1").arg(rate); }
  void reconnectOutputs() override { calls << "reconnectOutputs"; }
  void suspendForOutputClose() override { calls << "suspendForOutputClose"; }
  uint32_t mixerHandle() const override { return 0; }
  void setLibraryLink(LibraryLink* link) override { library = link; }

  // Loads made ahead: with `prepares` set the engine has the file prepared
  // on its loader, where prepareStream waits while the gate is shut, so a
  // test sees what the engine does while a file opens.
  bool prepares = false;
  std::atomic<int> preparing{0};  // prepareStream calls begun
  // The flag is changed under the lock the waiting calls use, so none can test it halfway through
  // the change.
  void shutGate() {
    std::lock_guard lock(gateLock);
    gateOpen = false;
  }
  // The inner block ends before the notify, so a woken thread finds the lock free. All waiting
  // calls are woken, because prepareStream and prepareStart may both be held here.
  void openGate() {
    {
      std::lock_guard lock(gateLock);
      gateOpen = true;
    }
    gateOpened.notify_all();
  }
  bool preparesAhead() const override { return prepares; }
  std::unique_ptr<PreparedStream> prepareStream(const QString& file) override {
    // Counted before the wait. With the gate shut a test can therefore see that the preparation
    // has begun while it has not yet finished.
    ++preparing;
    std::unique_lock lock(gateLock);
    // The condition is tested before sleeping and again after each wake-up, so an open gate lets
    // the call straight through and a spurious wake-up does no harm.
    gateOpened.wait(lock, [this] { return gateOpen; });
    // Only the file name is kept, without its folder, so it serves as the key for the note made
    // when the object is freed.
    return std::make_unique<Prepared>(this, QFileInfo(file).fileName());
  }
  // A load made ahead, which notes the thread that frees it.
  struct Prepared : PreparedStream {
    Prepared(FakeDeck* deck, QString file) : deck(deck), file(std::move(file)) {}
    // Takes the deck's lock, so the deck must outlive what it has prepared, and the object must
    // not be freed by a thread that already holds that lock.
    ~Prepared() override {
      std::lock_guard lock(deck->gateLock);
      deck->preparedFreedOn[file] = QThread::currentThread();
    }
    FakeDeck* deck;
    QString file;
  };
  QMap<QString, QThread*> preparedFreedOn;  // by file name, under gateLock
  // The start's preparation waits at the same gate.
  std::atomic<int> preparingStart{0};  // prepareStart calls begun
  // The interface makes this call const, but the counter and the lock have to change, hence the
  // cast. It is counted before the wait like prepareStream, and returns null, so there is nothing
  // prepared to hand over.
  std::shared_ptr<void> prepareStart(int) const override {
    auto* self = const_cast<FakeDeck*>(this);
    ++self->preparingStart;
    std::unique_lock lock(self->gateLock);
    self->gateOpened.wait(lock, [self] { return self->gateOpen; });
    return nullptr;
  }
  // Guards gateOpen and preparedFreedOn, which the loader and the test both touch. The two
  // counters are atomic and need no lock.
  std::mutex gateLock;
  std::condition_variable gateOpened;
  bool gateOpen = true;

  // A load succeeds when opens is set: the deck then holds the file.
  bool OpenStream(const QString& file, const AUDIOTrackInfo& info) override {
    // Logged before the outcome is decided, so a refused load shows in the list as well. The
    // folder is cut off, which keeps expected strings free of temporary paths.
    log("OpenStream", QFileInfo(file).fileName(), info.analysed);
    // Both switches must agree: `opens` allows loads in general, and a name in `refused` fails
    // even then. A failed load leaves the loaded flag and the path as they were.
    if (!opens || refused.contains(QFileInfo(file).fileName())) return false;
    // Only the flag and the path change. Length and position stay what the test set, so a deck
    // that loads a file does not gain a duration by itself.
    loaded = true;
    path = file;
    return true;
  }
  void close() override {
    log("close");
    // The path, position and loop are kept, so tests should go by `loaded` and not by an empty
    // path.
    loaded = playing = false;
  }
  bool isLoaded() override { return loaded; }
  bool isPlaying() override { return playing; }
  QString trackPath() const override { return path; }
  double getPosition() override { return position; }
  double positionNow() const DJ_NONBLOCKING override { return position; }
  double getLengthSeconds() override { return length; }
  bool setPositionSeconds(double t) override {
    // The requested time is logged and stored as given, without clamping to the track. Limits at
    // the start and the end are therefore the engine's work and show in the log.
    log("setPositionSeconds", t);
    position = t;
    return true;
  }
  // Seeking that repeats is only noted: the position does not move, however long it lasts.
  void startSeek(double step) override { log("startSeek", step); }
  void stopSeek() override { log("stopSeek"); }
  bool play() override {
    log("play");
    playing = true;
    // Play ends a cue preview. The engine therefore has to call play first and setCueing or
    // setSmartCueing after it, or the flag would be lost again.
    cueing = false;
    return true;
  }
  // Leaves `cueing` alone, so ending a preview takes a pause and a separate setCueing.
  bool pause() override {
    log("pause");
    playing = false;
    return true;
  }
  bool stop() override {
    log("stop");
    playing = false;
    return true;
  }
  void setReverse(bool on) override {
    log("setReverse", on);
    reverse = on;
  }
  bool isReverse() override { return reverse; }
  void setEndWarningTime(double seconds) override { endWarning = seconds; }
  void reportBeat() override { calls << "reportBeat"; }
  void applyEffectRequests() override {}
  void receiveSoundReport(uint32_t kind, uint32_t channel, int64_t value, double number) override {
    calls << QString("soundReport %1 %2 %3 %4").arg(kind).arg(channel).arg(value).arg(number);
  }
  void sendAllProperties() override {
    log("sendAllProperties");
    // The marker carries the path, which is empty on a deck without a track. It is sent at once,
    // inside the call, so it falls into its true place among the engine's own values.
    if (announce) emit stream_property_changed(AUDIO_FILE_LOADED, number, path);
  }
  void refreshWaveformColors() override { calls << "refreshWaveformColors"; }
  bool databaseTagChanged(const AUDIOTrackInfo& info) override {
    // Logs the file name and the tempo, which is enough to tell which track's tags arrived.
    log("databaseTagChanged", QFileInfo(info.media.path).fileName(), info.bpmResults.bpm);
    return true;
  }

  bool isCueSet(int cue) override { return cues.contains(cue); }
  // This form sets a cue at the current place: it joins the set and becomes the active one, so a
  // later hot cue on it jumps instead of setting it again.
  bool setCue(int cue) override {
    log("setCue", cue);
    cues.insert(cue);
    activeCue = cue;
    return true;
  }
  // The form with a time is only logged. Neither the set nor the active cue follows, so a test
  // that depends on them fills in the fields.
  bool setCue(int cue, double t) override {
    log("setCue", cue, t);
    return true;
  }
  bool setCueName(int cue, const QString& name) override {
    log("setCueName", cue, name);
    return true;
  }
  bool removeCue(int cue) override {
    log("removeCue", cue);
    return true;
  }
  // Only logged. The position stays, so tests check the jump by the call and not by where the deck
  // is.
  bool goToCue(int cue) override {
    log("goToCue", cue);
    return true;
  }
  int getActiveCue() override { return activeCue; }
  bool posIsAtCue(int) override { return atCue; }
  bool isCueing() override { return cueing; }
  void setCueing(bool on) override {
    log("setCueing", on);
    cueing = on;
  }
  bool isHotCueing() override { return hotCueing; }
  void setHotCueing(bool on) override {
    log("setHotCueing", on);
    hotCueing = on;
  }
  // Shares the flag with setCueing, so isCueing() is true for either kind; the log line is what
  // tells them apart.
  void setSmartCueing(bool on) override {
    log("setSmartCueing", on);
    cueing = on;
  }

  // A start alone does not begin a loop. The snap argument is logged but the position is taken
  // exactly.
  bool SetLoopStart(bool snap) override {
    log("SetLoopStart", snap);
    loopStart = position;
    return true;
  }
  bool SetLoopStart(double t, bool snap) override {
    log("SetLoopStart", t, snap);
    loopStart = t;
    return true;
  }
  bool SetLoopEnd(bool snap) override {
    log("SetLoopEnd", snap);
    // Refused after the log line and before any change, so the call is visible while loop and flag
    // keep their state.
    if (!loopEndAccepted) return false;
    loopEnd = position;
    // The loop runs only with a start that is set and lies before the end: 10 to 12 loops, while
    // an end at 10 does not.
    looping = loopStart >= 0 && loopStart < loopEnd;
    return true;
  }
  bool SetLoopEnd(double t, bool snap, bool wrap) override {
    log("SetLoopEnd", t, snap, wrap);
    if (!loopEndAccepted) return false;
    loopEnd = t;
    looping = loopStart >= 0 && loopStart < loopEnd;
    return true;
  }
  bool removeLoop() override {
    log("removeLoop");
    looping = false;
    // Both ends return to -1, which also makes GetLoopLengthSeconds answer 0 again.
    loopStart = loopEnd = -1;
    return true;
  }
  bool isLooping() override { return looping; }
  void SetLoopLength(double beats) override {
    log("SetLoopLength", beats);
    // Kept in the parameter that GetLoopLengthBeats reads, so halving or doubling twice in a row
    // builds on the earlier result. The ends of a running loop do not move.
    p(Param::LoopLength).current = beats;
  }
  double GetLoopLengthBeats() override { return p(Param::LoopLength).current; }
  double GetLoopStart() override { return loopStart; }
  double GetLoopEnd() override { return loopEnd; }
  double GetLoopLengthSeconds() override {
    // A missing end gives 0 and not a length worked out from the -1 marker.
    return loopStart < 0 || loopEnd < 0 ? 0.0 : loopEnd - loopStart;
  }
  double GetBeatInterval() override { return beatInterval; }
  void sendLoopInfo() override { log("sendLoopInfo"); }
  double presetLoopLength() const override { return presetLoop; }
  void setPresetLoopLength(double beats) override { presetLoop = beats; }
  void setEasyLoopMode(bool on) override {
    log("setEasyLoopMode", on);
    easyLoop = on;
  }
  bool easyLoopMode() const override { return easyLoop; }
  void stepLoopSelection(int kind) override { log("stepLoopSelection", kind); }

  bool setPitch(float percent) override {
    log("setPitch", percent);
    // Stored so the next relative step starts from the new pitch. The range is not enforced here.
    p(Param::Pitch).current = percent;
    return true;
  }
  void setPitchRange(double percent) override { pitchRange = percent; }
  PitchCatch& pitchCatch() override { return catchState; }
  bool setPitchBend(double amount, int duration) override {
    log("setPitchBend", amount, duration);
    return true;
  }
  bool isPitchResetting() override { return pitchResetting; }
  void startPitchReset() override { log("startPitchReset"); }
  void stopPitchReset() override { log("stopPitchReset"); }
  // Key, gain and the three equaliser setters only log. A test that needs a changed value for a
  // second step writes the parameter itself.
  bool setKey(float semitones) override {
    log("setKey", semitones);
    return true;
  }
  int getKeyShift() override { return keyShift; }
  void toggleKeyShift() override { log("toggleKeyShift"); }
  void toggleKeyLock() override { log("toggleKeyLock"); }
  bool setGain(float db) override {
    log("setGain", db);
    return true;
  }
  float getGain() override { return static_cast<float>(p(Param::Gain).current); }
  bool setBass(float v) override {
    log("setBass", v);
    return true;
  }
  bool setMid(float v) override {
    log("setMid", v);
    return true;
  }
  bool setTreble(float v) override {
    log("setTreble", v);
    return true;
  }
  float getBass() override { return static_cast<float>(p(Param::Bass).current); }
  float getMid() override { return static_cast<float>(p(Param::Mid).current); }
  float getTreble() override { return static_cast<float>(p(Param::Treble).current); }
  // log() answers true, so in these one-line forms the call is noted and reported as successful.
  bool toggleKillBass() override { return log("toggleKillBass"); }
  bool toggleKillMid() override { return log("toggleKillMid"); }
  bool toggleKillTreble() override { return log("toggleKillTreble"); }
  bool applyEQFade(float f, int band) override {
    // at() throws for a band outside 0..2, so a bad band number fails the test at once.
    eqFades.at(static_cast<std::size_t>(band)) = f;
    return true;
  }
  bool setPassFilterAmount(float amount) override { return log("setPassFilterAmount", amount); }
  bool togglePassFilter() override { return log("togglePassFilter"); }

  double getTrackBpm() override { return trackBpm; }
  double getCurrentBpm() override { return bpm; }
  double getSpeedRatio() override { return speed; }
  double beatAtOrBefore(double t) override {
    if (beatLength <= 0) return -1;
    if (t < firstBeat) return firstBeat;
    // With the first beat at 0.02 and a beat of 0.5 s, t = 10.1 gives 10.08 / 0.5 = 20.16, cut to
    // 20, and so 10.02. Before the first beat the answer is the first beat itself, which then lies
    // after t.
    return firstBeat + beatLength * std::trunc((t - firstBeat) / beatLength);
  }
  double nextBeatTime(double t) override {
    if (beatLength <= 0) return -1;
    if (t < firstBeat) return firstBeat;
    // One beat further than beatAtOrBefore: for t = 10.1 this is beat 21, at 10.52. When t is
    // exactly on a beat the following one is returned, not t.
    return firstBeat + beatLength * (std::trunc((t - firstBeat) / beatLength) + 1);
  }
  bool matchBpm(double target) override {
    // The target is logged and `bpm` stays as set, so a test sees the tempo asked for and decides
    // through matchAccepted whether it takes.
    log("matchBpm", target);
    return matchAccepted;
  }
  bool setTrackBpm(double value) override { return log("setTrackBpm", value); }
  void clearGridOffset() override { log("clearGridOffset"); }
  AUDIOBPMResults bpmResults() override { return results; }
  void moveGrid(double shift) override { log("moveGrid", shift); }
  void toggleTapListening() override { log("toggleTapListening"); }
  void tapTempo() override { log("tapTempo"); }
  bool isSynced() override { return synced; }
  void setSynced(bool on) override {
    log("setSynced", on);
    synced = on;
  }

  // Logs the distance and whether the scratch ends by itself, as 1 or 0. It does not set
  // `scratching`; tests mark a touched deck themselves.
  void scratchTo(int delta, bool autoStop) override { log("scratchTo", delta, autoStop); }
  void scratchStop() override { log("scratchStop"); }
  bool isScratching() override { return scratching; }

  // Effect banks. Like a real deck: index 1..count switches the entry at
  // that order position (and selects it), any other index the selection.
  int effectCount(int bank) override { return effects[bank]; }
  QVector<int> effectOrder(int bank) override { return orders[bank]; }
  void setEffectOrder(int bank, const QVector<int>& order) override { orders[bank] = order; }
  bool setEffectActive(int index, bool on, unsigned bank) override {
    // Written before any test of the arguments, so a refused request appears in the list too.
    calls << QString("setEffectActive %1 %2 %3").arg(index).arg(on).arg(bank);
    // Must come before the arrays are used, since there are only two banks.
    if (bank > 1) return false;
    int entry = selected;
    // The index counts positions from 1. With the order 2, 0, 1, 3, index 1 means entry 2 and
    // index 2 means entry 0. The size check covers a list that is shorter than the number of
    // effects, or empty.
    if (index >= 1 && index <= effects[bank] && index - 1 < orders[bank].size()) {
      entry = orders[bank][index - 1];
      selected = entry;
    }
    // By now an index has already moved the selection, so a refusal keeps the new selection and
    // leaves only the switch untouched.
    if (refuseEffects || entry < 0 || entry >= effects[bank]) return false;
    if (on) {
      onEffects[bank].insert(entry);
      selected = entry;
    } else {
      // Removing an entry that is not on changes nothing, so switching off twice is harmless.
      onEffects[bank].remove(entry);
    }
    return true;
  }
  bool isEffectActive(int entry, int bank) override { return onEffects[bank].contains(entry); }
  int selectedEffect() override { return selected; }
  void setSelectedEffect(int entry) override { selected = entry; }
  int selectedSlot() override { return slot; }
  void setSelectedSlot(int s) override { slot = s; }
  void setEffectBankLevel(int bank, float level) override { bankLevels[bank] = level; }
  float effectBankLevel(int bank) override { return bankLevels[bank]; }
  control_param* effectParam(int entry, int k, int bank) override {
    // Ranges are checked first, so a bad bank, entry or knob gives null and creates no knobs.
    if (bank < 0 || bank > 1 || entry < 0 || entry >= effects[bank] || k < 0 || k > 5)
      return nullptr;
    auto found = effectParams[bank].find(entry);
    if (found == effectParams[bank].end()) {
      std::array<control_param, 6> knobs;
      knobs.fill(control_param(0, 1000, 500));
      // The six knobs are made on first use and kept, so a value set once is found again on the
      // next request.
      found = effectParams[bank].insert(entry, knobs);
    }
    return &(*found)[k];
  }
  bool setEffectParam(int entry, int k, float value, int bank) override {
    control_param* p = effectParam(entry, k, bank);
    // An unknown knob is refused before the log line, unlike a refused effect switch, so such a
    // call leaves no trace in the list.
    if (!p) return false;
    log("setEffectParam", entry, k, value, bank);
    p->current = value;
    return true;
  }
  // The limits are logged and not applied; limitsAccepted decides the answer, so a test can play a
  // deck that rejects them.
  bool setEffectParamLimits(int entry, int k, double a, double b, int bank) override {
    log("setEffectParamLimits", entry, k, a, b, bank);
    return limitsAccepted;
  }
  void setEffectBankLevelLimits(int bank, float a, float b) override {
    log("setEffectBankLevelLimits", bank, a, b);
  }
  void toggleEffectBank(int bank) override { log("toggleEffectBank", bank); }
  void sendEffectList(int bank) override { calls << QString("sendEffectList %1").arg(bank); }

  int getSourceMode() override { return sourceMode; }
  void setPanelMode(int mode) override {
    calls << QString("setPanelMode %1").arg(mode);
    // The mode is kept, so getSourceMode() follows the engine's own change as well as what a test
    // has set.
    sourceMode = mode;
  }
  std::pair<float, float> outputLevels() override { return levels; }

  void createSamplers() override { calls << "createSamplers"; }
  void saveSamplerSettings() override { calls << "saveSamplerSettings"; }
  void sendSamplesList(int page) override {
    calls << QString("sendSamplesList %1").arg(page);
    // The page is the value sent, so a refresh that asks for page 1 shows up as 45 with the value
    // 1.
    if (announce) emit stream_property_changed(AUDIO_SAMPLER_LIST, number, page);
  }
  void sendSamplerLengths() override {
    calls << "sendSamplerLengths";
    if (announce) emit stream_property_changed(AUDIO_LENGTH, number, 0);
  }
  // Pads count from 1 and the array holds four, so pad must be 1 to 4; nothing checks it here.
  double getSamplePosition(int pad) override { return padPositions[pad - 1]; }
  // Position 0 counts as playing: it is the first moment of a sample. Only a negative value means
  // silence.
  bool isSamplePlaying(int pad) override { return padPositions[pad - 1] >= 0.0; }
  void restartSample(int pad) override { calls << QString("restartSample %1").arg(pad); }
  void loadSample(int pad, const QString& path) override {
    calls << QString("loadSample %1 %2").arg(pad).arg(path);
  }
  void toggleSamplePlay(int pad) override { calls << QString("toggleSamplePlay %1").arg(pad); }
  void stopSample(int pad) override { calls << QString("stopSample %1").arg(pad); }
  void stopAllSamples() override { calls << "stopAllSamples"; }
  void toggleSampleLoop(int pad) override { calls << QString("toggleSampleLoop %1").arg(pad); }
  void toggleSampleRecord(int pad) override {
    calls << QString("toggleSampleRecord %1").arg(pad);
  }
  void stopSampleRecord(int pad) override { calls << QString("stopSampleRecord %1").arg(pad); }
  void saveSample(int pad, const QString& name) override {
    calls << QString("saveSample %1 %2").arg(pad).arg(name);
  }
  void setSampleVolume(int pad, float v) override {
    calls << QString("setSampleVolume %1 %2").arg(pad).arg(text(v));
  }
  void captureLoopToSample(int pad, const QString& source, double start, double end) override {
    calls << QString("captureLoopToSample %1 %2 %3 %4").arg(pad).arg(source, text(start), text(end));
  }
  void padTrackChanged(const QString& path) override { calls << "padTrackChanged " + path; }

  double sequencerPosition() override { return sequencer; }
  void startSequencer() override {
    calls << "startSequencer";
    // The flag follows start and stop, so a toggle sent twice goes on and then off. The position
    // is not touched.
    sequencerRunning = true;
  }
  void stopSequencer() override {
    calls << "stopSequencer";
    sequencerRunning = false;
  }
  bool isSequencerRunning() override { return sequencerRunning; }
  void loadSequencerSample(int row, const QString& path) override {
    calls << QString("loadSequencerSample %1 %2").arg(row).arg(path);
  }
  void toggleSequencerStep(int row, int step) override {
    calls << QString("toggleSequencerStep %1 %2").arg(row).arg(step);
  }
  void setSequencerVolume(float v) override { calls << "setSequencerVolume " + text(v); }
  void sendSequencerState() override {
    calls << "sendSequencerState";
    // Always sends false, even while the sequencer runs: the value only marks the place in the
    // order.
    if (announce) emit stream_property_changed(AUDIO_ARRANGER_RUNNING, number, false);
  }

 signals:
  void stream_property_changed(AUDIOEnum property, int channel, QVariant value);
  void stream_error(DJErrorEnum category, int channel, QVariant value);

 private:
  // Twelve digits hide rounding noise: 9.5 stays "9.5" and 10 prints without a decimal point. The
  // fixture's num() uses the same form.
  static QString text(double x) { return QString::number(x, 'g', 12); }
  // Floats have their own overload because widening 0.1f to a double and printing twelve digits
  // would give 0.10000000149.
  static QString text(float x) { return QString::number(x, 'g', 7); }
  static QString text(int x) { return QString::number(x); }
  // With its own overload a bool is logged as 1 or 0; every argument picks its form by its exact
  // type.
  static QString text(bool x) { return x ? "1" : "0"; }
  static QString text(const QString& x) { return x; }

  // Each argument passes through the matching text() overload and is appended in the order given,
  // so log("scratchTo", 300, false) becomes "scratchTo 300 0". With no arguments the name stands
  // alone. A new argument type needs an overload above.
  template <typename... Args>
  bool log(const char* name, Args... args) {
    QStringList parts{QString::fromLatin1(name)};
    (parts.append(text(args)), ...);
    calls << parts.join(' ');
    return true;
  }
};

}  // namespace dj::audio
