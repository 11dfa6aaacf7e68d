#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVector>

namespace dj {

// A named list of waveform colours, from smooth to sharp sound.
struct waveform_color_theme {
  QString name;
  QList<QColor> colors;
  bool operator==(const waveform_color_theme&) const = default;
};

// The themes of a colour file (colors.xml in the application folder): every
// child of the document element with a non-empty "name" attribute is a
// theme, each of its children one colour read from "colorRGB" (black when
// that is missing or not a colour name); a theme without colours is not
// listed. A file that cannot be read, is not XML or is larger than 1 MiB
// gives no themes; at most the first 256 themes are listed. A file refused
// (too large, nested too deep, entities growing it too far) is logged as a
// warning with the reason, which `refused` also gets.
QList<waveform_color_theme> readColorThemes(const QString& path, QString* refused = nullptr);

// A theme's colours as the waveform analysis takes them (ARGB, opaque).
QVector<quint32> argbTable(const waveform_color_theme& theme);

// The general page's theme state: the listed themes, the selected one (what
// the user picked) and the applied one (what the analysis paints with). The
// choice is stored under "waveform-color-theme" (category 9).
class WaveformThemes {
 public:
  static constexpr qint64 kMaxFileSize = 1024 * 1024;
  static constexpr int kMaxThemes = 256;

  // Lists the themes of a file; nothing is selected or applied yet.
  void read(const QString& path) {
    m_themes = readColorThemes(path);
    m_selected = {};
    m_applied = {};
  }
  const QList<waveform_color_theme>& themes() const { return m_themes; }
  const waveform_color_theme& selected() const { return m_selected; }
  const waveform_color_theme& applied() const { return m_applied; }

  // The user picked a row; nothing is stored or applied yet.
  void select(int index);
  // Load (and default): the stored theme becomes selected and applied and
  // goes to the analysis; returns its row for the list, or -1 when the row
  // stays. With nothing stored, the first theme is stored as applied.
  int load();
  // An accepted save: stores the selected theme and, when it differs from
  // the applied one, applies it and announces the new colours (16).
  void save();

 private:
  QList<waveform_color_theme> m_themes;
  waveform_color_theme m_selected;
  waveform_color_theme m_applied;
};

}  // namespace dj
