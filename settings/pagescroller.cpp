#include "settings/pagescroller.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace dj {

namespace {

// Thin dark bars with the tabs' blue handle, on the black page.
const char kBars[] =
    "QScrollBar{background:#141414;border:none;}QScrollBar:vertical{width:12px;}"
    "QScrollBar:horizontal{height:12px;}"
    "QScrollBar::handle{background:#499eb5;border-radius:3px;margin:2px;}"
    "QScrollBar::handle:vertical{min-height:24px;}QScrollBar::handle:horizontal{min-width:24px;}"
    "QScrollBar::add-line,QScrollBar::sub-line{width:0px;height:0px;border:none;}"
    "QScrollBar::add-page,QScrollBar::sub-page{background:none;}";

}  // namespace

page_scroller::page_scroller(QWidget* parent)
    : QAbstractScrollArea(parent), m_holder(new QWidget(viewport())) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The tab pane's own background shows through, and the pages keep the
  // window's background role (a scroll area's viewport takes the base
  // role, which pages that fill their background would inherit).
  viewport()->setBackgroundRole(QPalette::Window);
  m_holder->setBackgroundRole(QPalette::Window);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(m_holder);
  layout->setContentsMargins(0, 0, 0, 0);
  m_holder->installEventFilter(this);
  verticalScrollBar()->setStyleSheet(QString::fromLatin1(kBars));
  horizontalScrollBar()->setStyleSheet(QString::fromLatin1(kBars));
  setStyleSheet(QStringLiteral("dj--page_scroller::corner{background:#141414;}"));
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setSingleStep(20);
}

QSize page_scroller::sizeHint() const { return m_holder->sizeHint(); }

bool page_scroller::eventFilter(QObject* watched, QEvent* event) {
  // The page's needs changed (a pane swapped in, rows added): its layout
  // is redone first, then the holder is sized and the bars follow.
  if (watched == m_holder && event->type() == QEvent::LayoutRequest) {
    if (QLayout* layout = m_holder->layout()) layout->activate();
    place();
    updateGeometry();
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void page_scroller::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  place();
}

bool page_scroller::viewportEvent(QEvent* event) {
  // The viewport paints nothing of its own.
  if (event->type() == QEvent::Paint) return false;
  return QAbstractScrollArea::viewportEvent(event);
}

void page_scroller::scrollContentsBy(int, int) {
  m_holder->move(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void page_scroller::place() {
  const QSize view = viewport()->size();
  const QSize least = m_holder->minimumSizeHint().expandedTo(m_holder->minimumSize());
  const QSize size = least.expandedTo(view);
  horizontalScrollBar()->setRange(0, size.width() - view.width());
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setRange(0, size.height() - view.height());
  verticalScrollBar()->setPageStep(view.height());
  m_holder->setGeometry(-horizontalScrollBar()->value(), -verticalScrollBar()->value(),
                        size.width(), size.height());
}

}  // namespace dj
