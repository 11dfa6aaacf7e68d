/*
 * Sends each modal box, dialog, file question, menu or drag it is given either to an installed
 * answerer or to the real Qt call, and hands the outcome back. The answerers are process-wide, one
 * slot per kind, and share one mutex, so one thread may replace them while another is asking. The
 * static functions need no object, except that real file dialogs take their parent window from the
 * single instance. A request made through the slot takes the same path and ends in a signal
 * carrying its result.
 */
#include "app/messageboxprovider.h"

#include <QDrag>
#include <QFileDialog>
#include <QMenu>
#include <QMutex>

namespace dj {

namespace {
QMutex g_answererMutex;
MessageBoxProvider::Answerer g_answerer;
MessageBoxProvider::DialogAnswerer g_dialogAnswerer;
MessageBoxProvider::FileNameAnswerer g_fileNameAnswerer;
MessageBoxProvider::MenuAnswerer g_menuAnswerer;
MessageBoxProvider::DragAnswerer g_dragAnswerer;
}  // namespace

const char* const MessageBoxProvider::kStyleSheet =
    "QDialog{background:#000000; }QAbstractButton{font-weight: bold;text-align: "
    "center;color:white;}QLabel{font-weight: bold;color:white;}QPushButton "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:normal "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:disabled "
    "{border-image:url(:/closeDialog/res/btn_disabled.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}QPushButton::menu-indicator{background: "
    "transparent;}QPushButton { height:23; width: 75;}";

// The object belongs to the thread of the first call, so that call must come from the GUI thread
// for queued requests to run there.
MessageBoxProvider* MessageBoxProvider::instance() {
  // Never deleted: boxes may still be answered while the process winds down.
  static MessageBoxProvider* provider = new MessageBoxProvider;
  return provider;
}

void MessageBoxProvider::set_parent_widget(QWidget* parent) { m_parent = parent; }

// An empty answerer brings the real box back, since exec tests its copy before calling it.
void MessageBoxProvider::setAnswerer(Answerer answerer) {
  QMutexLocker lock(&g_answererMutex);
  g_answerer = std::move(answerer);
}

int MessageBoxProvider::exec(QMessageBox& box) {
  // Copied under the lock and called after its release: an answerer may itself open a box or
  // install another answerer, and the non-recursive mutex would deadlock if still held.
  Answerer answerer;
  {
    QMutexLocker lock(&g_answererMutex);
    answerer = g_answerer;
  }
  if (answerer) return answerer(box);
  return box.exec();
}

void MessageBoxProvider::setDialogAnswerer(DialogAnswerer answerer) {
  QMutexLocker lock(&g_answererMutex);
  g_dialogAnswerer = std::move(answerer);
}

int MessageBoxProvider::execDialog(QDialog& dialog) {
  DialogAnswerer answerer;
  {
    QMutexLocker lock(&g_answererMutex);
    answerer = g_dialogAnswerer;
  }
  if (answerer) return answerer(dialog);
  return dialog.exec();
}

void MessageBoxProvider::setFileNameAnswerer(FileNameAnswerer answerer) {
  QMutexLocker lock(&g_answererMutex);
  g_fileNameAnswerer = std::move(answerer);
}

QString MessageBoxProvider::askFileName(FileMode mode, const QString& title, const QString& folder,
                                        const QString& filter) {
  FileNameAnswerer answerer;
  {
    QMutexLocker lock(&g_answererMutex);
    answerer = g_fileNameAnswerer;
  }
  if (answerer) return answerer(mode, title, folder, filter);
  // Needed only for a real dialog; null once the parent window is destroyed, and the dialog then
  // opens without a parent.
  QWidget* parent = instance()->parent_widget();
  switch (mode) {
    case OpenFile:
      return QFileDialog::getOpenFileName(parent, title, folder, filter);
    case SaveFile:
      return QFileDialog::getSaveFileName(parent, title, folder, filter);
    case ChooseFolder:
      break;
  }
  return QFileDialog::getExistingDirectory(
      parent, title, folder, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void MessageBoxProvider::setMenuAnswerer(MenuAnswerer answerer) {
  QMutexLocker lock(&g_answererMutex);
  g_menuAnswerer = std::move(answerer);
}

QAction* MessageBoxProvider::execMenu(QMenu& menu, QPoint globalPos) {
  MenuAnswerer answerer;
  {
    QMutexLocker lock(&g_answererMutex);
    answerer = g_menuAnswerer;
  }
  if (answerer) return answerer(menu, globalPos);
  return menu.exec(globalPos);
}

// A drag under way keeps the answerer it copied; the new one counts from the next execDrag.
void MessageBoxProvider::setDragAnswerer(DragAnswerer answerer) {
  QMutexLocker lock(&g_answererMutex);
  g_dragAnswerer = std::move(answerer);
}

Qt::DropAction MessageBoxProvider::execDrag(QDrag& drag, Qt::DropActions supported) {
  DragAnswerer answerer;
  {
    QMutexLocker lock(&g_answererMutex);
    answerer = g_dragAnswerer;
  }
  if (answerer) return answerer(drag, supported);
  return drag.exec(supported);
}

void MessageBoxProvider::show_message_box(QMessageBox::Icon icon, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          int requestId) {
  // The box is deleted once answered; the guard covers a parent window that
  // was destroyed (and took the box with it) while the box was open.
  QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, m_parent,
                                              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  box->setStyleSheet(QString::fromLatin1(kStyleSheet));
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  // Blocks until answered. The result is held by value and so outlives the box; deleting through a
  // guard that became null does nothing, and the signal still follows with the caller's requestId.
  const int result = exec(*box);
  delete box.data();
  emit message_box_closed(result, requestId);
}

}  // namespace dj
