/*
 * Finds, parses and names the XML files that map controllers. mappingFilePath searches the user
 * folder and then the factory folder through findMappingFile, which parses candidates with
 * readMappingDocument and compares their headers, read by readMappingHeader, with the device. No
 * result is cached, so each lookup reads the files again.
 */
#include "controllers/mappingfile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include "app/consoleid.h"
#include "app/folders.h"
#include "app/xmllimits.h"

namespace dj {

namespace {

// In UTF-16 units; the byte limit below leaves room for the suffixes, as 240 + 8 for " HID.xml" is
// 248, under 255.
constexpr int kMaxFileNameStem = 100;
constexpr int kMaxFileNameBytes = 240;

bool hasHighBytes(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

MappingFolders MappingFolders::standard() {
  return {data_folder() + QStringLiteral("/midi"), application_path() + QStringLiteral("/midi")};
}

console_id readMappingHeader(const QDomElement& root) {
  console_id id;
  id.names = root.attribute(QStringLiteral("name")).split(QLatin1Char('|'), Qt::SkipEmptyParts);
  bool ok = false;
  // A missing, malformed or too large number leaves the id at its default: "17CC" is read, "1FFFF"
  // does not fit 16 bits.
  const quint16 vendor = root.attribute(QStringLiteral("vid")).trimmed().toUShort(&ok, 16);
  if (ok) id.vendorId = vendor;
  const quint16 product = root.attribute(QStringLiteral("pid")).trimmed().toUShort(&ok, 16);
  if (ok) id.productId = product;
  id.sysex = root.attribute(QStringLiteral("sysex")).remove(QLatin1Char(' ')).toUpper();
  const int hid = root.attribute(QStringLiteral("hid")).trimmed().toInt(&ok, 10);
  id.hid = ok && hid > 0;
  return id;
}

bool readMappingDocument(const QString& path, QDomDocument* document, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot open the file");
    return false;
  }
  const QByteArray bytes = file.readAll();
  QString message;
  int line = 0;
  int column = 0;
  // Checked before setContent, so a document over the limits is never built into a tree.
  if (!withinXmlLimits(bytes, &message)) {
    if (error) *error = message;
    return false;
  }
  if (document->setContent(bytes, &message, &line, &column)) return true;
  if (hasHighBytes(bytes)) {
    // Older files were written in Latin-1. Read so, the file is another
    // text, whose limits the look above did not see: it stops at the first
    // byte that is no UTF-8, which may come before a document type whose
    // entities the Latin-1 text expands.
    const QString latin = QString::fromLatin1(bytes);
    QString why;
    if (!withinXmlLimits(latin, &why)) {
      if (error) *error = why;
      return false;
    }
    if (document->setContent(latin)) return true;
  }
  // Reports the first parse: the Latin-1 attempt leaves message, line and column untouched.
  if (error) *error = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message);
  return false;
}

QString findMappingFile(const console_id& device, const QString& folder) {
  QDir().mkpath(folder);
  const QDir dir(folder);
  const QStringList files =
      dir.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDir::Name | QDir::IgnoreCase | QDir::Reversed);
  for (const QString& name : files) {
    const QString path = dir.absoluteFilePath(name);
    QDomDocument document;
    // An unreadable file is passed over, so it cannot hide a good one later in the list.
    if (!readMappingDocument(path, &document)) continue;
    if (readMappingHeader(document.documentElement()).matches(device)) return path;
  }
  return {};
}

QString mappingFilePath(const console_id& device, bool createDefault,
                        const MappingFolders& folders) {
  // The user folder comes first, so a user's file overrides a factory file for the same device.
  QString path = findMappingFile(device, folders.user);
  if (path.isEmpty()) path = findMappingFile(device, folders.factory);
  // Only a path is made up here; the file itself is not created.
  if (path.isEmpty() && createDefault)
    path = folders.user + QLatin1Char('/') + defaultMappingFileName(device);
  return path;
}

QString defaultMappingFileName(const console_id& device) {
  QString stem = deviceDisplayName(device);
  for (QChar& c : stem) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
      c = QLatin1Char('_');
  }
  // Only the leading run is replaced: "..My.Pad" becomes "__My.Pad".
  for (QChar& c : stem) {
    if (c != QLatin1Char('.')) break;
    c = QLatin1Char('_');
  }
  // Example: 100 characters of three bytes each are 300 bytes, so the loop below cuts them to 80.
  stem.truncate(kMaxFileNameStem);
  // File systems count bytes: 100 characters of a non-Latin script can
  // pass their 255-byte limit.
  while (stem.toUtf8().size() > kMaxFileNameBytes) stem.chop(1);
  // Either cut may split a surrogate pair; the lone first half is dropped.
  if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
  if (stem.isEmpty()) stem = QStringLiteral("_");
  // Added after the cuts, so a long name cannot lose its suffix.
  if (device.hid) stem += QStringLiteral(" HID");
  return stem + QStringLiteral(".xml");
}

}  // namespace dj
