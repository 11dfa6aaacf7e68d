#include "skin/controls/definitionfields.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>

namespace dj::view {

DefinitionFields::DefinitionFields(const QString& definition)
    : m_fields(definition.split(QLatin1Char(';'), Qt::KeepEmptyParts)) {}

QString DefinitionFields::text(int index) const {
  return index >= 0 && index < m_fields.size() ? m_fields[index] : QString();
}

int DefinitionFields::channel(int index) const { return parse_channel(text(index)); }

UIActionEnum DefinitionFields::action(int index) const { return parse_action_name(text(index)); }

control_value DefinitionFields::value(int index) const { return parse_control_value(text(index)); }

int DefinitionFields::integer(int index, bool* ok) const {
  bool parsed = false;
  const int number = text(index).trimmed().toInt(&parsed, 10);
  if (ok) *ok = parsed;
  return parsed ? number : 0;
}

namespace {
// A family is known when the font database has it or one of the
// substitutes registered for it (a skin's family mapped onto an installed
// one).
bool knownFamily(const QString& family) {
  if (QFontDatabase::hasFamily(family)) return true;
  const QStringList substitutes = QFont::substitutes(family);
  return std::any_of(substitutes.begin(), substitutes.end(),
                     [](const QString& other) { return QFontDatabase::hasFamily(other); });
}
}  // namespace

QFont DefinitionFields::font(int index) const {
  // QFont::fromString complains aloud about an empty description or one of
  // too many parts; those are simply not fonts.
  const QString description = text(index);
  if (description.trimmed().isEmpty() || description.count(QLatin1Char(',')) >= 17)
    return QGuiApplication::font();
  QFont font;
  // A family nobody knows would be drawn in whatever the system picks; the
  // application font is the predictable choice.
  if (!font.fromString(description) || !knownFamily(font.family()))
    return QGuiApplication::font();
  return font;
}

QColor DefinitionFields::colour(int index) const {
  const QString name = text(index);
  if (name.isEmpty()) return QColor();
  QColor colour;
  colour.setNamedColor(name);
  return colour;
}

int DefinitionFields::enumeration(int index, std::initializer_list<const char*> names,
                                  int fallback) const {
  const QString field = text(index);
  int position = 0;
  for (const char* name : names) {
    if (field == QLatin1String(name)) return position;
    ++position;
  }
  return fallback;
}

QString DefinitionFields::tool_tip(UIActionEnum action) {
  const QByteArray help = action_help(action).toUtf8();
  if (help.isEmpty()) return QString();
  return QCoreApplication::translate("ActionString", help.constData());
}

}  // namespace dj::view
