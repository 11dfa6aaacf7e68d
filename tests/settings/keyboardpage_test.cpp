// The keyboard frame of the hardware page, offscreen over temporary data
// and application folders: the shortcut file at start, Ok and Cancel,
// import, export and factory settings, the key editor, typed and learned
// actions, and the main window's keys after Ok and Cancel.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <csignal>
#include <functional>

#include "app/keyboardfile.h"
#include "app/learnaction.h"
#include "app/messageboxprovider.h"
#include "mainwindow/guiview.h"
#include "settings/keyboardshortcutwidget.h"
#include "settings/settingswindow.h"
#include "tests/settings/hardwarerig.h"

namespace dj {
namespace {

using test::HardwareRig;

// Serves as input and as expected output: reading this file and writing it again must give the
// same bytes, including the two blanks after "chann=1". The &quot; marks are the XML form of the
// quotes around the value.
const QByteArray kOneBinding =
    "<!DOCTYPE KeyboardML>\n<keyboard>\n <map name=\"Ctrl+P\" action=\"chann=1  "
    "action=play_pause value=&quot;0&quot;\"/>\n</keyboard>\n";

// Portable text is the same on every platform and in every language, so the tests can compare with
// fixed strings such as "Ctrl+P".
QStringList keys(const QList<keyboard_binding>& list) {
  QStringList names;
  for (const keyboard_binding& b : list) names << b.key.toString(QKeySequence::PortableText);
  return names;
}

// The table shows keys in their native form. They are turned back into portable text here so that
// the result can be compared directly with keys(); an empty cell gives an empty string.
QStringList keyColumn(const QTableWidget* table) {
  QStringList names;
  for (int row = 0; row < table->rowCount(); ++row)
    names << QKeySequence::fromString(table->item(row, 0)->text(), QKeySequence::NativeText)
                 .toString(QKeySequence::PortableText);
  return names;
}

// text against a pattern in which "*" stands for any text.
bool matches(const QString& text, const QString& pattern) {
  // The pieces between the stars must occur in order, the first at the very start and the last at
  // the very end. "The file * could not be read." gives two pieces with any path between them. A
  // lone "*" gives two empty pieces and so matches any text.
  const QStringList parts = pattern.split(QLatin1Char('*'));
  qsizetype at = 0;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const qsizetype found = text.indexOf(parts[i], at);
    if (found < 0 || (i == 0 && found != 0)) return false;
    at = found + parts[i].size();
  }
  // An empty last piece means that the pattern ends in a star, so whatever follows is accepted.
  return parts.last().isEmpty() || text.endsWith(parts.last());
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  // A missing file gives a null array, which compares equal to an empty one. Cases without a user
  // file rely on this when they compare the file afterwards.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test a rig with its own temporary folders, plus helpers that work the page as a user
// would. A test writes its shortcut files first and calls start() afterwards, because the table is
// already filled when start() returns. page and table only borrow from the rig: they are null
// before start() and must not be used once the page is gone.
class KeyboardPage : public ::testing::Test {
 public:
  void SetUp() override {
    // The box answers and keyboardMappingStore are shared by the whole process, so each test
    // begins by resetting them, whatever ran before.
    test::installBoxAnswerer();
    test::clearAnsweredBoxes();
    test::setBoxAnswer(0);
    keyboardMappingStore.clear();
  }
  void TearDown() override {
    // The rig goes first, so that the page and the hub end while the answerers are still the
    // test's own. The shared store is emptied after them.
    rig.reset();
    MessageBoxProvider::setFileNameAnswerer({});
    test::installBoxAnswerer();
    test::setBoxAnswer(0);
    keyboardMappingStore.clear();
  }
  void start() {
    rig->start();
    page = rig->page.get();
    table = page->keyboardTable();
  }
  QString userFile() const { return rig->keyboard.userFile(); }
  QString factoryFile() const { return rig->keyboard.factoryFile(); }
  void answerFileName(const QString& path) {
    // The path is captured by value, so the answer outlives the caller's string. Opening and
    // saving get the same name, as the mode is ignored.
    MessageBoxProvider::setFileNameAnswerer([path](MessageBoxProvider::FileMode, const QString&,
                                                   const QString&,
                                                   const QString&) { return path; });
  }
  // Opens the key editor of a row.
  KeyboardShortcutWidget* keyEditor(int row) {
    table->setCurrentCell(row, 0);
    table->editItem(table->item(row, 0));
    // While a cell is being edited, indexWidget() returns its editor. The result is null when no
    // editor opened or when it is of another type.
    return qobject_cast<KeyboardShortcutWidget*>(table->indexWidget(table->model()->index(row, 0)));
  }
  // Types text into a row's action cell and commits it.
  void typeAction(int row, const QString& text) {
    table->setCurrentCell(row, 1);
    table->editItem(table->item(row, 1));
    auto* line = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(row, 1)));
    // A failed ASSERT leaves only this helper, not the test that called it; the caller's own
    // checks still run.
    ASSERT_NE(line, nullptr);
    line->setText(text);
    QTest::keyClick(line, Qt::Key_Return);
    // The view commits a Return after the event.
    QCoreApplication::processEvents();
  }

  // The rig exists before start() so that a test can ask it for the file paths and fill the files.
  std::unique_ptr<HardwareRig> rig = std::make_unique<HardwareRig>();
  settings_hardware_control* page = nullptr;
  QTableWidget* table = nullptr;
};

// The file's life: start, Ok, Cancel, factory settings, import and export.
TEST_F(KeyboardPage, ShortcutFileCases) {
  // The thirteen built-in keys, in the order in which the table lists them.
  const QStringList builtIns = {"8", "7",     "6",    "5",    "4",  "3",    "2",
                                "1", "Right", "Left", "Down", "Up", "Space"};
  struct Case {
    const char* what;
    QByteArray user;     // the user's file; null for none
    QByteArray factory;  // the shipped file; null for none
    // May be empty, in which case only the state after loading is checked.
    std::function<void(KeyboardPage&)> act;
    QStringList edited;  // the page's list afterwards, as the table shows it
    QStringList store;   // keyboardMappingStore afterwards
    QByteArray written;  // the user's file afterwards; null: unchanged
    QStringList boxes;   // messages shown
  };
  // The first map has no "chann=" and is dropped, so only D is left. One valid map is enough to
  // keep the built-ins out.
  const QByteArray twoMaps =
      "<keyboard><map name=\"A\" action=\"action=play value=0\"/>"
      "<map name=\"D\" action=\"chann=2  action=play value=0\"/></keyboard>";
  // The edited list and the store are given separately because they part company on purpose:
  // edits, imports and factory settings change the first, and only Ok carries them over to the
  // second.
  const Case cases[] = {
      {"no file anywhere: the built-ins", {}, {}, {}, builtIns, builtIns, {}, {}},
      {"the shipped file without a user file; Ok writes it to the user's",
       {},
       kOneBinding,
       [](KeyboardPage& t) { EXPECT_TRUE(t.page->apply_settings()); },
       {"Ctrl+P"},
       {"Ctrl+P"},
       kOneBinding,
       {}},
      {"one valid map beside one without chann=: no built-ins",
       twoMaps,
       {},
       {},
       {"D"},
       {"D"},
       {},
       {}},
      {"another root name",
       "<shortcuts><x name=\"E\" action=\"chann=1 action=play value=0\"/></shortcuts>",
       {},
       {},
       {"E"},
       {"E"},
       {},
       {}},
      {"an empty key round trips",
       "<keyboard><map name=\"\" action=\"chann=1  action=play value=&quot;0&quot;\"/></keyboard>",
       {},
       [](KeyboardPage& t) { EXPECT_TRUE(t.page->apply_settings()); },
       {""},
       {""},
       "<!DOCTYPE KeyboardML>\n<keyboard>\n <map name=\"\" action=\"chann=1  action=play "
       "value=&quot;0&quot;\"/>\n</keyboard>\n",
       {}},
      {"factory settings then Cancel: the old list",
       kOneBinding,
       {},
       [](KeyboardPage& t) {
         // The box answer is still 0 here, so the question has no effect on the list.
         t.page->on__factoryKeyboardMapPushButton_clicked();  // answered No
         EXPECT_EQ(keys(t.page->editedShortcuts()), QStringList{"Ctrl+P"});
         test::setBoxAnswer(QMessageBox::Yes);
         t.page->on__factoryKeyboardMapPushButton_clicked();
         // This case has no shipped file, so factory settings fall back to the thirteen built-ins.
         // Cancel then brings back the one binding that was in force.
         EXPECT_EQ(t.page->editedShortcuts().size(), 13);
         t.page->cancel_settings();
       },
       {"Ctrl+P"},
       {"Ctrl+P"},
       {},
       {"<center style =\"font-weight: bold;color : #E6E6E6 \">Are you sure you want to return "
        "to factory settings?</center>",
        "<center style =\"font-weight: bold;color : #E6E6E6 \">Are you sure you want to return "
        "to factory settings?</center>"}},
      {"factory settings load the shipped file",
       kOneBinding,
       twoMaps,
       [](KeyboardPage& t) {
         // The question must be answered Yes for the list to change. Nothing is accepted
         // afterwards, so the store keeps Ctrl+P while the page shows D.
         test::setBoxAnswer(QMessageBox::Yes);
         t.page->on__factoryKeyboardMapPushButton_clicked();
       },
       {"D"},
       {"Ctrl+P"},
       {},
       {"*"}},
      {"every row deleted and Ok: an empty document, and no shortcuts at the next start",
       kOneBinding,
       {},
       [](KeyboardPage& t) {
         // Making a cell current also selects it, and that selection is what the delete button
         // works on.
         t.table->setCurrentCell(0, 1);
         t.page->on__delKeyboardMapPushButton_clicked();
         EXPECT_TRUE(t.page->apply_settings());
         QList<keyboard_binding> next;
         // An empty document is a valid file with no bindings, so reading succeeds and gives an
         // empty list. That is different from having no file, which brings the built-ins.
         EXPECT_TRUE(readKeyboardFile(t.rig->keyboard.path(false), next));
         EXPECT_TRUE(next.isEmpty());
       },
       {},
       {},
       "<!DOCTYPE KeyboardML>\n<keyboard/>\n",
       {}},
      {"a non-XML import keeps the list",
       kOneBinding,
       {},
       [](KeyboardPage& t) {
         const QString path = t.rig->keyboard.data + "/notes.xml";
         // The text does not parse, so the edited list stays as it was and the user gets a
         // message.
         ASSERT_TRUE(test::writeFile(path, "not xml"));
         t.answerFileName(path);
         t.page->on__ImportKeyboardMapPushButton_clicked();
       },
       {"Ctrl+P"},
       {"Ctrl+P"},
       {},
       {"The file * could not be read."}},
      {"an import replaces the edited list only",
       kOneBinding,
       {},
       [](KeyboardPage& t) {
         const QString path = t.rig->keyboard.data + "/other.xml";
         // Only the edited list takes the imported F1; the store and the user's file wait for Ok,
         // which never comes in this case.
         ASSERT_TRUE(test::writeFile(path,
                                     "<keyboard><map name=\"F1\" action=\"chann=1  "
                                     "action=play value=0\"/></keyboard>"));
         t.answerFileName(path);
         t.page->on__ImportKeyboardMapPushButton_clicked();
       },
       {"F1"},
       {"Ctrl+P"},
       {},
       {}},
      {"an export of an empty list writes an empty document",
       kOneBinding,
       {},
       [](KeyboardPage& t) {
         t.table->setCurrentCell(0, 0);
         t.page->on__delKeyboardMapPushButton_clicked();
         const QString path = t.rig->keyboard.data + "/exported.xml";
         t.answerFileName(path);
         t.page->on__ExportKeyboardMapPushButton_clicked();
         EXPECT_EQ(readAll(path), "<!DOCTYPE KeyboardML>\n<keyboard/>\n");
         // Nothing goes where nothing can be written, and the user is told.
         t.answerFileName(t.rig->keyboard.userFile() + "/inside.xml");
         // The chosen path treats the user's shortcut file as a folder. Opening it fails whatever
         // rights the test runs with, which a write-protected folder would not ensure.
         t.page->on__ExportKeyboardMapPushButton_clicked();
       },
       {},
       {"Ctrl+P"},
       {},
       {"The keyboard shortcuts could not be saved to *inside.xml."}},
      {"a write that fails keeps the window open and the old file",
       kOneBinding,
       {},
       [](KeyboardPage& t) {
         // The new row has an empty key. It must still be in the edited list after the failed Ok,
         // so that no work is lost.
         t.page->on__addKeyboardMapPushButton_clicked();
         QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
         // A write past the file size limit raises SIGXFSZ, which by default ends the process.
         // With the signal ignored the write simply returns an error, and that error is what this
         // case needs.
         signal(SIGXFSZ, SIG_IGN);
         rlimit old{};
         getrlimit(RLIMIT_FSIZE, &old);
         rlimit none = old;
         // Only the soft limit goes to zero. The hard limit is kept, so the old value can be put
         // back without special rights.
         none.rlim_cur = 0;
         ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
         const bool accepted = t.page->apply_settings();
         // The limit is lifted at once, before the checks, because it holds for every file the
         // process writes, including redirected test output.
         setrlimit(RLIMIT_FSIZE, &old);
         EXPECT_FALSE(accepted);
         // Other categories may be announced, but a listener must not be told of new shortcuts
         // that were never saved.
         for (const QList<QVariant>& args : announced)
           EXPECT_NE(args.at(0).value<SettingsCategory_enum>(), Settings_Keyboard);
       },
       {"Ctrl+P", ""},
       {"Ctrl+P"},
       {},
       {"The keyboard shortcuts could not be saved to *"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig = std::make_unique<HardwareRig>();
    if (!c.user.isNull()) {
      ASSERT_TRUE(test::writeFile(rig->keyboard.userFile(), c.user));
    }
    if (!c.factory.isNull()) {
      ASSERT_TRUE(test::writeFile(rig->keyboard.factoryFile(), c.factory));
    }
    // Each case counts its own messages only, and an earlier case may have left the answer at Yes.
    test::clearAnsweredBoxes();
    test::setBoxAnswer(0);
    start();
    page->load_settings();
    if (c.act) c.act(*this);
    // The list behind the page, the cells of the table and the shared store are checked one by
    // one, since each could go out of step with the others.
    EXPECT_EQ(keys(page->editedShortcuts()), c.edited);
    EXPECT_EQ(keyColumn(table), c.edited);
    EXPECT_EQ(keys(keyboardMappingStore), c.store);
    // Without an expected text the file must still be what the case put there, or still be
    // missing.
    EXPECT_EQ(readAll(userFile()), c.written.isNull() ? c.user : c.written);
    const QStringList boxes = test::answeredBoxes();
    // The sizes must agree before the loop below may use one index for both lists.
    ASSERT_EQ(boxes.size(), c.boxes.size()) << boxes.join("|").toStdString();
    for (qsizetype i = 0; i < boxes.size(); ++i)
      EXPECT_TRUE(matches(boxes[i], c.boxes[i])) << boxes[i].toStdString();
    // The rig has to end here. The assignment at the top builds the new rig before it destroys the
    // old one, and the destructor deletes the hub that both would share.
    rig.reset();
  }
}

TEST_F(KeyboardPage, TableEditCases) {
  ASSERT_TRUE(test::writeFile(rig->keyboard.userFile(), kOneBinding));
  start();
  page->load_settings();
  // The page must be shown, because a child of a hidden window never counts as visible and the
  // check for a closed editor below would pass for the wrong reason.
  page->show();
  ASSERT_EQ(table->rowCount(), 1);
  const QKeySequence ctrlP(Qt::CTRL | Qt::Key_P);

  // The modifiers are those the event itself reports: pressing Ctrl does not yet carry Ctrl, while
  // releasing Shift still carries Shift.
  struct Press {
    bool down;
    int key;
    Qt::KeyboardModifiers modifiers;
  };
  // A modifier alone closes the editor and keeps the old key. Keypad Enter is not taken and leaves
  // the editor open. Return, Escape and Tab, which usually commit, cancel or move on in a table
  // editor, are recorded here as keys like any other.
  const struct {
    const char* what;
    QList<Press> presses;
    QKeySequence key;  // the row's key afterwards
    bool closed;       // the editor closed
  } keyCases[] = {
      {"Ctrl, A, release A",
       {{true, Qt::Key_Control, Qt::NoModifier},
        {true, Qt::Key_A, Qt::ControlModifier},
        {false, Qt::Key_A, Qt::ControlModifier}},
       QKeySequence(Qt::CTRL | Qt::Key_A),
       true},
      {"Shift alone",
       {{true, Qt::Key_Shift, Qt::NoModifier}, {false, Qt::Key_Shift, Qt::ShiftModifier}},
       ctrlP,
       true},
      {"keypad Enter",
       {{true, Qt::Key_Enter, Qt::KeypadModifier}, {false, Qt::Key_Enter, Qt::KeypadModifier}},
       ctrlP,
       false},
      {"Return",
       {{true, Qt::Key_Return, Qt::NoModifier}, {false, Qt::Key_Return, Qt::NoModifier}},
       QKeySequence(Qt::Key_Return),
       true},
      {"Escape",
       {{true, Qt::Key_Escape, Qt::NoModifier}, {false, Qt::Key_Escape, Qt::NoModifier}},
       QKeySequence(Qt::Key_Escape),
       true},
      {"Tab",
       {{true, Qt::Key_Tab, Qt::NoModifier}, {false, Qt::Key_Tab, Qt::NoModifier}},
       QKeySequence(Qt::Key_Tab),
       true},
  };
  for (const auto& c : keyCases) {
    SCOPED_TRACE(c.what);
    // Cancel restores the list from the store, so each case starts from Ctrl+P whatever the one
    // before recorded.
    page->cancel_settings();
    // The pointer turns null by itself when the view deletes the editor, which the check after the
    // key events depends on.
    QPointer<KeyboardShortcutWidget> editor = keyEditor(0);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "Press key");
    for (const Press& p : c.presses) {
      if (p.down)
        QTest::keyPress(editor.data(), Qt::Key(p.key), p.modifiers);
      else
        QTest::keyRelease(editor.data(), Qt::Key(p.key), p.modifiers);
    }
    // A view gets rid of a closed editor with deleteLater(). Sending the deferred deletes by hand
    // makes this happen now and not at some later return to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->editedShortcuts()[0].key, c.key);
    // Deleted and hidden both count as closed.
    EXPECT_EQ(!editor || !editor->isVisible(), c.closed);
    if (c.closed) {
      EXPECT_EQ(table->item(0, 0)->text(), c.key.toString(QKeySequence::NativeText));
    } else {
      EXPECT_EQ(editor->text(), "Press key");
      // Moving to another cell ends the editor that is still open, so that the next case can open
      // a new one.
      table->setCurrentCell(0, 1);
    }
    // Nothing reaches the store before Ok.
    EXPECT_EQ(keyboardMappingStore[0].key, ctrlP);
  }

  // A key editor whose row went meanwhile changes nothing.
  page->cancel_settings();
  {
    // The editor gets a pointer to the list and a row number. Row 5 does not exist in a list of
    // one, so the key must be dropped without touching the list. The cast is needed because the
    // page hands out its list as const.
    KeyboardShortcutWidget orphan(const_cast<QList<keyboard_binding>*>(&page->editedShortcuts()), 5,
                                  nullptr);
    QTest::keyClick(&orphan, Qt::Key_B);
    EXPECT_EQ(page->editedShortcuts().size(), 1);
    EXPECT_EQ(page->editedShortcuts()[0].key, ctrlP);
  }

  // Typed actions: the page's own form, with or without quotes.
  for (const char* typed :
       {"chann=1 action=play_pause value=0", "chann=1 action=play_pause value=\"0\""}) {
    SCOPED_TRACE(typed);
    // Each pass adds one row at the end, so the list has three rows after the loop.
    page->on__addKeyboardMapPushButton_clicked();
    const int row = table->rowCount() - 1;
    typeAction(row, QString::fromLatin1(typed));
    EXPECT_EQ(page->editedShortcuts()[row].action, UI_play_pause);
    EXPECT_EQ(page->editedShortcuts()[row].channel, 1);
    // Both spellings end up in the same form, with two blanks after the channel and quotes around
    // the value.
    EXPECT_EQ(table->item(row, 1)->text(), R"(chann=1  action=play_pause value="0")");
  }

  // A text without "value=": the binding dialog, cancelled, keeps the row.
  QStringList titles;
  MessageBoxProvider::setDialogAnswerer([&titles](QDialog& dialog) {
    titles << dialog.windowTitle();
    return int(QDialog::Rejected);
  });
  typeAction(0, "chann=2 action=play");
  EXPECT_EQ(titles, QStringList{"Invalid action string"});
  EXPECT_EQ(page->keyboardBindingText(0), R"(chann=1  action=play_pause value="0")");
  EXPECT_EQ(table->item(0, 1)->text(), R"(chann=1  action=play_pause value="0")");
  // Accepted, it takes what the dialog holds.
  MessageBoxProvider::setDialogAnswerer([](QDialog&) { return int(QDialog::Accepted); });
  typeAction(0, "chann=2 action=play");
  // Channel 2 and the action come from the typed text. It named no value, so the dialog's "auto"
  // is taken.
  EXPECT_EQ(page->keyboardBindingText(0), R"(chann=2  action=play value="auto")");
  test::installBoxAnswerer();

  // Delete with no selection removes nothing.
  const qsizetype rows = page->editedShortcuts().size();
  // clearSelection() leaves the current cell in place, so this also shows that the delete button
  // goes by the selection and not by the current cell.
  table->clearSelection();
  page->on__delKeyboardMapPushButton_clicked();
  EXPECT_EQ(page->editedShortcuts().size(), rows);
  EXPECT_EQ(table->rowCount(), rows);

  // Two rows with one key are both kept and written.
  table->setCurrentCell(1, 0);
  // Row 1 was added above without a key. It now gets the one that row 0 already has.
  QTest::keyClick(keyEditor(1), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(page->editedShortcuts()[1].key, ctrlP);
  EXPECT_TRUE(page->apply_settings());
  QList<keyboard_binding> written;
  // The file is read back to show that saving does not merge equal keys.
  ASSERT_TRUE(readKeyboardFile(userFile(), written));
  EXPECT_EQ(keys(written), keys(page->editedShortcuts()));
  EXPECT_EQ(keys(written).count("Ctrl+P"), 2);
}

TEST_F(KeyboardPage, TenThousandRows) {
  QList<keyboard_binding> many;
  for (int i = 0; i < 10000; ++i) {
    keyboard_binding b;
    // The letters repeat every 26 rows, so the large file is also full of duplicate keys.
    b.key = QKeySequence(Qt::Key(Qt::Key_A + i % 26));
    // Even rows get channel 1 and odd rows channel 2. The value is the row's own number, which
    // tells the rows apart after the delete.
    b.channel = 1 + i % 2;
    b.action = UI_play_pause;
    b.value = parse_control_value(QString::number(i));
    many.append(b);
  }
  ASSERT_TRUE(writeKeyboardFile(rig->keyboard.path(true), many));
  start();
  // No load_settings() was called: start() alone has filled the table.
  EXPECT_EQ(table->rowCount(), 10000);
  EXPECT_EQ(page->keyboardBindingText(9999), R"(chann=2  action=play_pause value="9999")");
  table->setCurrentCell(5000, 0);
  page->on__delKeyboardMapPushButton_clicked();
  EXPECT_EQ(table->rowCount(), 9999);
  // Deleting row 5000 moves every later row up by one, so 5000 now shows old row 5001, which is
  // odd and thus on channel 2.
  EXPECT_EQ(page->keyboardBindingText(5000), R"(chann=2  action=play_pause value="5001")");
}

// Learning from a gesture, with the page in the settings window.
TEST_F(KeyboardPage, LearnEndToEnd) {
  dj::installSettingsWindow();
  ASSERT_TRUE(test::writeFile(rig->keyboard.userFile(), kOneBinding));
  start();
  settings_manager* store = settings_manager::instance();
  // The rig gives the page away, so that its destructor does not delete it a second time. From
  // here on the test reaches the page through the fixture's plain pointer.
  store->addPanel(Settings_Keyboard, rig->page.release());
  store->show_window(true);
  ASSERT_TRUE(store->window()->isVisible());
  auto* learn = page->findChild<QPushButton*>("_learnKeyboardMapPushButton");
  // Reads the published settings afresh at each call, so it shows the mode as the rest of the
  // program sees it.
  const auto learnMode = [] { return app_settings::published()->learn_mode; };

  // No row selected: a new row at the end, its key empty.
  table->clearSelection();
  learn->click();
  EXPECT_TRUE(page->isLearning());
  EXPECT_TRUE(learnMode());
  EXPECT_FALSE(store->window()->isVisible());
  // Stands for the user working a control in the main window: while a learn runs, the action,
  // channel and value go to the page instead. One gesture ends the learn and brings the window
  // back.
  view::learn_action(UI_play_pause, 2, parse_control_value("0"));
  EXPECT_FALSE(learnMode());
  EXPECT_TRUE(store->window()->isVisible());
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(page->keyboardBindingText(1), R"(chann=2  action=play_pause value="0")");
  EXPECT_TRUE(page->editedShortcuts()[1].key.isEmpty());
  // A second gesture, with no learn running, changes nothing.
  view::learn_action(UI_play, 1, parse_control_value("0"));
  EXPECT_EQ(table->rowCount(), 2);

  // With the new row still selected: it is replaced.
  learn->click();
  view::learn_action(UI_cue_stop, 1, parse_control_value("auto temporary"));
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(page->keyboardBindingText(1), R"(chann=1  action=cue_stop value="auto temporary")");
  EXPECT_EQ(table->item(1, 1)->text(), page->keyboardBindingText(1));

  // Escape gives up: nothing learned, the window back.
  learn->click();
  ASSERT_TRUE(learnMode());
  QWidget target;
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key goes to a bare widget that has nothing to do with the page. The settings window is
  // hidden during a learn, so Escape has to work wherever the focus happens to be.
  QCoreApplication::sendEvent(&target, &escape);
  EXPECT_FALSE(learnMode());
  EXPECT_FALSE(page->isLearning());
  EXPECT_TRUE(store->window()->isVisible());
  view::learn_action(UI_play, 1, parse_control_value("0"));
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_EQ(page->keyboardBindingText(1), R"(chann=1  action=cue_stop value="auto temporary")");

  store->close_window(false);
  // The panel is taken out before the test ends, and the fixture's pointer is cleared because the
  // page must not be used after this.
  store->removePanel(Settings_Keyboard);
  page = nullptr;
  EXPECT_FALSE(learnMode());
}

// The main window's keys follow Ok, and Cancel leaves them.
TEST_F(KeyboardPage, TheMainWindowTakesTheKeysOnOk) {
  ASSERT_TRUE(test::writeFile(rig->keyboard.userFile(), kOneBinding));
  start();
  view::GUIView hub;
  QObject::connect(&app_settings::instance(), &app_settings::settings_changed, &hub,
                   &view::GUIView::app_settings_changed);
  QList<std::pair<UIActionEnum, int>> sent;
  QObject::connect(&hub, &view::GUIView::send_ui_action,
                   [&sent](UIActionEnum a, int c, control_value) {
                     sent.append({a, c});
                   });
  // The page was started before this view existed, so nothing announced until now can have reached
  // it. The first load is asked for by hand.
  hub.app_settings_changed(Settings_Keyboard);
  hub.resize(300, 200);
  hub.show();
  hub.activateWindow();
  // Shortcuts fire only in the active window, so the key presses below would do nothing before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&hub));
  const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
    sent.clear();
    // The event enters at the native window, where Qt looks up shortcuts first, as it does for
    // real keys. The list is emptied before each press, so the result holds the actions of this
    // press alone.
    QTest::simulateEvent(hub.windowHandle(), true, key, modifiers, QString(), false);
    QTest::simulateEvent(hub.windowHandle(), false, key, modifiers, QString(), false);
    return sent;
  };
  using Sent = QList<std::pair<UIActionEnum, int>>;
  EXPECT_EQ(press(Qt::Key_P, Qt::ControlModifier), (Sent{{UI_play_pause, 1}}));

  // Edited to Ctrl+B and cancelled: Ctrl+P stays.
  page->load_settings();
  QTest::keyClick(keyEditor(0), Qt::Key_B, Qt::ControlModifier);
  page->cancel_settings();
  EXPECT_EQ(press(Qt::Key_P, Qt::ControlModifier), (Sent{{UI_play_pause, 1}}));
  // The cancelled key must not work either; an empty list means that the press sent no action.
  EXPECT_EQ(press(Qt::Key_B, Qt::ControlModifier), Sent{});

  // Edited and accepted: Ctrl+B.
  page->load_settings();
  QTest::keyClick(keyEditor(0), Qt::Key_B, Qt::ControlModifier);
  // Ok saves the list and announces the keyboard category. The connection made above passes this
  // on to the view, which then takes the new keys without another call by hand.
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(press(Qt::Key_B, Qt::ControlModifier), (Sent{{UI_play_pause, 1}}));
  // The new key replaces the old one, so Ctrl+P must have stopped working.
  EXPECT_EQ(press(Qt::Key_P, Qt::ControlModifier), Sent{});
}

}  // namespace
}  // namespace dj
