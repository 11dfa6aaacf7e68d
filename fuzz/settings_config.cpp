// config.xml as the settings store reads it at start: the store opens the
// file, and every value and map it holds is read back in both map forms,
// then the store writes the file and goes away (as at shutdown).

#include <QDomDocument>
#include <QFile>
#include <QSet>

#include "app/settingscategory.h"
#include "app/settingsmanager.h"
#include "app/xmllimits.h"
#include "fuzz/fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  {
    QFile file(dj::settings_manager::configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  // The names to ask for: those the input itself uses (when it parses),
  // plus a few the program asks for.
  QSet<QString> keys = {"Version", "Skin", "eqType", "x", "Bank1"};
  QSet<QString> childTags = {"item", "entry"};
  QSet<QString> attributes = {"value", "name"};
  QDomDocument parsed;
  if (dj::setXmlContent(
          parsed, QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)))) {
    int budget = 200;
    for (QDomElement section = parsed.documentElement().firstChildElement();
         !section.isNull() && budget > 0; section = section.nextSiblingElement(), --budget) {
      for (QDomElement key = section.firstChildElement(); !key.isNull() && budget > 0;
           key = key.nextSiblingElement(), --budget) {
        keys << key.tagName();
        const QDomElement child = key.firstChildElement();
        if (!child.isNull()) childTags << child.tagName();
        const QDomNamedNodeMap attrs = child.attributes();
        for (int i = 0; i < attrs.count() && i < 4; ++i) attributes << attrs.item(i).nodeName();
      }
      const QDomNamedNodeMap attrs = section.attributes();
      for (int i = 0; i < attrs.count() && i < 8; ++i) keys << attrs.item(i).nodeName();
    }
  }

  auto* store = dj::settings_manager::instance();
  for (int category = -1; category <= dj::kSettingsCategoryCount; ++category) {
    for (const QString& key : keys) {
      store->value(category, key);
      store->values(category, key);
      for (const QString& tag : childTags)
        for (const QString& attribute : attributes) store->values(category, key, true, tag, attribute);
    }
  }
  store->effectsSection();
  store->toXml();
  store->save();
  return 0;
}
