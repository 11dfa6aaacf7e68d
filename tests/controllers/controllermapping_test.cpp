/*
 * Exercises reading, writing and finding controller mapping files on real files in a temporary
 * directory. A ControllerMapping loads XML into a table of controls and a list of bindings, and
 * write or save turns them back into XML; bindings sit in a shared store keyed by device, so the
 * fixture empties it first. Separate functions look up a path, read a header and rewrite a header
 * for the mapping page. The tests follow data through these steps and also check what must stay
 * untouched: factory files, earlier state after a failed load, and old bytes after a failed write.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include "app/uiactions.h"
#include "controllers/actionstring.h"
#include "controllers/controllermapping.h"
#include "controllers/mappingcatalog.h"
#include "controllers/mappingfile.h"
#include "controllers/mappingstore.h"
#include "tests/controllers/emptymappingstore.h"
#include "tests/support/hostilexml.h"
#include "tests/support/testenv.h"

namespace {

using dj::console_id;
using dj::ControllerMapping;

// The writer's form, byte for byte: document type, one-blank indent, no XML
// declaration, controls in name order.
const char kMidiGolden[] = R"(<!DOCTYPE MidiML>
<midi name="Deck One|Deck One 2" sysex="F07E??0602" map-name="Club set" description="Two decks &amp; a &quot;mixer&quot;">
 <picture>deck-one.png</picture>
 <midi-device>
  <control name="crossfader">
   <input type="interval" message="B2 08 {value}" min="0" max="7f" inverted="yes"/>
  </control>
  <control name="jog">
   <input type="interval" message="B{channel1} 10 {value}" min="7f-40" max="1-3f" steps-per-turn="128" incremental="yes"/>
  </control>
  <control name="pad é">
   <input type="pad_interval" message="9{channel1} 40 {value}" min="0" max="7f" inverted="yes" velocity="yes"/>
  </control>
  <control name="pitch">
   <input type="interval" message="B{channel1} 0D {value}" min="0" max="7f"/>
   <lsbit-input type="interval" message="B{channel1} 2D {value}" min="0" max="7f"/>
  </control>
  <control name="play">
   <input type="toggle" message="9{channel1} 30 {value}" min="0" max="7f"/>
   <output type="toggle" message="9{channel1} 30 {value}" min="0" max="7f" name="led"/>
   <output type="interval" message="B{channel1} 30 {value}" min="1" max="7e"/>
  </control>
 </midi-device>
 <midi-map>
  <map name="play" action="chann=1  action=play_pause value=&quot;0&quot; conditions=&quot;0&quot;"/>
  <map name="pitch" action="chann=active  action=pitch value=&quot;auto&quot; conditions=&quot;80000001&quot;"/>
  <map name="play" action="chann=2  action=cue_play value=&quot;+5 temporary&quot; conditions=&quot;3&quot;"/>
  <map name="pad é" action="chann=default  action=nothing value=&quot;0&quot; conditions=&quot;0&quot;"/>
 </midi-map>
</midi>
)";

const char kHidGolden[] = R"(<!DOCTYPE MidiML>
<midi name="Pad Two" vid="1A2B" pid="000C" hid="1">
 <picture></picture>
 <midi-device>
  <control name="button">
   <input type="toggle" rid="1" report-length="8" bit-offset="3" message-length="1" min="0" max="1"/>
   <output type="toggle" rid="2" report-length="8" bit-offset="8" message-length="8" min="0" max="ff" name="light"/>
  </control>
  <control name="wheel">
   <input type="interval" rid="1" report-length="8" bit-offset="16" message-length="8" min="0" max="ff" steps-per-turn="64" incremental="yes"/>
  </control>
 </midi-device>
 <midi-map>
  <map name="button" action="chann=1  action=play_pause value=&quot;0&quot; conditions=&quot;0&quot;"/>
 </midi-map>
</midi>
)";

console_id midiDevice() {
  console_id id;
  id.names = {"Deck One", "Deck One 2"};
  id.sysex = "F07E??0602";
  return id;
}

// Serial number and device path do not occur in kHidGolden, so the byte comparison also shows that
// the writer leaves them out of the header.
console_id hidDevice() {
  console_id id;
  id.names = {"Pad Two"};
  id.vendorId = 0x1A2B;
  id.productId = 0x0C;
  id.hid = true;
  id.serial = "S1";
  id.path = "/dev/hidraw0";
  return id;
}

// A file that cannot be opened gives the same empty result as an empty file, so a test that
// depends on the content has to check for that.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray checksum(const QString& path) {
  return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

// A minimal file for a controller known by name.
QByteArray nameFile(const QString& name, const QString& controls = {}, const QString& maps = {}) {
  // The three-argument arg() fills the places in one pass, so a percent sign inside controls or
  // maps is not taken for a place. Nothing is escaped: the arguments go in as raw XML, and a name
  // with a quote or ampersand would break the header.
  return QStringLiteral(
             "<!DOCTYPE MidiML>\n<midi name=\"%1\">\n <picture/>\n <midi-device>%2</midi-device>\n"
             " <midi-map>%3</midi-map>\n</midi>\n")
      .arg(name, controls, maps)
      .toUtf8();
}

dj::MidiControl makeControl(const QString& name) {
  dj::MidiControl control;
  control.name = name;
  return control;
}

console_id named(const QString& name) {
  console_id id;
  id.names = {name};
  return id;
}

// Gives each test its own user and factory folders below a temporary directory, which is deleted
// with the fixture. The store outlives a ControllerMapping, hence the emptying in SetUp; without
// it, bindings left by an earlier test for the same device could be found again.
class MappingFiles : public testing::Test {
 protected:
  void SetUp() override {
    dj::test::emptyMappingStore();
    ASSERT_TRUE(m_dir.isValid());
    m_folders = {m_dir.filePath("user"), m_dir.filePath("factory")};
    QDir().mkpath(m_folders.user);
    QDir().mkpath(m_folders.factory);
  }
  QString user(const QString& name) const { return m_folders.user + "/" + name; }
  QString factory(const QString& name) const { return m_folders.factory + "/" + name; }

  QTemporaryDir m_dir;
  dj::MappingFolders m_folders;
};

TEST_F(MappingFiles, GoldenFilesReadWriteReadAgain) {
  const struct {
    const char* golden;
    console_id device;
    int controls;
    int bindings;
  } cases[] = {{kMidiGolden, midiDevice(), 5, 4}, {kHidGolden, hidDevice(), 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.toString().toStdString());
    const QString source = m_dir.filePath("source.xml");
    ASSERT_TRUE(dj::test::writeFile(source, c.golden));

    ControllerMapping first(c.device, m_folders);
    ASSERT_TRUE(first.load(source, true));
    EXPECT_TRUE(first.problems().isEmpty()) << first.problems().join('\n').toStdString();
    EXPECT_EQ(first.controls().size(), c.controls);
    EXPECT_EQ(first.bindings().size(), c.bindings);
    // Copies, not references: both mappings are for the same device and so use the same bindings
    // in the store, and the second load replaces them. Through references, the later checks would
    // compare the list with itself.
    const QMap<QString, dj::MidiControl> controls = first.controls();
    const QList<dj::MidiBinding> bindings = first.bindings();

    const QString copy = m_dir.filePath("copy.xml");
    ASSERT_TRUE(first.write(copy));
    EXPECT_EQ(readAll(copy).toStdString(), std::string(c.golden));

    ControllerMapping second(c.device, m_folders);
    ASSERT_TRUE(second.load(copy, false));
    EXPECT_EQ(second.controls(), controls);
    EXPECT_EQ(second.bindings(), bindings);
    EXPECT_EQ(second.savedBindings(), bindings);
    EXPECT_EQ(second.savedControls(), controls);
    QFile::remove(source);
    QFile::remove(copy);
  }
}

TEST_F(MappingFiles, ReadsEveryField) {
  const QString source = m_dir.filePath("source.xml");
  ASSERT_TRUE(dj::test::writeFile(source, kMidiGolden));
  ControllerMapping mapping(midiDevice(), m_folders);
  // The path names the file outright, so no folder is searched. With true as the second argument
  // the load is also entered in the catalog, which the record checks below depend on.
  ASSERT_TRUE(mapping.load(source, true));
  EXPECT_EQ(mapping.picture(), "deck-one.png");
  EXPECT_EQ(mapping.mapName(), "Club set");
  EXPECT_EQ(mapping.description(), "Two decks & a \"mixer\"");
  const dj::mapping_file_info& record = dj::midiMappingCatalog::recordFor(midiDevice());
  EXPECT_EQ(record.path, source);
  EXPECT_EQ(record.name, "Club set");

  // {channel1} counts from one in the file and becomes offset 0. steps-per-turn is read as decimal
  // 128, whereas min and max are hexadecimal, so max 7e of the second play output arrives as 126.
  const dj::MidiInputElement jog = mapping.controls()["jog"].inputs.first();
  EXPECT_TRUE(jog.incremental);
  EXPECT_EQ(jog.stepsPerTurn, 128);
  EXPECT_EQ(jog.message.channelOffset(), 0);
  const dj::MidiInputElement pad = mapping.controls()["pad é"].inputs.first();
  EXPECT_EQ(pad.type, dj::MidiPadInterval);
  EXPECT_TRUE(pad.velocity && pad.inverted);
  const dj::MidiControl play = mapping.controls()["play"];
  ASSERT_EQ(play.outputs.size(), 2);
  EXPECT_EQ(play.outputs[1].min, 1);
  EXPECT_EQ(play.outputs[1].max, 0x7E);
  EXPECT_EQ(play.outputs[0].name, "led");

  const QList<dj::MidiBinding>& bindings = mapping.bindings();
  ASSERT_EQ(bindings.size(), 4);
  EXPECT_EQ(bindings[1].control.name, "pitch");
  // A binding carries its whole control, not just the name, so the lsbit-input of pitch is
  // reachable from the binding itself.
  EXPECT_EQ(bindings[1].control.lsbInputs.size(), 1);
  EXPECT_EQ(static_cast<quint32>(bindings[1].conditions), 0x80000001u);
  EXPECT_EQ(bindings[2].action, dj::parse_action_name("cue_play"));
  EXPECT_TRUE(bindings[2].value.temporary);
  EXPECT_EQ(bindings[0].lastState, -1);
}

TEST_F(MappingFiles, IncrementalDefaults) {
  const QString midiFile = m_dir.filePath("midi.xml");
  // min gives the decrement range and max the increment range, as nearest and farthest step: 7f-41
  // is read as 0x7F down to 0x41, and 2-3e as 2 up to 0x3E. With the far part or the attribute
  // missing, the seven-bit defaults apply: 0x7F to 0x40 and 1 to 0x3F. A missing steps-per-turn
  // gives 128, an unreadable one 0.
  ASSERT_TRUE(dj::test::writeFile(
      midiFile,
      nameFile(
          "Deck One",
          R"(<control name="jog"><input incremental="yes" min="7F" message="B0 10 {value}"/></control>
                            <control name="jog2"><input incremental="yes" min="7f-41" max="2-3e" steps-per-turn="x" message="B0 11 {value}"/></control>)")));
  ControllerMapping midi(named("Deck One"), m_folders);
  ASSERT_TRUE(midi.load(midiFile, false));
  const dj::MidiInputElement jog = midi.controls()["jog"].inputs.first();
  EXPECT_EQ(jog.decrementStep, 0x7F);
  EXPECT_EQ(jog.decrementFar, 0x40);
  EXPECT_EQ(jog.incrementStep, 0x01);
  EXPECT_EQ(jog.incrementFar, 0x3F);
  EXPECT_EQ(jog.stepsPerTurn, 128);
  const dj::MidiInputElement jog2 = midi.controls()["jog2"].inputs.first();
  EXPECT_EQ(jog2.decrementFar, 0x41);
  EXPECT_EQ(jog2.incrementStep, 2);
  EXPECT_EQ(jog2.stepsPerTurn, 0);  // unreadable; the input thread reads 0 as 128

  const QString hidFile = m_dir.filePath("hid.xml");
  ASSERT_TRUE(dj::test::writeFile(
      hidFile,
      QByteArray(
          R"(<midi hid="1" vid="1a2b" pid="c"><picture/><midi-device>)"
          R"(<control name="wheel"><input incremental="yes" min="0" max="FF" rid="1" bit-offset="0" message-length="8"/></control>)"
          R"(</midi-device><midi-map/></midi>)")));
  ControllerMapping hid(hidDevice(), m_folders);
  ASSERT_TRUE(hid.load(hidFile, false));
  const dj::MidiInputElement wheel = hid.controls()["wheel"].inputs.first();
  // The eight-bit field gets defaults that fit its width, not its min 0 and max FF: as signed
  // bytes 255 is -1 and 128 is -128, so decrements run from 255 down to 128 and increments from 1
  // to 127. This input has no report-length, and its report position still counts as valid.
  EXPECT_EQ(wheel.decrementStep, 255);
  EXPECT_EQ(wheel.decrementFar, 128);
  EXPECT_EQ(wheel.incrementStep, 1);
  EXPECT_EQ(wheel.incrementFar, 127);
  EXPECT_TRUE(wheel.report.valid());
}

TEST_F(MappingFiles, LookupOrder) {
  const QByteArray file = nameFile("Deck One");
  // A.xml, b.xml and c.txt hold the same bytes. Of the two XML names b.xml is the answer, c.txt is
  // passed over, and broken.xml, whose root element is left open, does not match although its
  // start tag carries the right name.
  ASSERT_TRUE(dj::test::writeFile(factory("A.xml"), file));
  ASSERT_TRUE(dj::test::writeFile(factory("b.xml"), file));
  ASSERT_TRUE(dj::test::writeFile(factory("c.txt"), file));
  ASSERT_TRUE(dj::test::writeFile(factory("broken.xml"), "<midi name=\"Deck One\">"));
  EXPECT_EQ(dj::findMappingFile(named("Deck One"), m_folders.factory), factory("b.xml"));
  EXPECT_EQ(dj::mappingFilePath(named("Deck One"), false, m_folders), factory("b.xml"));

  ASSERT_TRUE(dj::test::writeFile(user("a.xml"), file));
  EXPECT_EQ(dj::mappingFilePath(named("Deck One"), false, m_folders), user("a.xml"));

  EXPECT_EQ(dj::mappingFilePath(named("Other"), false, m_folders), QString());
  // The flag asks for a path to write to: with false an unknown controller gives an empty string,
  // with true the default name in the user folder, though no such file exists yet.
  EXPECT_EQ(dj::mappingFilePath(named("Other"), true, m_folders), user("Other.xml"));
  console_id pad = hidDevice();
  EXPECT_EQ(dj::mappingFilePath(pad, true, m_folders), user("Pad Two HID.xml"));

  // A header naming nothing matches no controller.
  ASSERT_TRUE(dj::test::writeFile(user("z.xml"), "<midi><picture/></midi>"));
  EXPECT_EQ(dj::mappingFilePath(named("Deck One"), false, m_folders), user("a.xml"));
}

TEST(MappingFileNames, DefaultNameIsOneSafeFileName) {
  // Slashes, backslashes and control characters turn into underscores, and so do leading dots. In
  // ../../etc/passwd the later two dots may stay, because without a slash they no longer lead out
  // of the folder. Names are cut to 100 characters, and by bytes too: 80 of U+4E2D take 240 bytes
  // in UTF-8, and with the extension that stays below the 255 bytes common file systems allow.
  const struct {
    QString name;
    bool hid;
    QString file;
  } cases[] = {
      {"Deck One", false, "Deck One.xml"},
      {"Deck One", true, "Deck One HID.xml"},
      {"../../etc/passwd", false, "___.._etc_passwd.xml"},
      {"a\\b\nc\x01", false, "a_b_c_.xml"},
      {"..hidden", false, "__hidden.xml"},
      {QString(300, 'x'), false, QString(100, 'x') + ".xml"},
      {QString(100, QChar(0x4E2D)), false, QString(80, QChar(0x4E2D)) + ".xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    console_id id = named(c.name);
    id.hid = c.hid;
    if (c.hid) id.vendorId = 1;
    EXPECT_EQ(dj::defaultMappingFileName(id), c.file);
  }
  EXPECT_EQ(dj::defaultMappingFileName(console_id()), "&0&0&&0.xml");
}

TEST_F(MappingFiles, ImportKeepsEarlierControlsAndEmptyTableWritesNothing) {
  const QString first = m_dir.filePath("first.xml");
  const QString second = m_dir.filePath("second.xml");
  ASSERT_TRUE(dj::test::writeFile(
      first,
      nameFile(
          "Deck One",
          R"(<control name="a"><input message="90 01 00"/></control><control name="b"><input message="90 02 00"/></control>)",
          R"(<map name="a" action="chann=1 action=play_pause value=0"/>)")));
  ASSERT_TRUE(dj::test::writeFile(
      second,
      nameFile(
          "Deck One",
          R"(<control name="b"><input message="90 03 00"/><input message="90 04 00"/></control><control name="b"><input message="90 05 00"/></control>)",
          R"(<map name="a" action="chann=2 action=play_pause value=0"/><map name="b" action="chann=1 action=sync value=0"/>)")));
  ControllerMapping mapping(named("Deck One"), m_folders);
  const QString target = m_dir.filePath("out.xml");
  // write returns true here although it creates no file, so its result alone does not tell a
  // caller that the file exists.
  EXPECT_TRUE(mapping.write(target));  // no controls: nothing written
  EXPECT_FALSE(QFile::exists(target));

  // Loading twice works as an import: controls gather by name, bindings are replaced. Control a
  // stays from the first file. Control b starts with 90 02 00, then takes the second file's two
  // entries in turn; its first input ends as 90 05 00, so a later entry replaces the inputs and
  // does not append to them.
  ASSERT_TRUE(mapping.load(first, false));
  ASSERT_TRUE(mapping.load(second, false));
  ASSERT_EQ(mapping.controls().size(), 2);
  EXPECT_EQ(mapping.controls()["a"].inputs.first().message.text(), "90 01 00");
  EXPECT_EQ(mapping.controls()["b"].inputs.first().message.text(),
            "90 05 00");  // the later control
  // The store holds the second file's bindings only; "a" binds through the
  // control kept from the first file.
  ASSERT_EQ(mapping.bindings().size(), 2);
  EXPECT_EQ(mapping.bindings()[0].channel, 2);
  EXPECT_EQ(dj::midiMappingStore::entries().size(), 1);
}

TEST_F(MappingFiles, SaveNeverWritesTheFactoryFile) {
  const QString factoryFile = factory("Deck One.xml");
  ASSERT_TRUE(dj::test::writeFile(
      factoryFile,
      nameFile("Deck One", R"(<control name="a"><input message="90 01 00"/></control>)",
               R"(<map name="a" action="chann=1 action=play_pause value=0"/>)")));
  const QByteArray before = checksum(factoryFile);

  ControllerMapping mapping(named("Deck One"), m_folders);
  // An empty path makes load search by itself; the user folder is empty, so the factory file is
  // found and recorded. save must not write to that recorded path: it uses the default name in the
  // user folder and moves the record there.
  ASSERT_TRUE(mapping.load({}, true));
  EXPECT_EQ(dj::midiMappingCatalog::recordFor(named("Deck One")).path, factoryFile);
  mapping.bindings().first().channel = 2;
  ASSERT_TRUE(mapping.save());

  EXPECT_EQ(checksum(factoryFile), before);
  const QString userFile = user("Deck One.xml");
  EXPECT_EQ(mapping.lastWrittenPath(), userFile);
  EXPECT_EQ(dj::midiMappingCatalog::recordFor(named("Deck One")).path, userFile);
  EXPECT_TRUE(readAll(userFile).contains("chann=2 "));

  // The next load finds the user's own file first.
  ControllerMapping again(named("Deck One"), m_folders);
  ASSERT_TRUE(again.load({}, false));
  EXPECT_EQ(again.bindings().first().channel, 2);
}

TEST_F(MappingFiles, ACatalogRecordWithoutAFileIsNoRecord) {
  // recordFor hands out a reference, so this plants a path under which no file exists. Being
  // relative, it would resolve against the working directory, which is why the test looks for a
  // stray file there as well as in the user folder.
  dj::midiMappingCatalog::recordFor(named("Deck One")).path = "error";
  ControllerMapping mapping(named("Deck One"), m_folders);
  mapping.controls().insert("a", makeControl("a"));
  ASSERT_TRUE(mapping.save());
  EXPECT_EQ(mapping.lastWrittenPath(), user("Deck One.xml"));
  EXPECT_FALSE(QFile::exists("error"));
  EXPECT_FALSE(QFile::exists(m_folders.user + "/error"));

  dj::mapping_file_info empty;
  empty.path = "";
  ASSERT_TRUE(mapping.write(m_dir.filePath("given.xml"), &empty));
  EXPECT_EQ(mapping.lastWrittenPath(), m_dir.filePath("given.xml"));
}

TEST_F(MappingFiles, NamesOutsideLatin1SurviveAndOldLatin1FilesRead) {
  console_id device = named("Kontrolleur ÿ");
  ControllerMapping mapping(device, m_folders);
  // The last character has no Latin-1 form, so this name survives only if the writer uses UTF-8,
  // which is also what XML without a declaration is taken to be.
  mapping.controls().insert("Drehregler ä 中", makeControl("Drehregler ä 中"));
  dj::MidiBinding b;
  b.control = mapping.controls().first();
  b.value = dj::parse_control_value("Lied-é");
  mapping.bindings().append(b);
  const QString path = m_dir.filePath("utf8.xml");
  ASSERT_TRUE(mapping.write(path));
  EXPECT_FALSE(readAll(path).startsWith("<?xml"));

  ControllerMapping again(device, m_folders);
  ASSERT_TRUE(again.load(path, false));
  EXPECT_TRUE(again.controls().contains("Drehregler ä 中"));
  ASSERT_EQ(again.bindings().size(), 1);
  EXPECT_EQ(again.bindings().first().value.text, "Lied-é");

  // Written by the old writer: Latin-1 bytes, no declaration.
  const QString old = m_dir.filePath("latin1.xml");
  // In these bytes é is the single byte E9 followed by a quotation mark, which is not valid UTF-8.
  // That is how such a file can be told from a UTF-8 one when neither has a declaration.
  ASSERT_TRUE(dj::test::writeFile(
      old, QString("<!DOCTYPE MidiML>\n<midi name=\"Deck One\"><picture/><midi-device>"
                   "<control name=\"Crossfader é\"><input message=\"B0 08 {value}\"/></control>"
                   "</midi-device><midi-map><map name=\"Crossfader é\" action=\"chann=1 "
                   "action=play_pause value=0\"/>"
                   "</midi-map></midi>")
               .toLatin1()));
  ControllerMapping latin(named("Deck One"), m_folders);
  ASSERT_TRUE(latin.load(old, false));
  EXPECT_TRUE(latin.controls().contains("Crossfader é"));
  EXPECT_EQ(latin.bindings().size(), 1);
}

// Renaming in the mapping page rewrites the file in UTF-8: whatever
// encoding the file declared, its header, controls and bindings read back
// as they were, the new name too.
TEST_F(MappingFiles, ARenameKeepsTheCharactersWhateverTheFileDeclared) {
  const QString body =
      "<!DOCTYPE MidiML>\n<midi name=\"Deck One\" map-name=\"Alt ä\"><picture/><midi-device>"
      "<control name=\"Crossfader é\"><input message=\"B0 08 {value}\"/></control>"
      "</midi-device><midi-map><map name=\"Crossfader é\" action=\"chann=1 "
      "action=play_pause value=0\"/></midi-map></midi>\n";
  // Latin-1 bytes serve for the windows-1252 row too, since ä and é have the same codes in both.
  // The x-unknown row declares an encoding that names no real decoder and still has to read as
  // Latin-1.
  const struct {
    const char* declaration;
    bool latin1;  // the bytes
  } cases[] = {
      {"", true},  // the old writer's files
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", true},
      {"<?xml version='1.0' encoding='windows-1252'?>\n", true},
      {"<?xml version=\"1.0\" encoding=\"x-unknown\"?>\n", true},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    const QString text = c.declaration + body;
    const QString path = user("declared.xml");
    ASSERT_TRUE(dj::test::writeFile(path, c.latin1 ? text.toLatin1() : text.toUtf8()));
    dj::mapping_file_info record = dj::readMappingFileInfo(path);
    ASSERT_EQ(record.name, "Alt ä");
    // The new name has a character outside Latin-1, so the rewrite has to change the encoding of
    // the entire file; an old declaration left in place would make the next read misinterpret it.
    // The mapping is loaded afterwards to show that the body was converted along with the header.
    record.name = "Neu é 中";
    ASSERT_TRUE(dj::writeMappingHeader(record));

    EXPECT_EQ(dj::readMappingFileInfo(path).name, "Neu é 中");
    ControllerMapping mapping(named("Deck One"), m_folders);
    ASSERT_TRUE(mapping.load(path, false));
    EXPECT_EQ(mapping.controls().keys(), QStringList{"Crossfader é"});
    EXPECT_EQ(mapping.bindings().size(), 1);
  }
}

// The mapping page's header reader takes the files the mapping reader
// takes: names with a prefix no namespace was declared for are names.
TEST_F(MappingFiles, TheHeaderReaderReadsWhatTheMappingReaderReads) {
  const QString path = user("prefixed.xml");
  // The search text ends in a blank, so the root's start tag is changed and midi-device and
  // midi-map are not. The undeclared prefixes, x on the header and ac on a map, would be an error
  // to a namespace-aware parser.
  ASSERT_TRUE(dj::test::writeFile(
      path, nameFile("Deck One", R"(<control name="a"><input message="90 01 00"/></control>)",
                     R"(<map name="a" ac:tion="chann=1 action=play_pause value=0"/>)")
                .replace("<midi ", "<midi x:y=\"1\" map-name=\"Club\" ")));
  QDomDocument document;
  ASSERT_TRUE(dj::readMappingDocument(path, &document));
  const dj::mapping_file_info record = dj::readMappingFileInfo(path);
  EXPECT_EQ(record.name, "Club");
  EXPECT_EQ(record.identity.names, QStringList{"Deck One"});
}

TEST_F(MappingFiles, FailedWriteKeepsTheOldFile) {
  ControllerMapping mapping(named("Deck One"), m_folders);
  mapping.controls().insert("a", makeControl("a"));
  const QString path = m_dir.filePath("kept.xml");
  ASSERT_TRUE(dj::test::writeFile(path, "old content"));

  // A file size limit of zero makes a write fail without a full disk. Going over the limit
  // normally raises SIGXFSZ, which would end the test program, so the signal is ignored and the
  // write returns an error instead. Only the soft limit is lowered, because raising a lowered hard
  // limit takes privileges.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  none.rlim_cur = 0;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &none);
  const bool written = mapping.write(path);
  // Restored before the checks, as the limit holds for the whole process and would also hit the
  // test's own output when that goes to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(written);
  EXPECT_EQ(readAll(path), "old content");

  // A parent that is a file.
  ASSERT_TRUE(dj::test::writeFile(m_dir.filePath("plain"), "x"));
  EXPECT_FALSE(mapping.write(m_dir.filePath("plain/sub.xml")));
}

TEST_F(MappingFiles, BadFilesLoadWhatIsValid) {
  // An earlier state that a file which does not parse must leave alone.
  ControllerMapping mapping(named("Deck One"), m_folders);
  const QString good = m_dir.filePath("good.xml");
  ASSERT_TRUE(dj::test::writeFile(
      good, nameFile("Deck One", R"(<control name="keep"><input message="90 01 00"/></control>)",
                     R"(<map name="keep" action="chann=1 action=play_pause value=0"/>)")));
  ASSERT_TRUE(mapping.load(good, false));
  // auto drops the reference, so these are copies. The loop loads for the same device and changes
  // the bindings in the store, while the copies keep the state that an unparsable file has to
  // leave in place.
  const auto controls = mapping.controls();
  const auto bindings = mapping.bindings();

  QByteArray huge =
      nameFile("Deck One", R"(<control name="big"><input message="90 02 00"/></control>)",
               R"(<map name="big" action="chann=1 action=play_pause value=0"/>)");
  // The bulk sits in a comment, so the file is large but describes one ordinary control: this size
  // alone is no reason to refuse it.
  huge.replace("<picture/>", "<picture/><!--" + QByteArray(20 * 1024 * 1024, 'x') + "-->");
  QString outputs;
  for (int i = 0; i < 1000; ++i)
    outputs += QStringLiteral("<output message=\"90 %1 00\"/>").arg(i % 100, 2, 10, QChar('0'));

  // The counts build on good.xml, loaded first for each row. A file that parses adds its controls
  // to keep but replaces the bindings: lights makes 2 controls and, having no map, 0 bindings. In
  // the last row ghost names no control and chann=9 is no channel, which gives 2 problems, and the
  // third map binds to keep from the earlier file. A file that does not parse adds one problem and
  // changes neither table.
  const struct {
    const char* what;
    QByteArray bytes;
    bool parses;
    int controls;  // after the load (the table keeps "keep")
    int bindings;
    int problems;
  } cases[] = {
      {"not XML", "this is no mapping", false, 1, 1, 1},
      {"cut short",
       nameFile("Deck One", R"(<control name="x"><input message="90 01 00"/></control>)").left(60),
       false, 1, 1, 1},
      {"empty", "", false, 1, 1, 1},
      {"nested 5,000 deep", dj::test::deeplyNested(5000, "midi", "<!DOCTYPE MidiML>\n"), false, 1,
       1, 1},
      {"entity expansion", dj::test::entityExpansion("midi", 2000, true, "picture"), false, 1, 1,
       1},
      {"20 MB", huge, true, 2, 1, 0},
      {"1,000 outputs", nameFile("Deck One", "<control name=\"lights\">" + outputs + "</control>"),
       true, 2, 0, 0},
      {"bad numbers",
       nameFile(
           "Deck One",
           R"(<control name="n"><input type="interval" min="zz" max="-" message="B0 07 {value}"/><output min="q" message="nope"/><lsbit-input min="zz" max="zz" message="{channel99999999999}"/></control>)",
           R"(<map name="n" action="chann=1 action=play_pause value=0"/>)"),
       true, 2, 1, 2},
      {"map naming no control",
       nameFile(
           "Deck One", {},
           R"(<map name="ghost" action="chann=1 action=play_pause value=0"/><map name="keep" action="chann=9 action=play_pause value=0"/><map name="keep" action="chann=2 action=play_pause value=0"/>)"),
       true, 1, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ControllerMapping m(named("Deck One"), m_folders);
    ASSERT_TRUE(m.load(good, false));
    const QString path = m_dir.filePath("bad.xml");
    ASSERT_TRUE(dj::test::writeFile(path, c.bytes));
    EXPECT_EQ(m.load(path, false), c.parses);
    EXPECT_EQ(m.controls().size(), c.controls);
    EXPECT_EQ(m.bindings().size(), c.bindings);
    EXPECT_EQ(m.problems().size(), c.problems) << m.problems().join('\n').toStdString();
    if (!c.parses) {
      EXPECT_EQ(m.controls(), controls);
      EXPECT_EQ(m.bindings(), bindings);
      // The saved state must hold too, or a revert after the failed load would bring back
      // something other than the good file.
      EXPECT_EQ(m.savedBindings(), bindings);
    }
  }
}

// Renaming a mapping in the settings page rewrites its header: a file past
// the reader's limits is left as it was (a deep one crashed the rewrite),
// and its catalog record names no controller. Also when its bytes are no
// UTF-8, so that it is read as Latin-1, the older files' encoding.
TEST_F(MappingFiles, HostileFilesAreNeitherListedNorRewritten) {
  const QByteArray notUtf8 = readAll(ORVATO_MAPPING_REGRESSIONS "/entity-expansion-not-utf8.xml");
  // readAll gives empty bytes for a missing file; without this check a wrong path would surface
  // later as a misleading failure on empty input.
  ASSERT_FALSE(notUtf8.isEmpty());
  const struct {
    QByteArray bytes;
    const char* reason;  // a word of the refusal
  } files[] = {
      {dj::test::deeplyNested(5000, "midi", "<!DOCTYPE MidiML>\n"), "nested"},
      {dj::test::entityExpansion("midi", 2000, true, "picture"), "entities"},
      {dj::test::entityExpansion("midi", 2000, true, {}, "name"), "entities"},
      {notUtf8, "entities"},
  };
  for (const auto& [bytes, reason] : files) {
    SCOPED_TRACE(bytes.left(40).constData());
    const QString path = user("hostile.xml");
    ASSERT_TRUE(dj::test::writeFile(path, bytes));
    QDomDocument document;
    QString error;
    EXPECT_FALSE(dj::readMappingDocument(path, &document, &error));
    // The reason is checked as well, so that a refusal for plain bad syntax does not pass for one
    // of the limits.
    EXPECT_TRUE(error.contains(QLatin1String(reason))) << error.toStdString();

    dj::mapping_file_info record = dj::readMappingFileInfo(path);
    EXPECT_TRUE(record.identity.names.isEmpty());
    // Path and name are filled in by hand, so that the refusal comes from the file's content and
    // not from an incomplete record.
    record.path = path;
    record.name = "Renamed";
    EXPECT_FALSE(dj::writeMappingHeader(record));
    EXPECT_EQ(readAll(path), bytes);
  }
}

TEST_F(MappingFiles, SaveAndRevert) {
  const QString file = user("Deck One.xml");
  ASSERT_TRUE(dj::test::writeFile(
      file, nameFile("Deck One", R"(<control name="a"><input message="90 01 00"/></control>)",
                     R"(<map name="a" action="chann=1 action=play_pause value=0"/>)")));
  ControllerMapping mapping(named("Deck One"), m_folders);
  ASSERT_TRUE(mapping.load({}, true));
  // revert has to take back unsaved edits to both tables: the added binding goes and control a
  // returns.
  mapping.bindings().append(dj::MidiBinding{});
  mapping.controls().remove("a");
  mapping.revert();
  EXPECT_EQ(mapping.bindings().size(), 1);
  EXPECT_TRUE(mapping.controls().contains("a"));

  mapping.bindings().first().channel = 2;
  // A save moves the state that revert returns to: the file began with channel 1, 2 is saved, 1 is
  // set again, and revert gives 2. As the loaded file already lies in the user folder, save writes
  // to that same path.
  ASSERT_TRUE(mapping.save());
  EXPECT_EQ(mapping.lastWrittenPath(), file);
  mapping.bindings().first().channel = 1;
  mapping.revert();
  EXPECT_EQ(mapping.bindings().first().channel, 2);
}

}  // namespace
