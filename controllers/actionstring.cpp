#include "controllers/actionstring.h"

#include "app/uiactions.h"
#include "controllers/consoleid.h"
#include "controllers/mappingrecords.h"
#include "controllers/mappingstore.h"

namespace dj {

namespace {

const QLatin1String kChannelKey("chann=");
const QLatin1String kActionKey("action=");
const QLatin1String kValueKey("value=");
const QLatin1String kConditionsKey("conditions=");
const QLatin1String kTemporary("temporary");

// Where the text after key starts, or -1. A key counts only at the start of
// the text or after a blank, and never inside double quotes: a quoted value
// such as "conditions=5" must not stand in for the part of that name, or a
// written text would read back differently.
qsizetype findKey(const QString& text, QLatin1String key) {
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('"')) {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (i > 0 && text[i - 1] != QLatin1Char(' ')) continue;
    if (QStringView(text).mid(i).startsWith(key)) return i + key.size();
  }
  return -1;
}

// From start to the next blank at or after from, or to the end; without
// double quotes.
QString tokenAt(const QString& text, qsizetype start, qsizetype from) {
  qsizetype end = text.indexOf(QLatin1Char(' '), from);
  if (end < 0) end = text.size();
  QString token = text.mid(start, end - start);
  token.remove(QLatin1Char('"'));
  return token;
}

}  // namespace

bool parseActionString(const QString& text, int* action, int* channel, control_value* value,
                       int* conditions) {
  bool valid = true;

  *action = 0;
  const qsizetype actionAt = findKey(text, kActionKey);
  if (actionAt < 0) {
    valid = false;
  } else {
    const QString token = tokenAt(text, actionAt, actionAt);
    *action = parse_action_name(token);
    if (*action == 0 && !token.contains(QLatin1String("nothing"))) valid = false;
  }

  *channel = 0;
  const qsizetype channelAt = findKey(text, kChannelKey);
  if (channelAt < 0) {
    valid = false;
  } else {
    const QString token = tokenAt(text, channelAt, channelAt);
    *channel = parse_channel(token);
    if (*channel == 0 && !token.contains(QLatin1String("default"))) valid = false;
  }

  const qsizetype valueAt = findKey(text, kValueKey);
  if (valueAt < 0) {
    valid = false;
  } else {
    // A momentary marker after a blank still belongs to the value: "+5 temporary".
    qsizetype temporaryAt = text.indexOf(kTemporary, valueAt);
    // A quoted value that ends in the marker is read whole, even when its
    // own text holds the word: the written form of every momentary value.
    const qsizetype close = valueAt < text.size() && text[valueAt] == QLatin1Char('"')
                                ? text.indexOf(QLatin1Char('"'), valueAt + 1)
                                : -1;
    if (close > 0 && QStringView(text).mid(valueAt + 1, close - valueAt - 1).endsWith(kTemporary))
      temporaryAt = close - kTemporary.size();
    const QString token = tokenAt(text, valueAt, temporaryAt >= 0 ? temporaryAt : valueAt);
    *value = parse_control_value(token);
    if (!value->valid) valid = false;
  }

  *conditions = 0;
  const qsizetype conditionsAt = findKey(text, kConditionsKey);
  if (conditionsAt >= 0) {
    bool ok = false;
    const quint32 mask = tokenAt(text, conditionsAt, conditionsAt).toUInt(&ok, 16);
    if (ok) *conditions = static_cast<int>(mask);
  }
  return valid;
}

QString formatBinding(const MidiBinding& binding) {
  return kChannelKey + channel_to_string(binding.channel) + QLatin1String("  ") + kActionKey +
         action_name(binding.action) + QLatin1Char(' ') + kValueKey + QLatin1Char('"') +
         format_control_value(binding.value) + QLatin1String("\" ") + kConditionsKey +
         QLatin1Char('"') + QString::number(static_cast<quint32>(binding.conditions), 16) +
         QLatin1Char('"');
}

QString formatActionString(int index, const console_id& device) {
  const QList<MidiBinding>& list = midiMappingStore::bindingsFor(device);
  if (index < 0 || index >= list.size()) return {};
  return formatBinding(list.at(index));
}

}  // namespace dj
