/*
 * Compares and serialises controller identities. A match is decided by the strongest detail
 * available: SysEx text when both sides have it, then the numeric ids, then a shared name.
 */
#include "controllers/consoleid.h"

namespace dj {

namespace {

// A '?' on either side stands for one character, so "F0?7" matches "F047"; lengths must be equal.
bool sysexMatches(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i] == QLatin1Char('?') || b[i] == QLatin1Char('?')) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool shareName(const QStringList& a, const QStringList& b) {
  for (const QString& name : a)
    if (b.contains(name)) return true;
  return false;
}

}  // namespace

bool console_id::matches(const console_id& other) const {
  if (!sysex.isEmpty() && !other.sysex.isEmpty()) return sysexMatches(sysex, other.sysex);
  // One nonzero id on either side rules out the name comparison, so equal names cannot join a
  // device with ids to one without.
  if (vendorId != 0 || productId != 0 || other.vendorId != 0 || other.productId != 0)
    return vendorId == other.vendorId && productId == other.productId && hid == other.hid;
  return hid == other.hid && shareName(names, other.names);
}

// Names A and B, vendor 0x12ab, product 5, no SysEx and no HID give "A@B&12ab&5&&0".
QString console_id::toString() const {
  return names.join(QLatin1Char('@')) + QLatin1Char('&') + QString::number(vendorId, 16) +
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
  // Both numbers are checked before any member is assigned, so a refused text leaves the object
  // unchanged.
  if (!vendorOk || !productOk) return false;
  if (parts.size() == 5) {
    bool ok = false;
    if (parts[4].toInt(&ok, 10) == 1 && ok) hid = true;
  }
  names = parts[0].split(QLatin1Char('@'), Qt::SkipEmptyParts);
  vendorId = vendor;
  productId = product;
  sysex = parts[3];
  return true;
}

QString deviceDisplayName(const console_id& id) {
  return id.names.isEmpty() ? id.toString() : id.names.first();
}

}  // namespace dj
