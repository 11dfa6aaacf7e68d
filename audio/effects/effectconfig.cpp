/*
 * Builds the preset list from XML and then lets it be edited by index, announcing additions,
 * removals and edit requests by signal. The constructor publishes the limiter option before it
 * loads, and republishes it whenever the limiter settings category changes. Effects stay owned by
 * the list until they are removed or the list is destroyed.
 */
#include "audio/effects/effectconfig.h"

#include <QDomDocument>
#include <QFile>
#include <QMessageBox>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "app/xmllimits.h"
#include "audio/effects/caudioeffectzpeffect.h"
#include "audio/effects/limiteroption.h"

namespace dj::audio {

const char* const EffectConfig::kDefaultPath = ":/config/fx.xml";

namespace {

void publishLimiterOption() {
  LimiterOption::setEnabled(app_settings::published()->general_options.limiterEnabled);
}

}  // namespace

EffectConfig::EffectConfig(QObject* parent, const QString& path, bool withEditors)
    : QObject(parent), m_path(path), m_withEditors(withEditors) {
  publishLimiterOption();
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          [](SettingsCategory_enum category) {
            if (category == Settings_Limiter) publishLimiterOption();
          });
  // Loading emits its signals before any outside receiver can connect, so receivers must read the
  // loaded effects from the list themselves.
  load();
}

// Deletes the effects without announcing their removal.
EffectConfig::~EffectConfig() { qDeleteAll(m_effects); }

void EffectConfig::load() {
  QFile file(m_path);
  if (!file.exists()) return;
  QString message;
  int line = 0;
  int column = 0;
  QDomDocument document;
  bool parsed = false;
  // If opening fails, the box below shows the file error with line and column 0.
  if (!file.open(QIODevice::ReadOnly))
    message = file.errorString();
  else
    parsed = setXmlContent(document, file.readAll(), &message, &line, &column);
  if (!parsed) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("The effects xml contains errors. ") + QStringLiteral("\nError: ") +
                message + QStringLiteral("\nLine: ") + QString::number(line) +
                QStringLiteral("\nColumn: ") + QString::number(column));
    MessageBoxProvider::exec(box);
    return;
  }
  QDomElement effects = document.firstChildElement(QStringLiteral("effects"));
  // A well-formed document without an effects root yields an empty list and no message.
  if (effects.isNull()) {
    effects = document.createElement(QStringLiteral("effects"));
    document.appendChild(effects);
  }
  // Only elements are effects: comments and text between them are not.
  for (QDomElement element = effects.firstChildElement(); !element.isNull();
       element = element.nextSiblingElement()) {
    auto* effect = new CAudioEffectZPEffect(0);
    effect->loadFromXml(element, m_withEditors);
    m_effects << effect;
    emit customEffectListElementAdded(effect);
  }
}

int EffectConfig::indexOfName(const QString& name) const {
  for (int i = 0; i < m_effects.size(); ++i)
    if (m_effects[i]->getName() == name) return i;
  return -1;
}

CAudioEffectZPEffect* EffectConfig::effectAt(int index) const {
  return index >= 0 && index < m_effects.size() ? m_effects[index] : nullptr;
}

QStringList EffectConfig::effectNames() const {
  QStringList names;
  for (CAudioEffectZPEffect* effect : m_effects) names << effect->getName();
  return names;
}

void EffectConfig::addCustomEffect(CAudioEffectZPEffect* effect) {
  // A pointer listed twice would be deleted twice, so duplicates are refused. Equal names are
  // allowed; indexOfName() then finds the first.
  if (!effect || m_effects.contains(effect)) return;
  m_effects << effect;
  emit customEffectListElementAdded(effect);
}

void EffectConfig::removeCustomEffect(int index) {
  CAudioEffectZPEffect* effect = effectAt(index);
  if (!effect) return;
  // Emitted while the effect is still alive and listed, so directly connected receivers can let go
  // of it before the delete. Later effects then move down one index.
  emit customEffectListElementAboutToBeRemoved(effect);
  m_effects.removeAt(index);
  delete effect;
}

void EffectConfig::editCustomEffect(int index) {
  if (CAudioEffectZPEffect* effect = effectAt(index)) emit customEffectEdit(effect);
}

}  // namespace dj::audio
