#pragma once

#include <QString>

class QDomDocument;
class QDomElement;

namespace dj {

struct console_id;

// Where mapping files live: the user's folder, which the program writes, and
// the factory folder installed with the program, which it only reads.
struct MappingFolders {
  QString user;
  QString factory;

  // "midi" under the data folder and under the application folder.
  static MappingFolders standard();
};

// The controller pattern of a mapping file's root element: names from
// "name" (split at "|"), ids from "vid" and "pid" (hexadecimal), the SysEx
// text from "sysex" (blanks removed, upper case), the HID flag from "hid".
console_id readMappingHeader(const QDomElement& root);

// Parses a mapping file. A file that is not UTF-8 XML but holds bytes of
// 0x80 or more is read again as Latin-1, which older files were written in.
// On failure error (when given) says why.
bool readMappingDocument(const QString& path, QDomDocument* document, QString* error = nullptr);

// The first "*.xml" file of folder, by name descending and ignoring case
// (b.xml before A.xml), whose header matches device; empty when none does.
QString findMappingFile(const console_id& device, const QString& folder);

// The device's mapping file: the user folder's, else the factory folder's;
// else, with createDefault, a new file in the user folder named after the
// device (see defaultMappingFileName); else empty.
QString mappingFilePath(const console_id& device, bool createDefault,
                        const MappingFolders& folders = MappingFolders::standard());

// The device's display name, plus " HID" for a HID device, plus ".xml", made
// safe as one file name: "/", "\", control characters and leading dots
// become "_", and the name is cut to 100 characters before the suffix.
QString defaultMappingFileName(const console_id& device);

}  // namespace dj
