// The settings the engine keeps in config.xml: the effect slots' order and
// limits read back at the start, and the pads, the effect slots and the
// volumes written into the settings while the engine runs and at its end.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/settingsmanager.h"
#include "audio/engine/basscontrol.h"
#include "audio/records/deck.h"

namespace dj::audio {

namespace {

constexpr double kLimitMax = kStepMax;

// Whether order holds every index 0..count-1 exactly once.
bool isPermutation(const QVector<int>& order, int count) {
  if (order.size() != count) return false;
  std::vector<bool> seen(static_cast<std::size_t>(count), false);
  for (int o : order) {
    if (o < 0 || o >= count || seen[static_cast<std::size_t>(o)]) return false;
    seen[static_cast<std::size_t>(o)] = true;
  }
  return true;
}

QVector<int> identityOrder(int count) {
  QVector<int> order;
  for (int i = 0; i < count; ++i) order.append(i);
  return order;
}

QString effectBankKey(int bank) { return QStringLiteral("%1-%2").arg("FX-effect").arg(bank); }
QString effectEntryKey(int k) { return QStringLiteral("%1%2").arg("effect").arg(k); }

}  // namespace

QVector<int> BassControl::effectOrder(int bank) const {
  if (bank < 0 || bank >= kEffectBanks) return {};
  return m_effectOrders[bank];
}

void BassControl::restoreEffectBanks() {
  settings_manager* settings = settings_manager::instance();
  const bool reset = settings->value(Settings_General, QStringLiteral("FX-reset")).toInt() != 0;

  std::array<QMap<QString, QString>, kEffectBanks> stored;
  for (int b = 0; b < kEffectBanks; ++b) {
    if (!reset) stored[b] = settings->values(Settings_Audio, effectBankKey(b + 1));
  }

  // The limits of the first three slots, when an entry carries exactly
  // three parts and both limits read as numbers on the controller scale.
  for (int b = 0; b < kEffectBanks; ++b) {
    for (int k = 0; k < kEffectSlots; ++k) {
      const auto found = stored[b].constFind(effectEntryKey(k));
      if (found == stored[b].constEnd()) continue;
      const QStringList parts = found->split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (parts.size() != 3) continue;
      bool okLower = false;
      bool okUpper = false;
      const double lower = parts[1].toDouble(&okLower);
      const double upper = parts[2].toDouble(&okUpper);
      if (!okLower || !okUpper || !std::isfinite(lower) || !std::isfinite(upper)) continue;
      m_effectLimits.lower[b][k].current = std::clamp(lower, 0.0, kLimitMax);
      m_effectLimits.upper[b][k].current = std::clamp(upper, 0.0, kLimitMax);
    }
  }

  for (Deck* deck : m_decks) {
    if (!deck) continue;
    deck->connectEffectList(m_effectConfig);
    for (int b = 0; b < kEffectBanks; ++b) {
      const int count = deck->effectCount(b);
      QVector<int> order;
      if (!stored[b].isEmpty()) {
        int clashes = 0;
        for (int k = 0; k < count; ++k) {
          const auto found = stored[b].constFind(effectEntryKey(k));
          if (found == stored[b].constEnd()) continue;
          bool ok = false;
          int o = found->split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toInt(&ok);
          if (!ok) o = -1;
          if (o >= count) {
            ++clashes;
            o = count - clashes;
          }
          order.append(o);
        }
      }
      // A stored order that is not a permutation of the bank's effects
      // (missing, repeated or unreadable entries) would leave slots without
      // an effect or show one effect twice.
      if (!isPermutation(order, count)) order = identityOrder(count);
      deck->setEffectOrder(b, order);
      m_effectOrders[b] = order;
    }
  }

  for (int b = 1; b <= kEffectBanks; ++b) {
    for (int s = 1; s <= kEffectSlots; ++s) {
      control_value v;
      v.kind = CV_set;
      v.value = s;
      v.text = QString::number(s);
      v.valid = true;
      v.pressed = true;
      const QVector<int>& order = m_effectOrders[b - 1];
      if (s - 1 < order.size()) {
        v.payload = order[s - 1];
        received_ui_action(UI_effect_select, b, v);
      }
      v.value = m_effectLimits.lower[b - 1][s - 1].current;
      v.payload = -s;
      received_ui_action(UI_set_limits_param1, b, v);
      v.value = m_effectLimits.upper[b - 1][s - 1].current;
      v.payload = s;
      received_ui_action(UI_set_limits_param1, b, v);
    }
  }
}

void BassControl::saveEffectBankSettings() {
  settings_manager* settings = settings_manager::instance();
  for (int b = 0; b < kEffectBanks; ++b) {
    const QVector<int> order = m_decks[0] ? m_decks[0]->effectOrder(b) : m_effectOrders[b];
    QMap<QString, QString> entries;
    for (int i = 0; i < order.size(); ++i) {
      const bool slot = i < kEffectSlots;
      const double lower = slot ? m_effectLimits.lower[b][i].current : 0.0;
      const double upper = slot ? m_effectLimits.upper[b][i].current : kLimitMax;
      entries.insert(effectEntryKey(i), QStringLiteral("%1 %2 %3")
                                            .arg(order[i])
                                            .arg(QString::number(lower, 'g', 6))
                                            .arg(QString::number(upper, 'g', 6)));
    }
    settings->setValues(Settings_Audio, effectBankKey(b + 1), entries);
  }
}

void BassControl::storeKeptSettings() {
  settings_manager* settings = settings_manager::instance();
  settings->setValue(Settings_Audio, QStringLiteral("headphone-volume"),
                     QString::number(m_params[HeadphoneVolume].current, 'g', 6));
  settings->setValue(Settings_Audio, QStringLiteral("master-volume"),
                     QString::number(m_params[MasterVolume].current, 'g', 6));
  saveEffectBankSettings();
  saveAllSamplerSettings();
}

void BassControl::keepChangedSettings() {
  settings_manager* settings = settings_manager::instance();
  const quint64 before = settings->changes();
  storeKeptSettings();
  m_keptChanged = m_keptChanged || settings->changes() != before;
  // Only a change is written, by the store's worker, and never sooner than
  // a second after the last write (a coarse timer may tick a little early).
  const double now = m_sources.secondsSinceStart();
  if (!m_keptChanged || now - m_keptAtSeconds < kKeepIntervalMs / 1000.0) return;
  m_keptChanged = false;
  m_keptAtSeconds = now;
  settings->saveInBackground();
}

void BassControl::saveAllSamplerSettings() {
  for (Deck* deck : m_decks) {
    if (deck) deck->saveSamplerSettings();
  }
}

}  // namespace dj::audio
