// Waveform colour themes: the colour file's reading rules, and the load,
// select and save steps with the table the analysis gets and notification 16.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "audio/records/waveformcolortable.h"
#include "settings/waveformcolorthemes.h"
#include "tests/support/hostilexml.h"
#include "tests/support/testenv.h"

using dj::waveform_color_theme;

namespace {

QString fixture(const QByteArray& xml) {
  static QTemporaryDir dir;
  static int n = 0;
  const QString path = dir.path() + QStringLiteral("/colors%1.xml").arg(++n);
  dj::test::writeFile(path, xml);
  return path;
}

QStringList names(const QList<waveform_color_theme>& themes) {
  QStringList out;
  for (const auto& t : themes) out << t.name;
  return out;
}

}  // namespace

TEST(WaveformThemes, ReadingRules) {
  const QColor black(0, 0, 0);
  struct Case {
    const char* name;
    QByteArray xml;  // empty: no file
    QStringList names;
    QList<QColor> firstColours;
    const char* refused = "";  // what the warning says when the file is refused
  };
  QByteArray twenty = "<t><a name=\"Twenty\">";
  for (int i = 0; i < 20; ++i)
    twenty += "<c colorRGB=\"#0000" + QByteArray::number(10 + i) + "\"/>";
  twenty += "</a></t>";
  QByteArray many = "<t>";
  for (int i = 0; i < 10000; ++i) many += "<a name=\"T" + QByteArray::number(i) + "\"><c/></a>";
  many += "</t>";
  const std::vector<Case> cases = {
      {"no file", "", {}, {}},
      {"not xml", "<t><a name=\"x\">", {}, {}},
      {"empty theme and comment child",
       "<t><a name=\"Empty\"/><b name=\"Comment\"><!-- c --></b></t>",
       {"Comment"},
       {black}},
      {"colours",
       "<t><a name=\"C\"><c colorRGB=\"#FF8000\"/><c colorRGB=\"#GG0000\"/><c "
       "colorRGB=\"rgb(1,2,3)\"/><c/><c colorRGB=\"RED\"/><c colorRGB=\"#fff\"/></a></t>",
       {"C"},
       {QColor(0xff, 0x80, 0), black, black, black, QColor(255, 0, 0), QColor(255, 255, 255)}},
      {"no or empty name",
       "<t><a><c/></a><a name=\"\"><c/></a><x name=\"N\"><y/></x></t>",
       {"N"},
       {black}},
      {"two of one name",
       "<t><a name=\"D\"><c colorRGB=\"red\"/></a><a name=\"D\"><c/></a></t>",
       {"D", "D"},
       {QColor(255, 0, 0)}},
      {"over 1 MiB",
       "<t><a name=\"Big\"><c/></a>" + QByteArray(1024 * 1024, ' ') + "</t>",
       {},
       {},
       "larger than 1024 KiB"},
      // Refused before a document is built: one this deep once parsed for
      // minutes and crashed as it was destroyed.
      {"nested 5,000 deep",
       "<t><a name=\"Deep\"><c/>" + dj::test::deeplyNested(5000) + "</a></t>",
       {},
       {},
       "nested"},
      {"entity expansion",
       dj::test::entityExpansion("t", 2000, true, "a", "name"),
       {},
       {},
       "entities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString refused;
    const auto themes = dj::readColorThemes(
        c.xml.isEmpty() ? QString("/nonexistent/colors.xml") : fixture(c.xml), &refused);
    EXPECT_EQ(names(themes), c.names);
    // A missing file or one that is not XML is silent; a refused one says
    // why (an empty list alone told the user nothing).
    if (*c.refused)
      EXPECT_TRUE(refused.startsWith("The colour file ") && refused.contains(c.refused))
          << refused.toStdString();
    else
      EXPECT_EQ(refused, "");
    if (!themes.isEmpty()) {
      EXPECT_EQ(themes.first().colors, c.firstColours);
    }
  }
  EXPECT_EQ(dj::readColorThemes(fixture(twenty)).first().colors.size(), 20);
  const auto listed = dj::readColorThemes(fixture(many));
  ASSERT_EQ(listed.size(), 256);
  EXPECT_EQ(listed.last().name, "T255");
  EXPECT_EQ(dj::argbTable({"x", {QColor("#FF8000")}}), (QVector<quint32>{0xFFFF8000u}));
}

TEST(WaveformThemes, LoadSelectSave) {
  auto* store = dj::settings_manager::instance();
  QSignalSpy notes(&dj::app_settings::instance(), &dj::app_settings::settings_changed);
  const QString path = fixture(
      "<t><a name=\"One\"><c colorRGB=\"#010203\"/><c colorRGB=\"#040506\"/></a>"
      "<a name=\"Two\"><c colorRGB=\"#0A0B0C\"/></a><a name=\"One\"><c "
      "colorRGB=\"#FFFFFF\"/></a></t>");
  auto table = [] { return dj::audio::waveformColorTable(); };

  // No file: nothing stored, nothing applied.
  dj::WaveformThemes none;
  none.read("/nonexistent/colors.xml");
  EXPECT_EQ(none.load(), -1);
  EXPECT_FALSE(store->hasValue(Settings_General, "waveform-color-theme"));

  // First start: the first theme is stored and applied by the save's reload.
  dj::WaveformThemes themes;
  themes.read(path);
  EXPECT_EQ(themes.load(), -1);
  EXPECT_EQ(store->value(Settings_General, "waveform-color-theme"), "One");
  themes.save();  // nothing selected yet
  EXPECT_EQ(themes.load(), 0);
  EXPECT_EQ(table().count(), 2);
  EXPECT_EQ(table().gradient(1.0), 0xFF040506u);
  EXPECT_EQ(notes.count(), 0);

  // Another theme: applied once, announced once; applying it again is silent.
  themes.select(1);
  themes.save();
  EXPECT_EQ(table().count(), 1);
  EXPECT_EQ(table().color(0), 0xFF0A0B0Cu);
  ASSERT_EQ(notes.count(), 1);
  EXPECT_EQ(notes.at(0).at(0).value<SettingsCategory_enum>(), Settings_WaveformColors);
  EXPECT_EQ(themes.load(), 1);
  themes.save();
  EXPECT_EQ(notes.count(), 1);

  // The second "One" stores the shared name; the reload makes the first current.
  themes.select(2);
  themes.save();
  EXPECT_EQ(themes.load(), 0);
  EXPECT_EQ(table().count(), 2);

  // A stored name no longer in the file changes nothing.
  store->setValue(Settings_General, "waveform-color-theme", "Gone");
  EXPECT_EQ(themes.load(), -1);
  EXPECT_EQ(themes.applied().name, "One");
  EXPECT_EQ(store->value(Settings_General, "waveform-color-theme"), "Gone");
  themes.select(-1);
  themes.select(99);
  EXPECT_EQ(themes.selected().name, "One");
}

TEST(WaveformThemes, ShippedFileStartsWithTheStartingColours) {
  const auto themes =
      dj::readColorThemes(qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/share/orvato/colors.xml");
  ASSERT_FALSE(themes.isEmpty());
  EXPECT_EQ(dj::argbTable(themes.first()), (QVector<quint32>{0xFFD00000u, 0xFFDCFF00u}));
}
