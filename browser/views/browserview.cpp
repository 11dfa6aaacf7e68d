#include "browser/views/browserview.h"

#include <QStringList>

#include "app/uiactions.h"

namespace dj::view {

browser_view::browser_view(QWidget* parent, const QString& definition) : QWidget(parent) {
  const QStringList fields = definition.split(QLatin1Char(';'));
  const auto field = [&fields](int i) { return i < fields.size() ? fields[i] : QString(); };
  m_channel = parse_channel(field(0));
  m_fontFamily = field(1);
  m_textColour = QColor::fromString(field(2));
}

browser_view::~browser_view() = default;

}  // namespace dj::view
