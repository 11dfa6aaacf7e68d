#include "app/bindingtext.h"

namespace dj {

namespace {

const QLatin1String kChannelKey("chann=");
const QLatin1String kActionKey("action=");
const QLatin1String kValueKey("value=");
const QLatin1String kConditionsKey("conditions=");
const QLatin1String kTemporary("temporary");

// Where the text after key starts, or -1: the first place at the start of
// the text or after a blank, outside double quotes, where key stands.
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

bool parseBindingText(const QString& text, int* action, int* channel, control_value* value,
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

  if (conditions) {
    *conditions = 0;
    const qsizetype conditionsAt = findKey(text, kConditionsKey);
    if (conditionsAt >= 0) {
      bool ok = false;
      const quint32 mask = tokenAt(text, conditionsAt, conditionsAt).toUInt(&ok, 16);
      if (ok) *conditions = static_cast<int>(mask);
    }
  }
  return valid;
}

bool parseBindingText(const QString& text, UIActionEnum* action, int* channel,
                      control_value* value) {
  int number = 0;
  const bool valid = parseBindingText(text, &number, channel, value, nullptr);
  *action = static_cast<UIActionEnum>(number);
  return valid;
}

QString bindingText(int action, int channel, const control_value& value) {
  return kChannelKey + channel_to_string(channel) + QLatin1String("  ") + kActionKey +
         action_name(action) + QLatin1Char(' ') + kValueKey + QLatin1Char('"') +
         format_control_value(value) + QLatin1Char('"');
}

}  // namespace dj
