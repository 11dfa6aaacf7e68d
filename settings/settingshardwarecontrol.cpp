#include "settings/settingshardwarecontrol.h"

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/controllermapping.h"
#include "controllers/identityinquiry.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"

namespace dj {

namespace {

// At most this many controllers get a mapping (the page's tabs).
constexpr int kMaxMappings = 5;

bool sameList(const QList<console_id>& a, const QList<console_id>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (!a[i].matches(b[i])) return false;
  return true;
}

bool matchesAny(const QList<console_id>& list, const console_id& id) {
  for (const console_id& c : list)
    if (c.matches(id)) return true;
  return false;
}

}  // namespace

settings_hardware_control::settings_hardware_control(Form form, QWidget* parent)
    : settings_panel(form == Debugging ? Settings_Midi : Settings_Keyboard, parent), m_form(form) {
  if (m_form == Debugging) loadControllerList();
}

settings_hardware_control::~settings_hardware_control() = default;

QList<console_id> settings_hardware_control::builtInControllers() {
  const QString maker = midi::makerIdText();
  const char* const tails[] = {
      "02 00 0B 00 01 00 00 00 F7", "02 00 0C 00 01 00 00 00 F7", "?? 00 0F 00 01 00 00 00 F7",
      "02 00 0E 00 ?? 00 00 00 F7", "02 00 10 00 01 00 00 00 F7",
  };
  QList<console_id> ids;
  for (const char* tail : tails) {
    console_id id;
    QString pattern = QStringLiteral("F07E??0602") + maker + QString::fromLatin1(tail);
    id.sysex = pattern.remove(QLatin1Char(' '));
    ids.append(id);
  }
  return ids;
}

void settings_hardware_control::loadControllerList() {
  QList<console_id> candidates = builtInControllers();
  const QByteArray stored =
      settings_manager::instance()->value(Settings_Midi, QStringLiteral("midi-devices")).toLatin1();
  const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(stored));
  for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    console_id id;
    if (id.fromString(part)) candidates.append(id);
  }
  for (const console_id& id : std::as_const(candidates))
    if (!matchesAny(m_chosen, id)) m_chosen.append(id);
}

void settings_hardware_control::update_midi_device_list() {
  if (m_form != Debugging) return;
  QList<console_id> present;
  for (const midi::MidiDeviceInfo& device : midi::MidiController::instance()->getMidiDevices())
    present.append(device.id);

  // A mapping stays while its device is present and chosen.
  for (auto it = m_mappings.begin(); it != m_mappings.end();) {
    const console_id& id = (*it)->device();
    if (matchesAny(present, id) && matchesAny(m_chosen, id)) {
      ++it;
      continue;
    }
    midiMappingStore::removeController(id);
    it = m_mappings.erase(it);
  }

  const QList<console_id> before = configuredControllers();
  configuredControllers().clear();
  for (const console_id& chosen : std::as_const(m_chosen)) {
    if (int(m_mappings.size()) >= kMaxMappings) break;
    const console_id* device = nullptr;
    for (const console_id& p : std::as_const(present)) {
      if (p.matches(chosen)) {
        device = &p;
        break;
      }
    }
    if (!device) continue;
    bool mapped = false;
    for (const auto& mapping : m_mappings) mapped = mapped || mapping->device().matches(chosen);
    if (!mapped) {
      // The device's own file (the user's, else the factory's); a device
      // without one runs with no bindings until one is made.
      auto mapping = std::make_unique<ControllerMapping>(*device);
      mapping->load(QString(), true);
      m_mappings.push_back(std::move(mapping));
    }
    configuredControllers().append(chosen);
  }
  if (!sameList(before, configuredControllers()))
    emit app_settings::instance().settings_changed(Settings_Midi);
}

}  // namespace dj
