#include "app/settingspanel.h"

#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "app/settingsmanager.h"

namespace dj {

namespace {

// Keeps a button's caption inside the room its layout gives it: the page's
// bold face, made smaller until the widest line fits, measured again at
// every resize from the size the button had first.
class CaptionFitter : public QObject {
 public:
  explicit CaptionFitter(QPushButton* button) : QObject(button), m_button(button) {
    button->ensurePolished();
    m_base = button->font();
    m_pixels = m_base.pointSize() <= 0;
    button->installEventFilter(this);
    fit();
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) fit();
    return false;
  }

 private:
  int sizeOf(const QFont& f) const { return m_pixels ? f.pixelSize() : f.pointSize(); }
  void resize(QFont& f, int size) const {
    if (m_pixels)
      f.setPixelSize(size);
    else
      f.setPointSize(size);
  }

  void fit() {
    QStyleOptionButton option;
    option.initFrom(m_button);
    if (option.rect.isEmpty() || !m_button->testAttribute(Qt::WA_Resized))
      option.rect = QRect(QPoint(), m_button->sizeHint());
    option.text = m_button->text();
    const int room =
        m_button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, m_button).width();
    QFont font = m_base;
    font.setBold(true);
    const int smallest = m_pixels ? 8 : 6;
    while (sizeOf(font) > smallest &&
           QFontMetrics(font).boundingRect(QRect(), 0, m_button->text()).width() > room)
      resize(font, sizeOf(font) - 1);
    if (sizeOf(font) == sizeOf(m_button->font())) return;
    QFont size;  // the size alone: family and weight still come from the page
    resize(size, sizeOf(font));
    m_button->setFont(size);
  }

  QPushButton* m_button;
  QFont m_base;
  bool m_pixels = false;
};

}  // namespace

int settings_panel::readSetting(const QString& key, int fallback) const {
  settings_manager* store = settings_manager::instance();
  bool ok = false;
  const int number = store->value(m_category, key).toInt(&ok, 10);
  if (ok) return number;
  store->setValue(m_category, key, QString::number(fallback));
  return fallback;
}

void fitButtonCaption(QPushButton* button) { new CaptionFitter(button); }

}  // namespace dj
