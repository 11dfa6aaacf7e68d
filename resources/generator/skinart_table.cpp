// The art table: its words (families, glyphs, function colours, states) and
// the reading of skinart.def into rows.
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "skinart.h"

namespace dj::art {

namespace {

// A family column holding a word not listed here makes parseArtTable reject the row. The list is
// built on the first call and then shared by reference, like the other word tables in this file.
const QStringList& families() {
  static const QStringList list = {
      "button",        "knob",          "knob_off",   "groove",       "thumb",
      "badge",         "plate",         "icon",       "panel",        "wordmark",
      "meter",         "battery",       "disc",       "row_marker",   "indicator",
      "ring",          "hotcue_marker", "cue_marker", "beat_arrow",   "splash",
      "dialog_button", "combo_arrow",   "checkbox",   "warning_sign", "settings_button",
      "scroll",        "logo",          "star",       "match_bars",   "tree_arrow",
      "header",        "library_button"};
  return list;
}

// Checked by parseArtTable against the shape that ArtRow::glyphName() cuts out of the content
// column.
const QStringList& glyphs() {
  static const QStringList list = {
      "play",  "stop",       "record",      "arrow_left", "arrow_right", "arrow_down", "plus",
      "minus", "close",      "maximise",    "settings",   "headphones",  "loop",       "lock",
      "dot",   "speaker_on", "speaker_off", "microphone", "loop_length", "loop_shift"};
  return list;
}

// Strips are drawn only by the families that turn a value into frames.
bool isStripFamily(const QString& family) { return family == "knob"; }

}  // namespace

// Keys are matched exactly, with case, against the colour column. "-" is not a key: parseArtTable
// lets it through separately, so a lookup here needs a row that names a colour.
const QHash<QString, QColor>& functionColours() {
  static const QHash<QString, QColor> colours = {
      {"play", QColor(0x2e, 0xd1, 0x58)},   {"sampler", QColor(0x2e, 0xd1, 0x58)},
      {"cue", QColor(0xff, 0xa8, 0x1e)},    {"loop", QColor(0x1e, 0xd2, 0xf0)},
      {"hotcue", QColor(0xf0, 0x3c, 0xe6)}, {"effects", QColor(0x9b, 0x6b, 0xff)},
      {"record", QColor(0xf0, 0x32, 0x3c)}, {"sync", QColor(0xf5, 0xdc, 0x28)},
      {"accent", QColor(0x4f, 0xa3, 0xff)}, {"deckA", QColor(0xcc, 0x00, 0x33)},
      {"deckB", QColor(0x00, 0x33, 0xcc)},
  };
  return colours;
}

// ---- The table ----------------------------------------------------------------

const QVector<StateSuffix>& stateSuffixes() {
  // Each suffix carries the extension, so files() only has to append it. The state "png" is for a
  // set with one plain file: a row "logo" with that state yields "logo.png", without a state word
  // in the name.
  static const QVector<StateSuffix> list = {
      {"normal", "_normal.png"},
      {"hover", "_hover.png"},
      {"pressed", "_pressed.png"},
      {"selected", "_selected.png"},
      {"selected_hover", "_selected_hover.png"},
      {"selected_pressed", "_selected_pressed.png"},
      {"custom", "_custom.png"},
      {"disabled", "_disabled.png"},
      {"mask", "_mask.png"},
      {"png", ".png"},
  };
  return list;
}

// Builds the paths from the name and either the frame count or the states; nothing is looked up on
// disk. A name "deck/play" goes below kSkinFolder, while "/main/res/x" only loses its slash and
// becomes "main/res/x".
QVector<ArtRow::File> ArtRow::files() const {
  const QString base = inSkinFolder() ? QString(kSkinFolder) + name : name.mid(1);
  QVector<File> out;
  if (frames > 0) {
    // Frames count from 1 and are padded to two digits: frame 7 of "knob" ends in "knob_07.png",
    // frame 12 in "knob_12.png". The upper limit on the frame count in parseArtTable keeps this
    // width constant.
    for (int i = 1; i <= frames; ++i)
      out.push_back({base + QStringLiteral("_%1.png").arg(i, 2, 10, QChar('0')), QString(), i});
    return out;
  }
  // The row's states drive the outer loop, so the files come out in the order the table gives
  // them, not in the order of the suffix list. A state without a suffix would add no file, which
  // is why the parser refuses unknown words.
  for (const QString& state : states) {
    for (const StateSuffix& s : stateSuffixes())
      if (state == s.state) out.push_back({base + s.suffix, state, 0});
  }
  return out;
}

// The prefix with its space is six characters long, hence mid(6): "label CUE" gives "CUE".
QString ArtRow::labelText() const {
  return content.startsWith("label ") ? content.mid(6).trimmed() : QString();
}

QString ArtRow::glyphName() const {
  return content.startsWith("glyph ") ? content.mid(6).trimmed() : QString();
}

// Stops at the first fault. The rows read before it then remain in the output, so a caller must go
// by the return value and not by whether rows is empty. The error text is written only on a fault
// and is not cleared on success.
bool parseArtTable(const QString& text, QVector<ArtRow>* rows, QString* error) {
  rows->clear();
  QHash<QString, int> seen;  // name -> line
  const QStringList lines = text.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    // Trimming also drops the carriage return of a file with Windows line ends, which would
    // otherwise stick to the last column.
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    // Skipped lines are counted too, so the number matches what an editor shows.
    const int number = i + 1;
    // Empty columns are kept by the split, so six columns mean exactly five bars. A bar inside a
    // label would add a seventh column and fail the row.
    const QStringList columns = line.split('|');
    // Returns false so that each check can report and leave in a single statement.
    auto fail = [&](const QString& name, const QString& why) {
      *error = QStringLiteral("line %1 (%2): %3").arg(number).arg(name, why);
      return false;
    };
    if (columns.size() != 6) return fail(columns.value(0).trimmed(), "expected six columns");
    ArtRow row;
    row.line = number;
    row.name = columns[0].trimmed();
    const QString& name = row.name;
    // Hyphens are accepted only after the first slash: "deck/beat-left" passes, "beat-left" does
    // not. Dots, empty segments and a trailing slash are refused, since files() appends the suffix
    // directly to the name.
    static const QRegularExpression validName("^/?[A-Za-z0-9_]+(/[A-Za-z0-9_-]+)*$");
    if (!validName.match(name).hasMatch()) return fail(name, "not a resource name");
    if (seen.contains(name))
      return fail(name, QStringLiteral("duplicate name (first on line %1)").arg(seen[name]));

    // Tabs and repeated spaces between the words are folded into one space before the split.
    const QStringList states = columns[1].simplified().split(' ', Qt::SkipEmptyParts);
    row.family = columns[3].trimmed();
    if (!families().contains(row.family))
      return fail(name, QStringLiteral("unknown family \"%1\"").arg(row.family));
    if (states.isEmpty()) return fail(name, "no states");
    if (states.first() == "frames") {
      bool ok = false;
      // value(1) gives an empty string when the count is missing, so a bare "frames" leaves ok
      // false and is reported below instead of reading past the list.
      row.frames = states.value(1).toInt(&ok);
      if (states.size() != 2 || !ok) return fail(name, "a strip is written \"frames N\"");
      if (!isStripFamily(row.family))
        return fail(name, QStringLiteral("a strip of %1 frames does not match the family \"%2\"")
                              .arg(row.frames)
                              .arg(row.family));
      if (row.frames < 2 || row.frames > 99)
        return fail(name, QStringLiteral("frame count %1 does not match a strip of "
                                         "two-digit frames (2 to 99)")
                              .arg(row.frames));
    } else {
      // The reverse of the check above: a strip family with state words is refused, so a knob row
      // always has a frame count.
      if (isStripFamily(row.family))
        return fail(
            name, QStringLiteral("the family \"%1\" draws a strip: \"frames N\"").arg(row.family));
      for (const QString& state : states) {
        const bool known = std::any_of(stateSuffixes().begin(), stateSuffixes().end(),
                                       [&](const StateSuffix& s) { return state == s.state; });
        if (!known) return fail(name, QStringLiteral("unknown state \"%1\"").arg(state));
        // A repeated state would make files() list the same path twice.
        if (row.states.contains(state))
          return fail(name, QStringLiteral("state \"%1\" twice").arg(state));
        row.states << state;
      }
    }

    static const QRegularExpression sizeText("^(\\d+)x(\\d+)$");
    const auto size = sizeText.match(columns[2].trimmed());
    if (!size.hasMatch()) return fail(name, "size is written WIDTHxHEIGHT");
    // toInt gives 0 for a number too large for an int, so "99999999999x10" is caught by the next
    // check as well as a written 0.
    row.size = QSize(size.captured(1).toInt(), size.captured(2).toInt());
    if (row.size.width() <= 0 || row.size.height() <= 0) return fail(name, "size of 0");

    row.colour = columns[4].trimmed();
    if (row.colour != "-" && !functionColours().contains(row.colour))
      return fail(name, QStringLiteral("unknown colour \"%1\"").arg(row.colour));
    // Must be set before the glyph check, because glyphName() reads it.
    row.content = columns[5].trimmed();
    if (row.content.startsWith("glyph ") && !glyphs().contains(row.glyphName()))
      return fail(name, QStringLiteral("unknown glyph \"%1\"").arg(row.glyphName()));

    // Reached only by rows that passed every check.
    seen.insert(name, number);
    rows->push_back(row);
  }
  return true;
}

// If the file cannot be opened, rows is left as it was; parseArtTable clears it only once there is
// text to read.
bool readArtTable(const QString& path, QVector<ArtRow>* rows, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1").arg(path);
    return false;
  }
  return parseArtTable(QString::fromUtf8(file.readAll()), rows, error);
}

}  // namespace dj::art
