#pragma once

// Element records are compared as text: an element with its attributes
// sorted (the writer's attribute order is not fixed) and its children.

#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QString>
#include <QStringList>

namespace dj::test {

inline QString described(const QDomElement& element) {
  QStringList attributes;
  const QDomNamedNodeMap map = element.attributes();
  for (int i = 0; i < map.count(); ++i)
    attributes << map.item(i).nodeName() + "=" + map.item(i).nodeValue();
  attributes.sort();
  QString text = "<" + element.tagName() + " " + attributes.join(' ');
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement())
    text += described(child);
  return text + ">";
}

}  // namespace dj::test
