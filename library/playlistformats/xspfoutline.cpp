/*
 * Scans the document byte by byte with a small state machine, so a construct may begin in one
 * piece and end in the next. add() moves the state and records where each tag began; at a tag's
 * closing ">" it calls startTag() or endTag(), which keep the element depth and the phase relative
 * to the track list. Elements found directly inside the list go to child(), which counts them and
 * places the cuts. End tags are matched by depth alone, not by name. The Stop state is final, and
 * reaching the list's end also ends the scan.
 */
#include "library/playlistformats/xspfoutline.h"

#include <cstring>

namespace dj::dbase {

namespace {

bool isNameEnd(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

}  // namespace

XspfOutline::XspfOutline(QList<qint64> targets, bool atElements)
    : m_targets(std::move(targets)), m_atElements(atElements) {}

// A list with nothing between its tags has both offsets equal and gives false, as does a scan
// stopped before the list's end tag.
bool XspfOutline::haveTrackList() const {
  return m_phase == Phase::AfterList && contentEnd > contentStart;
}

QList<XspfOutline::Cut> XspfOutline::cuts() const { return m_cuts; }

void XspfOutline::add(const char* bytes, qsizetype size, qint64 offset) {
  qsizetype i = 0;
  // What follows the track list is not looked at.
  while (i < size && m_state != State::Stop && m_phase != Phase::AfterList) {
    switch (m_state) {
      case State::Text: {
        const void* open = std::memchr(bytes + i, '<', size_t(size - i));
        // The state stays as it is, so the next piece goes on searching from its first byte.
        if (!open) return;
        i = static_cast<const char*>(open) - bytes;
        // Kept as a document offset, since the tag may close in a later piece.
        m_tagStart = offset + i;
        m_state = State::Open;
        ++i;
        break;
      }
      case State::Open: {
        const char c = bytes[i];
        if (c == '/') {
          m_state = State::EndTag;
          ++i;
        } else if (c == '!') {
          m_state = State::Bang;
          m_bang.clear();
          ++i;
        } else if (c == '?') {
          m_state = State::Pi;
          m_run = 0;
          ++i;
        } else {
          m_state = State::Name;
          m_name.clear();
          m_nameLong = false;
        }
        break;
      }
      case State::Name: {
        // Only a name the outline looks at is kept: a child's of the root.
        const qsizetype from = i;
        while (i < size && !isNameEnd(bytes[i])) ++i;
        if (m_depth == 1 && m_phase == Phase::InRoot) {
          // The limit bounds memory however long a name is; "trackList" has 9 bytes, so a name
          // over 16 cannot match.
          if (m_name.size() + (i - from) > 16)
            m_nameLong = true;
          else
            m_name.append(bytes + from, i - from);
        }
        // The byte ending the name is left unread, because Tag must still see a "/" or ">". At the
        // end of a piece the name may go on in the next.
        if (i < size) m_state = State::Tag;
        break;
      }
      case State::Tag: {
        char c = 0;
        while (i < size) {
          c = bytes[i++];
          if (c == '>' || c == '/' || c == '"' || c == '\'' || c == '<') break;
          c = 0;
        }
        if (c == '"' || c == '\'') {
          m_quote = c;
          m_state = State::Quote;
        } else if (c == '/') {
          m_state = State::Slash;
        } else if (c == '>') {
          // Set before startTag(), which may replace it with Stop.
          m_state = State::Text;
          startTag(offset + i, false);
        } else if (c == '<') {
          m_state = State::Stop;
        }
        break;
      }
      case State::Quote: {
        const void* end = std::memchr(bytes + i, m_quote, size_t(size - i));
        if (!end) return;
        i = static_cast<const char*>(end) - bytes + 1;
        m_state = State::Tag;
        break;
      }
      case State::Slash:
        if (bytes[i] == '>') {
          ++i;
          m_state = State::Text;
          startTag(offset + i, true);
        } else {
          m_state = State::Tag;
        }
        break;
      case State::EndTag: {
        const void* end = std::memchr(bytes + i, '>', size_t(size - i));
        if (!end) return;
        i = static_cast<const char*>(end) - bytes + 1;
        m_state = State::Text;
        endTag();
        break;
      }
      case State::Bang: {
        // A comment or a CDATA section; anything else (a document type
        // declaration) ends the outline.
        static const QByteArray comment("--"), cdata("[CDATA[");
        m_bang += bytes[i++];
        // The opening dashes do not count towards the closing ones, so "<!-->" does not end the
        // comment.
        m_run = 0;
        if (m_bang == comment)
          m_state = State::Comment;
        else if (m_bang == cdata)
          m_state = State::CData;
        else if (!comment.startsWith(m_bang) && !cdata.startsWith(m_bang))
          m_state = State::Stop;
        break;
      }
      case State::Comment:
      case State::CData: {
        const char run = m_state == State::Comment ? '-' : ']';
        const char c = bytes[i++];
        if (c == run) {
          ++m_run;
        } else {
          if (c == '>' && m_run >= 2) m_state = State::Text;
          m_run = 0;
        }
        break;
      }
      case State::Pi: {
        const char c = bytes[i++];
        if (c == '>' && m_run)
          m_state = State::Text;
        else
          m_run = c == '?';
        break;
      }
      case State::Stop:
        return;
    }
  }
}

void XspfOutline::startTag(qint64 end, bool empty) {
  if (m_depth == 0) {
    // A second root, or a root with nothing in it.
    if (m_phase != Phase::BeforeRoot || empty) {
      m_state = State::Stop;
      return;
    }
    rootStart = m_tagStart;
    rootEnd = end;
    m_phase = Phase::InRoot;
  } else if (m_depth == 1 && m_phase == Phase::InRoot && !m_nameLong && m_name == "trackList") {
    // Reached once at most, since the phase then leaves InRoot or the scan stops.
    listStart = m_tagStart;
    contentStart = end;
    if (empty) {
      emptyList = true;
      m_state = State::Stop;
      return;
    }
    m_phase = Phase::InList;
    while (m_nextTarget < m_targets.size() && m_targets[m_nextTarget] <= contentStart)
      ++m_nextTarget;
  } else if (m_depth == 2 && m_phase == Phase::InList) {
    child(m_tagStart);
  }
  // An empty-element tag has no end tag to lower the depth again.
  if (!empty) ++m_depth;
}

void XspfOutline::endTag() {
  if (--m_depth < 0) {
    m_state = State::Stop;
    return;
  }
  // Depth 2 is inside the list, so falling to 1 means that its own end tag was just read.
  if (m_phase == Phase::InList && m_depth == 1) {
    contentEnd = m_tagStart;
    // Cuts after the last element fall where they were asked for.
    for (; !m_atElements && m_nextTarget < m_targets.size() && m_targets[m_nextTarget] < contentEnd;
         ++m_nextTarget)
      if (m_cuts.isEmpty() || m_cuts.last().offset < m_targets[m_nextTarget])
        m_cuts.append({m_targets[m_nextTarget], children});
    m_phase = Phase::AfterList;
  }
}

// Uses up every target the element has reached. With targets 100 and 150 and elements at 90 and
// 180, element mode makes one cut at 180 with one child before it: the second target would repeat
// the offset and is dropped. Counting the element after the loop keeps it out of childrenBefore.
void XspfOutline::child(qint64 at) {
  for (; m_nextTarget < m_targets.size() && m_targets[m_nextTarget] <= at; ++m_nextTarget) {
    const qint64 cut = m_atElements ? at : m_targets[m_nextTarget];
    if (m_cuts.isEmpty() || m_cuts.last().offset < cut) m_cuts.append({cut, children});
  }
  ++children;
}

}  // namespace dj::dbase
