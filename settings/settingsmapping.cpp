/*
 * Runs the page where the user picks a connected controller and the mapping file it uses. Each
 * showing lists the configured controllers that are present; a single one opens at once, otherwise
 * the OK button opens the selected row. Both ways set m_selected before loadMappingList and
 * selectCurrentMapping, which read it. The rows in the mapping delegate are the real data,
 * m_rowStates marks edits at the same index, and the table is rebuilt from the rows after a
 * change. Name and description edits wait there until apply_settings writes them and loads the
 * selected file into the controller's editor, whereas import and delete change the disk
 * immediately.
 */
#include "settings/settingsmapping.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>

#include "app/appsettings.h"
#include "app/fileoperations.h"
#include "app/folders.h"
#include "app/mappingpairs.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/warningbox.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/editor/controllereditors.h"
#include "controllers/editor/midicontrolleredit.h"
#include "controllers/midicontroller.h"
#include "settings/mappingdelegates.h"
#include "ui_settingsmapping.h"

namespace dj {

namespace {

const char* const kMappingButtonStyle =
    "QPushButton {border-image:url(:/sampler/btn_ok_nornal_settings.png) 10 10 10 10 ; border: 10 "
    "px transparent; border-radius: 75px;}QPushButton:normal "
    "{border-image:url(:/sampler/btn_ok_nornal_settings.png);}QPushButton:hover "
    "{border-image:url(:/sampler/btn_ok_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/btn_ok_pressed_settings.png);color:#68E8FF;}QPushButton::menu-"
    "indicator{background: transparent;}QPushButton { height:75; width: 75;}";

const char* const kTableStyle =
    "QTableWidget {border: 2px solid #333333; background: #000000; alternate-background-color: "
    "qlineargradient(x1:0, y1:1, x2:1, y2:1, stop:0 #302C2D, stop:1 #101010);color:white; "
    "font-weight:bold;}QTableWidget QHeaderView{background: transparent;}QTableWidget "
    "QHeaderView::section{margin-right: 0px; margin-left:0px;border:0px;background-color: "
    "qlineargradient(x1:0, y1:1, x2:1, y2:1, stop:0 #1c1a1e, stop:1 #499eb5);  color:white; "
    "font-weight:bold;}QTableWidget::item {background: #000000;margin-right: 0px; "
    "margin-left:0px;}QTableWidget QScrollBar:vertical {  border-image: "
    "url(:/sampler/scroll_bgnd.png) ; width: 14px;}QTableWidget QScrollBar::handle:vertical "
    "{min-height:6px; max-height:6px; width: 14px;border-image:url(:/sampler/scroll_thumb.png) "
    "center no-repeat; border-top: 1px transparent;border-bottom: 1px transparent; margin: 0px 1px "
    "0px 1px;} QTableWidget QScrollBar::add-line:vertical {  border: 0px solid transparent; "
    "background: transparent; height: 10px; subcontrol-position: bottom; subcontrol-origin: "
    "margin;}QTableWidget QScrollBar::sub-line:vertical {  border: 0px solid transparent; "
    "background: transparent; height: 10px; subcontrol-position: top;  subcontrol-origin: "
    "margin;}QTableWidget QScrollBar:up-arrow:vertical { width:0px; height: 10px;}QTableWidget "
    "QScrollBar::down-arrow:vertical { width:0px; height: 10px;}QTableWidget "
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {    background: none;} "
    "QTableWidget QScrollBar:horizontal {  border-image: url(:/sampler/h_scroll_bgnd.png) ; "
    "height: 14px;}QTableWidget QScrollBar::handle:horizontal {min-width:6px; max-width:6px; "
    "height: 14px;border-image:url(:/sampler/scroll_thumb.png) center no-repeat; border-left: 1px "
    "transparent;border-right: 1px transparent; margin: 1px 0px 1px 0px;} QTableWidget "
    "QScrollBar::add-line:horizontal {  border: 0px solid transparent; background: transparent; "
    "width: 10px; subcontrol-position: left; subcontrol-origin: margin;}QTableWidget "
    "QScrollBar::sub-line:horizontal {  border: 0px solid transparent; background: transparent; "
    "width: 10px; subcontrol-position: right;  subcontrol-origin: margin;}QTableWidget "
    "QScrollBar:right-arrow:horizontal { width:10px; height: 0px;}QTableWidget "
    "QScrollBar::left-arrow:horizontal { width:10px; height: 0px;}QTableWidget "
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {    background: none;} ";

const char* const kDialogButtonStyle =
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:normal "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:disabled "
    "{border-image:url(:/closeDialog/res/btn_disabled.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}";
// Appended to kDialogButtonStyle for the one-button message box; the two-button questions use the
// button style without it.
const char* const kOkButtonSize =
    "QPushButton::menu-indicator{background: transparent;}QPushButton "
    "{ height:23; width: 75;}";
const char* const kDeleteBoxStyle =
    "QMessageBox{ font-weight=bold;border-width: 4px;background:#000000;}QAbstractButton{font-"
    "weight: bold;text-align: center;color:#E6E6E6}";

// Common look and behaviour of both tables. showEvent later takes editing away from the device
// table, so these edit triggers stay in force only for the mapping table.
void setUpTable(QTableWidget* table) {
  table->setStyleSheet(QString::fromLatin1(kTableStyle));
  table->horizontalHeader()->setHighlightSections(false);
  table->setAlternatingRowColors(true);
  table->setColumnCount(2);
  table->setShowGrid(false);
  table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // Whole rows are selected because the handlers work from currentRow() and ignore the column.
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->hide();
}

// A header that names no controller at all fits every controller (the
// generic layouts).
bool namesNoController(const console_id& id) {
  // All four parts must be blank. A header with only a product id of 5, say, already names a
  // controller and gives false.
  return id.names.isEmpty() && id.vendorId == 0 && id.productId == 0 && id.sysex.isEmpty();
}

// Gives one spelling per folder, with links and ".." resolved, so that two paths can be compared
// as text. canonicalFilePath() is empty for a folder that does not exist; without the absolute
// path as fallback, two different missing folders would compare equal.
QString canonicalFolder(const QString& folder) {
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  return canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical;
}

// Copies source to target through a temporary file renamed into place, so
// a failed copy leaves any old target whole.
bool copyInto(const QString& source, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return false;
  // The whole source is in memory before the target is touched. readAll() returns whatever it got
  // even after an error, hence the separate error check that follows.
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) return false;
  // QSaveFile does not create folders, so the target's folder is made first. If that fails, the
  // open below fails too and reports it.
  QDir().mkpath(QFileInfo(target).absolutePath());
  QSaveFile out(target);
  // Unbuffered, so that a full disk shows up in the count write() returns rather than only at a
  // later flush.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  if (out.write(bytes) != bytes.size()) {
    out.cancelWriting();
    return false;
  }
  // Only here does the new content take the target's name; a false result means the old target is
  // still in place.
  return out.commit();
}

}  // namespace

settings_mapping::settings_mapping(QWidget* parent, const MappingFolders& folders)
    : settings_panel(Settings_Mapping, parent),
      m_form(std::make_unique<Ui::settings_mapping>()),
      m_folders(folders) {
  m_form->setupUi(this);
  for (QPushButton* button :
       {m_form->_btnNew, m_form->_btnDelete, m_form->_btnImport, m_form->_btnSelectOK})
    button->setStyleSheet(QString::fromLatin1(kMappingButtonStyle));
  setUpTable(m_form->_mapping_table);
  setUpTable(m_form->_device_table);
  m_form->_device_table->setHorizontalHeaderLabels({tr("Controller"), tr("Picture")});
  m_form->mapping_frame->hide();

  // setItemDelegate does not take ownership, so the page keeps the delegates itself. They also
  // carry the page's data: identities and pictures for the devices, rows for the mapping files.
  m_deviceDelegate = std::make_unique<device_table_item_delegate>();
  m_mappingDelegate = std::make_unique<mapping_table_item_delegate>();
  m_form->_device_table->setItemDelegate(m_deviceDelegate.get());
  m_form->_mapping_table->setItemDelegate(m_mappingDelegate.get());

  // The buttons act on pressed, that is when the mouse goes down, not on a completed click.
  connect(m_form->_btnSelectOK, &QPushButton::pressed, this,
          &settings_mapping::on_ok_button_pressed);
  connect(m_form->_btnNew, &QPushButton::pressed, this, &settings_mapping::on_new_button_pressed);
  connect(m_form->_btnDelete, &QPushButton::pressed, this,
          &settings_mapping::on_delete_button_pressed);
  connect(m_form->_btnImport, &QPushButton::pressed, this,
          &settings_mapping::on_import_button_pressed);
  connect(m_form->_mapping_table, &QTableWidget::itemSelectionChanged, this,
          &settings_mapping::selection_changed);
  // cellChanged fires for setItem() calls as well as for the user's edits, which is why
  // fillMappingTable blocks the table's signals.
  connect(m_form->_mapping_table, &QTableWidget::cellChanged, this,
          &settings_mapping::mapping_table_cell_changed);
  m_form->_btnNew->hide();
}

settings_mapping::~settings_mapping() {
  // The tables go with the form after the delegates: detach them first.
  m_form->_device_table->setItemDelegate(nullptr);
  m_form->_mapping_table->setItemDelegate(nullptr);
}

// Starts again from the device choice at every showing, since devices may have come or gone
// meanwhile. identities, pictures and the table rows are filled in step, so one row number serves
// all three.
void settings_mapping::showEvent(QShowEvent* event) {
  settings_panel::showEvent(event);
  m_form->mapping_frame->hide();
  m_deviceDelegate->identities.clear();
  m_deviceDelegate->pictures.clear();

  const QList<midi::MidiDeviceInfo> present = midi::MidiController::instance()->getMidiDevices();
  QStringList names;
  // Rows follow the order of the configured controllers, then that of the present devices. A
  // configured controller that is not plugged in gives no row.
  for (const console_id& configured : std::as_const(configuredControllers())) {
    for (const midi::MidiDeviceInfo& device : present) {
      if (!device.id.matches(configured)) continue;
      // The first name becomes the row's label, so a device without one cannot be listed.
      if (device.id.names.isEmpty() || device.id.names.first().isEmpty()) continue;
      m_deviceDelegate->identities.append(device.id);
      names.append(device.id.names.first());
      QImage picture;
      // The picture comes from the mapping loaded in the first editor that matches the device.
      // With no such editor, or data that is not a PNG, the image stays null.
      for (midi_controller_edit* editor : std::as_const(controllerEditors())) {
        if (!editor->device().matches(device.id)) continue;
        picture =
            QImage::fromData(QByteArray::fromBase64(editor->mapping().picture().toLatin1()), "PNG");
        break;
      }
      // Appended even when null; skipping it would shift the pictures of the following rows by
      // one.
      m_deviceDelegate->pictures.append(picture);
    }
  }
  // One row per controller listed.
  QTableWidget* table = m_form->_device_table;
  // clearContents() keeps the header labels set in the constructor, where clear() would remove
  // them.
  table->clearContents();
  table->setRowCount(int(names.size()));
  for (int row = 0; row < names.size(); ++row) {
    table->setItem(row, 0, new QTableWidgetItem(names[row]));
    table->setItem(row, 1, new QTableWidgetItem(QString()));
  }
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  table->verticalHeader()->setDefaultSectionSize(50);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);

  // With exactly one controller there is nothing to choose, so this takes the same steps as the OK
  // button. With none or several, the selection frame stays up and the mapping frame remains
  // hidden.
  if (m_deviceDelegate->identities.size() == 1) {
    m_selected = m_deviceDelegate->identities.first();
    m_form->device_selection_frame->hide();
    m_form->mapping_frame->show();
    // The list must be loaded before the selection, which searches its rows.
    loadMappingList(m_selected);
    selectCurrentMapping();
  } else {
    m_form->device_selection_frame->show();
  }
}

// Opens the mapping list for the selected device row. Without a selection currentRow() is -1 and
// nothing happens, which also covers an empty device table.
void settings_mapping::on_ok_button_pressed() {
  const int row = m_form->_device_table->currentRow();
  if (row < 0 || row >= m_deviceDelegate->identities.size()) return;
  m_selected = m_deviceDelegate->identities[row];
  m_form->device_selection_frame->hide();
  m_form->mapping_frame->show();
  loadMappingList(m_selected);
  selectCurrentMapping();
}

// The page offers no way to make a new mapping file.
void settings_mapping::on_new_button_pressed() {}

// Decides whether a file belongs in the list, both when the folders are read and on import. The
// identity is compared first; only a header that names no controller costs a full parse of the
// file.
bool settings_mapping::fitsSelected(const mapping_file_info& info) const {
  if (info.identity.matches(m_selected)) return true;
  if (!namesNoController(info.identity)) return false;
  // A generic layout, not a file that failed to parse (whose header is
  // empty too).
  QDomDocument document;
  // The parsed document is thrown away; only whether it could be read matters.
  return readMappingDocument(info.path, &document);
}

// Compares the file's immediate folder only: a.xml directly in the user folder gives true,
// sub/a.xml below it gives false. Both sides go through canonicalFolder, so a link to the user
// folder counts as that folder.
bool settings_mapping::inUserFolder(const QString& path) const {
  return canonicalFolder(QFileInfo(path).absolutePath()) == canonicalFolder(m_folders.user);
}

// Rebuilds the rows from disk for m_selected, which fitsSelected reads; the argument is not used,
// so callers must set m_selected beforehand. Factory files come first, then the user's.
void settings_mapping::loadMappingList(const console_id& device) {
  Q_UNUSED(device);
  // Both lists are emptied together because they share an index. Edits not yet applied are lost
  // here.
  m_mappingDelegate->rows.clear();
  m_rowStates.clear();
  for (const QString& folder : {m_folders.factory, m_folders.user}) {
    const QDir dir(folder);
    // Hidden files are included, and names are sorted without regard to case within each folder.
    const QStringList files = dir.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString& name : files) {
      const mapping_file_info info = readMappingFileInfo(dir.absoluteFilePath(name));
      if (!info.hasFile() || !fitsSelected(info)) continue;
      m_mappingDelegate->rows.append(info);
      // 0 means the row is as read from the file, 1 that the user edited it and the header still
      // has to be written.
      m_rowStates.append(0);
    }
  }
  fillMappingTable();
}

// Rebuilds the table from the rows, never the other way round. The selection is lost on the way,
// so a caller that needs it must select the row again.
void settings_mapping::fillMappingTable() {
  QTableWidget* table = m_form->_mapping_table;
  // Without the blocker each setItem() would emit cellChanged, enter mapping_table_cell_changed,
  // mark the row as edited and call this method again.
  const QSignalBlocker blocker(table);
  // clear() removes the header labels along with the items, so they are set again below.
  table->clear();
  const QList<mapping_file_info>& rows = m_mappingDelegate->rows;
  table->setRowCount(int(rows.size()));
  for (int row = 0; row < rows.size(); ++row) {
    table->setItem(row, 0, new QTableWidgetItem(rows[row].name));
    table->setItem(row, 1, new QTableWidgetItem(rows[row].description));
  }
  table->setHorizontalHeaderLabels({tr("Name"), tr("Description")});
  table->resizeColumnsToContents();
  table->horizontalHeader()->setMinimumWidth(150);
  table->resizeRowsToContents();
  table->horizontalHeader()->setStretchLastSection(true);
}

// Highlights the file the catalogue holds for the selected controller. Paths are compared as plain
// text; when no row has that path, nothing is selected. Selecting a row also runs
// selection_changed, which sets the Delete button.
void settings_mapping::selectCurrentMapping() {
  const mapping_file_info& entry = mappingCatalogEntry(m_selected);
  const QString path = entry.path;
  QTableWidget* table = m_form->_mapping_table;
  const QList<mapping_file_info>& rows = m_mappingDelegate->rows;
  for (int row = 0; row < rows.size(); ++row)
    if (rows[row].path == path) table->selectRow(row);
}

// Takes a finished edit into the row's record. For an edited name in row 2, m_rowStates[2] goes
// from 0 to 1, the record gets the text, the table is rebuilt and row 2 is selected again. The
// file is not written until apply_settings.
void settings_mapping::mapping_table_cell_changed(int row, int /*column*/) {
  QTableWidget* table = m_form->_mapping_table;
  if (row < 0 || row >= m_mappingDelegate->rows.size()) return;
  if (m_rowStates[row] == 0) m_rowStates[row] = 1;
  mapping_file_info& record = m_mappingDelegate->rows[row];
  if (QTableWidgetItem* item = table->item(row, 0)) record.name = item->text();
  if (QTableWidgetItem* item = table->item(row, 1)) record.description = item->text();
  // Read before the rebuild, which resets the current row.
  const int current = table->currentRow();
  fillMappingTable();
  if (current >= 0) table->selectRow(current);
}

// Keeps the Delete button in step with the selected row. With no current row the button keeps its
// last state, so on_delete_button_pressed checks the folder again.
void settings_mapping::selection_changed() {
  const int row = m_form->_mapping_table->currentRow();
  if (row < 0 || row >= m_mappingDelegate->rows.size()) return;
  // Only the user's own files can be deleted.
  m_form->_btnDelete->setEnabled(inUserFolder(m_mappingDelegate->rows[row].path));
}

void settings_mapping::showMessage(const QString& title, const QString& text) {
  WarningBoxSpec spec;
  spec.title = title;
  spec.text = text;
  spec.buttons = {{tr("OK"), QMessageBox::AcceptRole}};
  spec.buttonStyleSheet =
      QString::fromLatin1(kDialogButtonStyle) + QString::fromLatin1(kOkButtonSize);
  spec.boxStyleSheet = QStringLiteral("QDialog {background:#000000;}");
  std::unique_ptr<QMessageBox> box = makeWarningBox(this, spec);
  // Plain text, so that a file name containing markup characters appears as it is.
  box->setTextFormat(Qt::PlainText);
  MessageBoxProvider::exec(*box);
}

void settings_mapping::showWriteError(const QString& path) {
  showMessage(tr("Error"),
              tr("The file %1 could not be written.").arg(QDir::toNativeSeparators(path)));
}

// Copies a chosen file into the user's folder and lists the copy. The file must fit the selected
// controller before anything is written, and an existing file of the same name is replaced only
// after a question. The controller's mapping itself does not change here.
void settings_mapping::on_import_button_pressed() {
  const QString chosen = MessageBoxProvider::askFileName(
      MessageBoxProvider::OpenFile, QStringLiteral("Import Midi Configuration File..."),
      data_folder(), QStringLiteral("XML files (*.xml)"));
  if (chosen.isEmpty()) return;
  const mapping_file_info header = readMappingFileInfo(chosen);
  if (!header.hasFile() || !fitsSelected(header)) {
    showMessage(tr("File doesn't corespond!"),
                tr("XML file does not corespond to the currently selected device!"));
    return;
  }
  const QString target = QDir(m_folders.user).absoluteFilePath(QFileInfo(chosen).fileName());
  const QString source = QFileInfo(chosen).canonicalFilePath();
  // True when the user picked the very file that is already in the user folder; then there is
  // nothing to copy or ask. A target that does not exist has an empty canonical path, so the test
  // for an empty source keeps two empty paths from counting as equal.
  const bool same = !source.isEmpty() && source == QFileInfo(target).canonicalFilePath();
  if (!same) {
    if (QFileInfo::exists(target)) {
      WarningBoxSpec spec;
      spec.title = tr("Import");
      spec.text =
          tr("The file %1 exists already. Replace it?").arg(QDir::toNativeSeparators(target));
      spec.buttons = {{tr("Replace"), QMessageBox::AcceptRole},
                      {tr("Cancel"), QMessageBox::RejectRole}};
      // Index 1 is Cancel, so both Enter and Escape leave the existing file alone.
      spec.defaultButton = 1;
      spec.escapeButton = 1;
      spec.buttonStyleSheet = QString::fromLatin1(kDialogButtonStyle);
      spec.boxStyleSheet = QString::fromLatin1(kDeleteBoxStyle);
      std::unique_ptr<QMessageBox> box = makeWarningBox(this, spec);
      box->setTextFormat(Qt::PlainText);
      MessageBoxProvider::exec(*box);
      QAbstractButton* clicked = box->clickedButton();
      // clickedButton() is null when the box closes without a button; that counts as a refusal.
      if (!clicked || box->buttonRole(clicked) != QMessageBox::AcceptRole) return;
    }
    if (!copyInto(chosen, target)) {
      showWriteError(target);
      return;
    }
  }
  // The row is the copy, never the outside file.
  const mapping_file_info copy = readMappingFileInfo(target);
  QList<mapping_file_info>& rows = m_mappingDelegate->rows;
  // A replaced file keeps its row: the search by path finds it, and only a path not listed yet is
  // appended.
  qsizetype existing = -1;
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (rows[i].path == copy.path) existing = i;
  if (existing >= 0) {
    rows[existing] = copy;
    // The row now shows what was just read from disk, so earlier edits to it are dropped and must
    // not be written later.
    m_rowStates[existing] = 0;
  } else {
    rows.append(copy);
    m_rowStates.append(0);
  }
  fillMappingTable();
}

// Deletes the selected file after a confirmation. The file goes first and the page's data follows,
// so a failed deletion leaves the row and the controller's mapping as they were.
void settings_mapping::on_delete_button_pressed() {
  QTableWidget* table = m_form->_mapping_table;
  const int row = table->currentRow();
  if (row < 0 || row >= m_mappingDelegate->rows.size()) return;
  // A copy, since the path is still needed to compare with the catalogue entry after the deletion.
  const QString path = m_mappingDelegate->rows[row].path;
  // Factory files and anything outside the user's folder stay.
  if (!inUserFolder(path)) return;

  WarningBoxSpec spec;
  spec.title = QStringLiteral("Orvato");
  spec.text = QStringLiteral("<center style =\"font-weight: bold;color : #E6E6E6 \">%1</center>")
                  .arg(tr("Are you sure you want to delete the selected midi mapping?"));
  spec.buttons = {{tr("Delete"), QMessageBox::AcceptRole}, {tr("Cancel"), QMessageBox::RejectRole}};
  // Delete is the default button here, unlike the replace question; Escape still means Cancel.
  spec.defaultButton = 0;
  spec.escapeButton = 1;
  spec.buttonStyleSheet = QString::fromLatin1(kDialogButtonStyle);
  spec.boxStyleSheet = QString::fromLatin1(kDeleteBoxStyle);
  if (!warningBoxAccepted(this, spec)) return;

  if (!common::delete_file(path, true)) {
    showWriteError(path);
    return;
  }
  // The controller's own mapping went: it has none until another is chosen.
  mapping_file_info* entry = midiMappingCatalog::find(m_selected);
  // Only the selected controller's entry is compared, and the stored pairs are rewritten only when
  // that entry used the deleted file.
  if (entry && entry->path == path) {
    *entry = mapping_file_info();
    saveMappingPairs();
  }
  // Removed from both lists at the same index: with rows A, B and C, removing 1 puts C and its
  // edit mark at 1.
  m_mappingDelegate->rows.removeAt(row);
  m_rowStates.removeAt(row);
  fillMappingTable();
}

// Works in two stages: first the edited headers are written, then the selected file becomes the
// controller's mapping if it is not already. Failures are shown in a message, and the result is
// true on every path.
bool settings_mapping::apply_settings() {
  QTableWidget* table = m_form->_mapping_table;
  const QList<mapping_file_info>& rows = m_mappingDelegate->rows;
  // isVisibleTo(this) asks whether the frame is shown within the page, whether or not the page
  // itself is on screen. In the device choice the result is -1: edited headers are still written,
  // but no mapping is switched.
  const int current =
      m_form->mapping_frame->isVisibleTo(this) && !rows.isEmpty() ? table->currentRow() : -1;
  midi_controller_edit* editor = nullptr;
  for (midi_controller_edit* e : std::as_const(controllerEditors())) {
    if (e->device().matches(m_selected)) {
      editor = e;
      break;
    }
  }
  for (int row = 0; row < rows.size(); ++row) {
    if (m_rowStates[row] != 1) continue;
    // A row whose file could not be written stays edited.
    if (writeMappingHeader(rows[row]))
      m_rowStates[row] = 0;
    else
      showWriteError(rows[row].path);
  }
  if (current < 0 || current >= rows.size()) return true;
  const QString path = rows[current].path;
  // The file is in use already, so it is not loaded again.
  if (mappingCatalogEntry(m_selected).path == path) return true;
  // The mapping is loaded through the controller's editor; without one the current mapping stays.
  if (!editor) return true;
  // The file may have disappeared since the list was read, so it is checked before the editor is
  // asked to load it.
  if (!QFileInfo(path).isFile()) {
    showMessage(tr("Error"),
                tr("The file %1 could not be read.").arg(QDir::toNativeSeparators(path)));
    return true;
  }
  // The chosen file is read, never written back.
  if (!editor->loadMapping(path, true)) {
    showMessage(tr("Error"),
                tr("The file %1 could not be read.").arg(QDir::toNativeSeparators(path)));
    return true;
  }
  editor->refreshTable();
  emit app_settings::instance().settings_changed(Settings_Midi);
  // Reached only after a successful load, so a file that cannot be read leaves the stored pairs
  // untouched.
  saveMappingPairs();
  return true;
}

// Writes the whole list of controller and mapping file pairs afresh from the catalogue; with three
// entries of which one has no file, two pairs are stored. The catalogue must therefore be up to
// date before the call.
void saveMappingPairs() {
  QList<mapping_pair> pairs;
  for (const midiMappingCatalog::Entry& entry : midiMappingCatalog::entries())
    if (entry.mapping.hasFile()) pairs.append({entry.mapping.identity, entry.mapping.path});
  settings_manager::instance()->setValue(Settings_Midi, QStringLiteral("midi-device-map-pairs"),
                                         writeMappingPairs(pairs));
  // The published settings get the same list as the store, so their readers see the change without
  // reading the store again.
  app_settings::update([&pairs](published_settings& s) { s.mapping_pairs = pairs; });
}

}  // namespace dj
