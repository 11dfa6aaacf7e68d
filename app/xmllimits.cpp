/*
 * Bounds the nesting and entity growth of XML text before a document tree is built from it. The
 * text is first streamed through a reader, whose tokens go one by one to a limits object that
 * keeps the running depth and text length. At the document type that object estimates the worst
 * growth from the entity declarations and a count of references in the raw source. Only text that
 * passes is parsed again into the document.
 */
#include "app/xmllimits.h"

#include <QDomDocument>
#include <QXmlStreamReader>
#include <cstring>

namespace dj {

namespace {

// Counts each ampersand that starts none of the listed names, a bare one included: "&amp;&x;&#65;"
// gives 1. The "#" entry is what leaves character references out.
template <typename Char, typename View>
qint64 countReferences(View text) {
  static const char* const kPredefined[] = {"amp;", "lt;", "gt;", "quot;", "apos;", "#"};
  qint64 count = 0;
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (text[at] != Char('&')) continue;
    bool predefined = false;
    for (const char* name : kPredefined) {
      const qsizetype length = qsizetype(std::strlen(name));
      // The length test comes first, so the comparison never reads past the end; a text ending in
      // "&am" counts as a reference.
      predefined = at + 1 + length <= text.size();
      for (qsizetype k = 0; predefined && k < length; ++k)
        predefined = text[at + 1 + k] == Char(name[k]);
      if (predefined) break;
    }
    if (!predefined) ++count;
  }
  return count;
}

}  // namespace

qint64 countEntityReferences(QByteArrayView text) { return countReferences<char>(text); }
qint64 countEntityReferences(QStringView text) { return countReferences<QChar>(text); }

// The budget is computed from m_source, which must stay declared before it.
xml_limits::xml_limits(qint64 sourceSize, reference_counter references, int maxDepth)
    : m_source(qMax<qint64>(sourceSize, 0)),
      m_budget(2 * m_source),
      m_references(std::move(references)),
      m_maxDepth(maxDepth) {}

bool xml_limits::accept(const QXmlStreamReader& reader) {
  // A refusal sticks: later tokens fail too until watch() clears the reason.
  if (!m_why.isEmpty()) return false;
  switch (reader.tokenType()) {
    case QXmlStreamReader::DTD: {
      const QXmlStreamEntityDeclarations entities = reader.entityDeclarations();
      if (entities.isEmpty()) break;
      // One reference gives at most the longest entity, or, where entities
      // refer to others, as much as the reader lets one expand to.
      qint64 perReference = 0;
      for (const QXmlStreamEntityDeclaration& entity : entities) {
        // An entity that refers to others, or lies outside the document, can't be measured by its
        // own length, so the reader's expansion limit stands in for it.
        const bool nested = countEntityReferences(entity.value()) > 0 ||
                            !entity.systemId().isEmpty() || !entity.publicId().isEmpty();
        perReference = qMax<qint64>(perReference,
                                    nested ? reader.entityExpansionLimit() : entity.value().size());
      }
      const qint64 references = m_references ? m_references() : -1;
      // With a source of 10000 and 20 references each may add 500. An entity of 600 could give
      // 12000 and is refused here, while watch() lowers the reader's limit to 500 and goes on.
      if (references > 0) m_perReference = qMax<qint64>(1, m_source / references);
      if (references < 0 || references * perReference > m_source) {
        m_why = QStringLiteral("entities may expand the text to more than twice the file's size");
        return false;
      }
      break;
    }
    case QXmlStreamReader::StartElement:
      if (++m_depth > m_maxDepth) {
        m_why = QStringLiteral("elements are nested more than %1 deep").arg(m_maxDepth);
        return false;
      }
      // Entities expand inside attribute values as well, so these draw on the same budget as
      // character data.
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

bool xml_limits::watch(QXmlStreamReader& reader) {
  if (accept(reader)) return true;
  // Without a reference counter no share per reference is known, so the refusal stands, as it does
  // for a limit passed at any other token.
  if (reader.tokenType() != QXmlStreamReader::DTD || m_perReference < 0) return false;
  reader.setEntityExpansionLimit(int(qMin<qint64>(m_perReference, reader.entityExpansionLimit())));
  m_why.clear();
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
  xml_limits limits(text.size(), [&text] { return countEntityReferences(text); });
  QXmlStreamReader reader(text);
  // With namespaces on, an undeclared prefix would be a reader error and end the scan before the
  // rest of the text was checked.
  reader.setNamespaceProcessing(false);
  // atEnd() is also true after an error, so malformed text leaves the loop and passes.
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
    // Drops whatever the document held before, so a refused text can't leave old content behind.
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
