#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace dj {

// Who a controller is: the port or product names, the USB ids, the SysEx
// identity reply (hexadecimal, "?" matching any digit in stored patterns),
// whether it is a HID device, and for HID devices its serial number and path.
struct console_id {
  QStringList names;
  quint16 vendorId = 0;
  quint16 productId = 0;
  QString sysex;
  bool hid = false;
  QString serial;
  QString path;

  // The same controller: by SysEx text when both have one (equal length,
  // "?" on either side matches any digit); else by vendor id, product id and
  // HID flag when any of the four ids is set; else by the HID flag and a
  // shared name. Symmetric.
  bool matches(const console_id& other) const;

  // The identity text: names joined by "@", then "&vendor&product&sysex&hid",
  // ids in lower-case hexadecimal ("&0&0&&0" for an empty identity). Inside
  // a name "%", "&", "@", ";" and "|" are percent-encoded, so a name never
  // splits the text or a stored list holding it.
  QString toString() const;
  QString keyText() const { return toString(); }
  // Reads an identity text, percent-decoding each name. Refuses fewer than
  // four "&" parts and ids that are not 16-bit hexadecimal numbers, leaving
  // the identity unchanged.
  bool fromString(const QString& text);

  bool operator==(const console_id&) const = default;
};

// Decodes every "%" followed by two hexadecimal digits (UTF-8 bytes); any
// other "%" stays as it is.
QString percentDecoded(const QString& text);

// How a controller is shown and how its ports are found: its first name, or
// its identity text when it has none.
QString deviceDisplayName(const console_id& id);

}  // namespace dj

Q_DECLARE_METATYPE(dj::console_id)
