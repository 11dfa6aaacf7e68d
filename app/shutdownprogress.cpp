/*
 * Shows how far the shutdown's storing has come, in a small frameless dialog that blocks no other
 * window. The constructor builds it hidden, and the first SetProgress call brings it up. The
 * Cancel button and closing the dialog both end in cancel(), which sets a flag and hides the
 * dialog. Nothing here stops the work itself: the flag only records the wish.
 */
#include "app/shutdownprogress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include "app/settingsmanager.h"

namespace dj {

namespace {

// A text with no translation loaded comes back unchanged.
QString translated(const char* text) {
  return QCoreApplication::translate("shutdown_progress", text);
}

// The dark dialog style, one rule per line.
QString darkStyleLines() {
  QString style = QString::fromLatin1(settings_manager::kDarkDialogStyle);
  style.replace(QLatin1Char('}'), QLatin1String("}\n"));
  return style;
}

}  // namespace

ShutdownProgress::ShutdownProgress() : QDialog(nullptr) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);

  if (objectName().isEmpty()) setObjectName(QStringLiteral("shutdown_progress"));
  resize(405, 78);
  setStyleSheet(darkStyleLines());
  setModal(false);

  auto* outer = new QVBoxLayout(this);
  outer->setObjectName(QStringLiteral("verticalLayout_2"));
  auto* inner = new QVBoxLayout();
  inner->setObjectName(QStringLiteral("verticalLayout"));
  // A nested layout has no margins by default, so these add to the outer layout's own; the bottom
  // stays 0.
  inner->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                            style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                            style()->pixelMetric(QStyle::PM_LayoutRightMargin), 0);
  m_label = new QLabel(this);
  m_label->setObjectName(QStringLiteral("label"));
  inner->addWidget(m_label);

  auto* row = new QHBoxLayout();
  row->setObjectName(QStringLiteral("horizontalLayout"));
  m_progressBar = new QProgressBar(this);
  m_progressBar->setObjectName(QStringLiteral("progressBar"));
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(24);
  m_progressBar->setTextVisible(false);
  m_progressBar->setInvertedAppearance(false);
  m_progressBar->setTextDirection(QProgressBar::TopToBottom);
  row->addWidget(m_progressBar);
  m_cancelButton = new QPushButton(this);
  m_cancelButton->setObjectName(QStringLiteral("cancelPushButton"));
  row->addWidget(m_cancelButton);
  inner->addLayout(row);
  inner->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  outer->addLayout(inner);

  setWindowTitle(translated("Orvato"));
  m_label->setText(translated("Storing  Sound Library..."));
  m_cancelButton->setText(translated("Cancel"));

  connect(m_cancelButton, &QPushButton::clicked, this, &ShutdownProgress::CancelRequested);
  m_progressBar->setValue(0);
  setWindowTitle(QStringLiteral("Orvato 40"));
  hide();
}

ShutdownProgress::~ShutdownProgress() = default;

// The flag is never cleared in this code, and once it is set SetProgress no longer brings the
// dialog back. The release order lets a thread that reads the flag with acquire see what was
// written before it.
void ShutdownProgress::cancel() {
  m_cancelled.store(true, std::memory_order_release);
  hide();
}

void ShutdownProgress::CancelRequested(bool) { cancel(); }

// Closing counts as cancelling.
void ShutdownProgress::closeEvent(QCloseEvent* event) {
  cancel();
  event->accept();
}

// The limits are tested before the cast, because converting an out-of-range float to int is
// undefined. Fractions are cut off: 99.9 gives 99, -3 gives 0 and 250 gives 100.
void ShutdownProgress::SetProgress(float percent) {
  if (isHidden() && !isCancelled()) show();
  // Written so that NaN lands on 0 as well.
  const int value = percent > 0 ? (percent < 100 ? static_cast<int>(percent) : 100) : 0;
  m_progressBar->setValue(value);
}

}  // namespace dj
