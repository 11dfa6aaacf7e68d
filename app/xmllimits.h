#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

class QDomDocument;
class QXmlStreamReader;

namespace dj {

// Elements nested deeper than this are refused: no file the program reads
// comes near it, and a document tree that deep overflows the stack when it
// is copied, written or destroyed.
inline constexpr int kMaxXmlDepth = 256;

// Watches the tokens of a streaming reader over an XML text from outside
// (a file, an answer from the network) for the two ways such a text costs
// more than its own size: elements nested past kMaxXmlDepth, and entity
// references whose expansion makes the text (character data and attribute
// values) longer than twice the source, that is grow it by more than the
// source's own size.
//
// The reader expands a whole attribute or run of text before it gives the
// token, so the growth is bounded ahead, at the document type: its
// entities, each at most as long as the reader lets one expand, times the
// references to entities other than the predefined ones in the source.
class xml_limits {
 public:
  // Counts the source's references to entities (countEntityReferences).
  using reference_counter = std::function<qint64()>;

  // sourceSize: the text's length in bytes (or characters); references:
  // asked once when the document type declares entities (none given: such
  // a document type is refused). A reader that builds no tree from the
  // nesting may watch a deeper one (maxDepth).
  explicit xml_limits(qint64 sourceSize, reference_counter references = {},
                      int maxDepth = kMaxXmlDepth);

  // Call after each token the reader gives; false, with why() set, from
  // the token that passes a limit on.
  bool accept(const QXmlStreamReader& reader);
  // The same for a reader that keeps what came before an error: a
  // document type whose entities could grow the text too far lowers the
  // reader's own limit of one entity's expansion so that they cannot (an
  // entity past it stops the reader there) instead of refusing the text.
  bool watch(QXmlStreamReader& reader);
  const QString& why() const { return m_why; }

 private:
  qint64 m_source;
  qint64 m_budget;
  reference_counter m_references;
  int m_maxDepth;
  qint64 m_text = 0;
  int m_depth = 0;
  qint64 m_perReference = -1;  // set by accept at a document type: -1, within bounds
  QString m_why;
};

// The references to entities in text, the predefined ones ("&amp;" and the
// like) and character references aside: an upper bound, as a reference
// inside a comment counts too.
qint64 countEntityReferences(QByteArrayView text);
qint64 countEntityReferences(QStringView text);

// For a streaming reader too large to watch token by token: call on each
// token up to the root element. A document type that declares entities is
// refused (false, the reader's error raised with the reason): the formats
// read this way declare none.
bool refuseDeclaredEntities(QXmlStreamReader& reader);

// Reads text through once, building nothing, and gives false (why set)
// when it passes a limit above. Text that is not well-formed passes: the
// parser that follows reports that with its own line and column.
bool withinXmlLimits(const QByteArray& text, QString* why = nullptr);
bool withinXmlLimits(const QString& text, QString* why = nullptr);

// QDomDocument::setContent over text within the limits above. Past a
// limit the document stays empty, error gets the reason and line and
// column are 0.
bool setXmlContent(QDomDocument& document, const QByteArray& text, QString* error = nullptr,
                   int* line = nullptr, int* column = nullptr);
bool setXmlContent(QDomDocument& document, const QString& text, QString* error = nullptr,
                   int* line = nullptr, int* column = nullptr);

}  // namespace dj
