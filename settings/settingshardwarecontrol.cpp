/*
 * Runs the controller tabs and the keyboard shortcut table of the hardware page. m_chosen holds
 * the controllers wanted and m_present those plugged in; update_midi_device_list opens editors for
 * the ones in both and records them as configured. Shortcuts are edited in m_shortcuts, a working
 * copy of the global keyboardMappingStore; apply_settings writes shortcuts and controllers out,
 * cancel_settings goes back to the store and to m_accepted. Learning a shortcut hides the window
 * until a control_learned signal or Escape ends it. The editor and configured lists live outside
 * the page, so deleted editors must be taken out of them.
 */
#include "settings/settingshardwarecontrol.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <algorithm>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/editor/controllereditors.h"
#include "controllers/editor/midicontrolleredit.h"
#include "controllers/identityinquiry.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "settings/keyboardshortcutitemdelegate.h"
#include "settings/settingsstyles.h"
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

// The style sheet's tab rules do not reach the triangular tabs the form
// asks for: the toolkit fills a tab that is not selected with the window
// colour of the tab bar's parent, light by default, under the sheet's white
// label. The tab widget takes the sheet's black for it.
void darkenTriangularTabs(QTabWidget* tabs) {
  QPalette palette = tabs->palette();
  palette.setColor(QPalette::Window, Qt::black);
  tabs->setPalette(palette);
}

// The 10 px item margins in this sheet are counted again in kKeyColumnMargin, so the two have to
// be changed together.
const char* const kKeyboardTableStyle =
    "QTableWidget {border: 2px solid #333333; background: #000000; alternate-background-color: "
    "qlineargradient(x1:0, y1:1, x2:1, y2:1, stop:0 #302C2D, stop:1 #101010);color:white; "
    "font-weight:bold;}QTableWidget QHeaderView{background: transparent;}QTableWidget "
    "QHeaderView::section{margin-right: 5px; margin-left:5px;border:0px;background-color: "
    "qlineargradient(x1:0, y1:1, x2:1, y2:1, stop:0 #1c1a1e, stop:1 #499eb5);  color:white; "
    "font-weight:bold;}QTableWidget::item {background: #000000;margin-right: 10px; "
    "margin-left:10px;}QTableWidget::item:hover, QTableWidget::item:selected "
    "{background:qlineargradient(x1:0, y1:1, x2:1, y2:1, stop:0 #1f1c1e, stop:1 "
    "#b3b3b3);}QTableWidget QScrollBar:vertical {  border-image: "
    "url(:/sampler/scroll_bgnd.png) ; width: 14px;}QTableWidget QScrollBar::handle:vertical "
    "{min-height:6px; max-height:6px; width: 14px;border-image:url(:/sampler/scroll_thumb.png) "
    "center no-repeat; border-top: 1px transparent;border-bottom: 1px transparent; margin: 0px 1px "
    "0px 1px;} QTableWidget QScrollBar::add-line:vertical, QTableWidget "
    "QScrollBar::sub-line:vertical {  border: 0px solid transparent; background: transparent; "
    "height: 0px;}QTableWidget QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {    "
    "background: none;} QTableWidget QScrollBar:horizontal {  border-image: "
    "url(:/sampler/h_scroll_bgnd.png) ; height: 14px;}QTableWidget QScrollBar::handle:horizontal "
    "{min-width:6px; max-width:6px; height: 14px;border-image:url(:/sampler/scroll_thumb.png) "
    "center no-repeat; border-left: 1px transparent;border-right: 1px transparent; margin: 1px 0px "
    "1px 0px;} QTableWidget QScrollBar::add-line:horizontal, QTableWidget "
    "QScrollBar::sub-line:horizontal {  border: 0px solid transparent; background: transparent; "
    "width: 0px;}QTableWidget QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {  "
    "  background: none;} ";

// In pixels; it applies when the listed keys are short or the table is empty.
constexpr int kKeyColumnMinWidth = 120;
// The items' side margins of the style sheet, and a little air.
constexpr int kKeyColumnMargin = 10 + 6;

// Switches the published flag alone; connecting and disconnecting the receiver is left to the
// start of the learn and to endKeyboardLearn.
void setLearnMode(bool on) {
  app_settings::update([on](published_settings& s) { s.learn_mode = on; });
}

bool matchesAny(const QList<console_id>& list, const console_id& id) {
  for (const console_id& c : list)
    if (c.matches(id)) return true;
  return false;
}

// Order counts: the same controllers in another order are a difference, which
// update_midi_device_list announces.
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

// The page is registered as Settings_Keyboard, but its controller entries are kept under
// Settings_Midi.
QString storedText(const QString& key) {
  return settings_manager::instance()->value(Settings_Midi, key);
}

}  // namespace

settings_hardware_control::settings_hardware_control(QWidget* parent, const MappingFolders& folders,
                                                     const KeyboardFolders& keyboardFolders)
    : settings_panel(Settings_Keyboard, parent),
      m_form(std::make_unique<Ui::settings_hardware_control>()),
      m_folders(folders),
      m_keyboardFolders(keyboardFolders) {
  m_form->setupUi(this);
  m_form->_buttonAddMidi->setStyleSheet(QString::fromLatin1(kAddButtonStyle));
  m_form->_addKeyboardMapPushButton->setStyleSheet(QString::fromLatin1(kAddButtonStyle));
  m_form->_delKeyboardMapPushButton->setStyleSheet(QString::fromLatin1(kRemoveButtonStyle));
  for (QPushButton* button :
       {m_form->_factoryKeyboardMapPushButton, m_form->_ImportKeyboardMapPushButton,
        m_form->_ExportKeyboardMapPushButton})
    button->setStyleSheet(QString::fromLatin1(kCancelStyleButton));
  m_form->_learnKeyboardMapPushButton->setStyleSheet(QString::fromLatin1(kOkStyleButton));
  fitButtonCaption(m_form->_learnKeyboardMapPushButton);
  m_form->_midiTabWidget->setStyleSheet(QString::fromLatin1(kTabStyle));
  darkenTriangularTabs(m_form->_midiTabWidget);
  connect(m_form->_midiTabWidget, &QTabWidget::tabCloseRequested, this,
          &settings_hardware_control::delDevice);
  setUpKeyboardTable();

  // The shortcuts of this run: the main controller rebuilds the window's
  // keys from them once the page is registered.
  QList<keyboard_binding> shortcuts;
  // The list is emptied after a failed read, so that the built-in map is not mixed with entries
  // already read.
  if (!readKeyboardFile(m_keyboardFolders.path(false), shortcuts)) {
    shortcuts.clear();
    loadDefaultKeyboardMap(shortcuts);
  }
  // Store and working copy start out equal; from here on edits go to m_shortcuts, and
  // apply_settings carries them to the store.
  keyboardMappingStore = shortcuts;
  m_shortcuts = shortcuts;
  fillKeyboardTable();

  // Stored controllers are chosen again at every start, so that a
  // controller the user added opens as soon as it is plugged in.
  loadControllerList();
  // Taken before the user can edit anything, so that a cancel returns to the set found at the
  // start.
  m_accepted = m_chosen;
  update_midi_device_list();
  // update_midi_device_list publishes when the configured list changes; this call covers a start
  // without controllers, when the mapping pairs still have to go out.
  publish();
}

settings_hardware_control::~settings_hardware_control() {
  // Left on, every skin control would report instead of act.
  if (m_learning) endKeyboardLearn();
  QList<midi_controller_edit*>& editors = controllerEditors();
  // The editors are in a shared list as well as in the tabs. Left to the toolkit, they would be
  // deleted with the tab widget and the list would keep dangling pointers.
  for (auto it = editors.begin(); it != editors.end();) {
    midi_controller_edit* editor = *it;
    if (editor->parentWidget() && isAncestorOf(editor)) {
      // Copied, because the identity is needed after the editor is gone.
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

// Adds an empty name for a device that has no entry, so the pair list grows as devices turn up.
// The result refers into m_mappingNames: a later call that appends, or readMappingNames, can
// invalidate it.
QString& settings_hardware_control::mappingNameFor(const console_id& id) {
  for (mapping_pair& pair : m_mappingNames)
    if (pair.identity.matches(id)) return pair.mappingName;
  m_mappingNames.append({id, QString()});
  return m_mappingNames.last().mappingName;
}

// Puts the built-in patterns first and the stored controllers after them; of entries that match
// one another the first stays. Five built-ins and two stored entries, one of them matched by a
// built-in, give six.
void settings_hardware_control::loadControllerList() {
  QList<console_id> candidates = builtInControllers();
  const QString text = percentDecoded(storedText(QStringLiteral("midi-devices")));
  // Each identity is saved with a semicolon after it, hence the empty last part to skip. Text that
  // does not parse as an identity is left out.
  for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    console_id id;
    if (id.fromString(part)) candidates.append(id);
  }
  for (const console_id& id : std::as_const(candidates))
    if (!matchesAny(m_chosen, id)) m_chosen.append(id);
  // The names must be in place before update_midi_device_list hands them to new editors.
  readMappingNames();
}

// Replaces the whole list, so entries added since the last read are dropped unless they were
// stored.
void settings_hardware_control::readMappingNames() {
  m_mappingNames = readMappingPairs(storedText(QStringLiteral("midi-device-map-pairs")));
}

// The separators are encoded too: identities a and b become "a;b;" and are stored as "a%3Bb%3B",
// which loadControllerList decodes before it splits. Percent-encoded text is plain ASCII, so the
// Latin-1 conversion loses nothing.
void settings_hardware_control::saveControllerList() {
  QString text;
  for (const console_id& id : std::as_const(m_chosen)) text += id.toString() + QLatin1Char(';');
  settings_manager::instance()->setValue(Settings_Midi, QStringLiteral("midi-devices"),
                                         QString::fromLatin1(QUrl::toPercentEncoding(text)));
}

// Publishes the configured list and not m_chosen, so readers of the record see controllers that
// are present and have an editor. configuredControllers() must be up to date before the call.
void settings_hardware_control::publish() {
  QList<console_id> configured = configuredControllers();
  QList<mapping_pair> pairs = m_mappingNames;
  app_settings::update([&](published_settings& s) {
    s.controller_list = configured;
    s.mapping_pairs = pairs;
  });
}

// Brings editors, tabs and the configured list into line with the devices present and m_chosen;
// call it after a change of either. Editors are closed first, which frees places under kMaxEditors
// for those opened afterwards.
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
    // removeTab takes the page out without deleting it, so the editor is deleted separately, after
    // its entry has left the shared list.
    if (tab >= 0) m_form->_midiTabWidget->removeTab(tab);
    it = editors.erase(it);
    delete editor;
    midiMappingStore::removeController(id);
  }

  const QList<console_id> before = configuredControllers();
  QList<console_id> configured;
  for (const console_id& chosen : std::as_const(m_chosen)) {
    // The first present device that matches is used. The pointer stays valid because m_present
    // does not change inside this loop.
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
      // Goes on instead of stopping, because a chosen controller further down may already have an
      // editor and still counts as configured. One refused here stays in m_chosen and is tried
      // again at the next update.
      if (editors.size() >= kMaxEditors) continue;
      // Created without a parent; addTab gives it one, by which the destructor recognises the
      // editors of this page.
      auto* editor = new midi_controller_edit(*device, mappingNameFor(*device), nullptr, m_folders);
      editors.append(editor);
      m_form->_midiTabWidget->addTab(editor, shownName(*device));
    }
    // Keeps the chosen entry, which may be a pattern, and not the exact identity of the device
    // found.
    configured.append(chosen);
  }
  // Set before publish, which reads this list. An unchanged list sends nothing, so load_settings
  // can call here repeatedly without disturbing the listeners.
  configuredControllers() = configured;
  if (!sameList(before, configured)) {
    publish();
    emit app_settings::instance().settings_changed(Settings_Midi);
  }
}

// Offers the present controllers that are not chosen yet. With two devices present and two editors
// open, or with kMaxEditors reached, it returns before building a menu.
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
    // The position travels as data, because two devices may show the same name.
    action->setData(int(i));
  }
  QAction* chosen = MessageBoxProvider::execMenu(menu, QCursor::pos());
  if (!chosen) return;
  const int index = chosen->data().toInt();
  if (index < 0 || index >= candidates.size()) return;
  // Not stored yet: apply_settings saves the choice, cancel_settings takes it back through
  // m_accepted.
  m_chosen.append(candidates[index]);
  update_midi_device_list();
}

// Closing a tab drops the controller from m_chosen; the update then finds its editor no longer
// chosen and deletes it. An index without an editor does nothing.
void settings_hardware_control::delDevice(int index) {
  auto* editor = qobject_cast<midi_controller_edit*>(m_form->_midiTabWidget->widget(index));
  if (!editor) return;
  // A copy, because the update below can delete the editor.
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

// Drops shortcut edits that were not applied but keeps m_chosen, so controllers added or closed
// since the last apply survive a reload.
void settings_hardware_control::load_settings() {
  update_midi_device_list();
  m_shortcuts = keyboardMappingStore;
  fillKeyboardTable();
}

// Stores nothing: the writing is done in apply_settings, and this has the open editors revert
// their mappings.
void settings_hardware_control::save_settings() {
  for (midi_controller_edit* editor : std::as_const(controllerEditors())) editor->revertMapping();
}

// Controllers and mappings are saved even when the shortcut file cannot be written; the result
// speaks for the shortcuts alone. Shared state is updated before its signal goes out, so that
// listeners read the new values.
bool settings_hardware_control::apply_settings() {
  // The shortcuts first: when they cannot be saved, the window stays open
  // with the edits, and the store keeps what the file still holds.
  const QString path = m_keyboardFolders.path(true);
  const bool saved = writeKeyboardFile(path, m_shortcuts);
  if (saved) {
    keyboardMappingStore = m_shortcuts;
    emit app_settings::instance().settings_changed(Settings_Keyboard);
  } else {
    showKeyboardMessage(
        tr("The keyboard shortcuts could not be saved to %1.").arg(QDir::toNativeSeparators(path)));
  }

  for (midi_controller_edit* editor : std::as_const(controllerEditors())) editor->saveMapping();
  saveControllerList();
  m_accepted = m_chosen;
  publish();
  emit app_settings::instance().settings_changed(Settings_Midi);
  return saved;
}

// Returns to the state of the last apply. A running learn is ended first, so that a control
// touched later cannot write into the restored table.
void settings_hardware_control::cancel_settings() {
  if (m_learning) endKeyboardLearn();
  m_shortcuts = keyboardMappingStore;
  fillKeyboardTable();

  // Controllers added since are closed, those closed since come back.
  m_chosen = m_accepted;
  // Has to precede the update, which may open editors again and gives them these names.
  readMappingNames();
  update_midi_device_list();
}

QTableWidget* settings_hardware_control::keyboardTable() const {
  return m_form->_keyboard_table_widget;
}

// The delegate gets the address of m_shortcuts, so it goes on working with the page's current
// bindings after the list has been assigned anew.
void settings_hardware_control::setUpKeyboardTable() {
  QTableWidget* table = m_form->_keyboard_table_widget;
  m_keyboardDelegate = new KeyboardShortcutItemDelegate(&m_shortcuts, table);
  table->setItemDelegate(m_keyboardDelegate);
  table->setColumnCount(2);
  table->horizontalHeader()->setHighlightSections(false);
  table->verticalHeader()->hide();
  table->setAlternatingRowColors(true);
  table->setShowGrid(false);
  table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setStyleSheet(QString::fromLatin1(kKeyboardTableStyle));
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setWordWrap(true);
  connect(m_keyboardDelegate, &KeyboardShortcutItemDelegate::sendKeyboardLearn, this,
          &settings_hardware_control::on__learnKeyboardMapPushButton_clicked);
}

// The dj:: prefix selects the free function; without it the name would resolve to this member. A
// row outside the list gives an empty text.
QString settings_hardware_control::keyboardBindingText(int row) const {
  if (row < 0 || row >= m_shortcuts.size()) return QString();
  return dj::keyboardBindingText(m_shortcuts[row]);
}

// Rebuilds the table so that row n shows m_shortcuts[n], which the handlers rely on when they turn
// a selected row into a list position. The selection is lost, so callers that need one set it
// afterwards.
void settings_hardware_control::fillKeyboardTable() {
  QTableWidget* table = m_form->_keyboard_table_widget;
  table->setUpdatesEnabled(false);
  // Also removes the header labels, which is why they are set again below.
  table->clear();
  table->setRowCount(int(m_shortcuts.size()));
  table->setColumnCount(2);
  table->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Action")});
  // The key column fits its keys and the key editor's prompt; the actions
  // take the rest and wrap, so the keys never scroll out of sight. Measured
  // here: the view's own measure goes through the style sheet for every
  // row, and takes longer than the whole fill.
  QFont bold = table->font();
  // The style sheet draws the table in bold; metrics of the plain font would come out too narrow.
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  int widest = 0;
  for (int row = 0; row < table->rowCount(); ++row) {
    const QString text = m_shortcuts[row].key.toString(QKeySequence::NativeText);
    widest = std::max(widest, metrics.horizontalAdvance(text));
    auto* key = new QTableWidgetItem(text);
    key->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 0, key);
    table->setItem(row, 1, new QTableWidgetItem(keyboardBindingText(row)));
  }
  // A widest key of 60 px needs 60 + 2 * 16 = 92 and gets the minimum of 120; one of 200 px gets
  // 232.
  table->setColumnWidth(0, std::max(widest + 2 * kKeyColumnMargin, kKeyColumnMinWidth));
  table->horizontalHeader()->setMinimumWidth(150);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setUpdatesEnabled(true);
}

// Adds an empty binding at the end and selects its key cell. While that row is selected, a learn
// fills in its action instead of adding another binding.
void settings_hardware_control::on__addKeyboardMapPushButton_clicked() {
  m_shortcuts.append(keyboard_binding());
  fillKeyboardTable();
  QTableWidget* table = m_form->_keyboard_table_widget;
  if (table->rowCount() > 0) {
    table->setCurrentCell(table->rowCount() - 1, 0);
    table->scrollToBottom();
  }
}

// With single selection the first item tells the row. The removal affects the working copy; the
// file follows at the next apply.
void settings_hardware_control::on__delKeyboardMapPushButton_clicked() {
  const QList<QTableWidgetItem*> selected = m_form->_keyboard_table_widget->selectedItems();
  if (!selected.isEmpty()) {
    const int row = selected.first()->row();
    if (row >= 0 && row < m_shortcuts.size()) m_shortcuts.removeAt(row);
  }
  fillKeyboardTable();
}

void settings_hardware_control::on__factoryKeyboardMapPushButton_clicked() {
  QMessageBox box(QMessageBox::Question, QString(),
                  QStringLiteral("<center style =\"font-weight: bold;color : #E6E6E6 \">") +
                      tr("Are you sure you want to return to factory settings?") +
                      QStringLiteral("</center>"),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  box.setStyleSheet(QString::fromLatin1(settings_styles::kMessage));
  if (MessageBoxProvider::exec(box) != QMessageBox::Yes) return;
  // As a fresh install has them; nothing is written until Ok.
  QList<keyboard_binding> shortcuts;
  if (!readKeyboardFile(m_keyboardFolders.factoryFile(), shortcuts)) {
    shortcuts.clear();
    loadDefaultKeyboardMap(shortcuts);
  }
  m_shortcuts = shortcuts;
  fillKeyboardTable();
}

// Starts waiting for one control. Which row receives it is decided when the signal arrives, from
// the selection at that moment.
void settings_hardware_control::on__learnKeyboardMapPushButton_clicked() {
  if (m_learning) return;
  // An open cell editor would write into a row the learn may replace.
  QTableWidget* table = m_form->_keyboard_table_widget;
  if (QWidget* editor = table->indexWidget(table->currentIndex())) {
    // The commit has to come before the close, or the key typed in the editor would be lost.
    emit m_keyboardDelegate->commitData(editor);
    emit m_keyboardDelegate->closeEditor(editor);
  }
  m_learning = true;
  setLearnMode(true);
  register_core_metatypes();
  m_learnConnection =
      connect(&app_settings::instance(), &app_settings::control_learned, this,
              &settings_hardware_control::receive_keyboard_learn, Qt::UniqueConnection);
  // The window hides, so Escape reaches the main window: watched there.
  qApp->installEventFilter(this);
  settings_manager::instance()->close_window(false);
}

// Undoes the steps that started the learn but leaves the window to the caller: Escape and a
// received control show it again, the destructor and cancel_settings do not.
void settings_hardware_control::endKeyboardLearn() {
  disconnect(m_learnConnection);
  m_learnConnection = {};
  qApp->removeEventFilter(this);
  m_learning = false;
  setLearnMode(false);
}

// Installed on the application object, it sees the events of other objects too, so whatever is not
// Escape during a learn has to be passed on.
bool settings_hardware_control::eventFilter(QObject* watched, QEvent* event) {
  if (m_learning && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    endKeyboardLearn();
    settings_manager::instance()->show_window(false);
    // Consumes the key, so that the main window does not act on the same Escape.
    return true;
  }
  return settings_panel::eventFilter(watched, event);
}

void settings_hardware_control::receive_keyboard_learn(UIActionEnum action, int channel,
                                                       const control_value& value) {
  // Drops a signal that arrives after the learn has ended.
  if (!m_learning) return;
  // One learn, one binding.
  endKeyboardLearn();
  settings_manager::instance()->show_window(false);

  QTableWidget* table = m_form->_keyboard_table_widget;
  const QList<QTableWidgetItem*> selected = table->selectedItems();
  const int row = selected.isEmpty() ? -1 : selected.first()->row();
  // A selected row takes the learned action and keeps its key. With nothing selected in a table of
  // five rows, a new binding becomes row 5 and its action cell is selected, with the key still to
  // be entered.
  if (row >= 0 && row < m_shortcuts.size()) {
    keyboard_binding& binding = m_shortcuts[row];
    binding.action = action;
    binding.channel = channel;
    binding.value = value;
    // Updates one cell instead of refilling the table, which would lose the selection.
    if (QTableWidgetItem* item = table->item(row, 1)) item->setText(keyboardBindingText(row));
    return;
  }
  keyboard_binding binding;
  binding.action = action;
  binding.channel = channel;
  binding.value = value;
  m_shortcuts.append(binding);
  fillKeyboardTable();
  table->setCurrentCell(table->rowCount() - 1, 1);
}

// Reads into a list of its own, so that a file that fails leaves the current shortcuts as they
// were. An import replaces them all and reaches the store at the next apply.
void settings_hardware_control::on__ImportKeyboardMapPushButton_clicked() {
  const QString path = MessageBoxProvider::askFileName(
      MessageBoxProvider::OpenFile, tr("Import Keyboard Configuration File..."),
      m_keyboardFolders.data, tr("XML files (*.xml)"));
  if (path.isEmpty()) return;
  QList<keyboard_binding> shortcuts;
  if (!readKeyboardFile(path, shortcuts)) {
    showKeyboardMessage(tr("The file %1 could not be read.").arg(QDir::toNativeSeparators(path)));
    return;
  }
  m_shortcuts = shortcuts;
  fillKeyboardTable();
}

// Writes the working copy, including edits not yet applied, and leaves keyboardMappingStore as it
// is.
void settings_hardware_control::on__ExportKeyboardMapPushButton_clicked() {
  const QString path = MessageBoxProvider::askFileName(
      MessageBoxProvider::SaveFile, tr("Export Keyboard Configuration File..."),
      m_keyboardFolders.data, tr("XML files (*.xml)"));
  if (path.isEmpty()) return;
  if (!writeKeyboardFile(path, m_shortcuts))
    showKeyboardMessage(
        tr("The keyboard shortcuts could not be saved to %1.").arg(QDir::toNativeSeparators(path)));
}

void settings_hardware_control::showKeyboardMessage(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
  box.setStyleSheet(QString::fromLatin1(settings_styles::kMessage));
  MessageBoxProvider::exec(box);
}

}  // namespace dj
