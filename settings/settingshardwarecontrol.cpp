#include "settings/settingshardwarecontrol.h"

#include <QCursor>
#include <QMenu>
#include <QUrl>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/editor/controllereditors.h"
#include "controllers/editor/midicontrolleredit.h"
#include "controllers/identityinquiry.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "ui_settingshardwarecontrol.h"

namespace dj {

namespace {

const char* const kAddButtonStyle =
    "QPushButton {border-image:url(:/sampler/add_normal_settings.png) 0 2 0 2; border-left: 2px "
    "transparent; border-right: 2px transparent; border-radius: 26px;}QPushButton:hover "
    "{border-image:url(:/sampler/add_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/add_pressed_settings.png);}QPushButton::menu-indicator{image: "
    "none;}QPushButton { height:26; width: 26;}";
const char* const kRemoveButtonStyle =
    "QPushButton {border-image:url(:/sampler/remove_normal_settings.png) 0 2 0 2; border-left: "
    "2px transparent; border-right: 2px transparent; border-radius: 26px;}QPushButton:hover "
    "{border-image:url(:/sampler/remove_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/remove_pressed_settings.png);}QPushButton::menu-indicator{image: "
    "none;}QPushButton { height:26; width: 26;}";
const char* const kCancelStyleButton =
    "QPushButton {border-image:url(:/sampler/btn_cancel_nornal_settings.png) 7 7 7 7 ; border: 7 "
    "px transparent; border-radius: 65px;}QPushButton:hover "
    "{border-image:url(:/sampler/btn_cancel_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/btn_cancel_pressed_settings.png); color: "
    "#68E8FF;}QPushButton::menu-indicator{background: transparent;}QPushButton { height:65; "
    "width: 65;}";
const char* const kOkStyleButton =
    "QPushButton {border-image:url(:/sampler/btn_ok_nornal_settings.png) 10 10 10 10 ; border: 10 "
    "px transparent; border-radius: 75px;}QPushButton:hover "
    "{border-image:url(:/sampler/btn_ok_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/btn_ok_pressed_settings.png);color:#68E8FF;}QPushButton::menu-"
    "indicator{background: transparent;}QPushButton { height:75; width: 75;}";
const char* const kTabStyle =
    "QTabWidget::pane {background: #000000; border: 2px solid #333333;}QTabWidget::tab-bar {top: "
    "5px;}QTabBar::tab {background: #000000; border: 1px solid #333333; border-top-left-radius: "
    "2px; border-bottom-left-radius: 2px; color: white; padding: 4px;}QTabBar::tab:!selected "
    "{background: #000000;}QTabBar::tab:selected "
    "{background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1c1a1e, stop:1 #499eb5);}";
const char* const kMenuStyle =
    "QMenu {background:#1f1c1e;color:white;}QMenu::item{background:#1f1c1e;color:white;}QMenu::"
    "item:selected{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1f1c1e, stop:1 "
    "#b3b3b3);}QMenu::item:disabled{background:gray;}";

bool matchesAny(const QList<console_id>& list, const console_id& id) {
  for (const console_id& c : list)
    if (c.matches(id)) return true;
  return false;
}

bool sameList(const QList<console_id>& a, const QList<console_id>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (!a[i].matches(b[i])) return false;
  return true;
}

// Menu entries and tab titles take "&" as a mnemonic mark.
QString shownName(const console_id& id) {
  return deviceDisplayName(id).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString storedText(const QString& key) {
  return settings_manager::instance()->value(Settings_Midi, key);
}

}  // namespace

settings_hardware_control::settings_hardware_control(QWidget* parent, const MappingFolders& folders)
    : settings_panel(Settings_Keyboard, parent),
      m_form(std::make_unique<Ui::settings_hardware_control>()),
      m_folders(folders) {
  m_form->setupUi(this);
  m_form->_buttonAddMidi->setStyleSheet(QString::fromLatin1(kAddButtonStyle));
  m_form->_addKeyboardMapPushButton->setStyleSheet(QString::fromLatin1(kAddButtonStyle));
  m_form->_delKeyboardMapPushButton->setStyleSheet(QString::fromLatin1(kRemoveButtonStyle));
  for (QPushButton* button :
       {m_form->_factoryKeyboardMapPushButton, m_form->_ImportKeyboardMapPushButton,
        m_form->_ExportKeyboardMapPushButton})
    button->setStyleSheet(QString::fromLatin1(kCancelStyleButton));
  m_form->_learnKeyboardMapPushButton->setStyleSheet(QString::fromLatin1(kOkStyleButton));
  m_form->_midiTabWidget->setStyleSheet(QString::fromLatin1(kTabStyle));
  connect(m_form->_midiTabWidget, &QTabWidget::tabCloseRequested, this,
          &settings_hardware_control::delDevice);

  // Stored controllers are chosen again at every start, so that a
  // controller the user added opens as soon as it is plugged in.
  loadControllerList();
  m_accepted = m_chosen;
  update_midi_device_list();
  publish();
}

settings_hardware_control::~settings_hardware_control() {
  QList<midi_controller_edit*>& editors = controllerEditors();
  for (auto it = editors.begin(); it != editors.end();) {
    midi_controller_edit* editor = *it;
    if (editor->parentWidget() && isAncestorOf(editor)) {
      const console_id id = editor->device();
      it = editors.erase(it);
      delete editor;
      midiMappingStore::removeController(id);
    } else {
      ++it;
    }
  }
}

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

QTabWidget* settings_hardware_control::controllerTabs() const { return m_form->_midiTabWidget; }

QString& settings_hardware_control::mappingNameFor(const console_id& id) {
  for (mapping_pair& pair : m_mappingNames)
    if (pair.identity.matches(id)) return pair.mappingName;
  m_mappingNames.append({id, QString()});
  return m_mappingNames.last().mappingName;
}

void settings_hardware_control::loadControllerList() {
  QList<console_id> candidates = builtInControllers();
  const QString text = percentDecoded(storedText(QStringLiteral("midi-devices")));
  for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    console_id id;
    if (id.fromString(part)) candidates.append(id);
  }
  for (const console_id& id : std::as_const(candidates))
    if (!matchesAny(m_chosen, id)) m_chosen.append(id);
  readMappingNames();
}

void settings_hardware_control::readMappingNames() {
  m_mappingNames = readMappingPairs(storedText(QStringLiteral("midi-device-map-pairs")));
}

void settings_hardware_control::saveControllerList() {
  QString text;
  for (const console_id& id : std::as_const(m_chosen)) text += id.toString() + QLatin1Char(';');
  settings_manager::instance()->setValue(Settings_Midi, QStringLiteral("midi-devices"),
                                         QString::fromLatin1(QUrl::toPercentEncoding(text)));
}

void settings_hardware_control::publish() {
  QList<console_id> configured = configuredControllers();
  QList<mapping_pair> pairs = m_mappingNames;
  app_settings::update([&](published_settings& s) {
    s.controller_list = configured;
    s.mapping_pairs = pairs;
  });
}

void settings_hardware_control::update_midi_device_list() {
  m_present.clear();
  for (const midi::MidiDeviceInfo& device : midi::MidiController::instance()->getMidiDevices())
    m_present.append(device.id);

  // An editor stays while its device is present and chosen.
  QList<midi_controller_edit*>& editors = controllerEditors();
  for (auto it = editors.begin(); it != editors.end();) {
    midi_controller_edit* editor = *it;
    const console_id id = editor->device();
    if (matchesAny(m_present, id) && matchesAny(m_chosen, id)) {
      ++it;
      continue;
    }
    const int tab = m_form->_midiTabWidget->indexOf(editor);
    if (tab >= 0) m_form->_midiTabWidget->removeTab(tab);
    it = editors.erase(it);
    delete editor;
    midiMappingStore::removeController(id);
  }

  const QList<console_id> before = configuredControllers();
  QList<console_id> configured;
  for (const console_id& chosen : std::as_const(m_chosen)) {
    const console_id* device = nullptr;
    for (const console_id& p : std::as_const(m_present)) {
      if (p.matches(chosen)) {
        device = &p;
        break;
      }
    }
    if (!device) continue;
    bool edited = false;
    for (const midi_controller_edit* editor : std::as_const(editors))
      edited = edited || editor->device().matches(chosen);
    if (!edited) {
      if (editors.size() >= kMaxEditors) continue;
      auto* editor = new midi_controller_edit(*device, mappingNameFor(*device), nullptr, m_folders);
      editors.append(editor);
      m_form->_midiTabWidget->addTab(editor, shownName(*device));
    }
    configured.append(chosen);
  }
  configuredControllers() = configured;
  if (!sameList(before, configured)) {
    publish();
    emit app_settings::instance().settings_changed(Settings_Midi);
  }
}

void settings_hardware_control::on__buttonAddMidi_clicked() {
  const QList<midi_controller_edit*>& editors = controllerEditors();
  if (editors.size() >= kMaxEditors || editors.size() >= m_present.size()) return;
  QList<console_id> candidates;
  for (const console_id& id : std::as_const(m_present))
    if (!matchesAny(m_chosen, id)) candidates.append(id);
  if (candidates.isEmpty()) return;

  QMenu menu(this);
  menu.setAttribute(Qt::WA_AcceptTouchEvents);
  menu.setStyleSheet(QString::fromLatin1(kMenuStyle));
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    const console_id& id = candidates[i];
    QAction* action = menu.addAction(shownName(id) + (id.hid ? tr(" (HID)") : tr(" (MIDI)")));
    action->setData(int(i));
  }
  QAction* chosen = MessageBoxProvider::execMenu(menu, QCursor::pos());
  if (!chosen) return;
  const int index = chosen->data().toInt();
  if (index < 0 || index >= candidates.size()) return;
  m_chosen.append(candidates[index]);
  update_midi_device_list();
}

void settings_hardware_control::delDevice(int index) {
  auto* editor = qobject_cast<midi_controller_edit*>(m_form->_midiTabWidget->widget(index));
  if (!editor) return;
  const console_id id = editor->device();
  for (qsizetype i = 0; i < m_chosen.size(); ++i) {
    if (m_chosen[i].matches(id)) {
      m_chosen.removeAt(i);
      break;
    }
  }
  update_midi_device_list();
  midiMappingStore::removeController(id);
}

void settings_hardware_control::load_settings() { update_midi_device_list(); }

void settings_hardware_control::save_settings() {
  for (midi_controller_edit* editor : std::as_const(controllerEditors())) editor->revertMapping();
}

bool settings_hardware_control::apply_settings() {
  for (midi_controller_edit* editor : std::as_const(controllerEditors())) editor->saveMapping();
  saveControllerList();
  m_accepted = m_chosen;
  publish();
  emit app_settings::instance().settings_changed(Settings_Midi);
  return true;
}

void settings_hardware_control::cancel_settings() {
  // Controllers added since are closed, those closed since come back.
  m_chosen = m_accepted;
  readMappingNames();
  update_midi_device_list();
}

}  // namespace dj
