#include "audio/engine/basscontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/appsettings.h"
#include "app/clock.h"
#include "app/enginetimer.h"
#include "app/folders.h"
#include "app/logger.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/tracescope.h"
#include "audio/effects/effectconfig.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/bassmicstream.h"
#include "audio/records/deck.h"
#include "platform/sound/soundapi.h"
#include "platform/system/fatalsignals.h"
#include "platform/system/threadscheduling.h"
#include "platform/system/wakelock.h"

namespace dj::audio {

namespace {

BassControl* g_instance = nullptr;

BassControl::DeckFactory& deckFactory() {
  static BassControl::DeckFactory factory;
  return factory;
}

BassControl::MonitorSources& monitorSources() {
  static BassControl::MonitorSources sources;
  return sources;
}

// Two seconds of processor time, in 100 ns units: the shortest window the
// load is measured over.
constexpr std::int64_t kCpuWindow = 20'000'000;
constexpr int kMonitorIntervalMs = 16;
constexpr double kBatteryIntervalSeconds = 5.0;
constexpr double kLimitMax = kStepMax;

int publishedSampleRate() { return app_settings::published()->output_samplerate; }

bool publishedSmoothAnimation() { return app_settings::published()->smooth_animation; }

}  // namespace

void BassControl::setDeckFactory(DeckFactory factory) { deckFactory() = std::move(factory); }

BassControl::ExtraOutputs& BassControl::extraOutputs() {
  static ExtraOutputs extra;
  return extra;
}

void BassControl::setExtraOutputs(ExtraOutputs extra) { extraOutputs() = std::move(extra); }

void BassControl::setMonitorSources(MonitorSources sources) {
  monitorSources() = std::move(sources);
}

BassControl* BassControl::instance() {
  if (!g_instance) g_instance = new BassControl();
  return g_instance;
}

void BassControl::deleteInstance() {
  BassControl* engine = g_instance;
  g_instance = nullptr;
  delete engine;
}

BassControl::BassControl()
    : QThread(nullptr),
      m_params{control_param(0, 100, 50), control_param(0, 100, 50), control_param(0, 100, 50),
               control_param(0, 100, 50), control_param(0, 1, 1),    control_param(0, 1, 0),
               control_param(0, 1, 1),    control_param(0, 1, 0.5),  control_param(0, 1, 0.5),
               control_param(0, 1, 1),    control_param(0, 1, 0.5)},
      m_recorder(nullptr) {
  setObjectName(QStringLiteral("Main audio controller"));
  registerEngineMetaTypes();
  m_realtimeDropsBefore = platform::realtimeThreadsDropped();

  m_sources = monitorSources();
  if (!m_sources.cpuTimes) {
    auto reader = std::make_shared<platform::CpuTimesReader>();
    m_sources.cpuTimes = [reader] { return reader->read(); };
  }
  if (!m_sources.batteryPercent)
    m_sources.batteryPercent = [] { return common::battery_percent(); };
  if (!m_sources.secondsSinceStart) {
    m_sources.secondsSinceStart = [] {
      const common::ManualTimerClock* clock = common::ManualTimerClock::installed();
      return clock ? clock->now() : common::seconds_since_start();
    };
  }

  settings_manager* settings = settings_manager::instance();
  for (auto [key, which] :
       {std::pair{"headphone-volume", HeadphoneVolume}, std::pair{"master-volume", MasterVolume}}) {
    bool ok = false;
    const float stored = settings->value(Settings_Audio, QString::fromLatin1(key)).toFloat(&ok);
    if (ok && std::isfinite(stored)) m_params[which].current = stored;
  }

  // The effects page ("-debug") edits the presets' filters in their panes,
  // which they build as they are read; without it no pane is built.
  const bool effectEditor = QCoreApplication::arguments().contains(QStringLiteral("-debug"));
  m_effectConfig =
      new EffectConfig(nullptr, QString::fromLatin1(EffectConfig::kDefaultPath), effectEditor);

  for (int b = 0; b < kEffectBanks; ++b) {
    for (int s = 0; s < kEffectSlots; ++s) {
      m_effectLimits.lower[b][s] = control_param(0, kLimitMax, 0);
      m_effectLimits.upper[b][s] = control_param(0, kLimitMax, kLimitMax);
    }
    m_effectLimits.wetnessLower[b] = control_param(0, kLimitMax, kLimitMax);
    m_effectLimits.wetnessLower[b].current = 0;
    m_effectLimits.wetnessUpper[b] = control_param(0, kLimitMax, kLimitMax);
    m_effectLimits.macroAmount[b] = control_param(0, kLimitMax, 0);
  }

  createDecks();

  m_masterVolumeGain.store(static_cast<float>(m_params[MasterVolume].current));
  for (Deck* deck : m_decks) {
    if (deck) deck->setOutputs(&m_outputs);
  }

  for (Deck* deck : m_decks) {
    if (!deck) continue;
    connect(deck->object(), SIGNAL(stream_property_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(recieved_audio_property_changed(AUDIOEnum, int, QVariant)));
    connect(deck->object(), SIGNAL(stream_error(DJErrorEnum, int, QVariant)), this,
            SLOT(recieved_error(DJErrorEnum, int, QVariant)));
  }
  connect(&m_recorder, &BassRecordStream::send_audio_property_changed, this,
          &BassControl::recieved_audio_property_changed);
  connect(&m_recorder, &BassRecordStream::recorder_property_changed, this,
          &BassControl::recieved_error);

  m_defaultDeck = m_decks[0];
  m_activeDeckIndex = 0;
  if (m_decks[0]) m_decks[0]->setCrossfaderSide(1);
  if (m_decks[1]) m_decks[1]->setCrossfaderSide(2);
  m_deckSynced = {false, false};

  m_songPositions = std::make_shared<AudioSongPos>();

  setPitchRange(settings->value(Settings_Audio, QStringLiteral("pitch-range")).toInt());

  m_monitorTimer = new common::EngineTimer(this);
  connect(m_monitorTimer, &common::EngineTimer::timeout, this, &BassControl::onMonitorTimer);
  if (m_sources.timerTicks) m_monitorTimer->start(kMonitorIntervalMs);
  // The pads, the effect slots and the volumes are in config.xml soon after
  // they change, not only at the quit: a crash or a settings Ok keeps them.
  m_keepTimer = new common::EngineTimer(this);
  connect(m_keepTimer, &common::EngineTimer::timeout, this, &BassControl::keepChangedSettings);
  if (m_sources.timerTicks) m_keepTimer->start(kKeepIntervalMs);

  // The audio page would report its device's rate here; without one the
  // published rate keeps its value.
  m_sampleRate = publishedSampleRate();
  m_samplerPage = {1, 1};
  m_scratchMode = false;
  loadPlugins();

  register_core_metatypes();
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &BassControl::receive_settings_changed);
  emit app_settings::instance().settings_changed(Settings_Effects);

  qRegisterMetaType<QMessageBox::Icon>("QMessageBox::Icon");
  qRegisterMetaType<QMessageBox::StandardButtons>("QMessageBox::StandardButtons");
  connect(this, &BassControl::show_messageBox, MessageBoxProvider::instance(),
          &MessageBoxProvider::show_message_box);
  connect(MessageBoxProvider::instance(), &MessageBoxProvider::message_box_closed, this,
          &BassControl::receive_messageBox_res);

  restoreEffectBanks();

  for (Deck* deck : m_decks) {
    if (!deck) continue;
    deck->pitchCatch() = Deck::PitchCatch{};
    deck->setPresetLoopLength(4.0);
  }

  m_wakeLock = std::make_unique<platform::WakeLock>("Playing music");
  m_audioThreads = std::make_unique<platform::AudioThreadPromoter>(
      platform::ThreadScheduler::shared(), [this](const QString& message) {
        qWarning("%s", qPrintable(message));
        QMetaObject::invokeMethod(
            this, [this, message] { sendUserError(DJERROR_NOTICE, 0, 8, message, 90, 0); },
            Qt::QueuedConnection);
      });

  takeStartValues();
  start(QThread::NormalPriority);
  moveToThread(this);
  connect(this, &BassControl::sendPerformRealInit, this, &BassControl::startInSteps);
}

BassControl::~BassControl() {
  // Stop the engine thread first: no slot runs while the engine is taken
  // apart, and everything below reads settled values.
  exit(0);
  wait();
  // A file the loader still opens is let go of before the decks go.
  m_loader.waitForDone();
  m_audioThreads.reset();

  // The effect setup is kept even when the "close" action never reached the
  // engine before its thread was stopped.
  storeKeptSettings();

  delete m_monitorTimer;
  m_monitorTimer = nullptr;
  delete m_keepTimer;
  m_keepTimer = nullptr;
  delete m_crossfadeTimer;
  m_crossfadeTimer = nullptr;
  m_crossfadeRunning = 0;

  // A recording under way takes everything the outputs played before they
  // go; its encoder finishes the file in the background, as at a lost
  // output. The sound modules' end (the quit's last step) waits for that,
  // a bounded time: a disk that stopped answering (pulled, a hard network
  // mount) must not hold the quit for ever, and the log then names the
  // file it could not finish.
  m_recorder.detachSource(true);

  for (AudioMixer* output : m_outputs) delete output;
  m_outputs.clear();
  AudioRouting::setOpenOutput(nullptr);
  for (BassMicStream* input : m_inputs) delete input;
  m_inputs.clear();
  for (Deck*& deck : m_decks) {
    delete deck;
    deck = nullptr;
  }
  m_defaultDeck = nullptr;
  m_automixDeck = nullptr;
  delete m_effectConfig;
  m_effectConfig = nullptr;
  m_songPositions.reset();
  m_wakeLock.reset();
}

void BassControl::run() {
  platform::add_signal_stack();
  exec();
  // Hand the engine back so that the GUI thread can delete it.
  moveToThread(QCoreApplication::instance()->thread());
}

void BassControl::createDecks() {
  const DeckFactory& factory = deckFactory();
  for (int i = 0; i < kDeckCount; ++i) {
    Deck* deck = factory ? factory(i + 1, &m_recorder, this) : nullptr;
    m_decks[i] = deck;
    if (!deck) continue;
    deck->setLibraryLink(libraryLink());
    deck->setEffectBankLevel(0, 1.0f);
    deck->setEffectBankLevel(1, 1.0f);
  }
}

void BassControl::setLibraryLink(LibraryLink* link) {
  m_libraryLink.store(link ? link : LibraryLink::none(), std::memory_order_release);
  // The decks are the engine thread's: they take the link there.
  QMetaObject::invokeMethod(this, [this] {
    for (Deck* deck : m_decks) {
      if (deck) deck->setLibraryLink(libraryLink());
    }
  });
}

void BassControl::setPitchRange(int index) {
  // A hand-edited "pitch-range" outside the table picks its nearest entry.
  index = std::clamp(index, 0, static_cast<int>(std::size(kPitchRanges)) - 1);
  const double range = kPitchRanges[index];
  for (Deck* deck : m_decks) {
    if (deck) deck->setPitchRange(range);
  }
  settings_manager::instance()->setValue(Settings_Audio, QStringLiteral("pitch-range"),
                                         QString::number(index));
  emit send_audio_property_changed(AUDIO_PITCH_RANGE, 0, index);
  for (Deck* deck : m_decks) {
    if (!deck) continue;
    if (const control_param* pitch = deck->param(Deck::Param::Pitch)) {
      deck->setPitch(static_cast<float>(pitch->current));
    }
  }
}

double BassControl::getDeckPosition(int deckNumber) const DJ_NONBLOCKING {
  if (deckNumber < 1 || deckNumber > kDeckCount || !m_decks[deckNumber - 1]) return 0.0;
  return m_decks[deckNumber - 1]->positionNow();
}

void BassControl::loadPlugins() {
  // Decoding covers every format the program plays; extra decoder plug-ins
  // would come from the plug-ins folder, in name order.
  const QDir folder(common::plugins_folder());
  const QStringList files = folder.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
  for (const QString& file : files) {
    Logger::log(QStringLiteral("Plug-in not loaded: ") + folder.absoluteFilePath(file));
  }
}

void BassControl::createAllSamplers() {
  for (Deck* deck : m_decks) {
    if (deck) deck->createSamplers();
  }
}

void BassControl::setActiveDeckIndex(int index) {
  if (index >= 0 && index < kDeckCount) m_activeDeckIndex = index;
}

// ---------------------------------------------------------------------------
// Engine deck operations

Deck* BassControl::getReferenceDeck(Deck* deck) {
  Deck* active = m_decks[m_activeDeckIndex];
  if (deck != active) return active;
  for (int i = 0; i < kDeckCount; ++i) {
    if (i != m_activeDeckIndex && m_decks[i] && m_decks[i]->isPlaying()) return m_decks[i];
  }
  for (int i = 0; i < kDeckCount; ++i) {
    if (i != m_activeDeckIndex && m_decks[i] && m_decks[i]->isLoaded()) return m_decks[i];
  }
  return active;
}

Deck* BassControl::getOtherDeck(Deck* deck) {
  return deck && deck->deckNumber() == 1 ? m_decks[1] : m_decks[0];
}

void BassControl::selectDefaultDeck(bool forATrack) {
  // A deck that plays its external input takes no track: for a track, a
  // deck that can take it comes first, so a double-click goes where it
  // loads. Where no deck can, the deck chosen otherwise says why.
  constexpr int kExternalSource = 3;
  m_defaultDeck = nullptr;
  for (const bool takingTracksOnly : {forATrack, false}) {
    const auto candidate = [&](Deck* deck) {
      return deck && (!takingTracksOnly || deck->getSourceMode() != kExternalSource);
    };
    for (Deck* deck : m_decks) {
      if (candidate(deck) && !deck->isLoaded()) {
        m_defaultDeck = deck;
        return;
      }
    }
    for (Deck* deck : m_decks) {
      if (candidate(deck) && !deck->isPlaying()) {
        m_defaultDeck = deck;
        return;
      }
    }
  }
}

Deck* BassControl::getDeck(int deckNumber) {
  for (Deck* deck : m_decks) {
    if (deck && deck->deckNumber() == deckNumber) return deck;
  }
  return nullptr;
}

namespace {

// A level for the headphones: levels stored from outside (a set value beyond
// the scale, a fade the deck keeps unclamped) never raise the gain above 1.
double unitLevel(double x) { return x > 0.0 ? std::min(x, 1.0) : 0.0; }

}  // namespace

void BassControl::updateHeadphoneLevels() {
  const double mix = unitLevel(m_params[HeadphoneMix].current);
  const double volume = unitLevel(m_params[HeadphoneVolume].current);
  for (Deck* deck : m_decks) {
    if (!deck) continue;
    const double base = unitLevel(deck->getVolume() / 100.0) * unitLevel(deck->getFade());
    double level = base * mix;
    if (deck->isHeadphoneCue()) level += 1.0 - mix;
    deck->setHeadphoneLevel(static_cast<float>(level * volume));
  }
}

double BassControl::evaluateLoopLength(const control_value& value, control_param* param,
                                       double autoValue) {
  if (!param) return 0.0;
  double result = 0.0;
  switch (value.kind) {
    case CV_reset:
      result = param->default_value;
      break;
    case CV_cut:
      result = param->min;
      break;
    case CV_boost:
      result = param->max;
      break;
    case CV_auto:
      result = autoValue == -1 ? param->current : autoValue;
      break;
    case CV_increment:
      result = std::min(param->current * 2.0, param->max);
      break;
    case CV_decrement:
      result = std::max(param->current / 2.0, param->min);
      break;
    case CV_set:
      result = static_cast<float>(value.value);
      break;
    default:
      result = 0.0;
      break;
  }
  if (value.temporary) {
    if (value.pressed) {
      if (param->saved == -1) param->saved = param->current;
    } else {
      if (param->saved != -1) result = param->saved;
      param->saved = -1;
    }
  }
  return result;
}

void BassControl::sendAllSamplesLists() {
  for (int i = 0; i < kDeckCount; ++i) {
    if (m_decks[i]) m_decks[i]->sendSamplesList(m_samplerPage[i]);
  }
}

void BassControl::setEffectSlotOnAllDecks(bool on, int bank) {
  bool changed = false;
  for (Deck* deck : m_decks) {
    if (!deck) continue;
    for (int slot = 1; slot <= kEffectSlots; ++slot) {
      if (deck->setEffectActive(slot, on, static_cast<unsigned>(bank))) changed = true;
    }
  }
  if (changed && bank >= 0 && bank < kDeckCount && m_decks[bank])
    m_decks[bank]->sendEffectList(bank);
}

void BassControl::setInputsRunning(int deckIndex, bool on) {
  for (BassMicStream* input : m_inputs) {
    if (!input || input->routingType() != deckIndex + 2) continue;
    if (on) {
      input->micOn();
    } else {
      input->micOff();
    }
  }
}

// ---------------------------------------------------------------------------
// State relay

void BassControl::recieved_audio_property_changed(AUDIOEnum property, int channel, QVariant value) {
  switch (property) {
    case AUDIO_SAMPLER_STOPPED:
      sendAllSamplesLists();
      return;
    case AUDIO_SAMPLER_RECORD_TIMEOUT: {
      const int deckNumber = channel / 1000;
      if (deckNumber < 1 || deckNumber > kDeckCount || !m_decks[deckNumber - 1]) return;
      int pad = channel % 1000;
      if (pad == 0) pad = m_samplerPage[deckNumber - 1];
      m_decks[deckNumber - 1]->stopSampleRecord(pad);
      return;
    }
    case AUDIO_END_WARNING:
      automixEndWarning();
      return;
    case AUDIO_RECORDER_STATE:
      if (value.metaType() == QMetaType::fromType<AudioRecord>() &&
          value.value<AudioRecord>().recording == 0)
        reportRecordingEnded(value.value<AudioRecord>().path);
      emit send_audio_property_changed(property, channel, value);
      return;
    case AUDIO_END_OF_TRACK: {
      const int deckNumber = value.toInt();
      if (deckNumber >= 1 && deckNumber <= kDeckCount && m_decks[deckNumber - 1]) {
        emit send_audio_property_changed(AUDIO_TRACK_ENDED, 0,
                                         m_decks[deckNumber - 1]->trackPath());
      }
      automixEndOfTrack(deckNumber);
      return;
    }
    default:
      emit send_audio_property_changed(property, channel, value);
      return;
  }
}

void BassControl::recieved_error(DJErrorEnum category, int channel, QVariant value) {
  // A recording error ends the run; so does the notice of a recording that
  // stopped by itself (code 7, as the recorder's errors).
  const bool recorderStopped =
      category == DJERROR_RECORDING ||
      (category == DJERROR_NOTICE && value.metaType() == QMetaType::fromType<UIDJError>() &&
       value.value<UIDJError>().code == 7);
  if (recorderStopped && m_recorder.isThreadRunning()) m_recorder.stopMixRecording();
  emit send_error(category, channel, value);
}

// ---------------------------------------------------------------------------
// Monitor

double BassControl::currentSeconds(Deck* deck) { return deck ? deck->getPosition() : 0.0; }

double BassControl::getDistanceBetweenBeats(Deck* a, Deck* b, double positionA, double positionB) {
  if (!a || !b) return 0.0;
  // A deck without a usable speed counts as playing at normal speed, so the
  // distance stays a number.
  const auto speedOf = [](Deck* deck) {
    const double speed = deck->getSpeedRatio();
    return speed > 0.0 && std::isfinite(speed) ? speed : 1.0;
  };
  const double sa = speedOf(a);
  const double sb = speedOf(b);
  const double prevA = a->beatAtOrBefore(positionA);
  const double nextA = a->nextBeatTime(positionA);
  const double prevB = b->beatAtOrBefore(positionB);
  const double nextB = b->nextBeatTime(positionB);
  const double aBefore = (prevA - positionA) / sa;
  const double aAfter = (nextA - positionA) / sa;
  const double bBefore = (prevB - positionB) / sb;
  const double bAfter = (nextB - positionB) / sb;
  const double candidates[4] = {sa * (bBefore - aBefore), sa * (bAfter - aAfter),
                                sa * (bAfter - aBefore), sa * (bBefore - aAfter)};
  double best = candidates[0];
  for (double c : candidates) {
    if (std::fabs(c) < std::fabs(best)) best = c;
  }
  return best;
}

double BassControl::getDistanceBetweenBeats(Deck* a, Deck* b) {
  return getDistanceBetweenBeats(a, b, currentSeconds(a), currentSeconds(b));
}

bool BassControl::isSynchronised(int deckIndex, int activeIndex) {
  Deck* deck = m_decks[deckIndex];
  Deck* active = m_decks[activeIndex];
  if (!deck || !active) return false;
  const double bpm = deck->getCurrentBpm();
  const double activeBpm = active->getCurrentBpm();
  const double lo = std::min(bpm, activeBpm);
  const double hi = std::max(bpm, activeBpm);
  const double ratio = lo <= 1.0 ? 1.5 : hi / lo;
  const float fraction = static_cast<float>(ratio - std::floor(ratio));
  if (!deck->isPlaying() || !active->isPlaying() || !(fraction < 0.01f)) return false;
  const double distance =
      getDistanceBetweenBeats(deck, active, deck->getPosition(), active->getPosition());
  return std::fabs(distance) < 0.05;
}

void BassControl::sendPositionsAndSync() {
  AudioSongPos& pos = *m_songPositions;
  for (int i = 0; i < kDeckCount; ++i) {
    Deck* deck = m_decks[i];
    pos.deck[i] = deck && deck->isLoaded() ? deck->getPosition() : -1.0;
  }

  const int active = m_activeDeckIndex;
  bool changed = false;
  bool becameSynced = false;
  for (int i = 0; i < kDeckCount; ++i) {
    if (i == active) continue;
    const bool synced = isSynchronised(i, active);
    if (synced == m_deckSynced[i]) continue;
    emit send_audio_property_changed(AUDIO_DECK_SYNCED, i + 1, synced);
    m_deckSynced[i] = synced;
    changed = true;
    if (synced) becameSynced = true;
  }
  if (changed && m_deckSynced[active] != becameSynced) {
    emit send_audio_property_changed(AUDIO_DECK_SYNCED, active + 1, becameSynced);
    m_deckSynced[active] = becameSynced;
  }

  for (int i = 0; i < kDeckCount; ++i) {
    Deck* deck = m_decks[i];
    for (int pad = 1; pad <= AudioSongPos::kPads; ++pad) {
      pos.sampler[i][pad - 1] = deck ? deck->getSamplePosition(pad) : -1.0;
    }
    pos.sequencer[i] = deck ? deck->sequencerPosition() : -1.0;
  }
  emit send_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(pos));
}

void BassControl::sendMeters() {
  const platform::CpuTimes now = m_sources.cpuTimes();
  const auto delta = [](std::uint64_t a, std::uint64_t b) {
    return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
  };
  const std::int64_t total = delta(now.kernel, m_lastCpu.kernel) + delta(now.user, m_lastCpu.user);
  if (total > kCpuWindow) {
    const std::int64_t idle = delta(now.idle, m_lastCpu.idle);
    const double busy = static_cast<double>(total - idle) / static_cast<double>(total);
    m_cpuLoad = static_cast<float>(std::clamp(busy, 0.0, 1.0));
    m_lastCpu = now;
  }

  VisualsSource visuals;
  visuals.cpuLoad = m_cpuLoad;
  // A battery's charge moves slowly, and on some laptops its read goes
  // through the embedded controller and takes milliseconds.
  const double seconds = m_sources.secondsSinceStart();
  if (!m_batteryRead || seconds - m_batteryReadAt >= kBatteryIntervalSeconds ||
      seconds < m_batteryReadAt) {
    m_battery = m_sources.batteryPercent();
    m_batteryReadAt = seconds;
    m_batteryRead = true;
  }
  visuals.battery = std::clamp(m_battery / 100.0f, 0.0f, 1.0f);
  for (int i = 0; i < kDeckCount; ++i) {
    if (!m_decks[i]) continue;
    const auto [left, right] = m_decks[i]->outputLevels();
    visuals.levelLeft[i] = left;
    visuals.levelRight[i] = right;
  }
  emit send_audio_visuals_changed(AUDIO_VISUALS, 1, QVariant::fromValue(visuals));
}

void BassControl::drainSoundReports() {
  // Audio callbacks never signal: what they have to report (markers reached,
  // beats crossed, the end of a track) waits in the sound layer's report
  // queue, emptied here on every tick into the decks' handlers. A report is
  // addressed by the deck it names; one naming no deck of ours is dropped.
  const snd_core_api* core = dj::snd::api().core;
  if (!core) return;
  constexpr int kMaxReportsPerTick = 4096;  // a flood never stalls the tick
  snd_report report{};
  for (int i = 0; i < kMaxReportsPerTick && core->reportTake(&report); ++i) {
    if (report.user == static_cast<void*>(&m_recorder)) {
      m_recorder.receiveSoundReport(report.kind);
      continue;
    }
    for (Deck* deck : m_decks) {
      if (deck && static_cast<void*>(deck) == report.user) {
        deck->receiveSoundReport(report.kind, report.channel, report.value, report.number);
        break;
      }
    }
  }
}

void BassControl::scheduleAudioThreads() {
  if (!m_audioThreads) return;
  // A JACK server came into use or went: the threads already running take
  // the ranks of now.
  const uint64_t rankChanges = platform::ThreadScheduler::shared().rankChanges();
  if (rankChanges != m_rankChanges) {
    m_rankChanges = rankChanges;
    m_audioThreads->rerank();
  }
  const snd_core_api* core = dj::snd::api().core;
  if (!core || !core->audioThreadTake) return;
  int tid = 0;
  while (core->audioThreadTake(&tid)) m_audioThreads->promote(pid_t(tid));
}

// A real-time thread ran too long without a pause and the signal handler
// dropped it to normal scheduling: said once for the outputs open, as a
// refusal is (the handler itself can only count). The dropped thread stays
// at normal priority until the outputs are opened again, which makes their
// threads anew (see CloseMixers).
void BassControl::reportDroppedRealtime() {
  if (m_droppedRealtimeSaid || platform::realtimeThreadsDropped() <= m_realtimeDropsBefore) return;
  m_droppedRealtimeSaid = true;
  // The audio page's Ok the notice names reopens the outputs then.
  AudioRouting::setRealtimeDropSaid(true);
  const QString message =
      tr("Audio lost real-time priority: a sound or controller thread ran too long without a "
         "pause and now runs at normal priority. Sound may break up under load; press Ok in "
         "Settings > audio to give the sound its priority back.");
  qWarning("%s", qPrintable(message));
  sendUserError(DJERROR_NOTICE, 0, 8, message, 90, 0);
}

// The JACK library runs our client's process thread at the server's
// clients' priority, or leaves it at normal priority where the server runs
// them without or could not give ours real-time scheduling: that thread
// renders the outputs, so the DJ is told as for a refused output thread
// (once with those). Read from the thread once it has run a cycle, for each
// opening of the outputs on a server.
void BassControl::reportJackThreadScheduling() {
  if (!m_outputsOnJack) {
    m_jackThreadRead = false;
    return;
  }
  const snd_lowlatency_api* ll = snd::api().lowlatency;
  if (m_jackThreadRead || !ll || !m_audioThreads) return;
  snd_lowlatency_info info{};
  if (!ll->getInfo(&info) || info.threadPriority < 0) return;  // asked again on the next tick
  m_jackThreadRead = true;
  if (info.threadPriority > 0) return;
  const QString server = QString::fromUtf8(info.name ? info.name : "");
  const QString refusal =
      info.priority > 0
          ? tr("the JACK thread could not take priority %1 on the server \"%2\"")
                .arg(info.priority)
                .arg(server)
          : tr("the JACK server \"%1\" runs without real-time scheduling").arg(server);
  m_audioThreads->reportRefusal(refusal, info.priority);
}

void BassControl::onMonitorTimer() {
  drainSoundReports();
  // What the GUI thread's effect edits replaced, freed once the renders
  // that may hold it have left (the wait is the engine's, not the GUI's).
  if (const snd_core_api* core = snd::api().core; core && core->graphDrain) core->graphDrain();
  forgetLostServer();
  forgetLostCard();
  scheduleAudioThreads();
  reportJackThreadScheduling();
  reportDroppedRealtime();
  for (BassMicStream* input : m_inputs) {
    if (input) input->reportCaptureFaults();
  }
  for (Deck* deck : m_decks) {
    if (!deck) continue;
    deck->reportBeat();
    deck->applyEffectRequests();
  }
  if (!publishedSmoothAnimation() || m_tickCounter % 4 == 0) sendPositionsAndSync();
  ++m_tickCounter;
  sendMeters();
}

// ---------------------------------------------------------------------------
// Settings, real initialisation

void BassControl::receivedMixerValuesChanged(cfg_mixer values) { m_mixerSettings = values; }

void BassControl::receive_settings_changed(SettingsCategory_enum category) {
  if (category != Settings_WaveformColors) return;
  for (Deck* deck : m_decks) {
    if (deck) deck->refreshWaveformColors();
  }
}

void BassControl::takeStartValues() {
  const QMetaObject::Connection taking = connect(
      this, &BassControl::send_audio_property_changed, this,
      [this](AUDIOEnum property, int channel, const QVariant& value) {
        m_startValues.push_back({property, channel, value});
      },
      Qt::DirectConnection);
  sendMixerValues();
  for (Deck* deck : m_decks) {
    if (deck) deck->sendAllProperties();
  }
  disconnect(taking);
}

void BassControl::receivePerformRealInit() {
  TraceScope trace("dj::audio::BassControl::receivePerformRealInit", TraceScope::Step);
  for (const std::function<void()>& step : startSteps(nullptr)) step();
}

void BassControl::startInSteps() {
  if (m_starting) return;
  m_starting = true;
  m_startTrace = std::make_unique<TraceScope>("dj::audio::BassControl::receivePerformRealInit",
                                              TraceScope::Step);
  // The decks' slow preparations (decoding the pads' and the sequencer's
  // sounds, sizing the stretchers) run on the loader; the steps start once
  // they are done.
  const int rate = publishedSampleRate();
  std::vector<const Deck*> decks;
  for (Deck* deck : m_decks) {
    if (deck) decks.push_back(deck);
  }
  m_loader.start([this, decks, rate] {
    auto ahead = std::make_shared<std::vector<std::shared_ptr<void>>>();
    for (const Deck* deck : decks) ahead->push_back(deck->prepareStart(rate));
    QMetaObject::invokeMethod(
        this,
        [this, ahead] {
          m_startSteps = startSteps(ahead);
          runNextStartStep();
        },
        Qt::QueuedConnection);
  });
}

void BassControl::runNextStartStep() {
  if (m_startSteps.empty()) return;
  const std::function<void()> step = std::move(m_startSteps.front());
  m_startSteps.pop_front();
  step();
  // Behind whatever came meanwhile.
  if (!m_startSteps.empty())
    QMetaObject::invokeMethod(this, &BassControl::runNextStartStep, Qt::QueuedConnection);
}

std::deque<std::function<void()>> BassControl::startSteps(std::shared_ptr<void> ahead) {
  std::deque<std::function<void()>> steps;
  const int rate = publishedSampleRate();
  // Set by the first step: without the sound layer no mixer opens.
  auto opened = std::make_shared<bool>(false);
  steps.push_back([this, rate, opened] {
    CloseMixers();
    *opened = openOutputs(rate, false);
  });
  for (Deck* deck : m_decks) {
    if (!deck) continue;
    steps.push_back([deck, rate, opened] {
      if (*opened) deck->openDeckMixer(rate);
    });
  }
  steps.push_back([this, rate, opened] {
    if (*opened) connectOutputs(rate);
  });
  for (Deck* deck : m_decks) {
    if (deck) steps.push_back([deck] { deck->createSamplers(); });
  }
  steps.push_back([this, ahead] {
    m_samplerPage = {1, 1};
    for (int i = 0; i < kDeckCount; ++i) {
      if (m_decks[i]) m_decks[i]->sendSamplesList(m_samplerPage[i]);
    }
    for (Deck* deck : m_decks) {
      if (deck) deck->sendSamplerLengths();
    }
    m_initialised.store(true, std::memory_order_release);
    m_startTrace.reset();
    const bool wasStarting = std::exchange(m_starting, false);
    emit realInitDone();
    if (!wasStarting) return;
    // What waited for the start, in the order it came.
    std::deque<HeldAction> held = std::exchange(m_heldForStart, {});
    if (std::exchange(m_outputsChangedWhileStarting, false)) applyOutputsSettings();
    for (HeldAction& action : held)
      received_ui_action(action.action, action.channel, std::move(action.value));
  });
  return steps;
}

bool BassControl::startHolds(UIActionEnum action, int channel, const control_value& value) {
  if (!m_starting) return false;
  switch (action) {
    // The engine's own levels and the decks' gains, which every step keeps.
    case UI_crossfader:
    case UI_master_volume:
    case UI_headphone_volume:
    case UI_headphone_mix:
      return false;
    default:
      m_heldForStart.push_back(HeldAction{action, channel, value});
      return true;
  }
}

// ---------------------------------------------------------------------------
// Automix

void BassControl::setAutomixState(int state) {
  m_automixState = state;
  emit send_audio_property_changed(AUDIO_AUTOMIX_STATE, 0, state);
}

}  // namespace dj::audio
