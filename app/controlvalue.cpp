/*
 * Turns the text of an action value into a control_value and back. parse_control_value() takes out
 * the temporary marker, then tries keywords, numbers and ranges in that order, and keeps whatever
 * is left as a string, so its result is valid for any input. format_control_value() builds the
 * text from the kind and the stored fields. Both take the keyword tokens from kKinds, which
 * control_kinds() also hands out.
 */
#include "app/controlvalue.h"

#include <QStringList>
#include <array>
#include <cmath>

namespace dj {

namespace {

// readKeyword() and format_control_value() index this table by kind, so a row must stand at the
// position given by its CV_ number.
constexpr std::array<control_kind_info, 10> kKinds = {{
    {CV_reset, "reset", "reset", "Bring a value back to its default"},
    {CV_auto, "auto", "auto",
     "Set the matching value (for the pitch: match the BPM of the other deck)"},
    {CV_cut, "cut", "cut", "Like the minimum"},
    {CV_boost, "boost", "boost", "Like the maximum"},
    {CV_increment, "+", "increment", "Increment the value by xx"},
    {CV_decrement, "-", "decrement", "Decrement the value by xx"},
    {CV_set, "", "set", "Set the value"},
    {CV_temporary, "temporary", "temporary",
     "Do this action only while the button or key is pressed, and reverse to the old value after"},
    {CV_string, "", "string", "Set the value to a string"},
    {CV_range, "range:", "range", "Set the range"},
}};

// Checked in this order; the first one present is removed everywhere.
constexpr std::array<const char*, 4> kTemporaryMarkers = {"_temporary", "temporary_", "temporary ",
                                                          " temporary"};

constexpr std::array<int, 4> kKeywordKinds = {CV_reset, CV_auto, CV_cut, CV_boost};

// Runs before the other readers because they expect the bare value: "+5 temporary" must be "+5"
// when readNumber() sees it.
void takeTemporaryMarker(QString& text, control_value& result) {
  for (const char* marker : kTemporaryMarkers) {
    const QLatin1String m(marker);
    if (text.contains(m)) {
      result.temporary = true;
      text.remove(m);
      return;
    }
  }
  // The bare word has no blank or underscore for the markers to find. It leaves an empty text,
  // which parse_control_value() reads as a set to 0.
  if (text == QLatin1String("temporary")) {
    result.temporary = true;
    text.clear();
  }
}

bool readKeyword(const QString& text, control_value& result) {
  // A number may follow the keyword after a colon: "cut:3" gives the kind CV_cut with the value 3.
  const QStringList pieces = text.split(QLatin1Char(':'));
  for (int kind : kKeywordKinds) {
    if (pieces.first() != QLatin1String(kKinds[kind].token)) continue;
    result.kind = kind;
    result.valid = true;
    if (pieces.size() > 1) result.value = pieces.at(1).toInt();  // 0 when not an integer
    return true;
  }
  return false;
}

// "+n", "-n" or a plain number.
void readNumber(QString& text, control_value& result) {
  for (const auto& [sign, kind] :
       {std::pair{QLatin1Char('+'), CV_increment}, std::pair{QLatin1Char('-'), CV_decrement}}) {
    if (!text.startsWith(sign)) continue;
    // A leading sign always means a relative move, so "-5" is a decrement by 5 and not a set to
    // -5. If the number then fails, parse_control_value() replaces this kind with CV_string.
    result.kind = kind;
    text.remove(0, 1);  // the sign only: an exponent keeps its own
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok && std::isfinite(number)) {
      result.value = number;
      result.valid = true;
    }
    return;
  }
  // "nan" and "inf" read as numbers, but no control takes them: text.
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (ok && std::isfinite(number)) {
    result.kind = CV_set;
    result.value = number;
    result.valid = true;
  }
}

void readRange(QString& text, control_value& result) {
  const QLatin1String prefix("range:");
  if (!text.startsWith(prefix)) return;
  text.remove(prefix);
  const QStringList pieces = text.split(QLatin1Char('-'));
  // The bounds are separated by "-", so "range:1-4" has two pieces, but a negative bound adds
  // another and the text is refused as a range.
  if (pieces.size() != 2) return;
  bool okMin = false;
  bool okMax = false;
  const float low = pieces.at(0).toFloat(&okMin);
  const float high = pieces.at(1).toFloat(&okMax);
  if (!okMin || !okMax) return;
  result.range_min = low;
  result.range_max = high;
  result.kind = CV_range;
  result.valid = true;
}

QString number(double value, int precision) { return QString::number(value, 'g', precision); }

}  // namespace

// The span points into a constant table that lives for the whole run, so callers may keep it.
std::span<const control_kind_info> control_kinds() { return kKinds; }

control_value parse_control_value(const QString& input) {
  control_value result;
  QString text = input;
  takeTemporaryMarker(text, result);
  if (text.isEmpty()) {
    result.kind = CV_set;
    result.value = 0;
    result.valid = true;
  } else if (!readKeyword(text, result)) {
    readNumber(text, result);
    if (!result.valid) readRange(text, result);
  }
  if (!result.valid) {
    result.kind = CV_string;
    result.valid = true;
  }
  // This is what the readers left, not the input: "+5 temporary" is stored as "5".
  result.text = text;
  return result;
}

QString format_control_value(const control_value& v) {
  QString text;
  switch (v.kind) {
    case CV_reset:
    case CV_auto:
    case CV_cut:
    case CV_boost:
      text = QLatin1String(kKinds[v.kind].token);
      break;
    case CV_increment:
      // The sign comes from the kind, since the parser stored the number without it. Six
      // significant digits are kept, so 1234567 is written as "+1.23457e+06" and does not read
      // back exactly.
      text = QLatin1Char('+') + number(v.value, 6);
      break;
    case CV_decrement:
      text = QLatin1Char('-') + number(v.value, 6);
      break;
    case CV_set:
      text = number(v.value, 6);
      break;
    case CV_string:
      text = v.text;
      break;
    case CV_range:
      text = QLatin1String("range:") + number(v.range_min, 3) + QLatin1Char('-') +
             number(v.range_max, 3);
      break;
    default:  // temporary and unknown kinds have no text of their own
      break;
  }
  // This is one of the forms in kTemporaryMarkers, so parsing the text sets the flag again.
  if (v.temporary) text += QLatin1String(" temporary");
  return text;
}

// The comparison covers the text as well as the numbers, so values parsed from "5" and "5.0"
// differ although both set 5.
bool sameControlValue(const control_value& a, const control_value& b) {
  return a.kind == b.kind && a.value == b.value && a.value2 == b.value2 &&
         a.temporary == b.temporary && a.valid == b.valid && a.pressed == b.pressed &&
         a.text == b.text && a.range_min == b.range_min && a.range_max == b.range_max &&
         a.payload == b.payload;
}

}  // namespace dj
