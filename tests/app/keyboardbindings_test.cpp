/*
 * Checks how a shortcut's action text is parsed and written, what makes two bindings equal and
 * which keyboard.xml is used. The parser table goes through parse(), which first seeds the outputs
 * with recognisable values, so a row can tell a field that was written from one left alone. The
 * last test takes the factory file through the same parser and writer: text to binding, back to
 * text and to a binding again, which must end where it began.
 */
#include "app/keyboardbindings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "tests/support/testenv.h"

namespace dj {
namespace {

struct Parsed {
  bool ok = false;
  UIActionEnum action = UI_play;  // anything but what the reader sets
  int channel = -7;
  control_value value;
};

Parsed parse(const QString& text) {
  Parsed p;
  // The parser fills the value when it finds a value word, whether or not the whole text is good:
  // chann=3 with value="0" returns false yet leaves "0" here.
  p.value = parse_control_value("untouched");
  p.ok = parseBindingText(text, &p.action, &p.channel, &p.value);
  return p;
}

TEST(KeyboardBindingText, ParseTable) {
  const QString longWord(10000, QLatin1Char('a'));
  const struct {
    QString text;
    bool ok;
    UIActionEnum action;
    int channel;
    // Null skips the comparison, for the row whose value is the 10,000-letter word.
    const char* value;  // the value's text form
  } cases[] = {
      {R"(chann=1 action=play value="0")", true, UI_play, 1, "0"},
      {R"(chann=1  action=nothing value="0")", true, UI_nothing, 1, "0"},
      {R"(chann=1  action=nothin value="0")", false, UI_nothing, 1, "0"},
      {R"(chann=default  action=play_pause value="0")", true, UI_play_pause, 0, "0"},
      {R"(chann=3  action=play_pause value="0")", false, UI_play_pause, 0, "0"},
      // A good action and channel without a value: false, the value untouched.
      {R"(chann=1  action=play_pause)", false, UI_play_pause, 1, "untouched"},
      {R"(chann=1  action=cue_stop value="+64 temporary")", true, UI_cue_stop, 1, "+64 temporary"},
      // A marker before the value does not hold the value word open.
      {R"(temporary chann=1  action=play_pause value=+5 x)", true, UI_play_pause, 1, "+5"},
      // Conditions are not the keyboard's; they are passed over.
      {R"(chann=2  action=play_pause value="0" conditions="zz")", true, UI_play_pause, 2, "0"},
      {R"(chann=1 "action=play_pause value="0")", false, UI_nothing, 1, "untouched"},
      {R"(")", false, UI_nothing, 0, "untouched"},
      {"", false, UI_nothing, 0, "untouched"},
      {"chann=1 value=0 " + longWord + " action=", false, UI_nothing, 1, "0"},
      {"chann=1 action=play_pause " + longWord + " value=", true, UI_play_pause, 1, "0"},
      {"chann=1 action=play_pause value=\"" + longWord, true, UI_play_pause, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(80).toStdString());
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(p.action, c.action);
    EXPECT_EQ(p.channel, c.channel);
    if (c.value) {
      EXPECT_EQ(format_control_value(p.value), c.value);
    }
  }
  // The rows compare only the text form; here the fields behind it are checked: the plus sign
  // makes an increment, 64 is its amount, and the trailing word sets the flag.
  const Parsed momentary = parse(R"(chann=1  action=cue_stop value="+64 temporary")");
  EXPECT_EQ(momentary.value.kind, CV_increment);
  EXPECT_EQ(momentary.value.value, 64);
  EXPECT_TRUE(momentary.value.temporary);
}

TEST(KeyboardBindingText, WrittenFormHasNoConditions) {
  keyboard_binding b;
  b.action = UI_cue_stop;
  b.channel = kChannelActive;
  b.value = parse_control_value("auto temporary");
  EXPECT_EQ(keyboardBindingText(b), R"(chann=active  action=cue_stop value="auto temporary")");
  EXPECT_EQ(keyboardBindingText(keyboard_binding()),
            R"(chann=default  action=nothing value="auto")");
}

TEST(KeyboardBinding, TheValueTakesNoPartInEquality) {
  keyboard_binding a;
  a.action = UI_crossfader;
  a.key = QKeySequence(QStringLiteral("Ctrl+Left"));
  a.value = parse_control_value("-2048");
  keyboard_binding b = a;
  b.value = parse_control_value("reset temporary");
  EXPECT_EQ(a, b);
  b.key = QKeySequence(QStringLiteral("Ctrl+Right"));
  EXPECT_NE(a, b);
  // Starts from a again so that the channel is the one difference left; the key changed above
  // would hide it.
  b = a;
  b.channel = 1;
  EXPECT_NE(a, b);
}

TEST(KeyboardFilePath, ReadsTheUsersFileElseTheFactoryCopyAndWritesTheUsers) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // Two levels that do not exist yet, so making the folder has to create its parents too.
  const QString data = root.filePath("data/deeper");
  const QString application = root.filePath("share");
  const QString user = data + "/keyboard/keyboard.xml";
  const QString factory = application + "/keyboard/keyboard.xml";

  // Nothing anywhere: both are the user's file, and its folder is made.
  EXPECT_EQ(keyboardFilePath(false, data, application), user);
  EXPECT_TRUE(QDir(data + "/keyboard").exists());
  EXPECT_EQ(keyboardFilePath(true, data, application), user);

  ASSERT_TRUE(test::writeFile(factory, "<keyboard/>"));
  // Only the first argument differs between these two calls: false finds the factory copy because
  // there is no user file, while true still gives the user's path, so a save leaves the factory
  // file alone.
  EXPECT_EQ(keyboardFilePath(false, data, application), factory);
  EXPECT_EQ(keyboardFilePath(true, data, application), user);

  ASSERT_TRUE(test::writeFile(user, "<keyboard/>"));
  EXPECT_EQ(keyboardFilePath(false, data, application), user);
  EXPECT_EQ(keyboardFilePath(true, data, application), user);
}

// The factory shortcut file: every "map" reads as a binding, is written
// back by the page's form to the same text, and names its key in Qt's
// portable text.
TEST(FactoryKeyboardFile, EveryMapReadsAndWritesBackTheSame) {
  QFile file(qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/share/orvato/keyboard/keyboard.xml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QList<keyboard_binding> bindings;
  bool doctype = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isDTD()) doctype = xml.dtdName() == QLatin1String("KeyboardML");
    if (!xml.isStartElement() || xml.name() != QLatin1String("map")) continue;
    const QString name = xml.attributes().value("name").toString();
    const QString text = xml.attributes().value("action").toString();
    SCOPED_TRACE(text.toStdString());
    keyboard_binding b;
    ASSERT_TRUE(parseBindingText(text, &b.action, &b.channel, &b.value));
    b.key = QKeySequence::fromString(name, QKeySequence::PortableText);
    EXPECT_FALSE(b.key.isEmpty()) << name.toStdString();
    // Asks more than a known key: a name Qt accepts but spells differently would come back changed
    // here.
    EXPECT_EQ(b.key.toString(QKeySequence::PortableText), name);
    EXPECT_EQ(keyboardBindingText(b), text);

    // Parsed a second time from the written text and compared field by field, since == on bindings
    // would pass over the value.
    keyboard_binding again;
    ASSERT_TRUE(
        parseBindingText(keyboardBindingText(b), &again.action, &again.channel, &again.value));
    EXPECT_EQ(again.action, b.action);
    EXPECT_EQ(again.channel, b.channel);
    EXPECT_EQ(again.value.kind, b.value.kind);
    EXPECT_EQ(again.value.value, b.value.value);
    EXPECT_EQ(again.value.temporary, b.value.temporary);
    bindings.append(b);
  }
  // atEnd() is also true after a parse error, so without this check a broken file would just end
  // the loop early.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_TRUE(doctype);
  // Thirteen built-in bindings and seven for the decks and the crossfader,
  // each on a key of its own.
  ASSERT_EQ(bindings.size(), 20);
  // A set drops duplicates, so 20 bindings leave 20 keys only when no two share one.
  QSet<QKeySequence> keys;
  for (const keyboard_binding& b : bindings) keys.insert(b.key);
  EXPECT_EQ(keys.size(), 20);
}

}  // namespace
}  // namespace dj
