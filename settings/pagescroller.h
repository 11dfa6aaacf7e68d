#pragma once

#include <QAbstractScrollArea>

namespace dj {

// A settings page in its tab: the page fills the tab while its controls fit
// and scrolls where they need more room than the tab has, so none of them is
// squeezed below its least size. The page goes into holder()'s layout.
//
// Not a QScrollArea: the window's style sheet dresses the insides of those
// (the audio page's rows), and every page would take that look.
class page_scroller : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit page_scroller(QWidget* parent = nullptr);

  QWidget* holder() const { return m_holder; }
  // The page's own wish, so the window grows for it as far as it may.
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void place();

  QWidget* m_holder;
};

}  // namespace dj
