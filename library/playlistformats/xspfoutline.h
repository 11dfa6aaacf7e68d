#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The outline of an XSPF document's bytes, found without parsing it: where
// the root's and the track list's start tags are, where the track list's
// content ends and how many elements it holds, and where that content can
// be cut between two of its elements. It is a guess taken from the bytes
// alone (comments, CDATA sections, processing instructions and quoted
// attribute values are skipped); the XML parser has the last word on
// whatever it is used for.
namespace dj::dbase {

class XspfOutline {
 public:
  // Cut points wanted at or after each of `targets` (ascending offsets):
  // when `atElements`, the cut is the first element of the track list at
  // or after the target; otherwise the target itself.
  XspfOutline(QList<qint64> targets, bool atElements);

  // The next bytes of the document, at `offset` (pieces in order).
  void add(const char* bytes, qsizetype size, qint64 offset);

  // Whether the bytes so far gave a whole track list with content, and
  // nothing that takes the document outside what the outline follows (a
  // document type declaration, for one).
  bool haveTrackList() const;

  qint64 rootStart = -1;  // the root's start tag, "<" to after ">"
  qint64 rootEnd = -1;
  qint64 listStart = -1;     // the first "trackList" child of the root
  qint64 contentStart = -1;  // after its start tag's ">"
  qint64 contentEnd = -1;    // its end tag's "<"
  qint64 children = 0;       // element children of the track list
  bool emptyList = false;    // the list is an empty-element tag, ending at contentStart

  // The cuts in the content, ascending, with the number of the track
  // list's element children before each.
  struct Cut {
    qint64 offset;
    qint64 childrenBefore;
  };
  QList<Cut> cuts() const;

 private:
  enum class State { Text, Open, Name, Tag, Quote, Slash, EndTag, Bang, Comment, CData, Pi, Stop };
  enum class Phase { BeforeRoot, InRoot, InList, AfterList };

  void startTag(qint64 end, bool empty);
  void endTag();
  void child(qint64 at);

  QList<qint64> m_targets;
  bool m_atElements;
  qsizetype m_nextTarget = 0;
  QList<Cut> m_cuts;

  State m_state = State::Text;
  Phase m_phase = Phase::BeforeRoot;
  qint64 m_depth = 0;
  qint64 m_tagStart = 0;
  QByteArray m_name;  // the start tag's name, its first bytes
  bool m_nameLong = false;
  char m_quote = 0;
  int m_run = 0;  // "-" or "]" just before, or "?" for a processing instruction
  QByteArray m_bang;
};

}  // namespace dj::dbase
