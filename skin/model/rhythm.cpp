/*
 * Reads, writes and edits the waveform record, whose values come in two sets. The single ones are
 * described by kRhythmFields and handled with table_record's help; the per-deck ones sit in
 * decks[0] and decks[1], and their names end in the deck number, 1 or 2. load() and save() go
 * through both decks by hand, value by value. property_list() and set_property() walk the two row
 * tables instead, so a new deck value has to be added in both places.
 */
#include "skin/model/rhythm.h"

#include <QDomDocument>

#include "skin/model/childforms.h"

namespace dj::model {

namespace {
// Kept in value order, 0 then 1, the order an editor's "enumNames" list uses.
constexpr enum_name kTypes[] = {
    {rhythm::color, "color"},
    {rhythm::no_color, "no_color"},
};

using RhythmField = field<rhythm>;
constexpr RhythmField kRhythmFields[] = {
    RhythmField::channel(&rhythm::channel),
    RhythmField::enumeration("type", &rhythm::type, kTypes, rhythm::no_color),
    RhythmField::common_size(),
    RhythmField::common_pos(),
    RhythmField::size("pos-indicator-size", &rhythm::pos_indicator_size),
    RhythmField::point("pos-indicator", &rhythm::pos_indicator).under("pos-indicator-size"),
    RhythmField::point("normal", &rhythm::background).older("up").under("pos-indicator-size"),
};

// One per-deck value: its base name (the deck number follows), its kind,
// the entry it is listed under (a base name too, unless shared) and where
// it lives.
struct deck_row {
  const char* base;
  field_kind kind;
  const char* under;
  bool shared_under;  // under names a top-level entry without a deck number
  // Gives a reference into whichever deck is passed, so one row serves both decks.
  field_ref (*at)(rhythm_deck&);
};

// A lambda without captures converts to the plain function pointer that a row holds; member may be
// nested, such as arrows.size.
#define DJ_DECK_AT(member) [](rhythm_deck& d) -> field_ref { return &d.member; }
// Listed under "pos-indicator-size", deck 1's then deck 2's.
const deck_row kGraphRows[] = {
    {"graph-pos", field_kind::point, "pos-indicator-size", true, DJ_DECK_AT(graph)},
    {"graph-color", field_kind::colour, "pos-indicator-size", true, DJ_DECK_AT(graph_colour)},
    {"graph-unselected-pos", field_kind::point, "pos-indicator-size", true,
     DJ_DECK_AT(unselected_graph)},
    {"graph-unselected-color", field_kind::colour, "pos-indicator-size", true,
     DJ_DECK_AT(unselected_graph_colour)},
    {"graph-all-pos", field_kind::point, "pos-indicator-size", true, DJ_DECK_AT(all_graph)},
    {"graph-all-color", field_kind::colour, "pos-indicator-size", true,
     DJ_DECK_AT(all_graph_colour)},
    {"deck-mask", field_kind::point, "pos-indicator-size", true, DJ_DECK_AT(deck_mask)},
};
// Then, deck by deck, the arrow area and the cue marker.
const deck_row kAreaRows[] = {
    {"cbg-size", field_kind::size, nullptr, false, DJ_DECK_AT(arrows.size)},
    {"cbg-pos", field_kind::point, "cbg-size", false, DJ_DECK_AT(arrows.position)},
    {"cbg-background-pos", field_kind::point, "cbg-size", false, DJ_DECK_AT(arrows.background)},
    {"cbg-active-graph-pos", field_kind::point, "cbg-size", false, DJ_DECK_AT(arrows.active_graph)},
    {"cbg-inactive-graph-pos", field_kind::point, "cbg-size", false,
     DJ_DECK_AT(arrows.inactive_graph)},
    {"cbg-deck-mask-graph-pos", field_kind::point, "cbg-size", false,
     DJ_DECK_AT(arrows.deck_mask_graph)},
    {"cbg-deck-mask-size", field_kind::size, nullptr, false, DJ_DECK_AT(arrows.deck_mask_size)},
    {"cbg-deck-mask", field_kind::point, "cbg-deck-mask-size", false, DJ_DECK_AT(arrows.deck_mask)},
    {"cbg-beat", field_kind::point, "cbg-deck-mask-size", false, DJ_DECK_AT(arrows.beat)},
    {"cue-size", field_kind::size, nullptr, false, DJ_DECK_AT(cue_size)},
    {"cue-graph-pos", field_kind::point, "cue-size", false, DJ_DECK_AT(cue_point)},
    {"cue-font", field_kind::font, "cue-size", false, DJ_DECK_AT(cue_font)},
    {"cue-font-color", field_kind::colour, "cue-size", false, DJ_DECK_AT(cue_font_colour)},
};
#undef DJ_DECK_AT

// A row's field description for deck n; the names live in the strings.
struct deck_info {
  // info points into these two arrays, so it may be used only while the deck_info lives.
  QByteArray name, under;
  field_info info;
  // For n = 2 the row "cbg-pos" becomes "cbg-pos2" under "cbg-size2", while "graph-pos" becomes
  // "graph-pos2" under the shared "pos-indicator-size".
  deck_info(const deck_row& row, int n) {
    name = QByteArray(row.base) + QByteArray::number(n);
    if (row.under)
      under =
          row.shared_under ? QByteArray(row.under) : QByteArray(row.under) + QByteArray::number(n);
    info.name = name.constData();
    info.kind = row.kind;
    info.under = row.under ? under.constData() : nullptr;
    // Matches the {-1, -1} that rhythm_deck gives its points and sizes at the start.
    if (row.kind == field_kind::point || row.kind == field_kind::size)
      info.default_a = info.default_b = -1;
  }
};

QString numbered(const char* base, int n) { return QString::fromLatin1(base) + QString::number(n); }

// Missing or unknown colour text gives an invalid QColor, which write_colour() leaves out, so an
// unset colour stays unset through a load and a save.
QColor colour_attribute(const QDomElement& element, const QString& name) {
  const QString text = element.attribute(name);
  return QColor::isValidColor(text) ? QColor(text) : QColor();
}

// A point child, or its older name when the first gives none.
QPoint point_or(const QDomElement& element, const QString& name, const QString& older, QPoint own) {
  const QPoint point = read_point(element, name, own);
  return point == kNoPoint ? read_point(element, older, own) : point;
}
QSize size_or(const QDomElement& element, const QString& name, const QString& older) {
  const QSize size = read_size(element, name);
  // Only -1 on both sides counts as absent; a size with a single -1 is kept.
  return size == QSize(-1, -1) ? read_size(element, older) : size;
}

// Where an older name exists it is asked for second. own, the element's position, goes along with
// every point read here, but not with the sizes.
void load_arrows(const QDomElement& area, rhythm_arrows& a, QPoint own) {
  a.position = point_or(area, "cbg-pos", "pos", own);
  a.size = size_or(area, "cbg-size", "size");
  a.background = read_point(area, "cbg-background-pos", own);
  a.active_graph = point_or(area, "cbg-active-graph-pos", "active1", own);
  a.inactive_graph = point_or(area, "cbg-inactive-graph-pos", "active2", own);
  a.deck_mask_graph = read_point(area, "cbg-deck-mask-graph-pos", own);
  a.deck_mask = read_point(area, "cbg-deck-mask", own);
  a.beat = read_point(area, "cbg-beat", own);
  a.deck_mask_size = read_size(area, "cbg-deck-mask-size");
}

void load_cue(const QDomElement& cue, rhythm_deck& d, QPoint own) {
  // Three names can hold the cue picture, tried in the order "cue-graph-pos", "up", "down"; the
  // first that gives a point wins.
  d.cue_point = point_or(cue, "cue-graph-pos", "up", own);
  if (d.cue_point == kNoPoint) d.cue_point = read_point(cue, "down", own);
  d.cue_size = size_or(cue, "cue-size", "size");
  const QRect mask = read_rect(cue, "mask");
  // A valid mask rectangle outranks both size names.
  if (mask.isValid()) d.cue_size = mask.size();
  const QString font = cue.attribute("cue-font");
  if (!font.isEmpty()) d.cue_font.fromString(font);
  d.cue_font_colour = colour_attribute(cue, "cue-font-color");
  // A "text" child has the last word. Its font and pixel size replace the earlier ones only when
  // given, but its colour is taken in any case, so a child without one leaves the colour unset.
  const QDomElement text = cue.firstChildElement("text");
  if (text.isNull()) return;
  const QString textFont = text.attribute("font");
  if (!textFont.isEmpty()) d.cue_font.fromString(textFont);
  const int pixels = read_number(text, "size");
  // Set after fromString(), which replaces the whole font, size included. QFont accepts only pixel
  // sizes above zero.
  if (pixels > 0) d.cue_font.setPixelSize(pixels);
  d.cue_font_colour = colour_attribute(text, "color");
}

void write_colour(QDomElement& element, const QString& name, const QColor& colour) {
  // An unset colour is left out: "#000000" would read back as black.
  if (colour.isValid()) element.setAttribute(name, colour.name());
}

}  // namespace

std::span<const field<rhythm>> rhythm::fields() { return kRhythmFields; }

void rhythm::load(const QDomElement& element) {
  table_record::load(element);
  // Taken after the table load, because x and y come from the element too.
  const QPoint own(x, y);
  for (int n = 1; n <= 2; ++n) {
    // The other deck's number: 3 - 1 is 2 and 3 - 2 is 1.
    const int m = 3 - n;
    rhythm_deck& d = decks[std::size_t(n - 1)];
    // The older names end in a second deck number. For n = 1 they are "chan1_active1" for graph
    // and "chan1_active2" for unselected_graph; for n = 2 they are "chan2_active2" and
    // "chan2_active1".
    const QString chan = QStringLiteral("chan%1_active").arg(n);
    d.graph = point_or(element, numbered("graph-pos", n), chan + QString::number(n), own);
    d.graph_colour = colour_attribute(element, numbered("graph-color", n));
    d.unselected_graph =
        point_or(element, numbered("graph-unselected-pos", n), chan + QString::number(m), own);
    d.unselected_graph_colour = colour_attribute(element, numbered("graph-unselected-color", n));
    d.all_graph = point_or(element, numbered("graph-all-pos", n), numbered("both_active", n), own);
    d.all_graph_colour = colour_attribute(element, numbered("graph-all-color", n));
    d.deck_mask = read_point(element, numbered("deck-mask", n), own);
    // The newer child "cbg1" is preferred to the older "grid1". With neither, the deck's arrows
    // keep the values they have, as the cue does without its child.
    QDomElement area = element.firstChildElement(numbered("cbg", n));
    if (area.isNull()) area = element.firstChildElement(numbered("grid", n));
    if (!area.isNull()) load_arrows(area, d.arrows, own);
    const QDomElement cue = element.firstChildElement(numbered("cue", n));
    if (!cue.isNull()) load_cue(cue, d, own);
  }
}

// Deck values are written under their newer names only, so a record read from the older ones comes
// out in the newer form.
QDomElement rhythm::save(QDomDocument& document) const {
  QDomElement element = table_record::save(document);
  for (int n = 1; n <= 2; ++n) {
    const rhythm_deck& d = decks[std::size_t(n - 1)];
    const auto point = [&](QDomElement& to, const QString& name, QPoint p) {
      write_point(document, to, name, p.x(), p.y());
    };
    const auto size = [&](QDomElement& to, const QString& name, QSize s) {
      write_size(document, to, name, s.width(), s.height());
    };
    point(element, numbered("graph-pos", n), d.graph);
    write_colour(element, numbered("graph-color", n), d.graph_colour);
    point(element, numbered("graph-unselected-pos", n), d.unselected_graph);
    write_colour(element, numbered("graph-unselected-color", n), d.unselected_graph_colour);
    point(element, numbered("graph-all-pos", n), d.all_graph);
    write_colour(element, numbered("graph-all-color", n), d.all_graph_colour);
    point(element, numbered("deck-mask", n), d.deck_mask);
    const rhythm_arrows& a = d.arrows;
    // The arrow area needs a width and height of at least 1 and a position that is present.
    // Otherwise the whole child is left out, and its other points with it.
    if (a.size.width() >= 1 && a.size.height() >= 1 && point_present(a.position)) {
      QDomElement area = document.createElement(numbered("cbg", n));
      point(area, "cbg-pos", a.position);
      size(area, "cbg-size", a.size);
      point(area, "cbg-background-pos", a.background);
      point(area, "cbg-active-graph-pos", a.active_graph);
      point(area, "cbg-inactive-graph-pos", a.inactive_graph);
      point(area, "cbg-deck-mask-graph-pos", a.deck_mask_graph);
      size(area, "cbg-deck-mask-size", a.deck_mask_size);
      point(area, "cbg-deck-mask", a.deck_mask);
      point(area, "cbg-beat", a.beat);
      element.appendChild(area);
    }
    // Unlike the arrow area, the cue child is written for both decks whatever its values are.
    QDomElement cue = document.createElement(numbered("cue", n));
    point(cue, "cue-graph-pos", d.cue_point);
    size(cue, "cue-size", d.cue_size);
    cue.setAttribute("cue-font", d.cue_font.toString());
    write_colour(cue, "cue-font-color", d.cue_font_colour);
    element.appendChild(cue);
  }
  return element;
}

QList<property_entry> rhythm::property_list() const {
  QList<property_entry> entries = table_record::property_list();
  // A row's accessor takes a deck it may change, because set_property() writes through the same
  // one.
  auto& decksOf = const_cast<std::array<rhythm_deck, 2>&>(decks);  // only read
  const auto add = [&](const deck_row& row, int n) {
    const deck_info d(row, n);
    add_entry(entries, d.info, field_entry(d.info, row.at(decksOf[std::size_t(n - 1)]), *this));
  };
  // Two passes fix the order: the graph rows of deck 1 and of deck 2, then the arrow and cue rows
  // of deck 1 and of deck 2. In kAreaRows each size stands before the rows listed under it, so its
  // entry comes first.
  for (int n = 1; n <= 2; ++n)
    for (const deck_row& row : kGraphRows) add(row, n);
  for (int n = 1; n <= 2; ++n)
    for (const deck_row& row : kAreaRows) add(row, n);
  return entries;
}

// The name is looked up in the table first, then among the rows of deck 1 and deck 2 with the
// number added. The first match ends the search, and an unknown name changes nothing.
void rhythm::set_property(const QString& name, const QVariant& value) {
  for (const field<rhythm>& f : kRhythmFields) {
    if (name == QLatin1String(f.info.name)) {
      set_field(f.info, f.ref(*this), *this, value);
      return;
    }
  }
  for (int n = 1; n <= 2; ++n) {
    rhythm_deck& deck = decks[std::size_t(n - 1)];
    for (std::span<const deck_row> rows :
         {std::span<const deck_row>(kAreaRows), std::span<const deck_row>(kGraphRows)}) {
      for (const deck_row& row : rows) {
        const deck_info d(row, n);
        // Below, "cue-font-color" has to be tested before "cue-font", which is a prefix of it and
        // would take the colour for a font. A value that does not convert gives an invalid colour
        // or a default font.
        if (name != QLatin1String(d.name)) continue;
        // The cue label's font and colour take the value as it converts.
        if (d.name.startsWith("cue-font-color"))
          deck.cue_font_colour = value.value<QColor>();
        else if (d.name.startsWith("cue-font"))
          deck.cue_font = value.value<QFont>();
        else
          set_field(d.info, row.at(deck), *this, value);
        return;
      }
    }
  }
}

}  // namespace dj::model
