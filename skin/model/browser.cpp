/*
 * Reads, writes and lists the library panel's look through one table of fields, with extra steps
 * where the table's rules are not enough. Loading and saving each run the table's step first and
 * then correct its result for two groups: the colours that have a default for an empty attribute,
 * and the two thumb sizes. Both directions walk the same list of default colours, so an unset
 * colour survives a save and a load. The editor's list is also the table's, with the thumb sizes
 * turned into text.
 */
#include "skin/model/browser.h"

#include <algorithm>

#include "skin/model/childforms.h"

namespace dj::model {

namespace {
using BrowserField = field<browser>;
constexpr BrowserField kBrowserFields[] = {
    BrowserField::common_size(),
    BrowserField::common_pos(),
    BrowserField::font("main-font", &browser::main_font),
    BrowserField::colour("main-font-color", &browser::main_font_colour),
    BrowserField::colour("main-font-color-over", &browser::main_font_colour_over),
    BrowserField::colour("main-font-color-selected", &browser::main_font_colour_selected),
    BrowserField::font("options-font", &browser::options_font),
    BrowserField::colour("options-font-color", &browser::options_font_colour),
    BrowserField::colour("options-font-color-over", &browser::options_font_colour_over),
    BrowserField::colour("options-font-color-selected", &browser::options_font_colour_selected),
    BrowserField::colour("background-color", &browser::background_colour),
    BrowserField::colour("stripes-color", &browser::stripes_colour),
    BrowserField::colour("highlight-color", &browser::highlight_colour),
    BrowserField::yes_no("deck-browser", &browser::deck_browser, false, bool_rule::yes_sets_icase),
    BrowserField::integer("thumb_height", &browser::thumb_height, browser::kThumbHeight)
        .saved(save_rule::by_hook),
    BrowserField::integer("thumb_width", &browser::thumb_width, browser::kThumbWidth)
        .saved(save_rule::by_hook),
    BrowserField::channel(&browser::channel),
};

// The colour an empty attribute stands for (the background has none).
struct empty_colour {
  const char* name;
  QColor browser::*colour;
  QRgb value;
};
// The names must match those in the field table, since load and save look the attribute up by this
// text.
const empty_colour kEmptyColours[] = {
    {"main-font-color", &browser::main_font_colour, qRgb(255, 255, 255)},
    {"main-font-color-over", &browser::main_font_colour_over, qRgb(255, 255, 0)},
    {"main-font-color-selected", &browser::main_font_colour_selected, qRgb(0, 170, 0)},
    {"options-font-color", &browser::options_font_colour, qRgb(255, 255, 0)},
    {"options-font-color-over", &browser::options_font_colour_over, qRgb(0, 255, 0)},
    {"options-font-color-selected", &browser::options_font_colour_selected, qRgb(0, 170, 255)},
    {"stripes-color", &browser::stripes_colour, qRgb(23, 23, 23)},
    {"highlight-color", &browser::highlight_colour, qRgb(104, 138, 43)},
};

// A thumb dimension: its number, or the default when the text is not one.
int thumb(const QDomElement& element, const char* name, int byDefault) {
  // Text such as "14px" or an empty attribute fails to convert and gives the default, while " 20 "
  // is trimmed to 20 and 250000 is held to 100000.
  bool ok = false;
  const int value = element.attribute(QString::fromLatin1(name)).trimmed().toInt(&ok);
  return ok ? std::clamp(value, -kNumberLimit, kNumberLimit) : byDefault;
}

}  // namespace

std::span<const field<browser>> browser::fields() { return kBrowserFields; }

void browser::load(const QDomElement& element) {
  // The table goes first, so the defaults and thumb sizes set below are the last values written. A
  // missing attribute reads as empty too and gets the default.
  table_record::load(element);
  for (const empty_colour& row : kEmptyColours)
    if (element.attribute(QString::fromLatin1(row.name)).isEmpty())
      this->*row.colour = QColor(row.value);
  thumb_height = thumb(element, "thumb_height", kThumbHeight);
  thumb_width = thumb(element, "thumb_width", kThumbWidth);
}

QDomElement browser::save(QDomDocument& document) const {
  // setAttribute replaces an attribute of the same name, so the steps after this one override what
  // the table wrote.
  QDomElement element = table_record::save(document);
  // An unset colour whose attribute would read empty as a default is
  // written as a name no colour has, so it reads back unset.
  for (const empty_colour& row : kEmptyColours)
    if (!(this->*row.colour).isValid())
      element.setAttribute(QString::fromLatin1(row.name), QStringLiteral("none"));
  // Written between "deck-browser" and "chann", as the table lists them.
  element.setAttribute(QStringLiteral("thumb_height"), QString::number(thumb_height));
  element.setAttribute(QStringLiteral("thumb_width"), QString::number(thumb_width));
  return element;
}

QList<property_entry> browser::property_list() const {
  QList<property_entry> entries = table_record::property_list();
  // The thumb sizes are edited as text.
  for (property_entry& entry : entries) {
    if (entry.name == QLatin1String("thumb_height") || entry.name == QLatin1String("thumb_width")) {
      // Value and declared type change together so that the entry stays consistent: 14 becomes the
      // text "14" with type QString.
      entry.value = QString::number(entry.value.toInt());
      entry.value_type = QMetaType::QString;
    }
  }
  return entries;
}

}  // namespace dj::model
