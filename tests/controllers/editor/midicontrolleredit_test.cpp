/*
 * Runs the mapping editor on temporary user and factory folders and compares the places that must
 * agree: the table, the bindings in dj::midiMappingStore and the file on disk. Many tests write a
 * file, drop the device from the store, build an editor that reads the file back, then click or
 * type and check the outcome. The store, learn mode and the installed answerers outlive a single
 * test, so the fixture tidies up around each body. The learn tests add the settings window and
 * play a learn in order: a controller message, then an action.
 */
#include "controllers/editor/midicontrolleredit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "app/appsettings.h"
#include "app/learnaction.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "controllers/actionstring.h"
#include "controllers/editor/midicombobox.h"
#include "controllers/editor/midicommandwidget.h"
#include "controllers/mappingcatalog.h"
#include "controllers/mappingstore.h"
#include "settings/settingswindow.h"
#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"

namespace {

using dj::MessageBoxProvider;
using dj::midi_controller_edit;
using dj::MidiBinding;
using dj::MidiControl;

// A file that cannot be opened reads as empty, the same as a file without content.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a control with one input and leaves the outputs as they are by default. The message is
// text with placeholders, such as "B{channel1} 07 {value}"; the learn tests expect the raw message
// B1 07 7F to land on the fader written that way.
MidiControl control(const QString& name, const QString& message, int type = dj::MidiToggle) {
  MidiControl c;
  c.name = name;
  dj::MidiInputElement in;
  in.type = type;
  in.message.parse(message);
  c.inputs.append(in);
  return c;
}

// The binding carries the control itself and not just its name, which is why the tests can check
// control.name and control.inputs on what the store returns.
MidiBinding binding(const MidiControl& c, int action, int channel) {
  MidiBinding b;
  b.control = c;
  b.action = action;
  b.channel = channel;
  b.value.kind = dj::CV_auto;
  return b;
}

// Editors closed by the table go at the next event loop turn.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Asks for the published settings anew at each call, so a check made after a click sees the mode
// as it is then.
bool learnMode() { return dj::app_settings::published()->learn_mode; }

dj::control_value autoValue() {
  dj::control_value v;
  v.kind = dj::CV_auto;
  return v;
}

// Text order 0xSSDDVV to the order the input threads report.
qint32 raw(int textOrder) { return dj::MidiMessage::swapByteOrder(textOrder); }

// Holds the folders and the device for one test. An editor local to the test body is destroyed
// before TearDown runs, so the device leaves the store when no editor is using it any more.
class MappingEditor : public ::testing::Test {
 protected:
  // Only the folder paths are set here; neither folder is created. A test that copies a file into
  // one of them has to call mkpath first.
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without a
    // usable folder.
    ASSERT_TRUE(m_dir.isValid());
    device.names = {"Deck"};
    folders = {m_dir.filePath("user"), m_dir.filePath("factory")};
    dj::test::clearAnsweredBoxes();
    dj::test::clearAnsweredDialogs();
  }
  // Learn mode is switched off here because a test may end with it on, as the one about abandoning
  // a learn does on purpose; the next test would otherwise start in the middle of a learn.
  void TearDown() override {
    dj::test::installBoxAnswerer();
    dj::app_settings::update([](dj::published_settings& s) { s.learn_mode = false; });
    dj::midiMappingStore::removeDevice(device);
  }

  // The device's own file in the user folder: a note and a fader, two
  // bindings.
  QString seedUserFile() {
    // Writing without a path picks the device's own file, which later checks find as Deck.xml in
    // the user folder. The device is dropped from the store afterwards so that an editor built
    // next has to take its bindings from the file, not from what this mapping left in memory.
    dj::ControllerMapping m(device, folders);
    const MidiControl play = control("Play", "9{channel1} 30 {value}");
    const MidiControl fader = control("Fader", "B{channel1} 07 {value}", dj::MidiInterval);
    m.controls().insert(play.name, play);
    m.controls().insert(fader.name, fader);
    // The order matters: tests address Play as row 0 and Fader as row 1.
    m.bindings() = {binding(play, dj::UI_play, 1), binding(fader, dj::UI_level, 1)};
    EXPECT_TRUE(m.write(QString()));
    dj::midiMappingStore::removeDevice(device);
    return m.lastWrittenPath();
  }

  // A factory file of the device's own: a pad bound to play on deck 2.
  void writeOwnFactoryFile() {
    // The factory folder is passed in the place of the user folder, with a folder that does not
    // exist as the factory one, so this mapping is built without picking up the user's file. The
    // helper returns void because ASSERT_TRUE can be used only in such functions.
    dj::ControllerMapping own(device, {folders.factory, folders.factory + "/none"});
    const MidiControl pad = control("Pad", "9{channel1} 50 {value}");
    own.controls().insert(pad.name, pad);
    own.bindings() = {binding(pad, dj::UI_play, 2)};
    ASSERT_TRUE(own.write(folders.factory + "/Deck factory.xml"));
    dj::midiMappingStore::removeDevice(device);
  }

  // The unique_ptr lets a test destroy the editor at a chosen moment, as the one deleted in the
  // middle of a learn does with reset().
  std::unique_ptr<midi_controller_edit> makeEditor() {
    auto editor = std::make_unique<midi_controller_edit>(device, QString(), nullptr, folders);
    editor->resize(400, 420);
    return editor;
  }

  static QTableWidget* table(midi_controller_edit& e) {
    return e.findChild<QTableWidget*>("_midi_table_widget");
  }
  static QPushButton* button(midi_controller_edit& e, const char* name) {
    auto* b = e.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  static QStringList column(midi_controller_edit& e, int col) {
    QStringList texts;
    QTableWidget* t = table(e);
    for (int row = 0; row < t->rowCount(); ++row)
      texts << (t->item(row, col) ? t->item(row, col)->text() : QString("<none>"));
    return texts;
  }
  // The table as the store holds it.
  QStringList storeTexts() const {
    // Gives the same "name | action" lines as tableTexts. Equal lists therefore mean that row i of
    // the table shows binding i of the store, in the same order.
    QStringList texts;
    for (const MidiBinding& b : dj::midiMappingStore::bindingsFor(device))
      texts << b.control.name + " | " + dj::formatBinding(b);
    return texts;
  }
  static QStringList tableTexts(midi_controller_edit& e) {
    QStringList texts;
    const QStringList names = column(e, 0);
    const QStringList actions = column(e, 1);
    for (int i = 0; i < names.size(); ++i) texts << names[i] + " | " + actions[i];
    return texts;
  }

  // Deletes the folder with its contents when the fixture is destroyed, which is after TearDown.
  QTemporaryDir m_dir;
  // Also the key to the store: bindingsFor and removeDevice find the bindings by it. A test that
  // uses a second device has to remove that one itself.
  dj::console_id device;
  dj::MappingFolders folders;
};

TEST_F(MappingEditor, TheFormHasItsWidgetsTextsAndStyles) {
  auto editor = makeEditor();
  EXPECT_EQ(editor->objectName(), "midi_controller_edit");
  EXPECT_EQ(editor->windowTitle(), "Form");
  const struct {
    const char* name;
    const char* text;
    const char* style;
  } buttons[] = {
      {"_addMIDIMapPushButton", "+", "QPushButton { width: 23; height:23;}"},
      {"_delMIDIMapPushButton", "X", "QPushButton { width: 23; height:23;}"},
      {"_debugPushButton", "Debug", "QPushButton { width: 85; height:23;}"},
      {"_learnMIDIMapPushButton", "Midi Learn", "QPushButton { width: 85; height:23;}"},
      {"_factoryMIDIMapPushButton", "Factory settings", "QPushButton { width: 98; height:23;}"},
      {"_ImportMIDIMapPushButton", "Import", "QPushButton { width: 75; height:23;}"},
      {"_ExportMIDIMapPushButton", "Export", "QPushButton { width: 75; height:23;}"},
  };
  for (const auto& b : buttons) {
    QPushButton* widget = button(*editor, b.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->text(), b.text) << b.name;
    EXPECT_EQ(widget->styleSheet(), b.style) << b.name;
  }
  QTableWidget* t = table(*editor);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->columnCount(), 2);
  EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "Midi command");
  EXPECT_EQ(t->horizontalHeaderItem(1)->text(), "Action");
  EXPECT_EQ(t->columnWidth(0), 125);
  EXPECT_EQ(t->selectionMode(), QAbstractItemView::SingleSelection);
  // isHidden reports the widget's own state. isVisible would not do, since it is false for any
  // child while the editor has not been shown.
  EXPECT_TRUE(editor->findChild<QWidget*>("_hidWidget")->isHidden());
  for (const char* name :
       {"_mappingNameLineEdit", "_mappingDescriptionLineEdit", "_VIDLineEdit", "_PIDLineEdit"})
    EXPECT_NE(editor->findChild<QLineEdit*>(name), nullptr) << name;

  // The ids are expected as four upper-case hex digits with leading zeros: 0xabc becomes "0ABC"
  // and 0x12 becomes "0012".
  dj::console_id hid;
  hid.hid = true;
  hid.vendorId = 0xabc;
  hid.productId = 0x12;
  midi_controller_edit hidEditor(hid, QString(), nullptr, folders);
  EXPECT_EQ(button(hidEditor, "_learnMIDIMapPushButton")->text(), "Learn action");
  EXPECT_TRUE(button(hidEditor, "_debugPushButton")->isHidden());
  EXPECT_EQ(hidEditor.findChild<QLineEdit*>("_VIDLineEdit")->text(), "0ABC");
  EXPECT_EQ(hidEditor.findChild<QLineEdit*>("_PIDLineEdit")->text(), "0012");
  dj::midiMappingStore::removeDevice(hid);
}

TEST_F(MappingEditor, ADeviceWithoutAFileShowsNothingAndApplyingWritesNothing) {
  auto editor = makeEditor();
  EXPECT_EQ(table(*editor)->rowCount(), 0);
  EXPECT_FALSE(button(*editor, "_delMIDIMapPushButton")->isEnabled());
  EXPECT_FALSE(button(*editor, "_ExportMIDIMapPushButton")->isEnabled());
  // Having nothing to write counts as success. The folder check that follows also holds if the
  // user folder was never created, as QDir then lists no files.
  EXPECT_TRUE(editor->saveMapping());
  EXPECT_TRUE(QDir(folders.user).entryList(QDir::Files).isEmpty());
}

// "+" then Apply: the row goes into the file with an empty name, and the
// next read drops it; the rest reads back equal to the table, also for the
// mapping checker.
TEST_F(MappingEditor, AppliedMappingReadsBackAsTheTableShowsIt) {
  const QString file = seedUserFile();
  auto editor = makeEditor();
  EXPECT_EQ(column(*editor, 0), QStringList({"Play", "Fader"}));
  EXPECT_TRUE(button(*editor, "_ExportMIDIMapPushButton")->isEnabled());
  const QStringList before = tableTexts(*editor);
  EXPECT_EQ(before, storeTexts());

  button(*editor, "_addMIDIMapPushButton")->click();
  EXPECT_EQ(table(*editor)->rowCount(), 3);
  // The added row becomes the current one, so a command that works on the current row applies to
  // it next.
  EXPECT_EQ(table(*editor)->currentRow(), 2);
  EXPECT_EQ(tableTexts(*editor), storeTexts());
  ASSERT_TRUE(editor->saveMapping());
  EXPECT_TRUE(readAll(file).contains("<map name=\"\" action=\"")) << readAll(file).constData();

  // The copy has the same identity as the device, so both lead to the same bindings in the store.
  // Those are removed before loading; otherwise the three rows of the open editor could be
  // mistaken for what the file gave.
  dj::console_id reader = device;
  dj::ControllerMapping again(reader, folders);
  dj::midiMappingStore::removeDevice(device);
  ASSERT_TRUE(again.load(file, false));
  EXPECT_EQ(storeTexts(), before);
  EXPECT_EQ(again.controls(), editor->mapping().controls());
  // One problem for the one nameless row; the two seeded bindings read back without any.
  ASSERT_EQ(again.problems().size(), 1);
  EXPECT_TRUE(again.problems().first().startsWith("map \"\""))
      << again.problems().first().toStdString();

#ifdef MAPPING_CHECK_TOOL
  QProcess check;
  // Runs the checker as its own process on the same file. The 30-second limit turns a tool that
  // hangs into a failed test.
  check.start(dj::test::buildFile(MAPPING_CHECK_TOOL), {file});
  ASSERT_TRUE(check.waitForFinished(30000));
  const QString out = QString::fromUtf8(check.readAllStandardOutput());
  EXPECT_TRUE(out.contains("2 controls, 2 bindings")) << out.toStdString();
  EXPECT_EQ(check.exitCode(), 1) << out.toStdString();  // the nameless row was dropped
#endif
}

TEST_F(MappingEditor, DeleteAnnouncesAndRevertReturnsToTheLastSave) {
  seedUserFile();
  auto editor = makeEditor();
  // The spy is made after the editor, so signals sent while the mapping loads are not counted.
  QSignalSpy changed(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
  QTableWidget* t = table(*editor);
  // Delete works on the current row, so Play has to be made current first.
  t->setCurrentCell(0, 1);
  button(*editor, "_delMIDIMapPushButton")->click();
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<SettingsCategory_enum>(), Settings_Midi);
  EXPECT_EQ(column(*editor, 0), QStringList({"Fader"}));
  ASSERT_TRUE(editor->saveMapping());
  const QStringList saved = tableTexts(*editor);
  const auto savedControls = editor->mapping().controls();

  // Three unsaved changes by different routes: a row through the button, a control put straight
  // into the mapping, and a binding altered in the store behind the table's back. Revert has to
  // undo them all, so it cannot rely on the table having seen each change.
  button(*editor, "_addMIDIMapPushButton")->click();
  editor->mapping().controls().insert("Extra", control("Extra", "9{channel2} 40 {value}"));
  dj::midiMappingStore::bindingsFor(device)[0].action = dj::UI_play;
  editor->revertMapping();
  EXPECT_EQ(tableTexts(*editor), saved);
  EXPECT_EQ(storeTexts(), saved);
  EXPECT_EQ(editor->mapping().controls(), savedControls);
  EXPECT_FALSE(learnMode());
}

// The control cell: a typed name the mapping lacks opens the control
// editor; the wheel over the list changes nothing; names are keys only.
TEST_F(MappingEditor, ATypedControlNameOpensTheControlEditor) {
  seedUserFile();
  auto editor = makeEditor();
  editor->show();
  QTableWidget* t = table(*editor);
  QStringList titles;
  // The answerer stands in for the user: it notes which dialog opened and accepts it untouched. It
  // captures the list by reference, so the list can be cleared between steps.
  MessageBoxProvider::setDialogAnswerer([&](QDialog& dialog) {
    titles << dialog.objectName();
    return int(QDialog::Accepted);  // the control as the dialog was given it
  });

  // The names try length, path separators and quotes. Each one replaces the name set in the round
  // before, so previous starts as "Fader", the control seeded in row 1.
  const QString names[] = {"New knob", QString(10000, 'k'), "../../etc/passwd", "\"quoted\" 'x'"};
  QString previous = "Fader";
  for (const QString& name : names) {
    SCOPED_TRACE(name.left(20).toStdString());
    titles.clear();
    t->setCurrentCell(1, 0);
    t->editItem(t->item(1, 0));
    // The combo box exists only while the cell is being edited. Finding it by type works because
    // the one from the previous round has been deleted by then.
    auto* combo = t->findChild<dj::MidiComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), previous);
    previous = name;
    combo->setEditText(name);
    t->setCurrentCell(0, 1);  // leaving the cell commits it
    EXPECT_EQ(titles, QStringList({"midi_message_edit"}));
    EXPECT_TRUE(editor->mapping().controls().contains(name));
    EXPECT_EQ(dj::midiMappingStore::bindingsFor(device)[1].control.name, name);
    EXPECT_EQ(t->item(1, 0)->text(), name);
    // A closed cell editor is deleted later, through the event loop. Without this call the next
    // findChild could return the old combo box instead of the new one.
    flushDeletes();
  }
  // Still just the seeded file: neither the path-like name nor the edits created another one
  // before Apply.
  EXPECT_TRUE(QDir(folders.user).entryList(QDir::Files).size() == 1);

  // A known name binds that control without a dialog.
  titles.clear();
  t->setCurrentCell(1, 0);
  t->editItem(t->item(1, 0));
  auto* combo = t->findChild<dj::MidiComboBox*>();
  ASSERT_NE(combo, nullptr);
  combo->setEditText("Play");
  t->setCurrentCell(0, 1);
  EXPECT_TRUE(titles.isEmpty());
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(device)[1].control.name, "Play");
  flushDeletes();

  t->setCurrentCell(1, 0);
  t->editItem(t->item(1, 0));
  combo = t->findChild<dj::MidiComboBox*>();
  ASSERT_NE(combo, nullptr);
  // An index of at least 0 means that the bound name, now "Play", is an entry of the list. Only
  // then does an unchanged index say anything about the wheel.
  const int index = combo->currentIndex();
  ASSERT_GE(index, 0);
  const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
  // One wheel notch is 120 units, so this turns one notch down, one up and three down. sendEvent
  // delivers directly to the combo box and returns once the event is handled, so the index can be
  // checked at once.
  for (int delta : {-120, 120, -360}) {
    QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(combo, &wheel);
    EXPECT_EQ(combo->currentIndex(), index);
  }
}

// The action cell: a valid text binds; an invalid one opens "Invalid action
// string" and Cancel keeps the binding and its text; a double click opens
// "Edit action" in place of the line editor.
TEST_F(MappingEditor, TypedActionTextsAndTheActionDialog) {
  seedUserFile();
  auto editor = makeEditor();
  editor->show();
  QTableWidget* t = table(*editor);
  QStringList titles;
  // Captured by reference below, so changing it later changes what the same answerer replies.
  int answer = QDialog::Rejected;
  MessageBoxProvider::setDialogAnswerer([&](QDialog& dialog) {
    titles << dialog.windowTitle();
    return answer;
  });
  QSignalSpy changed(&dj::app_settings::instance(), &dj::app_settings::settings_changed);

  // Types into row 0 and commits by moving to row 1. The line editor is looked up under the
  // viewport because item views make that the parent of their cell editors. An ASSERT in here
  // leaves only the lambda, not the test.
  const auto type = [&](const QString& text) {
    t->setCurrentCell(0, 1);
    t->editItem(t->item(0, 1));
    auto* line = t->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->setText(text);
    t->setCurrentCell(1, 1);
    flushDeletes();
  };

  const QString original = t->item(0, 1)->text();
  // Plain nonsense, a very long text, a lone fragment and a well-shaped text with an unknown
  // action name all have to end in the same dialog.
  for (const QString& bad : {QString("garbage"), QString(100000, 'x'), QString("action=play"),
                             QString("chann=1  action=no_such value=\"0\"")}) {
    SCOPED_TRACE(bad.left(30).toStdString());
    titles.clear();
    type(bad);
    EXPECT_EQ(titles, QStringList({"Invalid action string"}));
    EXPECT_EQ(t->item(0, 1)->text(), original);
    EXPECT_EQ(dj::formatBinding(dj::midiMappingStore::bindingsFor(device)[0]), original);
  }

  titles.clear();
  changed.clear();
  // An action text says nothing about the control, so an empty one is enough here. Row 0 was
  // seeded on channel 1, so finding channel 2 afterwards shows that the text was applied.
  const QString good = dj::formatBinding(binding(MidiControl(), dj::UI_play, 2));
  type(good);
  EXPECT_TRUE(titles.isEmpty());
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(device)[0].channel, 2);
  EXPECT_EQ(t->item(0, 1)->text(), dj::formatActionString(0, device));
  EXPECT_EQ(changed.size(), 1);

  titles.clear();
  changed.clear();
  answer = QDialog::Accepted;
  // The click position comes from the laid-out table, so the window has to be on screen before the
  // cell's rectangle is taken.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
  const QRect cell = t->visualItemRect(t->item(1, 1));
  ASSERT_TRUE(cell.isValid());
  // What a double click delivers: press, release, double click, release.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    // visualItemRect gives viewport coordinates, and item views take their mouse input on the
    // viewport. That is why position and events both refer to it and not to the table.
    const QPointF at = cell.center();
    // The first button argument is the one that caused the event, the second the buttons held
    // afterwards, which is none after a release.
    QMouseEvent event(type, at, t->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(t->viewport(), &event);
  }
  EXPECT_EQ(titles, QStringList({"Edit action"}));
  EXPECT_EQ(t->viewport()->findChild<QLineEdit*>(), nullptr);  // no line editor opened
  EXPECT_EQ(changed.size(), 1);
}

// A file that does not read changes nothing and says so; another device's
// mapping and a very long one load whole.
TEST_F(MappingEditor, ImportReadsTheWholeFileBeforeChangingAnything) {
  seedUserFile();
  auto editor = makeEditor();
  const QStringList before = tableTexts(*editor);

  const QString notXml = m_dir.filePath("notes.xml");
  ASSERT_TRUE(dj::test::writeFile(notXml, "this is no mapping"));
  const QString huge = m_dir.filePath("huge.xml");
  // 20 MiB of opening brackets: a large input that is malformed from its start.
  ASSERT_TRUE(dj::test::writeFile(huge, QByteArray(20 * 1024 * 1024, '<')));
  const QString cut = m_dir.filePath("cut.xml");
  // The first 200 bytes of a good mapping, so the reader meets valid XML before it breaks off.
  // Anything applied while reading would show in the table or the store.
  ASSERT_TRUE(dj::test::writeFile(cut, readAll(folders.user + "/Deck.xml").left(200)));

  QString chosen;
  QStringList asked;
  // Returns whatever chosen holds at the time of the click, so each round only sets the path
  // before pressing Import.
  MessageBoxProvider::setFileNameAnswerer([&](MessageBoxProvider::FileMode mode,
                                              const QString& title, const QString&,
                                              const QString& filter) {
    asked << QString("%1 %2 %3").arg(mode).arg(title, filter);
    return chosen;
  });
  // Beside the three bad files, this tries a path that does not exist and one that is a folder.
  // All five have to give one message and leave table and store as they were.
  for (const QString& path : {notXml, huge, cut, m_dir.filePath("missing.xml"), m_dir.path()}) {
    SCOPED_TRACE(path.toStdString());
    dj::test::clearAnsweredBoxes();
    chosen = path;
    button(*editor, "_ImportMIDIMapPushButton")->click();
    EXPECT_EQ(dj::test::answeredBoxes(),
              QStringList({QString("The file %1 could not be read.").arg(path)}));
    EXPECT_EQ(tableTexts(*editor), before);
    EXPECT_EQ(storeTexts(), before);
  }
  // The leading number is the file mode: 0 when importing here, 1 in the export test.
  EXPECT_EQ(asked.first(), "0 Import Midi Configuration File... XML files (*.xml)");
  // Cancel after a failed import still returns to the file as loaded.
  editor->revertMapping();
  EXPECT_EQ(storeTexts(), before);

  // Another controller's mapping, with many bindings.
  dj::console_id other;
  other.names = {"Other"};
  dj::ControllerMapping big(other, folders);
  const MidiControl knob = control("Knob", "B{channel1} 10 {value}");
  big.controls().insert(knob.name, knob);
  // Channels alternate 1, 2, 1, 2, so the list is not a single binding repeated.
  for (int i = 0; i < 10000; ++i) big.bindings().append(binding(knob, dj::UI_play, 1 + i % 2));
  const QString bigFile = m_dir.filePath("big.xml");
  ASSERT_TRUE(big.write(bigFile));
  // The other device was needed only to write the file. Its bindings go, and the import has to put
  // the rows under this editor's device.
  dj::midiMappingStore::removeDevice(other);

  dj::test::clearAnsweredBoxes();
  chosen = bigFile;
  button(*editor, "_ImportMIDIMapPushButton")->click();
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
  EXPECT_EQ(table(*editor)->rowCount(), 10000);
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(device).size(), 10000);
  EXPECT_EQ(table(*editor)->item(9999, 0)->text(), "Knob");
  // The saved state is now the imported one.
  editor->revertMapping();
  EXPECT_EQ(table(*editor)->rowCount(), 10000);
}

TEST_F(MappingEditor, ExportWritesTheTableOrSaysItCouldNot) {
  seedUserFile();
  auto editor = makeEditor();
  QString chosen = m_dir.filePath("exported.xml");
  QStringList asked;
  MessageBoxProvider::setFileNameAnswerer([&](MessageBoxProvider::FileMode mode,
                                              const QString& title, const QString&,
                                              const QString& filter) {
    asked << QString("%1 %2 %3").arg(mode).arg(title, filter);
    return chosen;
  });
  button(*editor, "_ExportMIDIMapPushButton")->click();
  EXPECT_EQ(asked, QStringList({"1 Export MIDI Configuration File... XML files (*.xml)"}));
  // The table is unchanged since it was loaded, so the export has to match the device's own file
  // byte for byte.
  EXPECT_EQ(readAll(chosen), readAll(folders.user + "/Deck.xml"));

  // A parent that is a file.
  ASSERT_TRUE(dj::test::writeFile(m_dir.filePath("plain"), "x"));
  // The parent of this path is a plain file, so no folder can be made there and the write has to
  // fail.
  chosen = m_dir.filePath("plain/exported.xml");
  dj::test::clearAnsweredBoxes();
  button(*editor, "_ExportMIDIMapPushButton")->click();
  EXPECT_EQ(dj::test::answeredBoxes(),
            QStringList({QString("The file %1 could not be written.").arg(chosen)}));
}

// "Factory settings" reads the factory folder's file for the device, or the
// generic layout; the user's file changes only on Apply, the factory file
// never.
TEST_F(MappingEditor, FactorySettingsReadTheFactoryFileOrTheGenericLayout) {
  const QString userFile = seedUserFile();
  const QByteArray userBytes = readAll(userFile);
  const QString generic = qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                          "/share/orvato/midi/Generic two-deck controller.xml";
  // QFile::copy does not create missing folders, so the factory folder has to exist first.
  QDir().mkpath(folders.factory);
  ASSERT_TRUE(QFile::copy(generic, folders.factory + "/Generic two-deck controller.xml"));

  {
    auto editor = makeEditor();
    // Answering No has to leave the two seeded rows in place.
    dj::test::setBoxAnswer(QMessageBox::No);
    button(*editor, "_factoryMIDIMapPushButton")->click();
    EXPECT_EQ(table(*editor)->rowCount(), 2);
    EXPECT_EQ(dj::test::answeredBoxes().last(),
              QString("<p align=\"center\"><b><font color=\"#E6E6E6\">"
                      "Are you sure you want to return to factory "
                      "settings?</font></b></p>"));

    dj::test::setBoxAnswer(QMessageBox::Yes);
    QSignalSpy changed(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
    button(*editor, "_factoryMIDIMapPushButton")->click();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_GT(table(*editor)->rowCount(), 50);
    EXPECT_EQ(table(*editor)->item(0, 0)->text(), "Deck 1 play");
    // The factory layout replaces the controls as well as the rows; a merge would have kept the
    // fader.
    EXPECT_FALSE(editor->mapping().controls().contains("Fader"));
    // Compared before saveMapping, to show that loading the factory settings alone does not touch
    // the user's file.
    EXPECT_EQ(readAll(userFile), userBytes);
    ASSERT_TRUE(editor->saveMapping());
    EXPECT_TRUE(readAll(userFile).contains("Deck 1 play"));
    EXPECT_EQ(readAll(folders.factory + "/Generic two-deck controller.xml"), readAll(generic));
    dj::test::setBoxAnswer(0);
  }

  // A factory file of the device's own comes first.
  dj::midiMappingStore::removeDevice(device);
  // The generic layout is still in the factory folder, so both files are now there to choose from.
  writeOwnFactoryFile();
  auto editor = makeEditor();
  EXPECT_GT(table(*editor)->rowCount(), 50);  // the user's file, as applied above
  dj::test::setBoxAnswer(QMessageBox::Yes);
  button(*editor, "_factoryMIDIMapPushButton")->click();
  dj::test::setBoxAnswer(0);
  // A single row shows two things: the device's own factory file wins over the generic one, and it
  // replaces the rows applied earlier.
  EXPECT_EQ(column(*editor, 0), QStringList({"Pad"}));
}

// Apply writes a mapping only when it was changed: an unchanged factory
// mapping written to the user's folder would hide the factory file, and
// every later update of it, from then on.
TEST_F(MappingEditor, ApplyWritesOnlyAChangedMapping) {
  writeOwnFactoryFile();
  QDir().mkpath(folders.user);
  auto editor = makeEditor();
  // With no file in the user folder the editor falls back to the factory file, so the mapping
  // being saved next is an unchanged factory one.
  ASSERT_EQ(column(*editor, 0), QStringList({"Pad"}));
  ASSERT_TRUE(editor->saveMapping());
  ASSERT_TRUE(editor->saveMapping());
  EXPECT_TRUE(QDir(folders.user).entryList(QDir::Files).isEmpty());

  // An edit, then Apply: the user's copy, once.
  dj::midiMappingStore::bindingsFor(device)[0].channel = 1;
  ASSERT_TRUE(editor->saveMapping());
  const QStringList written = QDir(folders.user).entryList(QDir::Files);
  ASSERT_EQ(written.size(), 1);
  // Channel 2 from the factory file became 1. The space after the digit keeps the check from
  // matching a longer number such as 10.
  EXPECT_TRUE(readAll(folders.user + "/" + written.first()).contains("chann=1 "));
}

// ---- Learning ----

class MappingLearn : public MappingEditor {
 protected:
  // The base fixture comes first, since it sets up the device and folders the tests here use. The
  // window is fetched from the settings manager after it has been installed; the fixture does not
  // delete it.
  void SetUp() override {
    MappingEditor::SetUp();
    dj::installSettingsWindow();
    window = dj::settings_manager::instance()->window();
  }
  // Visibility tells how far a learn has got: shown while a controller message is awaited, hidden
  // while the action is to be chosen, and shown again when the learn is over.
  bool windowShown() const { return window->isVisible(); }
  dj::settings_window* window = nullptr;
};

TEST_F(MappingLearn, AnUnknownKnobBecomesAControlNamedAfterItsMessage) {
  seedUserFile();
  auto editor = makeEditor();
  QTableWidget* t = table(*editor);
  button(*editor, "_learnMIDIMapPushButton")->click();
  EXPECT_TRUE(learnMode());
  EXPECT_TRUE(windowShown());
  // No row chosen: a new one is learned.
  ASSERT_EQ(t->rowCount(), 3);
  EXPECT_EQ(t->currentRow(), 2);
  EXPECT_NE(t->findChild<dj::MidiCommandWidget*>(), nullptr);
  EXPECT_EQ(t->findChild<dj::MidiComboBox*>(), nullptr);

  // A message from another controller has to be ignored: the new row stays nameless and the window
  // stays up, as the learn is still waiting.
  dj::console_id other;
  other.names = {"Other"};
  emit dj::app_settings::instance().midi_control_learned(other, raw(0xB01540));
  EXPECT_TRUE(dj::midiMappingStore::bindingsFor(device)[2].control.name.isEmpty());
  EXPECT_TRUE(windowShown());

  // A flood: the first message of this controller is taken, the rest not.
  emit dj::app_settings::instance().midi_control_learned(device, raw(0xB01540));
  // The mask keeps the value byte within 0 to 127, starting again at 0 when i is 128. Had any of
  // these been taken, the row would carry a name made from 90 30 and not from the first message.
  for (int i = 0; i < 1000; ++i)
    emit dj::app_settings::instance().midi_control_learned(device, raw(0x903000 | (i & 0x7F)));
  // Returns a copy, so it has to be called again after the action to see the changed binding.
  const auto row2 = [&] { return dj::midiMappingStore::bindingsFor(device)[2]; };
  MidiBinding learned = row2();
  EXPECT_EQ(learned.control.name, "b0 15 40");
  ASSERT_EQ(learned.control.inputs.size(), 1);
  // Learned from value 0x40 but matched here with 0x05, and the result is 5. The last byte was
  // therefore stored as a variable value and not as a fixed part of the message.
  EXPECT_EQ(learned.control.inputs[0].message.match(raw(0xB01505), 0), 5);
  EXPECT_EQ(learned.control.inputs[0].type, dj::MidiToggle);
  // The two seeded controls plus the learned one.
  EXPECT_EQ(editor->mapping().controls().size(), 3);
  EXPECT_EQ(editor->mapping().controls().value("b0 15 40"), learned.control);
  EXPECT_EQ(t->item(2, 0)->text(), "b0 15 40");
  EXPECT_FALSE(windowShown());
  // Only the first step is done; learn mode has to stay on for the action to be picked up.
  EXPECT_TRUE(learnMode());

  QSignalSpy changed(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
  // The second step: the chosen action completes row 2 and keeps the control learned before it.
  dj::view::learn_action(dj::UI_level, 2, autoValue());
  EXPECT_FALSE(learnMode());
  EXPECT_TRUE(windowShown());
  learned = row2();
  EXPECT_EQ(learned.action, dj::UI_level);
  EXPECT_EQ(learned.channel, 2);
  EXPECT_EQ(learned.control.name, "b0 15 40");
  EXPECT_EQ(t->item(2, 1)->text(), dj::formatActionString(2, device));
  EXPECT_GE(changed.size(), 1);
  // The waiting widget is closed by now but deleted through the event loop, so pending deletions
  // have to run before looking for it.
  flushDeletes();
  EXPECT_EQ(t->findChild<dj::MidiCommandWidget*>(), nullptr);
}

TEST_F(MappingLearn, AKnownKnobBindsItsControlAndLearnTwiceChangesTheRowOnce) {
  seedUserFile();
  auto editor = makeEditor();
  QTableWidget* t = table(*editor);
  // With a row chosen, learning changes that row instead of adding one, so the count stays at 2.
  t->setCurrentCell(0, 1);
  button(*editor, "_learnMIDIMapPushButton")->click();
  button(*editor, "_learnMIDIMapPushButton")->click();
  EXPECT_EQ(t->rowCount(), 2);
  // B1 07 7F fits the fader's "B{channel1} 07 {value}", so the row takes the existing control and
  // no new one is made.
  emit dj::app_settings::instance().midi_control_learned(device, raw(0xB1077F));
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(device)[0].control.name, "Fader");
  EXPECT_EQ(editor->mapping().controls().size(), 2);

  QSignalSpy changed(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
  dj::view::learn_action(dj::UI_pitch, 1, autoValue());
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(device)[0].action, dj::UI_pitch);
  EXPECT_EQ(t->rowCount(), 2);
  // Learn was pressed twice. If the second press had connected the action signal again, it would
  // have arrived twice and been announced twice.
  EXPECT_EQ(changed.size(), 1);  // the action reached the editor once
}

TEST_F(MappingLearn, AHidLearnSkipsTheMessageStep) {
  dj::console_id hid;
  hid.hid = true;
  hid.names = {"Pad controller"};
  // For a HID device no controller message is awaited, so the window is expected to stay hidden
  // until the action arrives.
  dj::settings_manager::instance()->show_window(false);
  midi_controller_edit editor(hid, QString(), nullptr, folders);
  // The slot is called directly to give the learn a row to work on; the device has no file to
  // supply one.
  editor.on__addMIDIMapPushButton_clicked();
  button(editor, "_learnMIDIMapPushButton")->click();
  EXPECT_TRUE(learnMode());
  EXPECT_FALSE(windowShown());
  dj::view::learn_action(dj::UI_play, 1, autoValue());
  EXPECT_FALSE(learnMode());
  EXPECT_TRUE(windowShown());
  ASSERT_EQ(dj::midiMappingStore::bindingsFor(hid).size(), 1);
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(hid)[0].action, dj::UI_play);
  // TearDown removes only the fixture's own device, so this one is dropped here.
  dj::midiMappingStore::removeDevice(hid);
}

// Leaving the cell before the action abandons the learn: learn mode goes
// off and neither learn signal reaches the mapping any more.
TEST_F(MappingLearn, AbandoningEndsLearnModeAndBothConnections) {
  seedUserFile();
  auto editor = makeEditor();
  QTableWidget* t = table(*editor);
  t->setCurrentCell(1, 1);
  button(*editor, "_learnMIDIMapPushButton")->click();
  ASSERT_TRUE(learnMode());
  t->setCurrentCell(0, 1);  // the waiting cell closes
  EXPECT_FALSE(learnMode());
  // Taken after the learn was abandoned, as the state that the two learn signals sent below must
  // leave alone.
  const QStringList before = storeTexts();

  // A later shortcut learn elsewhere.
  dj::app_settings::update([](dj::published_settings& s) { s.learn_mode = true; });
  emit dj::app_settings::instance().midi_control_learned(device, raw(0xB01540));
  dj::view::learn_action(dj::UI_play, 2, autoValue());
  EXPECT_EQ(storeTexts(), before);
  EXPECT_EQ(tableTexts(*editor), before);
  EXPECT_TRUE(learnMode());  // that learn is not this editor's to end
}

TEST_F(MappingLearn, AnEditorDeletedMidLearnTurnsLearnModeOff) {
  seedUserFile();
  auto editor = makeEditor();
  button(*editor, "_learnMIDIMapPushButton")->click();
  // Brings the learn to the point where the window is hidden and only the action is missing.
  // Destroying the editor now has to undo both, or the user would be left in learn mode without a
  // settings window.
  emit dj::app_settings::instance().midi_control_learned(device, raw(0x903040));
  ASSERT_TRUE(learnMode());
  ASSERT_FALSE(windowShown());
  editor.reset();
  EXPECT_FALSE(learnMode());
  EXPECT_TRUE(windowShown());
}

}  // namespace
