/*
 * Loads, saves and edits the visual element, whose type decides which pictures and frame counts
 * matter. Defaults, listing and setting go through the field table, but load and save are written
 * out by hand and branch on the type in the same way, so a change to one usually needs its
 * counterpart in the other. Loading also accepts older names for sources, types and pictures,
 * while saving writes just the current names. Values that load corrects, such as frame counts
 * below one, are partly corrected again in set_property, since edits do not pass through load.
 */
#include "skin/model/visual.h"

#include <algorithm>
#include <cmath>

#include "skin/model/childforms.h"

namespace dj::model {

namespace {

// Saving looks up the name by value and loading the value by name, so both columns need to stay
// unique.
constexpr enum_name kSources[] = {
    {0, "beat"},
    {1, "rotation"},
    {2, "arm"},
    {3, "level"},
    {4, "level_left"},
    {5, "level_right"},
    {6, "cpu"},
    {7, "position"},
    {8, "sample_position"},
    {9, "progress"},
    {10, "arranger_position"},
    {11, "album_art"},
    {12, "battery"},
    {13, "arranger_selected_position"},
    {14, "equalizer_onoff"},
    {15, "arranger_onoff"},
    {16, "loop_onoff"},
    {17, "cue_onoff"},
    {18, "sampler_onoff"},
    {19, "sequencer_onoff"},
    {20, "fx_onoff"},
};
// Names accepted on load only. "vumeterleft" becomes 4, which save then writes as "level_left".
constexpr enum_name kOlderSources[] = {{4, "vumeterleft"}, {5, "vumeterright"}, {8, "sample"}};

constexpr enum_name kVisualTypes[] = {
    {visual::onoff, "onoff"},
    {visual::transparent, "transparent"},
    {visual::linear, "linear"},
    {visual::rotation, "rotation"},
    {visual::custom, "custom"},
    {visual::length_in_circles, "length_in_circles"},
    {visual::length_in_segments, "length_in_segments"},
};
// The values are not consecutive: "progress" is 4, so a position in this list cannot stand in for
// the value.
constexpr enum_name kVisualOrientations[] = {{0, "horizontal"}, {1, "vertical"}, {4, "progress"}};
constexpr enum_name kVisualDirections[] = {{0, "up"}, {1, "down"}, {2, "left"}, {3, "right"}};

// The whole record is listed and set through the table; load and save are
// the record's own, since what is read depends on the type. The pictures
// that several types share are listed once per type.
using VisualField = field<visual>;
// Every row made here points at the same member under the same name and differs only in the type
// it is shown for; a type that uses the pair needs its own call to this and to down.
constexpr VisualField up(int type) {
  return VisualField::point("up-graph-pos", &visual::up_graphic)
      .under("type")
      .when(type)
      .saved(save_rule::by_hook);
}
constexpr VisualField down(int type) {
  return VisualField::point("down-graph-pos", &visual::down_graphic)
      .under("type")
      .when(type)
      .saved(save_rule::by_hook);
}
constexpr VisualField hooked(VisualField f) { return f.saved(save_rule::by_hook); }

// A row here does not make a field load or save: a new one also needs its lines in visual::load
// and visual::save. The second argument of when ties a row to one type, and the frame fields hang
// under the picture they belong to instead.
constexpr VisualField kVisualFields[] = {
    hooked(VisualField::common_size()),
    hooked(VisualField::common_pos()),
    hooked(VisualField::point("deck-mask", &visual::deck_mask).under("size")),
    hooked(VisualField::channel(&visual::channel)),
    hooked(VisualField::enumeration("source", &visual::source, kSources)),
    hooked(VisualField::integer("factor", &visual::factor, 1)),
    hooked(VisualField::enumeration("type", &visual::type, kVisualTypes)),
    up(visual::onoff),
    down(visual::onoff),
    up(visual::transparent),
    down(visual::transparent),
    hooked(VisualField::enumeration("orientation", &visual::orientation, kVisualOrientations, 1)
               .under("type")
               .when(visual::linear)),
    hooked(VisualField::enumeration("direction", &visual::direction, kVisualDirections)
               .under("type")
               .when(visual::linear)),
    up(visual::rotation),
    down(visual::rotation),
    hooked(VisualField::point("custom-graph-pos", &visual::custom_graphic)
               .under("type")
               .when(visual::custom)),
    hooked(VisualField::integer("nb", &visual::frame_count, 1).under("custom-graph-pos")),
    hooked(VisualField::integer("nbx", &visual::frames_per_row, 1).under("custom-graph-pos")),
    hooked(VisualField::point("length-graph-pos", &visual::length_graphic)
               .under("type")
               .when(visual::length_in_circles)),
    hooked(VisualField::integer("width-length", &visual::length_frame_width, 1)
               .under("length-graph-pos")),
    hooked(VisualField::integer("height-length", &visual::length_frame_height, 1)
               .under("length-graph-pos")),
    hooked(VisualField::integer("nb-length", &visual::length_frame_count, 1)
               .under("length-graph-pos")),
    hooked(VisualField::integer("nbx-length", &visual::length_frames_per_row, 0)
               .under("length-graph-pos")),
    hooked(VisualField::point("loop-graph-pos", &visual::loop_graphic)
               .under("type")
               .when(visual::length_in_circles)),
    hooked(VisualField::integer("nb-loop", &visual::loop_frame_count, 1).under("loop-graph-pos")),
    hooked(
        VisualField::integer("nbx-loop", &visual::loop_frames_per_row, 0).under("loop-graph-pos")),
    hooked(VisualField::real("circle-offset", &visual::circle_offset)
               .under("type")
               .when(visual::length_in_circles)),
    up(visual::length_in_segments),
    down(visual::length_in_segments),
    hooked(VisualField::point("clipmask", &visual::clip_mask)),
};

// The match is exact, including letter case, and the first row wins. The fallback is returned for
// unknown and for missing text alike, which lets callers chain lookups or keep a current value.
int named(const QString& text, std::span<const enum_name> names, int otherwise) {
  for (const enum_name& row : names)
    if (text == QLatin1String(row.name)) return row.value;
  return otherwise;
}

// A value without a row gives an empty string, which save would write as an empty attribute.
QString name_of(int value, std::span<const enum_name> names) {
  for (const enum_name& row : names)
    if (row.value == value) return QString::fromLatin1(row.name);
  return {};
}

void write_number(QDomElement& element, const char* name, int value) {
  element.setAttribute(QLatin1String(name), QString::number(value));
}

// A picture child with its frame attributes, written whatever the values.
QDomElement frames_child(QDomDocument& document, const char* name, QPoint at) {
  QDomElement child = document.createElement(QLatin1String(name));
  write_number(child, "x", at.x());
  write_number(child, "y", at.y());
  return child;
}

}  // namespace

std::span<const field<visual>> visual::fields() { return kVisualFields; }
std::span<const enum_name> visual::source_names() { return kSources; }
std::span<const enum_name> visual::type_names() { return kVisualTypes; }

void visual::load(const QDomElement& element) {
  // Must come before the points are read, since the element's own x and y are handed to each
  // read_point call below.
  load_common(element);
  channel = read_channel(element);
  const QString sourceText = element.attribute(QStringLiteral("source"));
  // The inner lookup supplies the fallback of the outer one: current names are tried first, then
  // older ones, and text found in neither list keeps the present source. "sample" misses in the
  // first list and gives 8 from the second.
  source = named(sourceText, kSources, named(sourceText, kOlderSources, source));
  factor = read_number(element, QStringLiteral("factor"));
  const QString typeText = element.attribute(QStringLiteral("type"));
  // "rotate" is an older spelling of "rotation". Other unknown text leaves the type as it was, and
  // everything below follows that type.
  type = named(typeText, kVisualTypes, typeText == QLatin1String("rotate") ? int(rotation) : type);
  if (type == linear) {
    const QString text = element.attribute(QStringLiteral("orientation"));
    // Missing or unknown text means 4, "progress", whereas an unknown direction keeps its present
    // value.
    orientation = text == QLatin1String("horizontal") ? 0
                  : text == QLatin1String("vertical") ? 1
                                                      : 4;
    direction = named(element.attribute(QStringLiteral("direction")), kVisualDirections, direction);
  }

  const QPoint own(x, y);
  // A separate chain from the test for linear above: a linear visual has read its orientation
  // there and still takes its pictures from the last branch here.
  if (type == length_in_circles) {
    length_graphic = read_point(element, QStringLiteral("length-graph-pos"), own);
    const QDomElement length = element.firstChildElement(QStringLiteral("length-graph-pos"));
    // The frame attributes sit on the picture's child element, so without a usable picture the
    // frame fields keep the values they had.
    if (point_present(length_graphic) && !length.isNull()) {
      const int width = read_number(length, QStringLiteral("width-length"));
      const int height = read_number(length, QStringLiteral("height-length"));
      // A frame is at least one pixel each way: a width of 0 or -5 becomes 1.
      length_frame_width = width > 0 ? width : 1;
      length_frame_height = height > 0 ? height : 1;
      length_frame_count = read_number(length, QStringLiteral("nb-length"));
      // Tested for presence because 0 is a value this field may hold; a missing attribute must not
      // overwrite the present one.
      if (!length.attribute(QStringLiteral("nbx-length")).isEmpty())
        length_frames_per_row = read_number(length, QStringLiteral("nbx-length"));
    }
    loop_graphic = read_point(element, QStringLiteral("loop-graph-pos"), own);
    const QDomElement loop = element.firstChildElement(QStringLiteral("loop-graph-pos"));
    if (point_present(loop_graphic) && !loop.isNull()) {
      loop_frame_count = read_number(loop, QStringLiteral("nb-loop"));
      if (!loop.attribute(QStringLiteral("nbx-loop")).isEmpty())
        loop_frames_per_row = read_number(loop, QStringLiteral("nbx-loop"));
    }
    bool ok = false;
    const double offset = element.attribute(QStringLiteral("circle-offset")).toDouble(&ok);
    circle_offset = ok && std::isfinite(offset)
                        ? std::clamp(offset, -1.0 * kNumberLimit, 1.0 * kNumberLimit)
                        : 0.0;
    // Applied outside the picture tests, so the counts are at least one even when a picture or its
    // attribute is missing.
    if (length_frame_count < 1) length_frame_count = 1;
    if (loop_frame_count < 1) loop_frame_count = 1;
  } else if (type == custom) {
    // The name that supplied the point is remembered, because the frame counts must be read from
    // that same child, be it the current "custom-graph-pos" or the older "down".
    QString name = QStringLiteral("custom-graph-pos");
    custom_graphic = read_point(element, name, own);
    if (custom_graphic == kNoPoint) {
      name = QStringLiteral("down");
      custom_graphic = read_point(element, name, own);
    }
    // Without a picture both values go back to one, so nothing remains from an earlier load.
    if (custom_graphic == kNoPoint) {
      frame_count = 1;
      frames_per_row = 1;
    } else {
      const QDomElement child = element.firstChildElement(name);
      // With nb="12" and nbx="4" this gives 12 frames, 4 per row; a zero or negative number in
      // either becomes 1.
      frame_count = std::max(1, read_number(child, QStringLiteral("nb")));
      const int perRow = read_number(child, QStringLiteral("nbx"));
      frames_per_row = perRow > 0 ? perRow : 1;
    }
  } else {
    // Older files name the pictures "up" and "down"; for every type but the
    // linear one the two are the other way round.
    const bool straight = type == linear;
    // Each picture falls back by itself, and the current name wins where both exist. For a
    // rotation visual with just an older "down" child, that point ends up in up_graphic; for a
    // linear one it ends up in down_graphic.
    up_graphic = read_point(element, QStringLiteral("up-graph-pos"), own);
    if (up_graphic == kNoPoint)
      up_graphic =
          read_point(element, straight ? QStringLiteral("up") : QStringLiteral("down"), own);
    down_graphic = read_point(element, QStringLiteral("down-graph-pos"), own);
    if (down_graphic == kNoPoint)
      down_graphic =
          read_point(element, straight ? QStringLiteral("down") : QStringLiteral("up"), own);
  }
  // Both masks are read for every type, as save writes them for every type.
  clip_mask = read_point(element, QStringLiteral("clipmask"), own);
  deck_mask = read_point(element, QStringLiteral("deck-mask"), own);
}

// Builds the element without the base's save. Beyond the common fields it writes just what the
// current type uses, so values left over from another type are lost on a save and reload.
QDomElement visual::save(QDomDocument& document) const {
  QDomElement element = document.createElement(QStringLiteral("visual"));
  save_common(document, element);
  element.setAttribute(QStringLiteral("chann"), channel_text(channel));
  element.setAttribute(QStringLiteral("source"), name_of(source, kSources));
  write_number(element, "factor", factor);
  element.setAttribute(QStringLiteral("type"), name_of(type, kVisualTypes));
  if (type == linear) {
    // Any orientation other than 0 and 1 is written as "progress", the counterpart of the fallback
    // in load.
    element.setAttribute(QStringLiteral("orientation"),
                         orientation == 0   ? QStringLiteral("horizontal")
                         : orientation == 1 ? QStringLiteral("vertical")
                                            : QStringLiteral("progress"));
    element.setAttribute(QStringLiteral("direction"), name_of(direction, kVisualDirections));
  }
  // Linear falls through to the last branch here too, which writes its two pictures.
  if (type == length_in_circles) {
    QDomElement length = frames_child(document, "length-graph-pos", length_graphic);
    write_number(length, "width-length", length_frame_width);
    write_number(length, "height-length", length_frame_height);
    write_number(length, "nb-length", length_frame_count);
    // Written even when 0, so that load finds the attribute and restores the 0 instead of keeping
    // its present value.
    write_number(length, "nbx-length", length_frames_per_row);
    element.appendChild(length);
    QDomElement loop = frames_child(document, "loop-graph-pos", loop_graphic);
    write_number(loop, "nb-loop", loop_frame_count);
    write_number(loop, "nbx-loop", loop_frames_per_row);
    element.appendChild(loop);
    // Six significant digits are kept: 0.123456789 is written as 0.123457.
    element.setAttribute(QStringLiteral("circle-offset"), QString::number(circle_offset, 'g', 6));
  } else if (type == custom) {
    QDomElement child = frames_child(document, "custom-graph-pos", custom_graphic);
    write_number(child, "nb", frame_count);
    write_number(child, "nbx", frames_per_row);
    element.appendChild(child);
  } else {
    // Only the current names are written, so the older swapped "up" and "down" pair is already
    // straightened out after one load and save.
    write_point(document, element, QStringLiteral("up-graph-pos"), up_graphic.x(), up_graphic.y());
    write_point(document, element, QStringLiteral("down-graph-pos"), down_graphic.x(),
                down_graphic.y());
  }
  write_point(document, element, QStringLiteral("clipmask"), clip_mask.x(), clip_mask.y());
  write_point(document, element, QStringLiteral("deck-mask"), deck_mask.x(), deck_mask.y());
  return element;
}

void visual::set_property(const QString& name, const QVariant& value) {
  // The new value has to be stored before the limits below can act on it. They run after every
  // call, whichever property was named: setting "nb-length" to -3 leaves 1, and setting
  // "nbx-length" to -3 leaves 0.
  table_record::set_property(name, value);
  // Frame counts of at least one, rows of zero or more.
  length_frame_count = std::max(1, length_frame_count);
  loop_frame_count = std::max(1, loop_frame_count);
  length_frames_per_row = std::max(0, length_frames_per_row);
  loop_frames_per_row = std::max(0, loop_frames_per_row);
}

}  // namespace dj::model
