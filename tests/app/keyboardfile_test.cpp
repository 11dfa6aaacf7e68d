// The shortcut file's reader and writer over real files: the written form
// byte for byte, what hostile or broken files give, and a failed write.
#include "app/keyboardfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "tests/support/hostilexml.h"
#include "tests/support/testenv.h"

namespace dj {
namespace {

keyboard_binding binding(const QKeySequence& key, UIActionEnum action, int channel,
                         const char* value) {
  keyboard_binding b;
  b.key = key;
  b.action = action;
  b.channel = channel;
  b.value = parse_control_value(QString::fromLatin1(value));
  return b;
}

// Every field, the value's included (equality leaves the value out).
void expectSame(const QList<keyboard_binding>& a, const QList<keyboard_binding>& b) {
  // An ASSERT in a helper returns from the helper alone, so after a size mismatch the loop is
  // skipped but the calling test runs on.
  ASSERT_EQ(a.size(), b.size());
  for (qsizetype i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].action, b[i].action);
    EXPECT_EQ(a[i].channel, b[i].channel);
    EXPECT_EQ(a[i].key, b[i].key);
    EXPECT_EQ(format_control_value(a[i].value), format_control_value(b[i].value));
    EXPECT_EQ(a[i].value.kind, b[i].value.kind);
    EXPECT_EQ(a[i].value.value, b[i].value.value);
    EXPECT_EQ(a[i].value.temporary, b[i].value.temporary);
    EXPECT_EQ(a[i].value.text, b[i].value.text);
  }
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so a comparison with
// expected text fails instead of stopping the test.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Between them these cover a key with a modifier, no key with no action, and a letter outside
// ASCII, whose encoding the golden comparison then fixes byte by byte.
const QList<keyboard_binding> kThree = {
    binding(QKeySequence(Qt::CTRL | Qt::Key_A), UI_play_pause, 1, "0"),
    binding(QKeySequence(), UI_nothing, 0, "auto"),
    binding(QKeySequence(Qt::Key_Adiaeresis), UI_cue_stop, 2, "auto temporary"),
};

TEST(KeyboardFile, ThreeBindingsWriteTheGoldenFileAndReadBackEqual) {
  QTemporaryDir dir;
  const QString golden =
      qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/tests/settings/data/keyboard_three.xml";
  const QString path = dir.filePath("keyboard.xml");
  ASSERT_TRUE(writeKeyboardFile(path, kThree));
  EXPECT_EQ(readAll(path), readAll(golden));

  QList<keyboard_binding> read;
  ASSERT_TRUE(readKeyboardFile(path, read));
  expectSame(read, kThree);

  // Reading appends.
  ASSERT_TRUE(readKeyboardFile(golden, read));
  EXPECT_EQ(read.size(), 6);
}

TEST(KeyboardFile, AnEmptyListWritesAnEmptyDocument) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keyboard.xml");
  // Three bindings go in first, so the empty write has to replace longer contents; leftovers would
  // show in the byte comparison.
  ASSERT_TRUE(writeKeyboardFile(path, kThree));
  ASSERT_TRUE(writeKeyboardFile(path, {}));
  EXPECT_EQ(readAll(path), QByteArray("<!DOCTYPE KeyboardML>\n<keyboard/>\n"));
  QList<keyboard_binding> read;
  // An empty keyboard element is a good file with no bindings and reads true, unlike a file of
  // zero bytes, which the table of broken files expects to be refused.
  EXPECT_TRUE(readKeyboardFile(path, read));
  EXPECT_TRUE(read.isEmpty());
}

TEST(KeyboardFile, AFailedWriteKeepsTheOldFileWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keyboard.xml");
  ASSERT_TRUE(writeKeyboardFile(path, kThree));
  const QByteArray before = readAll(path);

  // Root writes anywhere: a file size limit of 0 makes the write fail.
  signal(SIGXFSZ, SIG_IGN);
  // The limit holds for the whole process, and the signal it raises would by default end it, which
  // is why the signal is ignored first. The old limits are kept to be put back.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  // Only the soft limit is lowered. The hard limit stays, so even an unprivileged process may
  // raise the soft one again.
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  // The result is kept and checked only after the limit is lifted, since under it a failed check
  // could not write its message to a log file either.
  const bool written = writeKeyboardFile(path, {kThree[0]});
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(written);
  EXPECT_EQ(readAll(path), before);
  // The failed write must leave no temporary or half-written file beside the old one.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keyboard.xml"});

  // A folder in the way.
  EXPECT_FALSE(writeKeyboardFile(dir.filePath("keyboard.xml/inside.xml"), kThree));
}

// Every map has the same key and action, so only the count differs between texts; the reader keeps
// the repeats, and 10,000 equal maps give 10,000 bindings.
QByteArray maps(int count) {
  QByteArray text = "<keyboard>\n";
  for (int i = 0; i < count; ++i)
    text += " <map name=\"A\" action=\"chann=1  action=play value=&quot;0&quot;\"/>\n";
  return text + "</keyboard>\n";
}

TEST(KeyboardFile, BrokenAndHostileFiles) {
  // Left without its closing tag on purpose: alone it is the file cut short, and the cases that
  // need the element whole add the closing tag themselves.
  const QByteArray good =
      "<keyboard><map name=\"B\" action=\"chann=1  action=play value=&quot;0&quot;\"/>";
  // Well-formed, so only its length can refuse it: the comment holds as many spaces as the whole
  // limit, and the rest of the file takes it over.
  QByteArray oversized = good + "</keyboard>";
  oversized += "<!--" + QByteArray(int(kMaxKeyboardFileBytes), ' ') + "-->";
  // Each entity is ten of the one before: a is 10 letters, b 100, c 1,000, up to f with 1,000,000.
  // The file itself is small, and a value of a million plain letters reads, so what is refused
  // here is the expansion.
  const QByteArray laughs =
      "<!DOCTYPE k [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "]><keyboard><map name=\"A\" action=\"chann=1  action=play value=&f;\"/></keyboard>";
  // A million letters is still under 1 MiB (1,048,576 bytes), so the file reads; the name is no
  // key Qt knows, and the binding is kept with an empty one.
  const QByteArray bigName = "<keyboard><map name=\"" + QByteArray(1000000, 'K') +
                             "\" action=\"chann=1  action=play value=0\"/></keyboard>";
  const QByteArray bigValue =
      "<keyboard><map name=\"V\" action=\"chann=1  action=play value=" + QByteArray(1000000, 'v') +
      "\"/></keyboard>";
  const struct {
    const char* what;
    QByteArray text;
    bool reads;
    int bindings;
    QString firstKey;  // portable text of the first binding's key
  } cases[] = {
      {"not XML", "chann=1  action=play value=0", false, 0, {}},
      {"empty", "", false, 0, {}},
      {"cut short", good, false, 0, {}},
      {"two roots", good + "</keyboard><keyboard/>", false, 0, {}},
      {"not UTF-8", "<keyboard><map name=\"\xff\xfe\" action=\"\xc3\"/></keyboard>", false, 0, {}},
      {"over 1 MiB", oversized, false, 0, {}},
      {"10,000 maps", maps(kMaxKeyboardFileMaps), true, kMaxKeyboardFileMaps, "A"},
      {"100,000 maps", maps(100000), false, 0, {}},
      {"entities beyond the reader's limit", laughs, false, 0, {}},
      {"one 4,000-character entity referred to 2,000 times",
       test::entityExpansion("keyboard", 2000, true, "map", "action"),
       false,
       0,
       {}},
      {"nested 5,000 deep", test::deeplyNested(5000, "keyboard"), false, 0, {}},
      {"an internal entity",
       "<!DOCTYPE k [<!ENTITY v \"&quot;0&quot;\">]><k><map name=\"C\" "
       "action=\"chann=1  action=play value=&v;\"/></k>",
       true, 1, "C"},
      {"an external entity is not fetched",
       "<!DOCTYPE k [<!ENTITY v SYSTEM \"/etc/passwd\">]><k><map name=\"C\" "
       "action=\"chann=1  action=play value=&v;\"/></k>",
       false,
       0,
       {}},
      {"a name of 1 MB: no key", bigName, true, 1, ""},
      {"an action of 1 MB: a long value", bigValue, true, 1, "V"},
      {"a key Qt does not know",
       "<keyboard><map name=\"Hyper+Nope\" action=\"chann=1  action=play value=0\"/></keyboard>",
       true, 1, ""},
      {"two keys are not one",
       "<keyboard><map name=\"A, B\" action=\"chann=1  action=play value=0\"/></keyboard>", true, 1,
       ""},
      {"no name: no key", "<keyboard><map action=\"chann=1  action=play value=0\"/></keyboard>",
       true, 1, ""},
      {"no action: skipped", "<keyboard><map name=\"A\"/>text<!--c--></keyboard>", true, 0, {}},
      {"one without chann= beside a valid one",
       "<keyboard><map name=\"A\" action=\"action=play value=0\"/>"
       "<map name=\"D\" action=\"chann=2  action=play value=0\"/></keyboard>",
       true, 1, "D"},
      {"another root and element names",
       "<!DOCTYPE Other><shortcuts><key name=\"E\" action=\"chann=1  action=play value=0\">"
       "<map name=\"F\" action=\"chann=1  action=play value=0\"/></key></shortcuts>",
       true, 1, "E"},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath("case.xml");
    ASSERT_TRUE(test::writeFile(path, c.text));
    // The list starts with one binding. A refused file must leave exactly that one, even where a
    // good map came before the fault, as in the file cut short, so a bad file is never taken in
    // part.
    QList<keyboard_binding> read = {kThree[0]};
    EXPECT_EQ(readKeyboardFile(path, read), c.reads);
    ASSERT_EQ(read.size(), 1 + c.bindings);
    if (c.bindings > 0) {
      EXPECT_EQ(read[1].key.toString(QKeySequence::PortableText), c.firstKey);
      // What reads writes back and reads again the same.
      const QList<keyboard_binding> first = read.mid(1);
      ASSERT_TRUE(writeKeyboardFile(dir.filePath("again.xml"), first));
      QList<keyboard_binding> again;
      ASSERT_TRUE(readKeyboardFile(dir.filePath("again.xml"), again));
      expectSame(again, first);
    }
  }
  QList<keyboard_binding> none;
  EXPECT_FALSE(readKeyboardFile(dir.filePath("missing.xml"), none));
  EXPECT_FALSE(readKeyboardFile(dir.path(), none));
}

// A save writes back what was read, text for text, where nothing was
// edited: the value's written form would round numbers to six digits, turn
// an empty value into "0" and "07" into "7", and a key this Qt does not
// know into no name at all.
TEST(KeyboardFile, UneditedBindingsAreWrittenBackAsRead) {
  // C has one space after the channel where the writer puts two, so the byte comparison also shows
  // that the spacing is kept.
  const QByteArray file =
      "<!DOCTYPE KeyboardML>\n<keyboard>\n"
      " <map name=\"A\" action=\"chann=1  action=play value=&quot;12345.678&quot;\"/>\n"
      " <map name=\"B\" action=\"chann=1  action=play value=&quot;&quot;\"/>\n"
      " <map name=\"C\" action=\"chann=2 action=play value=&quot;07&quot;\"/>\n"
      " <map name=\"Hyper+Nope\" action=\"chann=1  action=play value=&quot;0&quot;\"/>\n"
      "</keyboard>\n";
  QTemporaryDir dir;
  const QString path = dir.filePath("keyboard.xml");
  ASSERT_TRUE(test::writeFile(path, file));
  QList<keyboard_binding> list;
  ASSERT_TRUE(readKeyboardFile(path, list));
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(keyboardFileText(list), file);

  // What is edited is written in the writer's form; the rest stays.
  list[0].value = parse_control_value("12345.5");
  // One changed field rewrites the whole action text, so C also gets the writer's two spaces and
  // its 07 becomes 7.
  list[2].channel = 1;
  list[3].key = QKeySequence(Qt::Key_D);
  const QByteArray written = keyboardFileText(list);
  EXPECT_TRUE(
      written.contains("name=\"A\" action=\"chann=1  action=play value=&quot;12345.5&quot;\""))
      << written.constData();
  EXPECT_TRUE(written.contains("value=&quot;&quot;")) << written.constData();
  EXPECT_TRUE(written.contains("name=\"C\" action=\"chann=1  action=play value=&quot;7&quot;\""))
      << written.constData();
  EXPECT_TRUE(written.contains("name=\"D\"")) << written.constData();
  EXPECT_FALSE(written.contains("Hyper")) << written.constData();
}

TEST(KeyboardFile, BuiltInsStandInReverseAndAreNotDoubled) {
  QList<keyboard_binding> list;
  loadDefaultKeyboardMap(list);
  ASSERT_EQ(list.size(), 13);
  EXPECT_EQ(list.first().key, QKeySequence(Qt::Key_8));
  EXPECT_EQ(list.first().action, UI_toggle_crt_arranger_beat);
  EXPECT_EQ(list.first().channel, 2);
  EXPECT_EQ(format_control_value(list.first().value), "8");
  EXPECT_EQ(list.last().key, QKeySequence(Qt::Key_Space));
  EXPECT_EQ(keyboardBindingText(list.last()), R"(chann=default  action=BPM_tap value="1")");
  EXPECT_EQ(list[12 - 1].key, QKeySequence(Qt::Key_Up));
  EXPECT_EQ(format_control_value(list[12 - 1].value), "-1");

  // Present ones stay where they are; the others go in front.
  QList<keyboard_binding> some = {binding(QKeySequence(Qt::Key_Space), UI_BPM_tap, 0, "5")};
  loadDefaultKeyboardMap(some);
  // The binding given has the key, action and channel of the built-in space bar but the value 5
  // instead of 1. Equality leaves the value out, so it counts as present: 12 others are added, 13
  // in all, and the 5 survives.
  ASSERT_EQ(some.size(), 13);
  EXPECT_EQ(format_control_value(some.last().value), "5");
}

}  // namespace
}  // namespace dj
