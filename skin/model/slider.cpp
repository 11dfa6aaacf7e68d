/*
 * Reads, writes and edits the skin element for a slider with one main action, and holds the
 * picture handling that the two-axis slider uses too. load turns attributes and child elements
 * into fields, accepting alternative spellings for some of them, and save writes one flat form
 * that load can read back. property_list exposes the fields as named entries; set_property takes
 * such names back, trying the bindings, then the shared pictures, then the slider's own numbers.
 * The current orientation decides how a direction is interpreted and which of the angle and frame
 * attributes are saved.
 */
#include "skin/model/slider.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <limits>

#include "skin/model/childforms.h"
#include "skin/model/scratch.h"

namespace dj::model {

namespace {
using SliderField = field<slider>;
constexpr SliderField kSliderFields[] = {
    SliderField::common_size(),
    SliderField::common_pos(),
};

// A name's position here is its orientation_value, so load stores the index as it is and save
// indexes back with it. Reordering the names or the enum alone would change the shape of sliders
// in existing files.
const char* const kOrientations[] = {"horizontal", "vertical", "circle",
                                     "round",      "progress", "horizontal_double"};
const char* const kDirections[] = {"up", "down", "left", "right", "cw", "ccw"};

// Matches exactly, case included, and gives -1 for an unknown or absent attribute, which load
// takes as a reason to keep the current value. The parameter binds only to an array of six, so a
// seventh name in either table stops the calls compiling until the bound here is raised too.
int name_index(const char* const (&names)[6], const QString& text) {
  for (int i = 0; i < 6; ++i)
    if (text == QLatin1String(names[i])) return i;
  return -1;
}

QString yes_no(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

property_entry enumerated(const QString& name, int value, const QStringList& names) {
  property_entry entry(name, value);
  entry.attributes.append({QStringLiteral("enumNames"), names});
  entry.enumeration = true;
  return entry;
}

// Ties an entry to one orientation: slider::property_list passes the orientation_value the entry
// belongs to. The entry is taken by value so that a temporary can be wrapped directly in the call.
property_entry when(property_entry entry, int condition) {
  entry.condition_kind = 1;
  entry.condition_value = condition;
  return entry;
}

// An int attribute stored only when it is not empty.
void number_if_given(const QDomElement& element, const char* name, int& target) {
  const QString text = element.attribute(QLatin1String(name));
  if (!text.isEmpty()) target = read_number(text);
}

// The number after the "sample_volume_" markers, held to the int range;
// 0 when the rest is not a number.
int sample_volume_number(QString text) {
  text.remove(QStringLiteral("sample_volume_"));
  text = text.trimmed();
  // The pattern is checked first so that a failed conversion below can only mean a number beyond
  // qlonglong, which is then pinned by its sign. "sample_volume_7" gives 7, "sample_volume_"
  // leaves empty text and gives 0, and "sample_volume_3000000000" fits qlonglong but is clamped to
  // 2147483647.
  static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
  if (!digits.match(text).hasMatch()) return 0;
  bool ok = false;
  const qlonglong number = text.toLongLong(&ok);
  if (!ok)
    return text.startsWith(QLatin1Char('-')) ? std::numeric_limits<int>::min()
                                             : std::numeric_limits<int>::max();
  return int(std::clamp<qlonglong>(number, std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max()));
}

}  // namespace

bool yes_icase(const QString& text) {
  return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

// --- Pictures both sliders share ------------------------------------------------

void slider_pictures::save(QDomDocument& document, QDomElement& element) const {
  const auto point = [&](const char* name, QPoint p) {
    write_point(document, element, QLatin1String(name), p.x(), p.y());
  };
  point("normal", normal);
  point("selected", selected);
  point("thumb-normal", thumb_normal);
  point("thumb-hover", thumb_hover);
  point("thumb-pushed", thumb_pushed);
  point("deck-mask", deck_mask);
  write_size(document, element, QStringLiteral("thumb-size"), thumb_size.width(),
             thumb_size.height());
  point("mask", mask);
  write_rect(document, element, QStringLiteral("mask-rect"), mask_rect);
  // The flag belongs to the "mask-rect" child, where slider2d::load looks for it, so that child is
  // written first.
  save_elliptic(element, elliptic);
}

void slider_pictures::load_masks(const QDomElement& element, QPoint own) {
  mask = read_point(element, QStringLiteral("mask"), own);
  // The mask may also be named "clipmask"; this is tried only when "mask" gives no point, so
  // "mask" wins when both are present.
  if (mask == kNoPoint) mask = read_point(element, QStringLiteral("clipmask"), own);
  mask_rect = read_rect(element, QStringLiteral("mask-rect"));
  deck_mask = read_point(element, QStringLiteral("deck-mask"), own);
  load_elliptic(element, elliptic);
}

void slider_pictures::load_thumb(const QDomElement& element, QPoint own) {
  thumb_normal = read_point(element, QStringLiteral("thumb-normal"), own);
  thumb_hover = read_point(element, QStringLiteral("thumb-hover"), own);
  thumb_pushed = read_point(element, QStringLiteral("thumb-pushed"), own);
  thumb_size = read_size(element, QStringLiteral("thumb-size"));
}

// The thumb is left to the callers: slider repeats it under each orientation it lists it for,
// while slider2d lists it once.
void slider_pictures::add_entries(QList<property_entry>& entries, const control& record) const {
  property_entry size(QStringLiteral("size"), QSize(record.width, record.height));
  size.sub_entries = {property_entry(QStringLiteral("pos"), QPoint(record.x, record.y)),
                      property_entry(QStringLiteral("normal"), normal),
                      property_entry(QStringLiteral("selected"), selected),
                      property_entry(QStringLiteral("mask"), mask),
                      property_entry(QStringLiteral("deck-mask"), deck_mask)};
  entries.append(size);
  property_entry rect(QStringLiteral("mask-rect"), mask_rect);
  rect.sub_entries.append(property_entry(QStringLiteral("elliptic"), elliptic));
  entries.append(rect);
}

// Position and size go to the record, the other names to this struct. A false result means nothing
// was changed, which lets slider::set_property go on to its own names.
bool slider_pictures::set(const QString& name, const QVariant& value, control& record) {
  if (name == QLatin1String("pos")) {
    record.x = value.toPoint().x();
    record.y = value.toPoint().y();
    return true;
  }
  if (name == QLatin1String("size")) {
    record.width = value.toSize().width();
    record.height = value.toSize().height();
    return true;
  }
  const struct {
    const char* name;
    QPoint* point;
  } points[] = {{"normal", &normal},
                {"selected", &selected},
                {"mask", &mask},
                {"thumb-normal", &thumb_normal},
                {"thumb-hover", &thumb_hover},
                {"thumb-pushed", &thumb_pushed},
                {"deck-mask", &deck_mask}};
  for (const auto& row : points) {
    if (name == QLatin1String(row.name)) {
      *row.point = value.toPoint();
      return true;
    }
  }
  if (name == QLatin1String("mask-rect")) {
    mask_rect = value.toRect();
  } else if (name == QLatin1String("elliptic")) {
    elliptic = value.toBool();
  } else if (name == QLatin1String("thumb-size")) {
    thumb_size = value.toSize();
  } else {
    return false;
  }
  return true;
}

// --- Slider ---------------------------------------------------------------------

std::span<const field<slider>> slider::fields() { return kSliderFields; }

// An unknown or missing orientation or direction, and an empty number read through
// number_if_given, leave the field as it was. A second load into the same record can therefore
// keep values from the first.
void slider::load(const QDomElement& element) {
  const QString actionText = element.attribute(QStringLiteral("action"));
  bindings.main.action = action_from_name(actionText);
  bindings.main.channel = read_channel(element);
  bindings.main.value = parse_control_value(element.attribute(QStringLiteral("value")));
  // Older files name a sampler pad's volume "sample_volume_" + the pad.
  if (bindings.main.action == UI_sample_volume &&
      actionText.contains(QLatin1String("sample_volume_"))) {
    // Replaces what was parsed from the "value" attribute: the action text "sample_volume_3" gives
    // the kind CV_set, the value 3 and the text "3".
    bindings.main.value.kind = CV_set;
    bindings.main.value.value = sample_volume_number(actionText);
    bindings.main.value.text = QString::number(sample_volume_number(actionText));
  }
  load_gesture_values(bindings, element);
  const int o = name_index(kOrientations, element.attribute(QStringLiteral("orientation")));
  if (o >= 0) orientation = o;
  const int d = name_index(kDirections, element.attribute(QStringLiteral("direction")));
  if (d >= 0) direction = d;
  // Only switched on here; "no" or a missing attribute does not clear a flag that is already set.
  if (yes_icase(element.attribute(QStringLiteral("relative")))) relative = true;
  anglemin = read_number(element, QStringLiteral("anglemin"));
  anglemax = read_number(element, QStringLiteral("anglemax"));
  sectsize = read_number(element, QStringLiteral("sectsize"));
  normal_frames = read_number(element, QStringLiteral("nb-normal"));
  number_if_given(element, "nbx-normal", normal_frames_per_row);
  hover_frames = read_number(element, QStringLiteral("nb-hover"));
  number_if_given(element, "nbx-hover", hover_frames_per_row);
  number_if_given(element, "thumb-sensibility", thumb_sensibility);
  load_common(element);
  // Taken after load_common, which fills x and y from the element; the picture points below are
  // read with this position passed in, so the order must stay.
  const QPoint own(x, y);
  pictures.normal = read_point(element, QStringLiteral("normal"), own);
  // The normal picture may be called "up" instead; that child is tried only when "normal" gives no
  // point.
  if (pictures.normal == kNoPoint) pictures.normal = read_point(element, QStringLiteral("up"), own);
  pictures.selected = read_point(element, QStringLiteral("selected"), own);

  const QDomElement fader = element.firstChildElement(QStringLiteral("fader"));
  if (fader.isNull()) {
    pictures.load_thumb(element, own);
  } else {
    // Read after the element's own "thumb-sensibility", so the fader's value wins when both are
    // given.
    number_if_given(fader, "sensibility", thumb_sensibility);
    if (orientation == round) {
      // Frame strips: "pos" the normal one, "over" the hover one.
      const auto strip = [&](const char* name, QPoint& at, int& count, int& perRow) {
        at = read_point(fader, QLatin1String(name), own);
        const QDomElement child = fader.firstChildElement(QLatin1String(name));
        if (child.isNull()) return;
        const int nb = read_number(child, QStringLiteral("nb"));
        // A count of 0 or less keeps what the element's attributes gave. With nb-normal="8" on the
        // element, a "pos" child with nb="16" makes 16 frames, while nb="0" leaves 8.
        if (nb > 0) count = nb;
        const int nbx = read_number(child, QStringLiteral("nbx"));
        if (nbx > 0) perRow = nbx;
      };
      strip("pos", pictures.normal, normal_frames, normal_frames_per_row);
      strip("over", pictures.selected, hover_frames, hover_frames_per_row);
      const QString min = fader.attribute(QStringLiteral("anglemin"));
      const QString max = fader.attribute(QStringLiteral("anglemax"));
      // Both angles together turn a round slider into a circle, and one alone is ignored. From
      // here on save writes the orientation "circle" with these angles, and set_property reads
      // directions as turns.
      if (!min.isEmpty() && !max.isEmpty()) {
        orientation = circle;
        anglemin = read_number(min);
        anglemax = read_number(max);
      }
    } else {
      pictures.thumb_normal = read_point(fader, QStringLiteral("pos"), own);
      pictures.thumb_hover = read_point(fader, QStringLiteral("over"), own);
      pictures.thumb_pushed = read_point(fader, QStringLiteral("down"), own);
      pictures.thumb_size = read_size(fader, QStringLiteral("size"));
    }
  }
  pictures.load_masks(element, own);
  // Raises zero and negative counts, so after a load there is at least one frame in each strip;
  // set_property keeps the same minimum.
  normal_frames = std::max(1, normal_frames);
  hover_frames = std::max(1, hover_frames);
}

// No "fader" child is written here. The thumb and the strips go out as the element's own children
// and frame attributes, so a slider that was read from a fader is read back through the branch of
// load without one.
QDomElement slider::save(QDomDocument& document) const {
  QDomElement element = document.createElement(tag_of_kind(kKind));
  const auto set = [&](const char* name, const QString& text) {
    element.setAttribute(QLatin1String(name), text);
  };
  set("action", action_name(bindings.main.action));
  set("chann", channel_text(bindings.main.channel));
  set("value", value_text(bindings.main.value));
  save_gesture_values(bindings, element);
  // The field is a public int, so its range is checked before it is used as an index; a value
  // outside the table leaves the attribute out.
  if (orientation >= 0 && orientation < 6)
    set("orientation", QLatin1String(kOrientations[orientation]));
  if (direction >= 0 && direction < 6) set("direction", QLatin1String(kDirections[direction]));
  set("relative", yes_no(relative));
  if (thumb_sensibility > 0) set("thumb-sensibility", QString::number(thumb_sensibility));
  if (orientation == circle) {
    set("anglemin", QString::number(anglemin));
    set("anglemax", QString::number(anglemax));
    set("sectsize", QString::number(sectsize));
  }
  if (orientation == round) {
    set("nb-normal", QString::number(normal_frames));
    if (normal_frames_per_row > 0) set("nbx-normal", QString::number(normal_frames_per_row));
    // The hover counts describe the strip at "selected", so they are written only when that
    // picture exists.
    if (point_present(pictures.selected)) {
      set("nb-hover", QString::number(hover_frames));
      if (hover_frames_per_row > 0) set("nbx-hover", QString::number(hover_frames_per_row));
    }
  }
  save_common(document, element);
  pictures.save(document, element);
  return element;
}

QList<property_entry> slider::property_list() const {
  QList<property_entry> entries;
  entries.append(action_entry(QStringLiteral("action"), bindings.main.action));
  entries.append(property_entry(QStringLiteral("chann"), bindings.main.channel));
  add_value_entries(entries, bindings);
  entries.append(property_entry(QStringLiteral("relative"), relative));
  entries.append(property_entry(QStringLiteral("thumb-sensibility"), thumb_sensibility));

  QStringList orientations;
  for (const char* name : kOrientations) orientations << QLatin1String(name);
  property_entry shape = enumerated(QStringLiteral("orientation"), orientation, orientations);
  // An entry carries a single condition value, so the thumb is built once per orientation; the
  // copies share the same names and fields, and setting either changes the same picture.
  const auto thumb = [&](int condition) {
    property_entry size =
        when(property_entry(QStringLiteral("thumb-size"), pictures.thumb_size), condition);
    size.sub_entries = {property_entry(QStringLiteral("thumb-normal"), pictures.thumb_normal),
                        property_entry(QStringLiteral("thumb-hover"), pictures.thumb_hover),
                        property_entry(QStringLiteral("thumb-pushed"), pictures.thumb_pushed)};
    return size;
  };
  const QStringList upDown = {QStringLiteral("up"), QStringLiteral("down")};
  // "up" and "down" stand at 0 and 1 in the list as in direction_value, so these two orientations
  // need no translation, unlike the circle below.
  for (int condition : {int(horizontal), int(vertical)}) {
    shape.sub_entries.append(thumb(condition));
    shape.sub_entries.append(
        when(enumerated(QStringLiteral("direction"), direction, upDown), condition));
  }
  // A circle's entry offers "cw" and "ccw" at 0 and 1 for the ids 4 and 5.
  const int turn = direction == cw ? 0 : direction == ccw ? 1 : direction;
  shape.sub_entries.append(when(
      enumerated(QStringLiteral("direction"), turn, {QStringLiteral("cw"), QStringLiteral("ccw")}),
      circle));
  shape.sub_entries.append(when(property_entry(QStringLiteral("anglemin"), anglemin), circle));
  shape.sub_entries.append(when(property_entry(QStringLiteral("anglemax"), anglemax), circle));
  shape.sub_entries.append(when(property_entry(QStringLiteral("sectsize"), sectsize), circle));
  shape.sub_entries.append(when(property_entry(QStringLiteral("nb-normal"), normal_frames), round));
  shape.sub_entries.append(
      when(property_entry(QStringLiteral("nbx-normal"), normal_frames_per_row), round));
  shape.sub_entries.append(when(property_entry(QStringLiteral("nb-hover"), hover_frames), round));
  shape.sub_entries.append(
      when(property_entry(QStringLiteral("nbx-hover"), hover_frames_per_row), round));
  entries.append(shape);
  pictures.add_entries(entries, *this);
  return entries;
}

// A direction is interpreted by the orientation held at that moment, so a caller changing both has
// to set the orientation first: 1 means "down" on a horizontal slider but "ccw" on a circle. A
// name that matches nothing is ignored.
void slider::set_property(const QString& name, const QVariant& value) {
  if (set_binding_property(bindings, name, value)) return;
  if (pictures.set(name, value, *this)) return;
  const int number = value.toInt();
  if (name == QLatin1String("orientation")) {
    // A shape outside the table would have no name to write.
    if (number >= 0 && number < 6) orientation = number;
  } else if (name == QLatin1String("direction")) {
    if (orientation == circle) {
      // Takes both the list positions that property_list offers and the stored ids: 0 or 4 gives
      // cw, 1 or 5 gives ccw. On a circle 2 and 3 are ignored, being "left" and "right".
      if (number == 0 || number == 1) direction = cw + number;
      if (number == cw || number == ccw) direction = number;
    } else if (number >= 0 && number < 6) {
      direction = number;
    }
  } else if (name == QLatin1String("anglemin")) {
    anglemin = number;
  } else if (name == QLatin1String("anglemax")) {
    anglemax = number;
  } else if (name == QLatin1String("sectsize")) {
    sectsize = number;
  } else if (name == QLatin1String("nb-normal")) {
    // toInt gives 0 for a value that is not a number, which becomes one frame here.
    normal_frames = std::max(1, number);
  } else if (name == QLatin1String("thumb-sensibility")) {
    thumb_sensibility = std::max(0, number);
  } else if (name == QLatin1String("nbx-normal")) {
    // A negative number becomes 0, which stands for all frames in one row and which save leaves
    // out.
    normal_frames_per_row = std::max(0, number);
  } else if (name == QLatin1String("nb-hover")) {
    hover_frames = std::max(1, number);
  } else if (name == QLatin1String("nbx-hover")) {
    hover_frames_per_row = std::max(0, number);
  } else if (name == QLatin1String("relative")) {
    relative = value.toBool();
  }
}

}  // namespace dj::model
