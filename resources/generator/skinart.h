// The art table of the program's own bitmaps (skinart.def) and the painter
// that draws each of its files. Used at build time by orvato_drawresources
// and by the tests that check the compiled resources against the table.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace dj::art {

// One row of the table: an image set and the files it has.
struct ArtRow {
  int line = 0;        // line number in the table, for messages
  QString name;        // below the skin folder, or from the root with a leading "/"
  QStringList states;  // state words in table order; empty for a strip
  int frames = 0;      // a strip's frame count, 0 for other sets
  QSize size;          // every file of the set has this size
  QString family;      // how the set is drawn
  QString colour;      // function colour name, "-" for none
  QString content;     // "glyph <shape>", "label <text>", a family word or "-"

  // One file of the set: its resource path (without the leading ":/") and
  // the state or frame it shows.
  struct File {
    QString path;
    QString state;  // a state word, or empty for a strip frame
    int frame = 0;  // 1-based frame of a strip, else 0
  };
  QVector<File> files() const;
  bool inSkinFolder() const { return !name.startsWith('/'); }
  QString labelText() const;  // the text after "label ", or empty
  QString glyphName() const;  // the shape after "glyph ", or empty
};

// The folder of the skin's images inside the resources.
inline constexpr char kSkinFolder[] = "ResSkin/res/res_skin/";

// The function colours a row may name, by name.
const QHash<QString, QColor>& functionColours();

// The state words a set may have, with their file suffixes.
struct StateSuffix {
  const char* state;
  const char* suffix;
};
const QVector<StateSuffix>& stateSuffixes();

// Reads the table. On a fault returns false and says which row and why
// (sizes of 0, rows without states, duplicate names, strips whose frame
// count does not fit their family, unknown words).
bool parseArtTable(const QString& text, QVector<ArtRow>* rows, QString* error);
bool readArtTable(const QString& path, QVector<ArtRow>* rows, QString* error);

// Draws one file of a row. Returns a null image and says why when the row
// cannot be drawn (a label that does not fit at 6 px, an unknown glyph).
QImage drawArt(const ArtRow& row, const ArtRow::File& file, QString* error);

}  // namespace dj::art
