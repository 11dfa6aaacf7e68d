#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QAction;
class QDrag;
class QMenu;

namespace dj {

// Shows styled modal message boxes for components that may not create
// widgets themselves (the engine thread) and reports the button that closed
// each one. Lives on the GUI thread for the whole process.
class MessageBoxProvider : public QObject {
  Q_OBJECT
 public:
  static MessageBoxProvider* instance();

  void set_parent_widget(QWidget* parent);
  QWidget* parent_widget() const { return m_parent; }

  // Every modal box of the program runs through here. Returns the
  // standard-button code of the button that closed the box.
  static int exec(QMessageBox& box);

  // Answers modal boxes without showing them: the answerer gets the box and
  // returns the button code. Tests install one so that nothing blocks.
  using Answerer = std::function<int(QMessageBox&)>;
  static void setAnswerer(Answerer answerer);

  // Runs any other modal dialog (the mapping editor's and the keyboard
  // page's editors) and returns its result code. A dialog answerer, when
  // installed, gets the dialog in place of the user: it may fill the
  // widgets and accept, or reject.
  static int execDialog(QDialog& dialog);
  using DialogAnswerer = std::function<int(QDialog&)>;
  static void setDialogAnswerer(DialogAnswerer answerer);

  // Asks for a file to open or to save (the mapping editor's import and
  // export), or for an existing folder (filter unused; folders only,
  // symbolic links kept as they are): the chosen path, or empty when the
  // user cancelled. A file-name answerer, when installed, answers in place
  // of the user.
  enum FileMode { OpenFile, SaveFile, ChooseFolder };
  static QString askFileName(FileMode mode, const QString& title, const QString& folder,
                             const QString& filter);
  using FileNameAnswerer = std::function<QString(FileMode mode, const QString& title,
                                                 const QString& folder, const QString& filter)>;
  static void setFileNameAnswerer(FileNameAnswerer answerer);

  // Every context and choice menu of the program runs through here: the
  // chosen action, or null when the menu was dismissed. A menu answerer,
  // when installed, chooses in place of the user.
  static QAction* execMenu(QMenu& menu, QPoint globalPos);
  using MenuAnswerer = std::function<QAction*(QMenu& menu, QPoint globalPos)>;
  static void setMenuAnswerer(MenuAnswerer answerer);

  // Every drag the program starts runs through here: the drop action the
  // target took (Qt::IgnoreAction when nothing took it). A drag answerer,
  // when installed, answers in place of the drag and drop.
  static Qt::DropAction execDrag(QDrag& drag, Qt::DropActions supported = Qt::MoveAction);
  using DragAnswerer = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions supported)>;
  static void setDragAnswerer(DragAnswerer answerer);

  static const char* const kStyleSheet;

 public slots:
  void show_message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                        QMessageBox::StandardButtons buttons, int requestId);

 signals:
  void message_box_closed(int result, int requestId);

 private:
  MessageBoxProvider() = default;
  QPointer<QWidget> m_parent;
};

}  // namespace dj
