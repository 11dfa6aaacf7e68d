// The two effect banks, the one-knob pass filter and the post filter.

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "app/controlvalue.h"
#include "app/folders.h"
#include "app/logger.h"
#include "audio/deck/bassstream.h"
#include "audio/effects/caudioeffectvst.h"
#include "audio/effects/effectconfig.h"
#include "audio/effects/renderguard.h"
#include "audio/records/basserror.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

constexpr int kPassFilterPriority = 100;
constexpr int kPostFilterPriority = -5;
constexpr int kBankDryOffset = 1001;  // above the bank's effects (base + 1000)
constexpr int kBankMixOffset = 999;   // below them
constexpr int kPluginEffectId = 9;     // a bank entry hosting a plug-in

// The root element of a resource description, null when it cannot be read.
QDomElement readRoot(const QString& path, QDomDocument& document) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) return {};
  return document.documentElement();
}

// The bank's entry record for an effect, knobs at the effect's defaults.
BassStream::EffectEntry makeEntry(IAudioEffect* effect, int id, int uid) {
  BassStream::EffectEntry entry;
  entry.effect = effect;
  entry.id = id;
  entry.uid = uid;
  entry.name = effect->getName();
  const int count = std::min(effect->getParamCount(), AUDIOEffectDescriptor::kKnobs);
  for (int k = 0; k < count; ++k) {
    control_param& p = entry.params[size_t(k)];
    p = control_param(effect->getParamMin(k), effect->getParamMax(k), effect->getParamDefault(k));
    entry.knobs[size_t(k)] = {value_to_steps(p.current, p.min, p.max), p.current, 0.0};
  }
  return entry;
}

// A plug-in of the plug-in folder that loads, or that would but is not
// real-time safe (it is not loaded to see).
struct LoadablePlugin {
  QString uri, bundle, name;
  bool realTime = true;  // declares lv2:hardRTCapable
};

// What the folder holds now: its entries' names and times, cheap to read
// beside a scan.
QStringList folderListing(const QString& folder) {
  QStringList listing;
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries)
    listing << entry.fileName() + QLatin1Char('\t') +
                   QString::number(entry.lastModified().toMSecsSinceEpoch());
  return listing;
}

// The plug-ins of `folder` that load (an instance is made and removed again
// to see), and those not real-time safe (none is made), in scan order. Scanning and probing cost
// time per plug-in and every deck wants the same answer, so it is found once per folder and binding
// of the sound layer (whose plugin module holds what the scan loaded); a folder whose entries
// changed since is scanned again. Control threads (the lock is held while scanning, so a second
// deck waits for the first deck's answer).
std::vector<LoadablePlugin> loadablePlugins(const snd_plugin_api& plugins, const QString& folder) {
  struct Scan {
    uint64_t binding = 0;
    QStringList listing;
    std::vector<LoadablePlugin> found;
  };
  static std::mutex mutex;
  static std::map<QString, Scan> scans;  // by folder
  std::lock_guard lock(mutex);
  const uint64_t binding = snd::api().binding;
  const QStringList listing = folderListing(folder);
  const auto known = scans.find(folder);
  if (known != scans.end() && known->second.binding == binding && known->second.listing == listing)
    return known->second.found;

  std::vector<LoadablePlugin> scanned;
  const QByteArray path = QFile::encodeName(folder);
  plugins.pluginScan(
      path.constData(),
      [](const snd_plugin_desc* desc, void* user) {
        if (desc->accepted)
          static_cast<std::vector<LoadablePlugin>*>(user)->push_back(
              {QString::fromUtf8(desc->uri), QString::fromUtf8(desc->bundle),
               QString::fromUtf8(desc->name), desc->hard_rt != 0});
      },
      &scanned);
  Scan& scan = scans[folder];
  scan.binding = binding;
  scan.listing = listing;
  scan.found.clear();
  for (const LoadablePlugin& plugin : scanned) {
    if (!plugin.realTime) {
      Logger::log(QStringLiteral("LV2 plug-in %1 is listed but not loaded: it does not declare "
                                 "itself real-time safe (lv2:hardRTCapable)")
                      .arg(plugin.uri));
      scan.found.push_back(plugin);
      continue;
    }
    const QByteArray uri = plugin.uri.toUtf8();
    const uint32_t probe = plugins.pluginChannelSetDSP(0, uri.constData(), 0);
    if (!probe) continue;
    plugins.pluginChannelRemoveDSP(0, probe);
    scan.found.push_back(plugin);
  }
  return scan.found;
}

}  // namespace


void BassStream::scanEffectPlugins() {
  // Each bank's dry buffer holds a tenth of a second of stereo at the
  // output rate (at least 44.1 kHz), and never less than a long block.
  const uint32_t rate = uint32_t(std::max(m_outputSampleRate, 44100));
  const uint32_t count = std::max<uint32_t>(rate * 2 / 10, 2048 * 2);
  for (BankBlend& blend : m_hooks->blend) {
    blend.dry.reset();
    blend.dry = std::make_unique<float[]>(count);
    blend.count = count;
    blend.level.store(0.0f, std::memory_order_relaxed);
  }
  m_selectedEffect = 0;
  if (!m_banks[0].entries.isEmpty() || !m_banks[1].entries.isEmpty()) return;  // scanned before
  m_pluginCount = 0;

  // The plug-ins of the program's plug-in folder that load come first in
  // both banks.
  const snd_plugin_api* plugins = snd::api().plugin;
  if (!plugins) return;
  for (const LoadablePlugin& plugin : loadablePlugins(*plugins, common::plugin_effects_folder())) {
    for (int bank = 0; bank < 2; ++bank) {
      auto* effect = new CAudioEffectVST(plugin.uri, effectPriority(bank));
      const QString name =
          plugin.name.isEmpty() ? QFileInfo(plugin.bundle).completeBaseName() : plugin.name;
      if (!plugin.realTime) effect->refuse(name);
      effect->attach(0);
      EffectEntry entry = makeEntry(effect, kPluginEffectId, -1);
      if (entry.name.isEmpty()) entry.name = name;
      m_banks[size_t(bank)].entries.append(entry);
    }
    ++m_pluginCount;
  }
}

void BassStream::attachEffectBanks() {
  if (!m_mixer) return;
  const snd_core_api& core = snd::core();
  for (int bank = 0; bank < 2; ++bank) {
    const int base = bank * 1000;
    BankBlend* blend = &m_hooks->blend[size_t(bank)];
    if (!core.channelSetDSP(m_mixer, &BassStream::dryCaptureDsp, blend, base + kBankDryOffset) ||
        !core.channelSetDSP(m_mixer, &BassStream::blendDsp, blend, base + kBankMixOffset))
      logBassError(QStringLiteral("bassstream_effects.cpp"),
                   QStringLiteral("dj::audio::BassStream::attachEffectBanks"), __LINE__);
    // The entries keep their flags and knobs across mixers and loads.
    const bool bankOn = m_bankActive[size_t(bank)];
    for (EffectEntry& entry : m_banks[size_t(bank)].entries) {
      entry.effect->updateSampleRate(m_outputSampleRate);
      entry.effect->attach(m_mixer);
      entry.effect->setActive(entry.active && bankOn, effectPriority(bank));
    }
  }
}

void BassStream::dryCaptureDsp(uint32_t, uint32_t, float* buffer, uint32_t length,
                               void* user) noexcept {
  BankBlend& blend = *static_cast<BankBlend*>(user);
  const uint32_t n = std::min(length / uint32_t(sizeof(float)), blend.count);
  std::memcpy(blend.dry.get(), buffer, n * sizeof(float));
}

void BassStream::blendDsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) noexcept {
  BankBlend& blend = *static_cast<BankBlend*>(user);
  const float mix = blend.level.load(std::memory_order_relaxed);
  if (mix == 1.0f) return;
  // Only the part the capture could hold is blended; the rest stays wet.
  const uint32_t n = std::min(length / uint32_t(sizeof(float)), blend.count);
  const float* dry = blend.dry.get();
  if (mix == 0.0f) {
    std::memcpy(buffer, dry, n * sizeof(float));
    return;
  }
  for (uint32_t i = 0; i < n; ++i) buffer[i] = buffer[i] * mix + dry[i] * (1.0f - mix);
}

void BassStream::loadPostFilter() {
  if (!m_postFilter) {
    QDomDocument document;
    const QDomElement root = readRoot(QStringLiteral(":/config/post-filtering.xml"), document);
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
      if (e.attribute(QStringLiteral("name")) != QLatin1String("PostFiltering")) continue;
      m_postFilter = new CAudioEffectZPEffect(kPostFilterPriority);
      m_postFilter->loadFromXml(e, false);
      m_postFilter->setPriority(kPostFilterPriority);
      m_postFilter->setFollowsLimiterOption(true);
      break;
    }
    if (!m_postFilter) return;
  }
  m_postFilter->updateSampleRate(m_outputSampleRate);
  m_postFilter->attach(m_mixer);
}

void BassStream::loadPassFilters() {
  const bool existed = m_passFilters[0] || m_passFilters[1];
  if (!existed) {
    QDomDocument document;
    const QDomElement root = readRoot(QStringLiteral(":/config/filter.xml"), document);
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
      const QString name = e.attribute(QStringLiteral("name"));
      const int side = name == QLatin1String("LowPassFilter")    ? 0
                       : name == QLatin1String("HighPassFilter") ? 1
                                                                 : -1;
      if (side < 0 || m_passFilters[size_t(side)]) continue;
      auto* effect = new CAudioEffectZPEffect(kPassFilterPriority);
      effect->loadFromXml(e, false);
      m_passFilters[size_t(side)] = effect;
    }
  }
  for (CAudioEffectZPEffect* effect : m_passFilters) {
    if (!effect) continue;
    effect->updateSampleRate(m_outputSampleRate);
    effect->attach(m_mixer);
  }
}

void BassStream::tearDownEffects() {
  tearDownEffectBanks();
  for (CAudioEffectZPEffect*& effect : m_eqEffects) {
    CAudioEffectZPEffect::dispose(effect);
    effect = nullptr;
  }
  for (CAudioEffectZPEffect*& effect : m_passFilters) {
    CAudioEffectZPEffect::dispose(effect);
    effect = nullptr;
  }
  CAudioEffectZPEffect::dispose(m_postFilter);
  m_postFilter = nullptr;
}

// ---------------------------------------------------------------------------
// The pass filter: left of centre a low pass, right of it a high pass.

bool BassStream::setPassFilterAmount(float amount) {
  if (std::isnan(amount)) return false;
  const float v = std::clamp(amount, float(m_filterAmount.min), float(m_filterAmount.max));
  m_filterAmount.current = v;
  CAudioEffectZPEffect* low = m_passFilters[0];
  CAudioEffectZPEffect* high = m_passFilters[1];
  if (low && high) {
    if (v == 0.0f) {
      if (m_passEnabled) {
        low->setActive(false, kPassFilterPriority);
        high->setActive(false, kPassFilterPriority);
      }
    } else if (v < 0.0f) {
      if (m_passEnabled) {
        low->setActive(true, kPassFilterPriority);
        high->setActive(false, kPassFilterPriority);
      }
      low->setParam(0, (v + 1.0f) * 1000.0f);
    } else {
      if (m_passEnabled) {
        low->setActive(false, kPassFilterPriority);
        high->setActive(true, kPassFilterPriority);
      }
      high->setParam(0, v * 1000.0f);
    }
  }
  emit stream_property_changed(AUDIO_FILTER_AMOUNT, m_deckNumber,
                               makeAudioPropVariant(m_filterAmount, true));
  return true;
}

bool BassStream::togglePassFilter() {
  m_passEnabled = !m_passEnabled;
  CAudioEffectZPEffect* low = m_passFilters[0];
  CAudioEffectZPEffect* high = m_passFilters[1];
  const double v = m_filterAmount.current;
  if (low && high) {
    if (!m_passEnabled) {
      low->setActive(false, kPassFilterPriority);
      high->setActive(false, kPassFilterPriority);
    } else if (v != 0.0) {
      low->setActive(v < 0.0, kPassFilterPriority);
      high->setActive(v > 0.0, kPassFilterPriority);
    }
  }
  emit stream_property_changed(AUDIO_FILTER_ON, m_deckNumber, m_passEnabled);
  return true;
}

void BassStream::emitBankStatus() {
  AUDIOEffectBankActivationStatus status;
  status.active = m_bankActive;
  status.level = {effectBankLevel(0), effectBankLevel(1)};
  emit stream_property_changed(AUDIO_EFFECT_BANK_STATUS, m_deckNumber, QVariant::fromValue(status));
}

void BassStream::emitBankLevels() {
  AUDIOEffectBankActivationStatus status;
  status.active = m_bankActive;
  status.level = {effectBankLevel(0), effectBankLevel(1)};
  emit stream_property_changed(AUDIO_EFFECT_BANK_LEVELS, m_deckNumber, QVariant::fromValue(status));
}

void BassStream::setEffectBankLevel(int bank, float level) {
  if (bank < 0 || bank > 1 || !std::isfinite(level)) return;
  m_hooks->blend[size_t(bank)].level.store(std::clamp(level, 0.0f, 1.0f),
                                           std::memory_order_relaxed);
  emitBankLevels();
}

float BassStream::effectBankLevel(int bank) {
  if (bank < 0 || bank > 1) return 0.0f;
  return m_hooks->blend[size_t(bank)].level.load(std::memory_order_relaxed);
}

void BassStream::setEffectBankLevelLimits(int bank, float a, float b) {
  if (bank < 0 || bank > 1 || !std::isfinite(a) || !std::isfinite(b)) return;
  const float level = effectBankLevel(bank);
  const float limited = std::clamp(level, std::min(a, b), std::max(a, b));
  if (limited == level) return;
  m_hooks->blend[size_t(bank)].level.store(limited, std::memory_order_relaxed);
  emitBankLevels();
}

// ---------------------------------------------------------------------------
// The effect banks. Both banks hold every effect: the plug-ins, then a mirror
// of each effect of the list, in list order. The list lives in the GUI
// thread and the deck in the engine thread: the list's signals reach the
// slots below directly, in the list's thread, where the mirrors are built
// (a mirror follows its master synchronously only in the master's thread)
// and the master's id and name are read; the bank change itself is posted
// to the deck's thread as plain values, so the deck never touches a master
// the list may already have deleted. The deck's thread controls the
// mirrors (attaches, hooks and times them); a priority or transition time
// the master passes on waits in the mirror until the engine tick's
// applyEffectRequests.

void BassStream::connectEffectList(EffectConfig* config) {
  m_effectConfig = config;
  if (!config) return;
  for (int i = 0; CAudioEffectZPEffect* master = config->effectAt(i); ++i)
    receiveCustomEffectListElementAdded(master);
  connect(config, &EffectConfig::customEffectListElementAdded, this,
          &BassStream::receiveCustomEffectListElementAdded, Qt::DirectConnection);
  connect(config, &EffectConfig::customEffectListElementAboutToBeRemoved, this,
          &BassStream::receiveCustomEffectListElementAboutToBeRemoved, Qt::DirectConnection);
  connect(config, &EffectConfig::customEffectEdit, this,
          &BassStream::receiveCustomEffectListElementEdited, Qt::DirectConnection);
}

// The list's thread.
void BassStream::receiveCustomEffectListElementAdded(CAudioEffectZPEffect* master) {
  if (!master) return;
  std::array<CAudioEffectZPEffect*, 2> mirrors{};
  for (int bank = 0; bank < 2; ++bank) {
    auto* mirror = new CAudioEffectZPEffect(*master, effectPriority(bank));
    // Mirrors live in their master's thread (they follow its edits there).
    if (mirror->thread() != master->thread()) mirror->moveToThread(master->thread());
    mirror->resetParams();
    mirror->setBpmSource(&m_bpm);
    // An always-on effect runs once on the deck, in the first bank; in the
    // second it runs only while switched on there.
    mirror->setRunsWhenAlways(bank == 0);
    mirrors[size_t(bank)] = mirror;
  }
  const int uid = master->instanceId();
  QMetaObject::invokeMethod(
      this, [this, mirrors, uid] { appendListEffects(mirrors, uid); }, Qt::AutoConnection);
}

// The list's thread; the master is deleted right after this returns.
void BassStream::receiveCustomEffectListElementAboutToBeRemoved(CAudioEffectZPEffect* master) {
  if (!master) return;
  const int uid = master->instanceId();
  QMetaObject::invokeMethod(this, [this, uid] { removeListEffect(uid); }, Qt::AutoConnection);
}

// The list's thread.
void BassStream::receiveCustomEffectListElementEdited(CAudioEffectZPEffect* master) {
  if (!master) return;
  const int uid = master->instanceId();
  const QString name = master->getName();
  QMetaObject::invokeMethod(
      this, [this, uid, name] { renameListEffect(uid, name); }, Qt::AutoConnection);
}

void BassStream::appendListEffects(const std::array<CAudioEffectZPEffect*, 2>& mirrors, int uid) {
  for (int bank = 0; bank < 2; ++bank) {
    EffectBank& b = m_banks[size_t(bank)];
    CAudioEffectZPEffect* mirror = mirrors[size_t(bank)];
    EffectEntry entry = makeEntry(mirror, int(b.entries.size()), uid);
    if (m_mixer) {
      mirror->updateSampleRate(m_outputSampleRate);
      mirror->attach(m_mixer);
    }
    b.entries.append(entry);
    sendEffectList(bank);
  }
}

void BassStream::removeListEffect(int uid) {
  bool selectedRepaired = false;
  for (int bank = 0; bank < 2; ++bank) {
    EffectBank& b = m_banks[size_t(bank)];
    int removed = -1;
    for (int i = m_pluginCount; i < int(b.entries.size()); ++i) {
      if (b.entries[i].uid == uid) {
        removed = i;
        break;
      }
    }
    if (removed < 0) {
      qDebug("recevied remove effect but the effect UID was not found!!");
      continue;
    }
    // Unhooked here, deleted in its own thread once nothing else is queued
    // there (and no render stalled inside it is left).
    IAudioEffect* effect = b.entries[removed].effect;
    effect->attach(0);
    RenderGuard::releaseAfterRemoval([](void* p) { static_cast<QObject*>(p)->deleteLater(); },
                                     effect);
    b.entries.remove(removed);
    // The removed index leaves the order, every index above it moves down:
    // each position keeps naming the effect it named, and the order stays a
    // permutation of the entries.
    QVector<int> order;
    order.reserve(b.order.size());
    for (int o : std::as_const(b.order)) {
      if (o != removed) order.append(o > removed ? o - 1 : o);
    }
    b.order = order;
    // Both banks hold the list at the same indexes; the selection is shared.
    if (!selectedRepaired) {
      selectedRepaired = true;
      if (m_selectedEffect == removed)
        m_selectedEffect = b.order.isEmpty() ? 0 : b.order.first();
      else if (m_selectedEffect > removed)
        --m_selectedEffect;
    }
    sendEffectList(bank);
  }
}

void BassStream::renameListEffect(int uid, const QString& name) {
  for (int bank = 0; bank < 2; ++bank) {
    EffectBank& b = m_banks[size_t(bank)];
    bool found = false;
    for (int i = m_pluginCount; i < int(b.entries.size()); ++i) {
      EffectEntry& entry = b.entries[i];
      if (entry.uid != uid) continue;
      if (auto* effect = qobject_cast<CAudioEffectZPEffect*>(entry.effect)) effect->setName(name);
      entry.name = name;
      found = true;
    }
    if (found) sendEffectList(bank);
  }
}

void BassStream::applyEffectRequests() {
  for (EffectBank& b : m_banks)
    for (EffectEntry& entry : b.entries)
      if (auto* effect = qobject_cast<CAudioEffectZPEffect*>(entry.effect)) effect->applyRequests();
}

void BassStream::tearDownEffectBanks() {
  for (EffectBank& b : m_banks) {
    for (EffectEntry& entry : b.entries) {
      // A plug-in's module keeps what its renders hold; ours are disposed.
      if (auto* effect = qobject_cast<CAudioEffectZPEffect*>(entry.effect))
        CAudioEffectZPEffect::dispose(effect);
      else
        delete entry.effect;
    }
    b.entries.clear();
    b.order.clear();
  }
}

int BassStream::effectCount(int bank) {
  if (bank < 0 || bank > 1) return 0;
  return int(m_banks[size_t(bank)].entries.size());
}

QVector<int> BassStream::effectOrder(int bank) {
  if (bank < 0 || bank > 1) return {};
  return m_banks[size_t(bank)].order;
}

void BassStream::setEffectOrder(int bank, const QVector<int>& order) {
  if (bank < 0 || bank > 1) return;
  m_banks[size_t(bank)].order = order;
}

bool BassStream::setEffectActive(int index, bool on, unsigned bank) {
  if (bank > 1) return false;
  EffectBank& b = m_banks[bank];
  int entry = m_selectedEffect;
  if (index >= 1 && index <= int(b.entries.size()) && index - 1 < int(b.order.size())) {
    entry = b.order[index - 1];
    m_selectedEffect = entry;
  }
  if (entry < 0 || entry >= int(b.entries.size())) return false;
  EffectEntry& e = b.entries[entry];
  if (m_bankActive[bank] && !e.effect->setActive(on, effectPriority(int(bank)))) return false;
  if (on) m_selectedEffect = entry;
  e.active = on;
  return true;
}

bool BassStream::isEffectActive(int entry, int bank) {
  if (bank < 0 || bank > 1) return false;
  const EffectBank& b = m_banks[size_t(bank)];
  if (entry < 0 || entry >= int(b.entries.size())) return false;
  return b.entries[entry].active;
}

int BassStream::selectedEffect() { return m_selectedEffect; }

void BassStream::setSelectedEffect(int entry) { m_selectedEffect = entry; }

int BassStream::selectedSlot() { return m_selectedSlot; }

void BassStream::setSelectedSlot(int slot) { m_selectedSlot = slot; }

control_param* BassStream::effectParam(int entry, int parameter, int bank) {
  if (bank < 0 || bank > 1 || parameter < 0 || parameter >= AUDIOEffectDescriptor::kKnobs)
    return nullptr;
  EffectBank& b = m_banks[size_t(bank)];
  if (entry < 0 || entry >= int(b.entries.size())) return nullptr;
  return &b.entries[entry].params[size_t(parameter)];
}

bool BassStream::setEffectParam(int entry, int parameter, float value, int bank) {
  control_param* p = effectParam(entry, parameter, bank);
  if (!p || !std::isfinite(value)) return false;
  EffectEntry& e = m_banks[size_t(bank)].entries[entry];
  e.effect->setParam(parameter, value);
  p->current = value;
  e.knobs[size_t(parameter)] = {value_to_steps(value, p->min, p->max), value, 0.0};
  return true;
}

bool BassStream::setEffectParamLimits(int entry, int parameter, double a, double b, int bank) {
  control_param* p = effectParam(entry, parameter, bank);
  if (!p || !std::isfinite(a) || !std::isfinite(b)) return false;
  const AUDIOEffectKnob& knob = m_banks[size_t(bank)].entries[entry].knobs[size_t(parameter)];
  const float position = float(knob.position);
  const float low = std::min(float(a), float(b));
  const float high = std::max(float(a), float(b));
  const float limited = std::clamp(position, low, high);
  if (limited == position) return false;
  control_value v;
  v.kind = CV_set;
  v.value = limited;
  v.valid = true;
  v.pressed = true;
  const double value = evaluate_control_value(v, p, -1, false);
  return setEffectParam(entry, parameter, float(value), bank);
}

void BassStream::toggleEffectBank(int bank) {
  if (bank < 0 || bank > 1) return;
  const bool on = !m_bankActive[size_t(bank)];
  m_bankActive[size_t(bank)] = on;
  for (EffectEntry& entry : m_banks[size_t(bank)].entries)
    entry.effect->setActive(entry.active && on, effectPriority(bank));
  emitBankStatus();
}

void BassStream::sendEffectList(int bank) {
  if (bank < 0 || bank > 1) return;
  const EffectBank& b = m_banks[size_t(bank)];
  AUDIOEffects list;
  list.effects.reserve(b.entries.size());
  for (const EffectEntry& entry : b.entries)
    list.effects.append(AUDIOEffectDescriptor{entry.id, entry.name, entry.active, entry.knobs});
  list.order = b.order;
  list.selected = m_selectedEffect;
  emit stream_property_changed(AUDIO_EFFECT_LIST, bank + 1, QVariant::fromValue(list));
}

}  // namespace dj::audio
