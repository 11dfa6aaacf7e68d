/*
 * Checks how a definition string is split at semicolons and how each reader turns a field's text
 * into a channel, action, number, font, colour or choice. Splitting keeps spaces, so the readers
 * cope with them themselves. Text that a reader can't use gives the same default as a missing
 * field, unless the caller passes its own fallback.
 */
#include "skin/controls/definitionfields.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>

using dj::view::DefinitionFields;

TEST(DefinitionFields, SplitKeepsEmptyFieldsAndReadsPastTheEndAsEmpty) {
  struct Case {
    const char* definition;
    QStringList fields;
  } cases[] = {
      {"a;;b;", {"a", "", "b", ""}},
      {";;", {"", "", ""}},
      {"", {""}},
      {" a ; b", {" a ", " b"}},  // nothing trimmed
  };
  for (const Case& c : cases) {
    const DefinitionFields fields(c.definition);
    // Stops here on a mismatch, since the loop below indexes the expected list by the actual size.
    ASSERT_EQ(fields.size(), c.fields.size()) << c.definition;
    for (int i = 0; i < fields.size(); ++i) EXPECT_EQ(fields.text(i), c.fields[i]) << c.definition;
    // A view reading more fields than the string has gets empty ones and
    // each reader's default.
    EXPECT_TRUE(fields.text(fields.size()).isEmpty());
    EXPECT_TRUE(fields.text(40).isEmpty());
    EXPECT_TRUE(fields.text(-1).isEmpty());
    EXPECT_EQ(fields.channel(12), 0);
    EXPECT_EQ(fields.action(12), dj::UI_nothing);
    EXPECT_EQ(fields.integer(12), 0);
    EXPECT_FALSE(fields.colour(12).isValid());
    EXPECT_EQ(fields.font(12), QGuiApplication::font());
  }
}

namespace {
// Global because Qt takes a plain function pointer as message handler, which can't capture a
// counter.
int g_messages = 0;
void countMessages(QtMsgType, const QMessageLogContext&, const QString&) { ++g_messages; }
}  // namespace

// Readers give their defaults quietly: a skin logs nothing for a field.
TEST(DefinitionFields, FieldKindsAndTheirDefaults) {
  g_messages = 0;
  // The checks up to the restore are all EXPECT, so a failure can't leave the counting handler
  // installed.
  QtMessageHandler previous = qInstallMessageHandler(countMessages);
  const DefinitionFields f(
      " active ;\"1\";3;1000;PLAY_PAUSE;no_such_action;12abc; -7 ;+5;"
      "NoSuchFamily,6,-1,5,50,0,0,0,0,0;nonsense;#c0c0c0;red;#12345;right;Right");
  EXPECT_EQ(f.channel(0), -1);
  // Quotes around the number are ignored.
  EXPECT_EQ(f.channel(1), 1);
  EXPECT_EQ(f.channel(2), 0);
  EXPECT_EQ(f.channel(3), 0);
  // Action names match in any case, unlike the choices read by enumeration below.
  EXPECT_EQ(f.action(4), dj::UI_play_pause);
  EXPECT_EQ(int(f.action(4)), 14);
  EXPECT_EQ(f.action(5), dj::UI_nothing);

  // Starts true to show that a failed read clears it: 12abc gives 0, not its leading 12.
  bool ok = true;
  EXPECT_EQ(f.integer(6, &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(f.integer(7, &ok), -7);
  EXPECT_TRUE(ok);
  EXPECT_EQ(f.integer(8), 5);

  EXPECT_EQ(f.font(9), QGuiApplication::font());   // unknown family
  EXPECT_EQ(f.font(10), QGuiApplication::font());  // not a font description
  EXPECT_EQ(f.colour(11), QColor(0xc0, 0xc0, 0xc0));
  EXPECT_EQ(f.colour(12), QColor(Qt::red));
  EXPECT_FALSE(f.colour(13).isValid());
  // The result is an index into the list: right is 1, while Right matches nothing and gives the
  // fallback 2.
  EXPECT_EQ(f.enumeration(14, {"left", "right", "center"}, 2), 1);
  EXPECT_EQ(f.enumeration(15, {"left", "right", "center"}, 2), 2);

  EXPECT_EQ(DefinitionFields("").font(0), QGuiApplication::font());
  // Without semicolons the commas are all one field: a font description with separators but no
  // values.
  EXPECT_EQ(DefinitionFields(",,,,,,,,,,,,,,,,,,,,,").font(0), QGuiApplication::font());
  qInstallMessageHandler(previous);
  EXPECT_EQ(g_messages, 0);

  // Two words in one field set separate members, the kind and the temporary flag.
  const dj::control_value value = DefinitionFields(";;auto temporary").value(2);
  EXPECT_EQ(value.kind, dj::CV_auto);
  EXPECT_TRUE(value.temporary);
}

TEST(DefinitionFields, AKnownFontIsKept) {
  ASSERT_FALSE(QFontDatabase::families().isEmpty());
  // Taken from the installed families, since an unknown one would give the default font. Weight 75
  // means bold in this ten-part description.
  const QString family = QFontDatabase::families().first();
  const DefinitionFields f(family + ",11,-1,5,75,0,0,0,0,0");
  EXPECT_EQ(f.font(0).family(), family);
  EXPECT_EQ(f.font(0).pointSize(), 11);
  EXPECT_TRUE(f.font(0).bold());
  // So is a family mapped onto an installed one.
  QFont::insertSubstitution("SkinOnlyFamily", family);
  EXPECT_EQ(DefinitionFields("SkinOnlyFamily,7,-1,5,50,0,0,0,0,0").font(0).pointSize(), 7);
}

TEST(DefinitionFields, ToolTipIsTheActionsHelp) {
  EXPECT_EQ(DefinitionFields::tool_tip(dj::UI_play_pause), dj::action_help(dj::UI_play_pause));
  EXPECT_FALSE(DefinitionFields::tool_tip(dj::UI_play_pause).isEmpty());
}
