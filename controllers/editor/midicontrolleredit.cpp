/*
 * Shows one controller's mapping as a table in which row n stands for binding n, and runs the
 * buttons that add, delete, import, export, reset and learn. Code that changes the binding list
 * has to rebuild the table or set the cell's text itself. A learn takes two steps for a MIDI
 * device, first a message and then an action, and only the second for a HID device. Its progress
 * is held in m_learning, m_messageStepDone and m_waitingForAction, which the button, the two learn
 * signals and the closing of cells all read or change. endLearn() brings them back to rest.
 */
#include "controllers/editor/midicontrolleredit.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/settingspanel.h"
#include "controllers/actionstring.h"
#include "controllers/editor/midiactionitemdelegate.h"
#include "controllers/editor/mididebugwidget.h"
#include "controllers/mappingcatalog.h"
#include "controllers/mappingfile.h"
#include "controllers/mappingstore.h"
#include "controllers/midimessage.h"
#include "ui_midicontrolleredit.h"

namespace dj {

namespace {

// The mapping that fits any controller set up to send its messages; the
// factory settings of a controller without a factory file of its own.
const char* const kGenericMappingFile = "Generic two-deck controller.xml";
const char* const kFileFilter = "XML files (*.xml)";

const char* const kTableStyle =
    "QTableWidget {background:#000000; border:2px solid #404040; color:white; font-weight:bold;"
    " gridline-color:#303030;}"
    "QHeaderView::section {color:white; font-weight:bold; border:1px solid #303030;"
    " background:qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a4a4a, stop:1 #1a1a1a);}"
    "QTableWidget::item:selected {color:white;"
    " background:qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a5a8a, stop:1 #1a2a4a);}"
    "QScrollBar:vertical {background:#101010; width:14px;}"
    "QScrollBar::handle:vertical {background:#505050; min-height:20px; border-radius:3px;}"
    "QScrollBar:horizontal {background:#101010; height:14px;}"
    "QScrollBar::handle:horizontal {background:#505050; min-width:20px; border-radius:3px;}";

constexpr int kCommandColumnWidth = 125;
constexpr int kActionColumnMargin = 129;

// The mode belongs to the whole application, not to this widget: cell editors and their delegate
// read the same published setting. Every learn started here therefore has to switch it off again.
void setLearnMode(bool on) {
  app_settings::update([on](published_settings& s) { s.learn_mode = on; });
}

bool learnMode() { return app_settings::published()->learn_mode; }

void announce() { emit app_settings::instance().settings_changed(Settings_Midi); }

}  // namespace

midi_controller_edit::midi_controller_edit(const console_id& device, const QString& mappingPath,
                                           QWidget* parent, const MappingFolders& folders)
    : QWidget(parent),
      m_mapping(device, folders),
      m_ui(std::make_unique<Ui::midi_controller_edit>()),
      m_mappingPath(mappingPath) {
  m_ui->setupUi(this);
  fitButtonCaption(m_ui->_factoryMIDIMapPushButton);
  // A HID control cannot be learned from a message here, so the button offers only the action
  // step.
  if (device.hid) {
    m_ui->_learnMIDIMapPushButton->setText(tr("Learn action"));
    m_ui->_debugPushButton->hide();
  }

  QTableWidget* table = m_ui->_midi_table_widget;
  table->setStyleSheet(QString::fromLatin1(kTableStyle));
  table->verticalHeader()->hide();
  table->setColumnCount(2);
  table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // The delegate keeps this address, so the control table may be refilled but must stay the same
  // object.
  m_delegate = new MidiActionItemDelegate(device, &m_mapping.controls(), this);
  table->setItemDelegate(m_delegate);
  // Lets eventFilter() fit the columns whenever the table is resized.
  table->installEventFilter(this);
  m_ui->_hidWidget->hide();

  // Accepts up to four hex digits or up to six decimal ones: "06F8" and "123456" pass, "12345F"
  // does not.
  const QRegularExpression idPattern(QStringLiteral("[0-9A-Fa-f]{0,4}|\\d{0,6}"));
  m_ui->_VIDLineEdit->setValidator(new QRegularExpressionValidator(idPattern, this));
  m_ui->_PIDLineEdit->setValidator(new QRegularExpressionValidator(idPattern, this));
  // Pads to four digits, so an id of 0x6F8 is shown as "06F8".
  m_ui->_VIDLineEdit->setText(
      QStringLiteral("%1").arg(device.vendorId, 4, 16, QLatin1Char('0')).toUpper());
  m_ui->_PIDLineEdit->setText(
      QStringLiteral("%1").arg(device.productId, 4, 16, QLatin1Char('0')).toUpper());

  connect(m_delegate, &QAbstractItemDelegate::closeEditor, this,
          &midi_controller_edit::receive_closeEditor);
  // The table closes the open cell editor itself when another cell becomes
  // current; for a learn that is the same as closing the cell.
  connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex&, const QModelIndex& previous) {
            // Only leaving the control cell of the learn row counts. Moves between other cells do
            // not touch the learn.
            if (m_learning && previous.row() == m_learnRow && previous.column() == 0)
              receive_closeEditor(nullptr, QAbstractItemDelegate::NoHint);
          });

  loadMapping(m_mappingPath, true);
  refreshTable();
}

midi_controller_edit::~midi_controller_edit() {
  if (m_learning) {
    // Left on, every skin control would report instead of act.
    endLearn();
    settings_manager::instance()->show_window(false);
  }
}

// On failure the name and description fields keep their text, and the caller decides whether to
// report it.
bool midi_controller_edit::loadMapping(const QString& path, bool updateCatalog) {
  if (!m_mapping.load(path, updateCatalog)) return false;
  m_ui->_mappingNameLineEdit->setText(m_mapping.mapName());
  m_ui->_mappingDescriptionLineEdit->setText(m_mapping.description());
  return true;
}

bool midi_controller_edit::writeMapping(const QString& path, mapping_file_info* record) {
  return m_mapping.write(path, record);
}

bool midi_controller_edit::saveMapping() {
  // A mapping written unchanged would go to the user's folder, and from
  // then on hide the factory file it came from, and that file's updates.
  if (!m_replaced && !m_mapping.changedSinceSaved()) return true;
  m_replaced = false;
  return m_mapping.save();
}

// The table is rebuilt from the restored bindings, and a learn still running is dropped so that it
// cannot write into them.
void midi_controller_edit::revertMapping() {
  m_mapping.revert();
  refreshTable();
  if (m_learning) endLearn();
  setLearnMode(false);
}

// Rebuilds the whole table from the bindings. clear() also removes the headers and the selection,
// so the headers are set again here, and a caller that needs a current cell has to choose it
// afterwards.
void midi_controller_edit::refreshTable() {
  QTableWidget* table = m_ui->_midi_table_widget;
  const QList<MidiBinding>& bindings = m_mapping.bindings();
  table->clear();
  table->setRowCount(static_cast<int>(bindings.size()));
  table->setColumnCount(2);
  table->setHorizontalHeaderLabels({tr("Midi command"), tr("Action")});
  for (int row = 0; row < bindings.size(); ++row) {
    auto* command = new QTableWidgetItem(bindings[row].control.name);
    command->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 0, command);
    table->setItem(row, 1, new QTableWidgetItem(formatBinding(bindings[row])));
  }
  table->setColumnWidth(0, kCommandColumnWidth);
  // An empty mapping has nothing to delete or export.
  const bool any = table->rowCount() > 0;
  m_ui->_delMIDIMapPushButton->setEnabled(any);
  m_ui->_ExportMIDIMapPushButton->setEnabled(any);
}

bool midi_controller_edit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_ui->_midi_table_widget && event->type() == QEvent::Resize) {
    QTableWidget* table = m_ui->_midi_table_widget;
    table->setColumnWidth(0, kCommandColumnWidth);
    // Leaves 4 pixels beside the two columns: a table 600 wide gives 125 and 471. Below a width of
    // 129 the second column gets 0 instead of a negative width.
    table->setColumnWidth(1, qMax(0, table->width() - kActionColumnMargin));
  }
  return QWidget::eventFilter(watched, event);
}

// Gives -1 when nothing is selected. The table allows a single selection, so the first index is
// the only one.
int midi_controller_edit::firstSelectedRow() const {
  const QModelIndexList selected = m_ui->_midi_table_widget->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

// Appends an empty binding, then makes its control cell current. That has to follow
// refreshTable(), which creates the row.
void midi_controller_edit::on__addMIDIMapPushButton_clicked() {
  m_mapping.bindings().append(MidiBinding());
  refreshTable();
  QTableWidget* table = m_ui->_midi_table_widget;
  table->setCurrentCell(table->rowCount() - 1, 0);
}

void midi_controller_edit::on__delMIDIMapPushButton_clicked() {
  const int row = firstSelectedRow();
  QList<MidiBinding>& bindings = m_mapping.bindings();
  // The row comes from the table and the size from the list, so both ends are checked before the
  // removal.
  if (row < 0 || row >= bindings.size()) return;
  bindings.removeAt(row);
  refreshTable();
  announce();
}

void midi_controller_edit::on__debugPushButton_clicked() {
  midiDebugWidget dialog(device(), this);
  MessageBoxProvider::execDialog(dialog);
}

void midi_controller_edit::showReadError(const QString& path) {
  QMessageBox box(QMessageBox::Critical, tr("Error"),
                  tr("The file %1 could not be read.").arg(QDir::toNativeSeparators(path)),
                  QMessageBox::Ok, this);
  box.setStyleSheet(QString::fromLatin1(MessageBoxProvider::kStyleSheet));
  MessageBoxProvider::exec(box);
}

void midi_controller_edit::showWriteError(const QString& path) {
  QMessageBox box(QMessageBox::Critical, tr("Error"),
                  tr("The file %1 could not be written.").arg(QDir::toNativeSeparators(path)),
                  QMessageBox::Ok, this);
  box.setStyleSheet(QString::fromLatin1(MessageBoxProvider::kStyleSheet));
  MessageBoxProvider::exec(box);
}

void midi_controller_edit::on__factoryMIDIMapPushButton_clicked() {
  QMessageBox box(QMessageBox::Question, tr("Factory settings"),
                  QStringLiteral("<p align=\"center\"><b><font color=\"#E6E6E6\">%1</font></b></p>")
                      .arg(tr("Are you sure you want to return to factory settings?")),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  box.setStyleSheet(QString::fromLatin1(settings_manager::kDarkDialogStyle));
  if (MessageBoxProvider::exec(box) != QMessageBox::Yes) return;

  const MappingFolders& folders = m_mapping.folders();
  // A device without a factory file of its own falls back to the generic mapping in the same
  // folder.
  QString path = findMappingFile(device(), folders.factory);
  if (path.isEmpty())
    path = QDir(folders.factory).filePath(QString::fromLatin1(kGenericMappingFile));
  // The factory controls replace the table; a file that does not read
  // leaves everything as it was.
  const QMap<QString, MidiControl> controls = m_mapping.controls();
  // Emptied before the load so that the old controls do not mix with the factory ones. The copy
  // above is put back if the file is missing or cannot be read.
  m_mapping.controls().clear();
  if (!QFileInfo(path).isFile() || !loadMapping(path, true)) {
    m_mapping.controls() = controls;
    showReadError(path);
    return;
  }
  // Applying writes the user's own file when there is one (never the
  // factory file, which the write redirects to the user folder).
  const QString own = findMappingFile(device(), folders.user);
  // The load was allowed to update the catalog, so the record is pointed back at the user's file
  // afterwards; done earlier, the load could undo it.
  if (!own.isEmpty())
    midiMappingCatalog::recordFor(device()).path = QFileInfo(own).absoluteFilePath();
  // Makes the next saveMapping() write the mapping, even if it equals what was last saved.
  m_replaced = true;
  refreshTable();
  announce();
}

void midi_controller_edit::on__ImportMIDIMapPushButton_clicked() {
  const QString path = MessageBoxProvider::askFileName(MessageBoxProvider::OpenFile,
                                                       tr("Import Midi Configuration File..."),
                                                       data_folder(), tr(kFileFilter));
  if (path.isEmpty()) return;
  // The file is read whole before anything changes.
  if (!QFileInfo(path).isFile() || !loadMapping(path, false)) {
    showReadError(path);
    return;
  }
  m_replaced = true;
  refreshTable();
}

void midi_controller_edit::on__ExportMIDIMapPushButton_clicked() {
  const QString path = MessageBoxProvider::askFileName(MessageBoxProvider::SaveFile,
                                                       tr("Export MIDI Configuration File..."),
                                                       data_folder(), tr(kFileFilter));
  if (path.isEmpty()) return;
  // m_replaced is not touched, so an imported mapping is still written by saveMapping() after an
  // export.
  if (!writeMapping(path, nullptr)) showWriteError(path);
}

void midi_controller_edit::on__learnMIDIMapPushButton_clicked() {
  // A cell editor made before learn mode would hold a control choice; and
  // closing it once learn mode is on would end the learn at once. The same
  // goes for moving to the learn row.
  m_delegate->closeOpenEditors();
  QTableWidget* table = m_ui->_midi_table_widget;
  int row = firstSelectedRow();
  if (row < 0) {
    // With no row selected the learn makes its own, so the steps that follow have a binding to
    // fill.
    m_mapping.bindings().append(MidiBinding());
    refreshTable();
    row = table->rowCount() - 1;
  }
  m_learnRow = row;
  table->setCurrentCell(row, 0);

  setLearnMode(true);
  m_learning = true;
  if (device().hid) {
    // With the message step marked as done, only an action is awaited. The waiting flag lets the
    // cell close once without ending the learn.
    m_messageStepDone = true;
    m_waitingForAction = true;
    settings_manager::instance()->close_window(false);
  } else {
    m_messageStepDone = false;
    m_waitingForAction = false;
    register_core_metatypes();
    // A handle still held means the signal is connected already; a second connection would run the
    // slot twice for each message.
    if (!m_messageConnection)
      m_messageConnection = connect(&app_settings::instance(), &app_settings::midi_control_learned,
                                    this, &midi_controller_edit::receive_midi_control_learn);
    settings_manager::instance()->show_window(false);
  }
  if (!m_actionConnection)
    m_actionConnection = connect(&app_settings::instance(), &app_settings::control_learned, this,
                                 &midi_controller_edit::receive_control_learn);

  // Made in learn mode, the cell waits for the controller.
  table->editItem(table->item(row, 0));
}

// The first step of a MIDI learn: finds or creates the control for the message, binds it to the
// learn row, then hides the settings window so that the user can reach the control to be learned.
// A message from another controller is logged, and the learn goes on waiting.
void midi_controller_edit::receive_midi_control_learn(const console_id& id, qint32 message) {
  if (!m_learning) return;
  if (!id.matches(device()) || m_messageStepDone) {
    qDebug().noquote() << "Wrong controller" << deviceDisplayName(id) << "expecting message from"
                       << deviceDisplayName(device());
    return;
  }
  m_messageStepDone = true;
  // One message is enough. The handle is cleared so that the next learn connects again.
  disconnect(m_messageConnection);
  m_messageConnection = {};

  QMap<QString, MidiControl>& controls = m_mapping.controls();
  MidiControl learned;
  bool found = false;
  // The map runs in name order, so if several controls match the message, the first by name is
  // taken. Only a control's first input is compared.
  for (const MidiControl& control : std::as_const(controls)) {
    if (!control.inputs.isEmpty() && control.inputs.first().message.match(message, -1) >= 0) {
      learned = control;
      found = true;
      break;
    }
  }
  if (!found) {
    // The status byte goes first, as the templates are written.
    MidiInputElement input;
    input.type = MidiToggle;
    // The mask keeps the low 24 bits, which are the three bytes of a short message. The text made
    // from them becomes both the new control's name and its key in the table.
    input.message.fromRaw(MidiMessage::swapByteOrder(message) & 0xFFFFFF);
    learned.name = input.message.text();
    learned.inputs.append(input);
    controls.insert(learned.name, learned);
  }

  QList<MidiBinding>& bindings = m_mapping.bindings();
  if (m_learnRow < 0 || m_learnRow >= bindings.size()) {
    // The row went while the controller was awaited.
    bindings.append(MidiBinding());
    m_learnRow = static_cast<int>(bindings.size()) - 1;
    refreshTable();
  }
  bindings[m_learnRow].control = learned;
  // Only the text changes. A rebuild would drop the selection, from which receive_control_learn()
  // takes its row.
  if (QTableWidgetItem* item = m_ui->_midi_table_widget->item(m_learnRow, 0))
    item->setText(learned.name);

  // Set before the window closes: the waiting cell closes with it, and receive_closeEditor() would
  // otherwise end the learn before an action was chosen.
  m_waitingForAction = true;
  settings_manager::instance()->close_window(false);
}

// The last step: the learned action goes to the selected row, or to a new one if none is selected.
// An existing row keeps its control and its conditions.
void midi_controller_edit::receive_control_learn(UIActionEnum action, int channel,
                                                 const control_value& value) {
  if (!m_learning) return;
  // Ended before anything else, so a second control reported meanwhile is ignored, and the cell
  // closed at the end is no longer taken for an abandoned learn.
  endLearn();
  settings_manager::instance()->show_window(false);

  QTableWidget* table = m_ui->_midi_table_widget;
  QList<MidiBinding>& bindings = m_mapping.bindings();
  const int row = firstSelectedRow();
  if (row < 0 || row >= bindings.size()) {
    MidiBinding binding;
    binding.action = action;
    binding.channel = channel;
    binding.value = value;
    bindings.append(binding);
    refreshTable();
    table->setCurrentCell(table->rowCount() - 1, 1);
  } else {
    bindings[row].action = action;
    bindings[row].channel = channel;
    bindings[row].value = value;
    if (QTableWidgetItem* item = table->item(row, 1))
      item->setText(formatActionString(row, device()));
    announce();
  }
  // The waiting cell has nothing more to wait for.
  m_delegate->closeOpenEditors();
}

// The waiting flag covers a single close. After the MIDI message it is true, so the first close
// only clears it and the learn goes on; a second close finds it false and ends the learn.
void midi_controller_edit::receive_closeEditor(QWidget* /*editor*/,
                                               QAbstractItemDelegate::EndEditHint /*hint*/) {
  // The settings window hiding after the message step closes the waiting
  // cell; any other close during a learn abandons it.
  if (m_learning && learnMode() && !m_waitingForAction) endLearn();
  m_waitingForAction = false;
}

// Can be called with either connection already gone, since disconnecting an empty handle does
// nothing.
void midi_controller_edit::endLearn() {
  // Both signals let go, so a later learn elsewhere (a keyboard shortcut)
  // never writes into this mapping.
  disconnect(m_messageConnection);
  disconnect(m_actionConnection);
  m_messageConnection = {};
  m_actionConnection = {};
  m_learning = false;
  m_waitingForAction = false;
  setLearnMode(false);
}

}  // namespace dj
