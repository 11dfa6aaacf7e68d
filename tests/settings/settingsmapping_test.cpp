/*
 * Drives the mapping page of the settings window through its own widgets, over fake MIDI ports and
 * temporary user and factory folders. A test normally writes mapping files first, then calls
 * present() to plug in ports and make their editors, then show() to build the page, because the
 * page lists what is there when it is shown. Results are read from the table, the files on disk,
 * the mapping catalog and the message boxes that were answered. The editors, hub, stores and box
 * answers are shared by the whole process, so the fixture clears them after each test. The last
 * two tests need no page and check header reading and writing, stored pairs and the table
 * delegates.
 */
#include "settings/settingsmapping.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>

#include "app/appsettings.h"
#include "app/fileoperations.h"
#include "app/mappingpairs.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/editor/controllereditors.h"
#include "controllers/editor/midicontrolleredit.h"
#include "controllers/mappingcatalog.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"
#include "settings/mappingdelegates.h"
#include "tests/controllers/fakecontrollerbackends.h"
#include "tests/support/formtree.h"
#include "tests/support/testenv.h"

namespace {

using dj::console_id;
using dj::mapping_file_info;
using dj::settings_mapping;

// Gives an empty array when the file cannot be opened, so an absent file compares equal to an
// empty one; tests that care also check that the file exists.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A header-only mapping file.
QByteArray header(const QString& attributes) {
  // The attributes go in as they are, so a caller must escape them itself, as the "c&amp;d" name
  // in BadInput does.
  return ("<!DOCTYPE MidiML>\n<midi " + attributes + ">\n <picture/>\n</midi>\n").toUtf8();
}

// An identity with a port name and nothing else, used both for configured controllers and for
// looking up the catalog and the store.
console_id named(const QString& name) {
  console_id id;
  id.names = {name};
  return id;
}

// A hub on fake ports with the given ports present and configured, one real
// editor per controller, and the page over temporary folders.
class MappingPage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // Two sibling folders, so that a file's origin, user or factory, can be told from its path.
    folders = {m_dir.filePath("user"), m_dir.filePath("factory")};
    QDir().mkpath(folders.user);
    QDir().mkpath(folders.factory);
    dj::register_core_metatypes();
    midi = std::make_shared<dj::platform::FakeMidiBackend>();
    // Must come before present() asks for the hub and initialises it, so that the hub works on the
    // fake ports.
    dj::midi::MidiController::setBackends(dj::midi::fakeControllerBackends(midi, ms));
  }
  void TearDown() override {
    // The page goes first, while the editors and the hub it was shown with still exist; then the
    // editors, then the hub.
    page.reset();
    for (dj::midi_controller_edit* editor : dj::controllerEditors()) delete editor;
    // The loop above deletes the editors but leaves their pointers in the shared list, which the
    // next test would otherwise find.
    dj::controllerEditors().clear();
    dj::midi::MidiController::deleteInstance();
    dj::configuredControllers().clear();
    for (const auto& entry : dj::midiMappingStore::entries())
      dj::midiMappingStore::removeDevice(entry.device);
    // Tests change the answer, its text or the whole answerer, and these outlive the fixture, so
    // all three are put back.
    dj::test::setBoxAnswer(0);
    dj::test::setBoxAnswerText({});
    dj::test::installBoxAnswerer();
  }

  // Plugs in the ports, waits for the hub to report them, then makes an editor for each device
  // that matches a configured identity. A configured name without a port gets no editor, and
  // neither does a port that is not configured. Call it before show().
  void present(const QStringList& ports, const QList<console_id>& configured) {
    // Each port gets a client number of its own, 20, 21 and so on, with port 0.
    int client = 20;
    for (const QString& port : ports) midi->addPort(port, client++, 0);
    auto* hub = dj::midi::MidiController::instance();
    // Attached before init(), so a report sent during init() is counted too and the wait below is
    // skipped.
    QSignalSpy changed(hub, &dj::midi::MidiController::midi_device_changed);
    hub->init();
    if (changed.isEmpty()) {
      ASSERT_TRUE(changed.wait(10000));
    }
    // Set before the editors are made, so the shared list is already complete when their
    // constructors run.
    dj::configuredControllers() = configured;
    for (const auto& device : hub->getMidiDevices())
      for (const console_id& c : configured)
        if (device.id.matches(c))
          dj::controllerEditors().append(
              new dj::midi_controller_edit(device.id, QString(), nullptr, folders));
  }

  // Builds the page on the first call and reuses it afterwards. A test that changes the folders
  // has to reset the page first, since they are passed only at construction.
  settings_mapping& show() {
    if (!page) page = std::make_unique<settings_mapping>(nullptr, folders);
    // Showing a visible widget again does nothing in Qt; hiding it first makes each call a real
    // new showing, on which the page reads its files again.
    page->hide();
    page->show();
    return *page;
  }
  QTableWidget* mappings() { return page->findChild<QTableWidget*>("_mapping_table"); }
  QTableWidget* devices() { return page->findChild<QTableWidget*>("_device_table"); }
  QPushButton* button(const char* name) { return page->findChild<QPushButton*>(name); }
  // Reads the names from the delegate's rows, in list order, and not from the texts of the table
  // cells.
  QStringList names() {
    QStringList list;
    for (const mapping_file_info& row : page->mappingDelegate()->rows) list << row.name;
    return list;
  }
  QString user(const QString& name) { return QDir(folders.user).absoluteFilePath(name); }
  QString factory(const QString& name) { return QDir(folders.factory).absoluteFilePath(name); }

  // Declared first, so it is destroyed last and the folders exist for as long as the other members
  // do.
  QTemporaryDir m_dir;
  dj::MappingFolders folders;
  std::atomic<qint64> ms{0};
  std::shared_ptr<dj::platform::FakeMidiBackend> midi;
  std::unique_ptr<settings_mapping> page;
};

TEST_F(MappingPage, NoControllerShowsAnEmptyDeviceList) {
  settings_mapping& p = show();
  EXPECT_TRUE(p.findChild<QWidget*>("device_selection_frame")->isVisible());
  EXPECT_FALSE(p.findChild<QWidget*>("mapping_frame")->isVisible());
  EXPECT_EQ(devices()->rowCount(), 0);
  button("_btnSelectOK")->click();  // pressed() is connected: nothing current anyway
  // Emits the signal directly, so the slot runs without a mouse press. With no current row it must
  // stay on the device list.
  emit button("_btnSelectOK")->pressed();
  EXPECT_FALSE(p.findChild<QWidget*>("mapping_frame")->isVisible());
  // With no controller there is nothing to apply, and that counts as success.
  EXPECT_TRUE(p.apply_settings());
}

TEST_F(MappingPage, OneControllerOpensOnItsListWithItsMappingSelected) {
  // Three files, of which two name this controller; the one made for "Other" must not be listed.
  ASSERT_TRUE(dj::test::writeFile(factory("Keys factory.xml"),
                                  header("name=\"Keys\" map-name=\"Factory keys\"")));
  ASSERT_TRUE(dj::test::writeFile(user("keys mine.xml"),
                                  header("name=\"Keys\" map-name=\"Mine\" description=\"d\"")));
  ASSERT_TRUE(dj::test::writeFile(user("Other.xml"), header("name=\"Other\" map-name=\"Other\"")));
  present({"Keys"}, {named("Keys")});
  settings_mapping& p = show();
  // With a single controller there is nothing to choose, so the page skips the device list and
  // opens on the mappings.
  EXPECT_FALSE(p.findChild<QWidget*>("device_selection_frame")->isVisible());
  EXPECT_TRUE(p.findChild<QWidget*>("mapping_frame")->isVisible());
  // Factory rows first; the editor loaded the user's own file.
  EXPECT_EQ(names(), QStringList({"Factory keys", "Mine"}));
  EXPECT_EQ(mappings()->currentRow(), 1);
  EXPECT_EQ(mappings()->rowHeight(0), 40);
  // Delete: disabled on factory rows; a factory row selects with the mouse.
  const QRect factoryRow = mappings()->visualRect(mappings()->model()->index(0, 0));
  // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
  // table itself.
  QTest::mouseClick(mappings()->viewport(), Qt::LeftButton, {}, factoryRow.center());
  EXPECT_EQ(mappings()->currentRow(), 0);
  // Current and selected are separate states in Qt; a row could become current without being
  // highlighted, so both are checked.
  EXPECT_TRUE(mappings()->item(0, 0)->isSelected());
  EXPECT_FALSE(button("_btnDelete")->isEnabled());
  mappings()->selectRow(1);
  EXPECT_TRUE(button("_btnDelete")->isEnabled());
}

TEST_F(MappingPage, DeviceListShowsNamedControllersOnly) {
  console_id sysexOnly;
  sysexOnly.sysex = "F07E??0602";
  // Three identities are configured but only two have a port, so "Absent" gets no editor and the
  // list has two rows.
  present({"Keys", "Pads"}, {named("Keys"), named("Pads"), named("Absent")});
  settings_mapping& p = show();
  EXPECT_EQ(devices()->rowCount(), 2);
  EXPECT_EQ(p.deviceDelegate()->identities.size(), 2);
  EXPECT_TRUE(p.findChild<QWidget*>("device_selection_frame")->isVisible());
  // Picks the second row, so a page that always took the first device would fail the check on
  // "Pads".
  devices()->setCurrentCell(1, 0);
  emit button("_btnSelectOK")->pressed();
  EXPECT_EQ(p.selectedDevice(), named("Pads"));
  EXPECT_TRUE(p.findChild<QWidget*>("mapping_frame")->isVisible());
}

// A controller known only by its port name lists its own saved file, and
// the generic layout (a header naming no controller) is listed for every
// controller, a SysEx-identified one too.
TEST_F(MappingPage, PortNameControllersAndTheGenericLayout) {
  ASSERT_TRUE(dj::test::writeFile(factory("Generic.xml"), header("map-name=\"Generic\"")));
  ASSERT_TRUE(dj::test::writeFile(user("Keys.xml"), header("name=\"Keys\" map-name=\"Saved\"")));
  // Names a maker by SysEx and no port name, so it fits neither rule for "Keys" and must stay out
  // of the list.
  ASSERT_TRUE(dj::test::writeFile(factory("Maker.xml"),
                                  header("sysex=\"f0 7e ?? 06 02\" map-name=\"Maker\"")));
  present({"Keys"}, {named("Keys")});
  show();
  EXPECT_EQ(names(), QStringList({"Generic", "Saved"}));
}

TEST_F(MappingPage, RenameApplyAndCancel) {
  const QString file = user("Keys.xml");
  // The picture line is indented by four spaces on purpose: the page rewrites it with one, which
  // tells a rewritten file from an untouched one.
  const QByteArray original =
      "<!DOCTYPE MidiML>\n<midi name=\"Keys\" map-name=\"Old\" description=\"old\">\n"
      "    <picture>abc</picture>\n <midi-device/>\n</midi>\n";
  ASSERT_TRUE(dj::test::writeFile(file, original));
  present({"Keys"}, {named("Keys")});
  show();
  ASSERT_EQ(names(), QStringList({"Old"}));
  // The name mixes a character XML must escape with ones that could be taken for separators or
  // placeholders.
  mappings()->item(0, 0)->setText("New; name | & 100%");
  // State 1 marks a row with an edit not yet written; a successful write sets it back to 0.
  EXPECT_EQ(page->rowStates(), QVector<int>({1}));
  // Cancel: the file stays; the next showing reads it again.
  page->cancel_settings();
  EXPECT_EQ(readAll(file), original);
  show();
  EXPECT_EQ(names(), QStringList({"Old"}));

  mappings()->item(0, 0)->setText("New; name | & 100%");
  mappings()->item(0, 1)->setText("new");
  // Created after the edits, so it counts only what apply_settings() itself sends.
  QSignalSpy changed(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(changed.size(), 0);  // the mapping in use did not change
  // Only the two attributes changed; the document is written with indent 1
  // (attribute order is the XML writer's).
  const QByteArray written = readAll(file);
  EXPECT_TRUE(written.startsWith("<!DOCTYPE MidiML>\n<midi ")) << written.toStdString();
  // The closing part is compared as text because it fixes both indent and content: the picture and
  // the device element come through unharmed.
  EXPECT_TRUE(written.endsWith(">\n <picture>abc</picture>\n <midi-device/>\n</midi>\n"))
      << written.toStdString();
  QDomDocument document;
  ASSERT_TRUE(document.setContent(written));
  const QDomNamedNodeMap attributes = document.documentElement().attributes();
  // Still name, map-name and description: the rewrite changes two values and adds no attribute.
  EXPECT_EQ(attributes.count(), 3);
  EXPECT_EQ(document.documentElement().attribute("name"), "Keys");
  EXPECT_EQ(document.documentElement().attribute("map-name"), "New; name | & 100%");
  EXPECT_EQ(document.documentElement().attribute("description"), "new");
  // Read back with the reader that also serves the page, so the escaping has to survive a full
  // round trip.
  EXPECT_EQ(dj::readMappingFileInfo(file).name, "New; name | & 100%");
}

// With RLIMIT_FSIZE at 0 a rename cannot be written: the page says so, the
// file stays and the row stays edited.
TEST_F(MappingPage, AFailedRewriteSaysSoAndKeepsTheEdit) {
  const QString file = user("Keys.xml");
  ASSERT_TRUE(dj::test::writeFile(file, header("name=\"Keys\" map-name=\"Old\"")));
  const QByteArray before = readAll(file);
  present({"Keys"}, {named("Keys")});
  show();
  mappings()->item(0, 0)->setText("New");
  dj::test::clearAnsweredBoxes();
  // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an ordinary error that the page can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  page->apply_settings();
  // Restored before any check, because the limit holds for the whole process and would also stop a
  // test log written to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(dj::test::answeredBoxes(),
            QStringList({QString("The file %1 could not be written.").arg(file)}));
  EXPECT_EQ(readAll(file), before);
  // Still 1, so the edit is not lost and the next Apply tries it again.
  EXPECT_EQ(page->rowStates(), QVector<int>({1}));
  page->apply_settings();  // now it can
  EXPECT_EQ(dj::readMappingFileInfo(file).name, "New");
  EXPECT_EQ(page->rowStates(), QVector<int>({0}));
}

TEST_F(MappingPage, ImportTable) {
  const QString elsewhere = m_dir.filePath("elsewhere");
  ASSERT_TRUE(dj::test::writeFile(elsewhere + "/Pads.xml", header("name=\"Pads\" map-name=\"P\"")));
  // Same file name and controller as the user's own file but another map name, K2 against K1, so
  // the list shows which of the two is in place.
  ASSERT_TRUE(
      dj::test::writeFile(elsewhere + "/Keys.xml", header("name=\"Keys\" map-name=\"K2\"")));
  ASSERT_TRUE(dj::test::writeFile(user("Keys.xml"), header("name=\"Keys\" map-name=\"K1\"")));
  present({"Keys"}, {named("Keys")});
  show();
  // Answers the file dialog with the given path and presses Import. The boxes are cleared first,
  // so the answers read afterwards belong to this import alone.
  auto importing = [&](const QString& path) {
    // The path is captured by value because the answerer stays installed after this call has
    // returned.
    dj::MessageBoxProvider::setFileNameAnswerer(
        [path](auto, const QString&, const QString&, const QString&) { return path; });
    dj::test::clearAnsweredBoxes();
    emit button("_btnImport")->pressed();
  };
  // Made for another controller: refused, nothing copied.
  importing(elsewhere + "/Pads.xml");
  EXPECT_EQ(dj::test::answeredBoxes(),
            QStringList({"XML file does not corespond to the currently selected device!"}));
  EXPECT_FALSE(QFile::exists(user("Pads.xml")));
  // Already in the user's folder: kept as it is.
  const QByteArray mine = readAll(user("Keys.xml"));
  // Source and target are the same file here, so there must be no question, no copy and no second
  // row.
  importing(user("Keys.xml"));
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
  EXPECT_EQ(readAll(user("Keys.xml")), mine);
  EXPECT_EQ(names(), QStringList({"K1"}));
  // Another file of the same name asks first; Cancel keeps the user's.
  dj::test::setBoxAnswerText("Cancel");
  // The boxes are answered by button text, so Cancel is pressed and the user's file must keep its
  // bytes.
  importing(elsewhere + "/Keys.xml");
  ASSERT_EQ(dj::test::answeredBoxes().size(), 1);
  EXPECT_TRUE(dj::test::answeredBoxes()[0].contains("exists already"))
      << dj::test::answeredBoxes()[0].toStdString();
  EXPECT_EQ(readAll(user("Keys.xml")), mine);
  dj::test::setBoxAnswerText("Replace");
  importing(elsewhere + "/Keys.xml");
  // Comparing with the source shows that the whole file was replaced, not just its header.
  EXPECT_EQ(readAll(user("Keys.xml")), readAll(elsewhere + "/Keys.xml"));
  // The row is the copy.
  EXPECT_EQ(names(), QStringList({"K2"}));
  // The row has to point at the copy in the user's folder; the file it was imported from may go
  // away.
  EXPECT_EQ(page->mappingDelegate()->rows[0].path, user("Keys.xml"));
  dj::test::setBoxAnswerText({});
}

TEST_F(MappingPage, DeleteAsksAndKeepsTheFileOnCancelOrEscape) {
  ASSERT_TRUE(dj::test::writeFile(user("Keys.xml"), header("name=\"Keys\" map-name=\"K\"")));
  ASSERT_TRUE(dj::test::writeFile(user("Keys 2.xml"), header("name=\"Keys\" map-name=\"K2\"")));
  present({"Keys"}, {named("Keys")});
  show();
  // "Keys 2.xml" sorts before "Keys.xml".
  ASSERT_EQ(names(), QStringList({"K2", "K"}));
  // Row 0 is K2, so "Keys 2.xml" is the file at stake in every round below.
  mappings()->selectRow(0);
  // Three ways to back out. Each answer returns 0; they differ in which button, if any, was
  // clicked, so the page must not take a box closed without a click for a Delete.
  const struct {
    const char* what;
    std::function<int(QMessageBox&)> answer;
  } keeps[] = {
      {"Cancel",
       [](QMessageBox& box) {
         // Looks the button up by its text, so the case does not depend on the order of the
         // buttons.
         for (QAbstractButton* b : box.buttons())
           if (b->text() == "Cancel") b->click();
         return 0;
       }},
      {"Escape",
       [](QMessageBox& box) {
         // Clicks whichever button the box treats as its escape button, as the Escape key would.
         box.escapeButton()->click();
         return 0;
       }},
      {"closed", [](QMessageBox&) { return 0; }},
  };
  for (const auto& k : keeps) {
    SCOPED_TRACE(k.what);
    dj::MessageBoxProvider::setAnswerer(k.answer);
    emit button("_btnDelete")->pressed();
    EXPECT_TRUE(QFile::exists(user("Keys 2.xml")));
    // The row must stay along with the file; a list updated before the answer would show one name
    // here.
    EXPECT_EQ(names().size(), 2);
    dj::test::installBoxAnswerer();
  }
  dj::test::installBoxAnswerer();  // the default button: Delete
  emit button("_btnDelete")->pressed();
  EXPECT_FALSE(QFile::exists(user("Keys 2.xml")));
  EXPECT_EQ(names(), QStringList({"K"}));
}

// Apply of another mapping: the editor loads it with the catalog, the
// controllers hear of it once, the pairs are stored, and the file is left
// byte for byte.
TEST_F(MappingPage, ApplyOfANewMappingLoadsItAndStoresThePair) {
  ASSERT_TRUE(dj::test::writeFile(user("Keys.xml"), header("name=\"Keys\" map-name=\"Mine\"")));
  // The user's file is what the editor loads at first, so choosing this factory file is a real
  // change of mapping.
  const QString chosen = factory("Keys factory.xml");
  ASSERT_TRUE(dj::test::writeFile(
      chosen,
      "<!DOCTYPE MidiML>\n<midi name=\"Keys\" map-name=\"F\">\n <picture/>\n <midi-device>\n"
      "  <control name=\"play\">\n"
      "   <input type=\"toggle\" message=\"9{channel1} 30 {value}\" min=\"0\" max=\"7f\"/>\n"
      "  </control>\n </midi-device>\n <midi-map>\n"
      "  <map name=\"play\" action=\"chann=1  action=play_pause value=&quot;auto&quot; "
      "conditions=&quot;0&quot;\"/>\n </midi-map>\n</midi>\n"));
  // Taken before the page sees the file, to show at the end that loading does not rewrite it.
  const QString md5 = dj::common::file_md5(chosen);
  present({"Keys"}, {named("Keys")});
  show();
  ASSERT_EQ(names(), QStringList({"F", "Mine"}));
  // Factory rows come first, so row 0 is F while Mine is the mapping in use.
  mappings()->selectRow(0);
  QSignalSpy changed(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(dj::mappingCatalogEntry(named("Keys")).path, chosen);
  // The file maps one control, "play", so exactly one binding must reach the store the controllers
  // read.
  EXPECT_EQ(dj::midiMappingStore::bindingsFor(named("Keys")).size(), 1);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<SettingsCategory_enum>(), Settings_Midi);
  // Parses the stored setting itself, so the pair is known to have left memory in a form that can
  // be read back.
  const QList<dj::mapping_pair> pairs = dj::readMappingPairs(
      dj::settings_manager::instance()->value(Settings_Midi, "midi-device-map-pairs"));
  bool stored = false;
  // A pair holds the path of the file as its mappingName, not the map name "F", so the chosen path
  // is what to look for.
  for (const dj::mapping_pair& pair : pairs)
    stored = stored || (pair.identity.matches(named("Keys")) && pair.mappingName == chosen);
  EXPECT_TRUE(stored);
  EXPECT_EQ(dj::common::file_md5(chosen), md5);
  // The same choice again: nothing more.
  EXPECT_TRUE(page->apply_settings());
  // Still one signal: applying a mapping that is already loaded must not make the controllers
  // reload.
  EXPECT_EQ(changed.size(), 1);
}

// Hostile folders and files: nothing crashes, nothing is written unasked,
// and a failed write says so.
TEST_F(MappingPage, BadInput) {
  QByteArray manyAttributes = "<midi name=\"Keys\" map-name=\"many\"";
  // The number makes each attribute name different, a0 to a9999, since XML does not allow the same
  // attribute twice in one element.
  for (int i = 0; i < 10000; ++i) manyAttributes += " a" + QByteArray::number(i) + "=\"x\"";
  manyAttributes += "/>";
  // Two files that are no XML document, which must not be listed, and three odd but well-formed
  // headers, which must be.
  const struct {
    const char* file;
    QByteArray text;
  } files[] = {
      {"not xml.xml", "this is not XML"},
      {"empty.xml", ""},
      {"attributes.xml", manyAttributes},
      {"sysex.xml", header("name=\"Keys\" map-name=\"long\" sysex=\"" + QString(4096, 'F') + "\"")},
      {"names.xml", header("name=\"Keys\" map-name=\"a;b|c&amp;d%e\"")},
  };
  for (const auto& f : files) ASSERT_TRUE(dj::test::writeFile(user(f.file), f.text));
  // Two thousand files for another controller, so the right rows have to be picked out of a
  // crowded folder.
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(
        dj::test::writeFile(user(QString("other %1.xml").arg(i)), header("name=\"Other\"")));
  ASSERT_TRUE(dj::test::writeFile(user("Keys.xml"), header("name=\"Keys\" map-name=\"own\"")));
  present({"Keys"}, {named("Keys")});
  show();
  // By file name, ignoring case; a SysEx text on one side only leaves the
  // names to decide.
  EXPECT_EQ(names(), QStringList({"many", "own", "a;b|c&d%e", "long"}));

  // A file deleted between listing and Apply: said, nothing loaded.
  mappings()->selectRow(0);
  ASSERT_TRUE(QFile::remove(user("attributes.xml")));
  // Kept so that the catalog entry can be compared after the failed load; it must still name the
  // mapping in use.
  const QString before = dj::mappingCatalogEntry(named("Keys")).path;
  dj::test::clearAnsweredBoxes();
  // Returns true although the file was gone: the box tells the user, and the result does not
  // report the failure.
  EXPECT_TRUE(page->apply_settings());
  EXPECT_EQ(dj::test::answeredBoxes(),
            QStringList({QString("The file %1 could not be read.").arg(user("attributes.xml"))}));
  EXPECT_EQ(dj::mappingCatalogEntry(named("Keys")).path, before);
  // Applying must not bring the deleted file back, as a rewrite of its header would.
  EXPECT_FALSE(QFile::exists(user("attributes.xml")));

  // A user "midi" path that is a file: the import's copy fails and says so.
  page.reset();
  const QString plain = m_dir.filePath("plain");
  ASSERT_TRUE(dj::test::writeFile(plain, "x"));
  // "plain" is a file, so no folder can exist below it and a copy into it has to fail. The page
  // was reset above, so the next show() passes it these folders.
  folders.user = plain + "/midi";
  ASSERT_TRUE(dj::test::writeFile(m_dir.filePath("in/Keys.xml"), header("name=\"Keys\"")));
  show();
  const QString chosen = m_dir.filePath("in/Keys.xml");
  dj::MessageBoxProvider::setFileNameAnswerer(
      [chosen](auto, const QString&, const QString&, const QString&) { return chosen; });
  dj::test::clearAnsweredBoxes();
  emit button("_btnImport")->pressed();
  EXPECT_EQ(
      dj::test::answeredBoxes(),
      QStringList({QString("The file %1 could not be written.").arg(plain + "/midi/Keys.xml")}));
}

TEST_F(MappingPage, FormTree) {
  settings_mapping& p = show();
  // Each row gives object name, class, layout and text, in the order in which the tree is walked.
  const std::vector<dj::test::FormRow> expected = {
      {"device_selection_frame", "QFrame", "horizontalLayout", ""},
      {"_device_table", "QTableWidget", "verticalLayout_2", ""},
      {"_btnSelectOK", "QPushButton", "horizontalLayout_3", "Next"},
      {"mapping_frame", "QFrame", "horizontalLayout", ""},
      {"_mapping_table", "QTableWidget", "verticalLayout", ""},
      {"_btnNew", "QPushButton", "horizontalLayout_2", "New"},
      {"_btnDelete", "QPushButton", "horizontalLayout_2", "Delete"},
      {"_btnImport", "QPushButton", "horizontalLayout_2", "Import"},
  };
  // Keeps only the widgets named in the table, so others may be added to the page freely. One that
  // is absent, doubled or out of order still makes the lists differ.
  std::vector<dj::test::FormRow> rows;
  for (const dj::test::FormRow& row : dj::test::formTree(&p))
    for (const dj::test::FormRow& want : expected)
      if (row.name == want.name) rows.push_back(row);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(p.category(), Settings_Mapping);
  // The button is in the tree with its text, but the page hides it.
  EXPECT_TRUE(button("_btnNew")->isHidden());
  EXPECT_EQ(mappings()->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_FALSE(mappings()->showGrid());
  EXPECT_TRUE(mappings()->styleSheet().contains("#499eb5"));
}

// Headers read as the page and the runtime read them.
TEST(MappingHeaders, ReaderWriterAndCatalogTables) {
  QTemporaryDir dir;
  // Each case is written as a file and read back; the columns after the text are the identity
  // expected from it.
  const struct {
    const char* what;
    QByteArray text;
    // Ids are read as hexadecimal, so "1a2b" gives 0x1A2B. Text that is no number, such as "xyz",
    // gives 0, and so does "12345", which does not fit 16 bits and is not cut down to 0x2345.
    quint16 vendor;
    quint16 product;
    const char* sysex;
    bool hid;
  } cases[] = {
      {"sysex", header("sysex=\"f0 7e ?? 06 02\""), 0, 0, "F07E??0602", false},
      {"ids", header("vid=\"1a2b\" pid=\"xyz\""), 0x1A2B, 0, "", false},
      {"id above FFFF", header("vid=\"12345\" pid=\"ffff\""), 0, 0xFFFF, "", false},
      {"hid 1", header("vid=\"1\" hid=\"1\""), 1, 0, "", true},
      {"hid 01", header("vid=\"1\" hid=\"01\""), 1, 0, "", true},
      {"hid 0", header("vid=\"1\" hid=\"0\""), 1, 0, "", false},
      {"hid 01x", header("vid=\"1\" hid=\"01x\""), 1, 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QString(c.what) + ".xml");
    ASSERT_TRUE(dj::test::writeFile(path, c.text));
    const mapping_file_info info = dj::readMappingFileInfo(path);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.identity.vendorId, c.vendor);
    EXPECT_EQ(info.identity.productId, c.product);
    EXPECT_EQ(info.identity.sysex, QString(c.sysex));
    // The whole text has to be a number: "1" and "01" count as set, while "0" and "01x" do not.
    EXPECT_EQ(info.identity.hid, c.hid);
  }
  // Unopenable (a folder), malformed.
  QDir().mkpath(dir.filePath("x.xml"));
  // A path of "error" is the reader's sign that a file could not be opened; here the name belongs
  // to a folder.
  EXPECT_EQ(dj::readMappingFileInfo(dir.filePath("x.xml")).path, "error");
  EXPECT_EQ(dj::readMappingFileInfo(dir.filePath("missing.xml")).path, "error");
  const QString broken = dir.filePath("broken.xml");
  ASSERT_TRUE(dj::test::writeFile(broken, "<midi map-name=\"x\"><unclosed></midi>"));
  mapping_file_info info = dj::readMappingFileInfo(broken);
  // A file that opens but does not parse keeps its own path, unlike one that cannot be opened. Its
  // name stays empty even though the text has a map-name.
  EXPECT_EQ(info.path, broken);
  EXPECT_TRUE(info.name.isEmpty());
  // The writer leaves a malformed file byte for byte.
  info.name = "renamed";
  // Taken before the write attempt, which must fail while parsing and before it touches the file.
  const QByteArray before = readAll(broken);
  EXPECT_FALSE(dj::writeMappingHeader(info));
  EXPECT_EQ(readAll(broken), before);

  // The catalog: the same entry twice, a new one starts as "error".
  mapping_file_info& first = dj::mappingCatalogEntry(named("Catalog A"));
  // The entry is held by reference, so this changes the catalog itself and the next lookup sees
  // it.
  first.path = "/a.xml";
  EXPECT_EQ(dj::mappingCatalogEntry(named("Catalog A")).path, "/a.xml");
  // Never filled in, so it is the entry that the last check of this test expects to be left out of
  // the saved pairs.
  EXPECT_EQ(dj::mappingCatalogEntry(named("Catalog B")).path, "error");

  // Stored pairs: filled entries only, names with ";", "|" and "&".
  dj::mappingCatalogEntry(named("Catalog ;|& C")) = {"/c;|&.xml", named("Catalog ;|& C"), "", ""};
  // Writes the catalog to the settings, from which the pairs are read back below.
  dj::saveMappingPairs();
  const QList<dj::mapping_pair> pairs = dj::readMappingPairs(
      dj::settings_manager::instance()->value(Settings_Midi, "midi-device-map-pairs"));
  QStringList stored;
  for (const dj::mapping_pair& pair : pairs)
    if (pair.mappingName == "/c;|&.xml") stored << pair.identity.names;
  // One whole name in one pair: the separators inside it split neither the name nor the pair.
  EXPECT_EQ(stored, QStringList({"Catalog ;|& C"}));
  for (const dj::mapping_pair& pair : pairs) EXPECT_NE(pair.mappingName, "error");
}

// The delegates: sizes, the paint's ends, the kinds and the guard.
TEST(MappingDelegates, SizesPaintKindsAndTheGuard) {
  QTemporaryDir dir;
  // The table is never shown; its model only supplies indexes, two rows by two columns.
  QTableWidget table(2, 2);
  table.resize(300, 200);
  dj::mapping_table_item_delegate mappings;
  dj::device_table_item_delegate devices;
  const QStyleOptionViewItem option;
  EXPECT_EQ(devices.sizeHint(option, table.model()->index(0, 1)).width(), 70);
  EXPECT_EQ(mappings.sizeHint(option, table.model()->index(0, 0)).height(), 40);

  // A selected cell: the gradient from dark at the left to light at the
  // right, and column 0's separator on its right edge.
  QImage image(100, 40, QImage::Format_RGB32);
  image.fill(Qt::black);
  QStyleOptionViewItem selected;
  // The cell fills the image exactly, so pixel columns in the image are the cell's own.
  selected.rect = QRect(0, 0, 100, 40);
  selected.state = QStyle::State_Selected;
  {
    QPainter painter(&image);
    mappings.paint(&painter, selected, table.model()->index(1, 0));  // no row: no text
  }
  // The 2-pixel pen on the cell's last column reaches into the one before.
  EXPECT_TRUE(image.pixelColor(98, 20) == QColor("#698198") ||
              image.pixelColor(99, 20) == QColor("#698198"))
      << image.pixelColor(98, 20).name().toStdString() << " "
      << image.pixelColor(99, 20).name().toStdString();
  // Column 1 is near the dark end and column 96 near the light one, just short of the separator
  // drawn at 98 and 99.
  EXPECT_LT(image.pixelColor(1, 20).red(), 0x30);
  EXPECT_GT(image.pixelColor(96, 20).red(), 0x90);

  console_id pad = named("Pad");
  // Two identities that differ only in the HID flag, so both kinds of picture are painted.
  devices.identities = {pad};
  pad.hid = true;
  devices.identities.append(pad);
  // Row 2 lies past both identities and past the table's two rows, so painting it must cope with
  // an index that leads nowhere.
  for (int row : {0, 1, 2}) {
    QImage cell(200, 40, QImage::Format_RGB32);
    cell.fill(Qt::black);
    QStyleOptionViewItem plain;
    plain.rect = QRect(0, 0, 200, 40);
    QPainter painter(&cell);
    devices.paint(&painter, plain, table.model()->index(row, 0));
    devices.paint(&painter, plain, table.model()->index(row, 1));  // no picture
  }
  EXPECT_EQ(dj::deviceDisplayName(pad) + (pad.hid ? " (HID)" : " (MIDI)"), "Pad (HID)");

  // The guard: rows whose file is missing stop only what opens an editor.
  const QString writable = dir.filePath("w.xml");
  ASSERT_TRUE(dj::test::writeFile(writable, header("")));
  // Row 0 names a file that does not exist and row 1 one that can be written, so both outcomes of
  // the guard can be tried.
  mappings.rows = {{dir.filePath("missing.xml"), {}, "", ""}, {writable, {}, "", ""}};
  QStandardItemModel model(2, 2);
  // A press passes even on a read-only row, so the row can still be selected; release and double
  // click, which can open an editor, are stopped.
  const struct {
    QEvent::Type type;
    bool stoppedOnReadOnly;
  } events[] = {
      {QEvent::MouseButtonPress, false},
      {QEvent::MouseButtonRelease, true},
      {QEvent::MouseButtonDblClick, true},
  };
  for (const auto& e : events) {
    QMouseEvent event(e.type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Returning true tells the view that the event is dealt with, which keeps it from going on to
    // edit the cell.
    EXPECT_EQ(mappings.editorEvent(&event, &model, option, model.index(0, 0)), e.stoppedOnReadOnly)
        << e.type;
    // On the writable row the delegate lets all three events through to the view.
    EXPECT_FALSE(mappings.editorEvent(&event, &model, option, model.index(1, 0))) << e.type;
  }
  EXPECT_FALSE(mappings.rowWritable(0));
  EXPECT_TRUE(mappings.rowWritable(1));
  // Only rows 0 and 1 exist; a row past the end counts as not writable and must not be looked up.
  EXPECT_FALSE(mappings.rowWritable(7));
}

}  // namespace
