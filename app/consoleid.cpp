/*
 * Compares controller identities and turns them into text and back. toString() encodes each name
 * before joining, and fromString() splits first and decodes afterwards, so a separator inside a
 * name is not taken for a real one. The serial number and path take no part in the text or in
 * matches().
 */
#include "app/consoleid.h"

#include "app/textformat.h"

namespace dj {

namespace {

bool sysexMatches(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i] == QLatin1Char('?') || b[i] == QLatin1Char('?')) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Names must be equal to the letter. An empty list shares nothing, so two identities without
// SysEx, ids and names do not match.
bool shareName(const QStringList& a, const QStringList& b) {
  for (const QString& name : a)
    if (b.contains(name)) return true;
  return false;
}

// The characters that separate the identity text's parts, the stored lists'
// entries and fields, and the escape itself: written as "%" and two
// upper-case hexadecimal digits inside a name, so any name survives.
QString encodedName(const QString& name) {
  static const QLatin1String kEscaped("%&@;|");
  QString text;
  text.reserve(name.size());
  for (const QChar c : name) {
    if (kEscaped.contains(c)) {
      text += QLatin1Char('%');
      // The five escaped characters all have two-digit codes, so no padding is needed: ";" becomes
      // "%3B".
      text += QString::number(c.unicode(), 16).toUpper();
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

bool console_id::matches(const console_id& other) const {
  // When both texts exist they decide alone; equal ids or names can't make up for a mismatch.
  if (!sysex.isEmpty() && !other.sysex.isEmpty()) return sysexMatches(sysex, other.sysex);
  // A single id on either side selects this test, so a device with ids is not matched by name to
  // one without.
  if (vendorId != 0 || productId != 0 || other.vendorId != 0 || other.productId != 0)
    return vendorId == other.vendorId && productId == other.productId && hid == other.hid;
  return hid == other.hid && shareName(names, other.names);
}

QString console_id::toString() const {
  QStringList encoded;
  encoded.reserve(names.size());
  for (const QString& name : names) encoded.append(encodedName(name));
  return encoded.join(QLatin1Char('@')) + QLatin1Char('&') + QString::number(vendorId, 16) +
         QLatin1Char('&') + QString::number(productId, 16) + QLatin1Char('&') + sysex +
         QLatin1Char('&') + (hid ? QLatin1Char('1') : QLatin1Char('0'));
}

bool console_id::fromString(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('&'));
  if (parts.size() < 4) return false;
  bool vendorOk = false;
  bool productOk = false;
  const quint16 vendor = parts[1].toUShort(&vendorOk, 16);
  const quint16 product = parts[2].toUShort(&productOk, 16);
  // Both ids are checked before any member is written, which keeps the identity unchanged on
  // refusal.
  if (!vendorOk || !productOk) return false;
  if (parts.size() == 5) {
    bool ok = false;
    if (parts[4].toInt(&ok, 10) == 1 && ok) hid = true;
  }
  // A single empty name is written as no text and so reads back as an empty list.
  names = parts[0].split(QLatin1Char('@'), Qt::SkipEmptyParts);
  for (QString& name : names) name = percentDecoded(name);
  vendorId = vendor;
  productId = product;
  sysex = parts[3];
  return true;
}

QString percentDecoded(const QString& text) {
  if (!text.contains(QLatin1Char('%'))) return text;
  return unescape_location(text);
}

QString deviceDisplayName(const console_id& id) {
  // A HID device without a product string has one empty name.
  return id.names.isEmpty() || id.names.first().isEmpty() ? id.toString() : id.names.first();
}

}  // namespace dj
