/*
 * Turns a colour file into a list of themes and keeps track of which one is picked and which one
 * is in use. read() fills the list, load() brings back the stored choice, select() only notes a
 * pick, and save() stores that pick and hands its colours to the waveform analysis. Themes are
 * matched by name, so of two with the same name load() takes the first.
 */
#include "settings/waveformcolorthemes.h"

#include <QDomDocument>
#include <QFile>
#include <QtDebug>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "app/xmllimits.h"
#include "audio/records/waveformcolortable.h"

namespace dj {

namespace {

const QString kThemeKey = QStringLiteral("waveform-color-theme");

QColor colourOf(const QDomNode& node) {
  const QString name = node.toElement().attribute(QStringLiteral("colorRGB"));
  QColor colour = QColor::fromString(name);
  if (name.isEmpty() || !colour.isValid()) return QColor(0, 0, 0);
  // A name such as "#80FF0000" brings an alpha of 128; the table has to be opaque, so it is raised
  // to 255.
  colour.setAlpha(255);
  return colour;
}

void apply(const waveform_color_theme& theme) {
  const QVector<quint32> table = argbTable(theme);
  audio::setWaveformColorTable(int(table.size()), table.constData());
}

}  // namespace

QList<waveform_color_theme> readColorThemes(const QString& path, QString* refused) {
  QList<waveform_color_theme> themes;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return themes;
  const auto refuse = [&](const QString& why) {
    const QString text = QStringLiteral("The colour file %1 is not read: %2").arg(path, why);
    qWarning().noquote() << text;
    if (refused) *refused = text;
    return themes;
  };
  if (file.size() > WaveformThemes::kMaxFileSize)
    return refuse(
        QStringLiteral("it is larger than %1 KiB").arg(WaveformThemes::kMaxFileSize >> 10));
  QDomDocument document;
  QString error;
  int line = 0;
  // The read stops one byte past the limit, so a file that grows after the size check still cannot
  // fill the memory.
  if (!setXmlContent(document, file.read(WaveformThemes::kMaxFileSize + 1), &error, &line)) {
    // Past a limit there is no line; a text that is not XML has one and
    // gives no themes, silently.
    if (line == 0) return refuse(error);
    return themes;
  }
  const QDomNodeList nodes = document.documentElement().childNodes();
  for (int i = 0; i < nodes.count() && themes.size() < WaveformThemes::kMaxThemes; ++i) {
    const QDomNode node = nodes.at(i);
    const QString name = node.toElement().attribute(QStringLiteral("name"));
    if (name.isEmpty()) continue;
    waveform_color_theme theme{name, {}};
    const QDomNodeList children = node.childNodes();
    for (int c = 0; c < children.count(); ++c) theme.colors << colourOf(children.at(c));
    if (!theme.colors.isEmpty()) themes << theme;
  }
  return themes;
}

QVector<quint32> argbTable(const waveform_color_theme& theme) {
  QVector<quint32> table;
  table.reserve(theme.colors.size());
  for (const QColor& colour : theme.colors) table << quint32(colour.rgba());
  return table;
}

// The pick is a copy, and a row outside the list keeps the earlier pick.
void WaveformThemes::select(int index) {
  if (index < 0 || index >= m_themes.size()) return;
  m_selected = m_themes.at(index);
}

int WaveformThemes::load() {
  settings_manager* store = settings_manager::instance();
  const QString name = store->value(Settings_General, kThemeKey);
  if (name.isEmpty()) {
    if (!m_themes.isEmpty()) {
      m_applied = m_themes.first();
      store->setValue(Settings_General, kThemeKey, m_applied.name);
    }
    return -1;
  }
  for (int i = 0; i < m_themes.size(); ++i) {
    if (m_themes.at(i).name != name) continue;
    m_applied = m_themes.at(i);
    m_selected = m_applied;
    // The table is set here without settings_changed; only save() announces new colours.
    apply(m_applied);
    return i;
  }
  return -1;
}

void WaveformThemes::save() {
  if (m_selected.name.isEmpty()) return;
  settings_manager::instance()->setValue(Settings_General, kThemeKey, m_selected.name);
  // Saving the theme already in use stores its name again but neither rebuilds the table nor sends
  // the signal.
  if (m_selected.name == m_applied.name) return;
  m_applied = m_selected;
  apply(m_applied);
  emit app_settings::instance().settings_changed(Settings_WaveformColors);
}

}  // namespace dj
