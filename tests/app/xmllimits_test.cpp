#include "app/xmllimits.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QXmlStreamReader>

#include "tests/support/heapinuse.h"
#include "tests/support/hostilexml.h"

using namespace dj;

namespace {

struct LimitCase {
  const char* name;
  QByteArray text;
  bool within;
  const char* reason;  // a word of the message when refused
};

std::vector<LimitCase> limitCases() {
  QByteArray smallEntity = "<!DOCTYPE r [<!ENTITY e \"four\">]><r>&e; and some text</r>";
  return {
      {"plain", "<r a=\"1\"><b>text &amp; more</b></r>", true, ""},
      {"at the depth limit", test::deeplyNested(kMaxXmlDepth), true, ""},
      {"one past the depth limit", test::deeplyNested(kMaxXmlDepth + 1), false, "nested"},
      {"5,000 deep", test::deeplyNested(5000), false, "nested"},
      {"an entity within the file's size", smallEntity, true, ""},
      {"entity in text", test::entityExpansion("r", 1000), false, "entities"},
      {"entity in an attribute", test::entityExpansion("r", 1000, true), false, "entities"},
      // Refused at the document type, before the reader expands the whole
      // attribute or text in one token.
      {"100,000 references in one attribute", test::entityExpansion("r", 100000, true), false,
       "entities"},
      {"references to predefined entities only",
       "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(100, 'x') + "\">]><r>&e;" +
           QByteArray("&amp;&lt;&#65;").repeated(1000) + "</r>",
       true, ""},
      // Not well-formed is the parser's to report, with line and column.
      {"malformed", "<r><b></r>", true, ""},
  };
}

}  // namespace

TEST(XmlLimits, RefusesDeepNestingAndEntityGrowthBeforeABuild) {
  for (const LimitCase& c : limitCases()) {
    SCOPED_TRACE(c.name);
    QString why;
    EXPECT_EQ(withinXmlLimits(c.text, &why), c.within) << why.toStdString();
    EXPECT_EQ(withinXmlLimits(QString::fromUtf8(c.text)), c.within);
    if (!c.within) {
      EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
    }

    // The document reader: nothing built past a limit, the reason given.
    QDomDocument document;
    QString error;
    int line = -1;
    const int64_t before = test::heapInUse();
    const bool parsed = setXmlContent(document, c.text, &error, &line);
    const int64_t grown = test::heapInUse() - before;
    if (!c.within) {
      EXPECT_FALSE(parsed);
      EXPECT_TRUE(document.documentElement().isNull());
      EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
      EXPECT_EQ(line, 0);
      EXPECT_LT(grown, 1 << 20);
    }
  }
}

TEST(XmlLimits, AStreamingReaderStopsAtTheTokenThatPassesALimit) {
  const QByteArray text = test::deeplyNested(1000);
  xml_limits limits(text.size());
  QXmlStreamReader reader(text);
  int starts = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    if (!limits.accept(reader)) break;
    if (reader.isStartElement()) ++starts;
  }
  EXPECT_EQ(starts, kMaxXmlDepth);
  EXPECT_FALSE(limits.why().isEmpty());
  // Once refused, always refused.
  EXPECT_FALSE(limits.accept(reader));
}

TEST(XmlLimits, ADocumentTypeDeclaringEntitiesIsRefusedWhereOnlyTheHeadIsWatched) {
  const struct {
    QByteArray text;
    bool refused;
  } cases[] = {
      {test::entityExpansion("plist", 1), true},
      {"<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"http://x/p.dtd\"><plist/>", false},
      {"<plist/>", false},
  };
  for (const auto& c : cases) {
    QXmlStreamReader reader(c.text);
    bool refused = false;
    while (!reader.atEnd() && !refused) {
      reader.readNext();
      refused = !refuseDeclaredEntities(reader);
    }
    EXPECT_EQ(refused, c.refused) << c.text.left(60).constData();
    EXPECT_EQ(reader.error() == QXmlStreamReader::CustomError, c.refused);
  }
}
