/*
 * Holds what the tests' answerers saw and the answers they give, and writes small files and sine
 * sounds for tests. installBoxAnswerer() registers callbacks with MessageBoxProvider; each records
 * its box, dialog, menu or drag in a list here and returns an answer without user input, while the
 * file chooser's records nothing. Tests set the box answer beforehand and read or clear the lists
 * afterwards. One mutex guards the lists and both answers.
 */
#include "tests/support/testenv.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMutex>
#include <QPushButton>
#include <cmath>

#include "app/messageboxprovider.h"

namespace dj::test {

namespace {
// Not recursive: code that runs while it is held must not call the functions below that lock it.
QMutex g_mutex;
QStringList g_boxes;
QStringList g_dialogs;
QList<AnsweredMenu> g_menus;
QList<AnsweredDrag> g_drags;
int g_answer = 0;
QString g_answerText;
}  // namespace

QString homeDir() { return QDir::homePath(); }

QStringList answeredBoxes() {
  QMutexLocker lock(&g_mutex);
  // The copy is made while the lock is held, so the caller's list does not change with later
  // boxes.
  return g_boxes;
}

void clearAnsweredBoxes() {
  QMutexLocker lock(&g_mutex);
  g_boxes.clear();
}

QStringList answeredDialogs() {
  QMutexLocker lock(&g_mutex);
  return g_dialogs;
}

void clearAnsweredDialogs() {
  QMutexLocker lock(&g_mutex);
  g_dialogs.clear();
}

QList<AnsweredMenu> answeredMenus() {
  QMutexLocker lock(&g_mutex);
  return g_menus;
}

void clearAnsweredMenus() {
  QMutexLocker lock(&g_mutex);
  g_menus.clear();
}

QList<AnsweredDrag> answeredDrags() {
  QMutexLocker lock(&g_mutex);
  return g_drags;
}

void clearAnsweredDrags() {
  QMutexLocker lock(&g_mutex);
  g_drags.clear();
}

void setBoxAnswer(int standardButton) {
  QMutexLocker lock(&g_mutex);
  g_answer = standardButton;
}

void setBoxAnswerText(const QString& buttonText) {
  QMutexLocker lock(&g_mutex);
  g_answerText = buttonText;
}

bool writeFile(const QString& path, const QByteArray& data) {
  // The result is not needed: if the folder could not be made, open() fails and the function
  // returns false.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray sineWav(double hz, double seconds) {
  // A frame is two 16-bit samples, 4 bytes. Half a second gives 22050 frames and 88200 bytes.
  const quint32 rate = 44100, frames = quint32(rate * seconds), bytes = frames * 4;
  // WAV numbers are little-endian, lowest byte first: 44100 is 0xAC44, so le(44100, 2) gives 44
  // AC.
  const auto le = [](quint32 v, int size) {
    QByteArray b;
    for (int i = 0; i < size; ++i) b += char((v >> (8 * i)) & 0xFF);
    return b;
  };
  // The RIFF size leaves out its own 8 leading bytes, so of the 44-byte header 36 count, plus the
  // data.
  QByteArray wav = "RIFF" + le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                   le(rate, 4) + le(rate * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(bytes, 4);
  for (quint32 i = 0; i < frames; ++i) {
    // Going through qint16 keeps the sign bits: -2 becomes 0xFFFE and is stored as FE FF. The same
    // sample goes to the left and the right channel.
    const auto sample = quint16(qint16(12000 * std::sin(2 * M_PI * hz * i / rate)));
    wav += le(sample, 2) + le(sample, 2);
  }
  return wav;
}

void installBoxAnswerer() {
  MessageBoxProvider::setAnswerer([](QMessageBox& box) {
    QMutexLocker lock(&g_mutex);
    g_boxes << box.text();
    // A set text takes precedence over the code. It must equal the button's whole text, and
    // without a match the answer is 0 with no click.
    if (!g_answerText.isEmpty()) {
      for (QAbstractButton* button : box.buttons()) {
        if (button->text() != g_answerText) continue;
        button->click();
        return static_cast<int>(box.standardButton(button));
      }
      return 0;
    }
    // A set code is returned as it is, without clicking a button.
    if (g_answer) return g_answer;
    QAbstractButton* button = box.defaultButton();
    if (!button) button = box.escapeButton();
    if (!button && !box.buttons().isEmpty()) button = box.buttons().first();
    if (!button) return 0;
    button->click();
    return static_cast<int>(box.standardButton(button));
  });
  MessageBoxProvider::setDialogAnswerer([](QDialog& dialog) {
    QMutexLocker lock(&g_mutex);
    g_dialogs << dialog.objectName();
    return int(QDialog::Rejected);
  });
  // Menus are dismissed and drags dropped nowhere, both unshown.
  MessageBoxProvider::setMenuAnswerer([](QMenu& menu, QPoint globalPos) -> QAction* {
    AnsweredMenu record{menu.objectName(), menu.title(), {}, globalPos};
    for (const QAction* action : menu.actions()) record.items << action->text();
    QMutexLocker lock(&g_mutex);
    g_menus << record;
    return nullptr;
  });
  MessageBoxProvider::setDragAnswerer([](QDrag& drag, Qt::DropActions) {
    AnsweredDrag record;
    // A drag may have no source or no data; those fields of the record then stay empty.
    if (drag.source()) record.sourceName = drag.source()->objectName();
    if (const QMimeData* data = drag.mimeData()) {
      record.formats = data->formats();
      record.text = data->text();
      record.urls = data->urls();
    }
    QMutexLocker lock(&g_mutex);
    g_drags << record;
    return Qt::IgnoreAction;
  });
  // File and folder choosers are cancelled unshown, whatever their mode.
  MessageBoxProvider::setFileNameAnswerer([](MessageBoxProvider::FileMode, const QString&,
                                             const QString&, const QString&) { return QString(); });
}

}  // namespace dj::test
