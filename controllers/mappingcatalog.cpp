#include "controllers/mappingcatalog.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>

#include "app/xmllimits.h"
#include "controllers/mappingfile.h"

namespace dj {

namespace {

QList<midiMappingCatalog::Entry>& catalog() {
  static QList<midiMappingCatalog::Entry> entries;
  return entries;
}

}  // namespace

bool mapping_file_info::hasFile() const {
  return !path.isEmpty() && path != QLatin1String("error");
}

mapping_file_info& midiMappingCatalog::recordFor(const console_id& id) {
  QList<Entry>& entries = catalog();
  for (Entry& entry : entries)
    if (entry.device.matches(id)) return entry.mapping;
  entries.append(Entry{id, {}});
  return entries.last().mapping;
}

mapping_file_info* midiMappingCatalog::find(const console_id& id) {
  for (Entry& entry : catalog())
    if (entry.device.matches(id)) return &entry.mapping;
  return nullptr;
}

const QList<midiMappingCatalog::Entry>& midiMappingCatalog::entries() { return catalog(); }

namespace {

// The root element's attributes of a whole well-formed document, read in
// one streaming pass (no tree is built: the page reads many files). Names
// are taken as they stand, prefixes too, as the mapping reader takes them.
bool readRootAttributes(QXmlStreamReader& reader, QXmlStreamAttributes* root) {
  reader.setNamespaceProcessing(false);
  bool seen = false;
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && !seen) {
      *root = reader.attributes();
      seen = true;
    }
  }
  return seen && !reader.hasError();
}

bool hasHighBytes(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

mapping_file_info readMappingFileInfo(const QString& path) {
  mapping_file_info info;
  const QFileInfo file(path);
  if (!file.isFile()) return info;
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return info;
  info.path = file.absoluteFilePath();
  const QByteArray bytes = in.readAll();
  if (!withinXmlLimits(bytes)) return info;
  QXmlStreamAttributes attributes;
  QXmlStreamReader reader(bytes);
  if (!readRootAttributes(reader, &attributes)) {
    // Older files were written in Latin-1, as the mapping reader allows,
    // and within the same limits read so.
    if (!hasHighBytes(bytes)) return info;
    const QString text = QString::fromLatin1(bytes);
    if (!withinXmlLimits(text)) return info;
    QXmlStreamReader latin(text);
    attributes.clear();
    if (!readRootAttributes(latin, &attributes)) return info;
  }
  // The header rule is the mapping reader's, over the same attributes.
  QDomDocument document;
  QDomElement root = document.createElement(QStringLiteral("midi"));
  for (const QXmlStreamAttribute& attribute : std::as_const(attributes))
    root.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
  info.identity = readMappingHeader(root);
  info.name = root.attribute(QStringLiteral("map-name"));
  info.description = root.attribute(QStringLiteral("description"));
  return info;
}

bool writeMappingHeader(const mapping_file_info& record) {
  if (!record.hasFile()) return false;
  QDomDocument document;
  if (!readMappingDocument(record.path, &document)) return false;
  QDomElement root = document.documentElement();
  root.setAttribute(QStringLiteral("map-name"), record.name);
  root.setAttribute(QStringLiteral("description"), record.description);
  // The text is written in UTF-8 whatever encoding the file declared: the
  // declaration says so, or the next read takes the bytes for that
  // encoding (or, for one it does not know, for Latin-1), and every
  // character past ASCII comes back as others.
  QDomNode declaration = document.firstChild();
  if (declaration.isProcessingInstruction() && declaration.nodeName() == QLatin1String("xml")) {
    static const QRegularExpression encoding(
        QStringLiteral("(encoding\\s*=\\s*)(\"[^\"]*\"|'[^']*')"));
    QString text = declaration.nodeValue();
    const QRegularExpressionMatch named = encoding.match(text);
    if (named.hasMatch() && named.captured(2).mid(1).chopped(1).compare(
                                QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0) {
      text.replace(named.capturedStart(2), named.capturedLength(2), QStringLiteral("\"UTF-8\""));
      declaration.setNodeValue(text);
    }
  }
  const QByteArray bytes = document.toByteArray(1);
  // Unbuffered: a write that fails fails at once, not inside commit(),
  // so the old file is never replaced by a short one.
  QSaveFile file(record.path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace dj
