#pragma once

// The XML a hostile file uses against a reader: elements nested deep, and
// one internal entity referred to many times. Small files that expand far.

#include <QByteArray>

namespace dj::test {

// `depth` elements named `tag` nested in one another (the outermost the
// root), after `head` (a declaration, a document type).
inline QByteArray deeplyNested(int depth, const QByteArray& tag = "a",
                               const QByteArray& head = {}) {
  QByteArray text = head;
  text.reserve(head.size() + depth * (2 * tag.size() + 5));
  for (int i = 0; i < depth; ++i) text += '<' + tag + '>';
  for (int i = 0; i < depth; ++i) text += "</" + tag + '>';
  return text;
}

// A root `root` whose document type declares one entity of `entityChars`
// characters, referred to `references` times: in the root's text, or
// with inAttribute in an attribute of a child element `child` (of the root
// when child is empty).
inline QByteArray entityExpansion(const QByteArray& root, int references, bool inAttribute = false,
                                  const QByteArray& child = "x", const QByteArray& attribute = "a",
                                  int entityChars = 4000) {
  QByteArray refs;
  refs.reserve(references * 3);
  for (int i = 0; i < references; ++i) refs += "&e;";
  QByteArray text =
      "<!DOCTYPE " + root + " [<!ENTITY e \"" + QByteArray(entityChars, 'x') + "\">]>\n<" + root;
  if (inAttribute && child.isEmpty())
    text += ' ' + attribute + "=\"" + refs + "\">";
  else if (inAttribute)
    text += "><" + child + ' ' + attribute + "=\"" + refs + "\"/>";
  else
    text += '>' + refs;
  return text + "</" + root + ">\n";
}

}  // namespace dj::test
