#include "app/xmllimits.h"

#include <QDomDocument>
#include <QXmlStreamReader>

namespace dj {

xml_limits::xml_limits(qint64 sourceSize, int maxDepth)
    : m_budget(2 * qMax<qint64>(sourceSize, 0)), m_maxDepth(maxDepth) {}

bool xml_limits::accept(const QXmlStreamReader& reader) {
  if (!m_why.isEmpty()) return false;
  switch (reader.tokenType()) {
    case QXmlStreamReader::StartElement:
      if (++m_depth > m_maxDepth) {
        m_why = QStringLiteral("elements are nested more than %1 deep").arg(m_maxDepth);
        return false;
      }
      for (const QXmlStreamAttribute& attribute : reader.attributes())
        m_text += attribute.value().size();
      break;
    case QXmlStreamReader::EndElement:
      --m_depth;
      break;
    case QXmlStreamReader::Characters:
      m_text += reader.text().size();
      break;
    default:
      break;
  }
  if (m_text > m_budget) {
    m_why = QStringLiteral("entities expand the text to more than twice the file's size");
    return false;
  }
  return true;
}

bool refuseDeclaredEntities(QXmlStreamReader& reader) {
  if (reader.tokenType() != QXmlStreamReader::DTD || reader.entityDeclarations().isEmpty())
    return true;
  reader.raiseError(QStringLiteral("the document type declares entities"));
  return false;
}

namespace {

template <typename Text>
bool scan(const Text& text, QString* why) {
  xml_limits limits(text.size());
  QXmlStreamReader reader(text);
  reader.setNamespaceProcessing(false);
  while (!reader.atEnd()) {
    reader.readNext();
    if (!limits.accept(reader)) {
      if (why) *why = limits.why();
      return false;
    }
  }
  return true;
}

template <typename Text>
bool setContent(QDomDocument& document, const Text& text, QString* error, int* line, int* column) {
  QString why;
  if (!scan(text, &why)) {
    document.clear();
    if (error) *error = why;
    if (line) *line = 0;
    if (column) *column = 0;
    return false;
  }
  return document.setContent(text, error, line, column);
}

}  // namespace

bool withinXmlLimits(const QByteArray& text, QString* why) { return scan(text, why); }
bool withinXmlLimits(const QString& text, QString* why) { return scan(text, why); }

bool setXmlContent(QDomDocument& document, const QByteArray& text, QString* error, int* line,
                   int* column) {
  return setContent(document, text, error, line, column);
}

bool setXmlContent(QDomDocument& document, const QString& text, QString* error, int* line,
                   int* column) {
  return setContent(document, text, error, line, column);
}

}  // namespace dj
