#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace dj::test {

// The private home of this test process.
QString homeDir();

// Texts of the modal message boxes answered so far, oldest first.
QStringList answeredBoxes();
void clearAnsweredBoxes();
// The button code the next boxes are answered with; 0 answers each box with
// its default button (or its escape button, or the first one), which is
// clicked, so that the box's clickedButton() is set as after a real click.
void setBoxAnswer(int standardButton);
// Answers the next boxes by clicking the button with this text (a box's
// own buttons, such as "Cancel"); empty goes back to the code above. A box
// without such a button is left with no button pressed.
void setBoxAnswerText(const QString& buttonText);

// Object names of the modal dialogs run through the message-box provider
// so far, oldest first; the tests' answerer rejects each one unshown.
QStringList answeredDialogs();
void clearAnsweredDialogs();

// The menus run through the message-box provider so far, oldest first; the
// tests' answerer dismisses each one unshown (it returns no action).
struct AnsweredMenu {
  QString objectName;
  QString title;
  QStringList items;  // the texts of the menu's actions, separators as ""
  QPoint globalPos;
};
QList<AnsweredMenu> answeredMenus();
void clearAnsweredMenus();

// The drags started through the message-box provider so far, oldest first;
// the tests' answerer records each one and drops nothing.
struct AnsweredDrag {
  QString sourceName;   // object name of the drag's source
  QStringList formats;  // the mime formats of its data
  QString text;         // its data's text
  QList<QUrl> urls;     // its data's URLs
};
QList<AnsweredDrag> answeredDrags();
void clearAnsweredDrags();

// Puts the harness's box, dialog, menu and drag answerers back after a
// test installed its own.
void installBoxAnswerer();

// Writes text into a file (creating folders); returns whether it worked.
bool writeFile(const QString& path, const QByteArray& data);

// A WAV file of `seconds` of a sine at `hz`, 16-bit stereo at 44.1 kHz.
QByteArray sineWav(double hz, double seconds);

}  // namespace dj::test
