#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace dj::view {

// The skin's library panel. So far it reads its definition and holds what it
// read; the panel's trees, tables and commands grow here.
//
// Definition: channel; font family; text colour.
class browser_view : public QWidget {
  Q_OBJECT
 public:
  browser_view(QWidget* parent, const QString& definition);
  ~browser_view() override;

  int channel() const { return m_channel; }
  const QString& font_family() const { return m_fontFamily; }
  const QColor& text_colour() const { return m_textColour; }

 private:
  int m_channel = 0;
  QString m_fontFamily;
  QColor m_textColour;
};

}  // namespace dj::view
