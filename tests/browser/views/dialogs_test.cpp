// The library panel's small dialogs: the track information dialog, the
// playlist-name and rename dialogs with their validator, the cue window
// and the image button. Offscreen: their layout and signals are the point.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/folders.h"
#include "browser/views/exportformatpopup.h"
#include "browser/views/fileinfosdialog.h"
#include "browser/views/iconbutton.h"
#include "browser/views/renamecuewindow.h"
#include "browser/views/renamedlg.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::answeredBoxes;
using dj::test::clearAnsweredBoxes;
using dj::test::homeDir;
using dj::test::setBoxAnswer;
using dj::test::writeFile;

namespace {

TrackPtr tagged(const QString& path) {
  TrackPtr track(new Track(false));
  track->setText(ColumnAbsolutePath, path);
  track->setText(ColumnTitle, "Title");
  track->setText(ColumnArtist, "Artist");
  track->setText(ColumnComposer, "Composer");
  track->setText(ColumnAlbum, "Album");
  track->setText(ColumnGenre, "House");
  track->setText(ColumnYear, "2011");
  track->setText(ColumnBpm, "128");
  track->setText(ColumnComment, "Line one\nline two");
  return track;
}

template <typename T>
T* child(QWidget& parent, const char* name) {
  T* found = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

const char* const kFields[] = {"m_filename", "m_Title",    "m_Comments", "m_Bpm",  "m_year",
                               "m_Artist",   "m_Composer", "m_Album",    "m_Genre"};

}  // namespace

TEST(FileInfosDialog, FilledEditedAndCancelled) {
  const QString path = homeDir() + "/music/song.mp3";
  ASSERT_TRUE(writeFile(path, "x"));
  const TrackPtr track = tagged(path);
  {
    FileInfosDialog dialog(track, true);
    EXPECT_EQ(dialog.windowTitle(), "File Infos");
    EXPECT_EQ(child<QLineEdit>(dialog, "m_filename")->text(), QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(child<QLineEdit>(dialog, "m_Bpm")->text(), "128.00");
    EXPECT_EQ(child<QPlainTextEdit>(dialog, "m_Comments")->toPlainText(), "Line one\nline two");
    EXPECT_EQ(child<QLineEdit>(dialog, "m_Title")->maxLength(), 500);
    EXPECT_EQ(child<QLineEdit>(dialog, "m_year")->maxLength(), 4);
    EXPECT_EQ(dialog.coverSize(), QSize(111, 111));
    for (const char* name : {"reloadTitle", "reloadBPM", "reloadComment", "groupBox"})
      EXPECT_TRUE(child<QWidget>(dialog, name)->isHidden()) << name;
    // Cancel writes nothing.
    child<QLineEdit>(dialog, "m_Title")->setText("Changed");
    child<QPushButton>(dialog, "m_btnCancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(track->title(), "Title");
  }
  {
    FileInfosDialog dialog(track, true);
    const std::pair<const char*, const char*> edits[] = {
        {"m_Title", "T2"},    {"m_Bpm", "12x"},   {"m_year", "1999"},   {"m_Artist", "A2"},
        {"m_Composer", "C2"}, {"m_Album", "Al2"}, {"m_Genre", "Techno"}};
    for (const auto& [name, text] : edits) child<QLineEdit>(dialog, name)->setText(text);
    child<QPlainTextEdit>(dialog, "m_Comments")->setPlainText("New comment");
    child<QPushButton>(dialog, "m_btnOk")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(track->title(), "T2");
    EXPECT_EQ(track->text(ColumnBpm), "12x");  // as typed, no check
    EXPECT_EQ(track->text(ColumnYear), "1999");
    EXPECT_EQ(track->text(ColumnArtist), "A2");
    EXPECT_EQ(track->text(ColumnComposer), "C2");
    EXPECT_EQ(track->text(ColumnAlbum), "Al2");
    EXPECT_EQ(track->text(ColumnGenre), "Techno");
    EXPECT_EQ(track->text(ColumnComment), "New comment");
  }
}

TEST(FileInfosDialog, NotEditableRemovedFileAndLateCover) {
  const TrackPtr track = tagged(homeDir() + "/gone/removed.mp3");
  FileInfosDialog dialog(track, false);
  EXPECT_EQ(child<QLineEdit>(dialog, "m_filename")->text(), "");
  EXPECT_EQ(child<QLineEdit>(dialog, "m_Artist")->text(), "Artist");
  for (const char* name : kFields) EXPECT_FALSE(child<QWidget>(dialog, name)->isEnabled()) << name;
  // OK still writes the unchanged fields: the BPM in two-decimal form.
  dialog.accept();
  EXPECT_EQ(track->text(ColumnBpm), "128.00");
  EXPECT_EQ(track->text(ColumnComment), "Line one\nline two");

  QLabel* cover = child<QLabel>(dialog, "label_2");
  EXPECT_EQ(cover->text(), "Cover...");
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::red);
  dialog.setCover(image);
  EXPECT_TRUE(cover->hasScaledContents());
  EXPECT_EQ(cover->pixmap().size(), QSize(300, 200));
}

TEST(PanelDialogs, ExportNames) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"", false},    {"My List", false},  {"a.b", false},  {"a_b", false},
               {"a-b", false}, {"\xC3\xA9", false}, {"ABC123", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearAnsweredBoxes();
    ExportFormatPopup popup;
    popup.show();
    popup.nameEdit->setText(QString::fromUtf8(c.name));
    popup.okButton->click();
    EXPECT_EQ(popup.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(popup.isVisible(), !c.accepted);
    EXPECT_EQ(answeredBoxes(),
              c.accepted ? QStringList() : QStringList{"Enter a valid file name first!"});
  }
}

TEST(PanelDialogs, OverwriteQuestionOnlyOnAnExactMatch) {
  ASSERT_TRUE(writeFile(dj::data_folder() + "/Playlist/Set.m3u", "#EXTM3U\n"));
  {
    clearAnsweredBoxes();
    ExportFormatPopup popup;
    popup.nameEdit->setText("SET");
    popup.accept();
    EXPECT_EQ(popup.result(), QDialog::Accepted);
    EXPECT_EQ(answeredBoxes(), QStringList());
  }
  for (const int answer : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
    clearAnsweredBoxes();
    setBoxAnswer(answer);
    ExportFormatPopup popup;
    popup.show();
    popup.nameEdit->setText("Set");
    popup.accept();
    EXPECT_EQ(answeredBoxes(), QStringList{"Set.m3u already exists. Do you want to overwrite it?"});
    EXPECT_EQ(popup.isVisible(), answer == QMessageBox::No);
    EXPECT_EQ(popup.playlistName, "Set");
  }
  setBoxAnswer(0);
}

TEST(PanelDialogs, RenameDialog) {
  // Track mode: the name up to the first dot; a failed rename says so and
  // keeps the dialog open with the text selected.
  clearAnsweredBoxes();
  RenameDlg rename(TrackPtr(tagged(homeDir() + "/missing/two.dots.mp3")), nullptr, "T", "N");
  rename.show();
  EXPECT_EQ(rename.nameEdit->text(), "two");
  rename.nameEdit->setText("other");
  rename.nameEdit->deselect();
  rename.accept();
  EXPECT_EQ(answeredBoxes(), QStringList{"The file cannot be renamed"});
  EXPECT_TRUE(rename.isVisible());
  EXPECT_EQ(rename.nameEdit->selectedText(), "other");

  // Name mode: an empty name, "." and ".." are refused.
  for (const char* refused : {"", ".", ".."}) {
    clearAnsweredBoxes();
    RenameDlg dialog(TrackPtr(), nullptr, "Rename Playlist", "Party");
    EXPECT_EQ(dialog.windowTitle(), "Rename Playlist");
    EXPECT_EQ(dialog.nameEdit->selectedText(), "Party");
    dialog.show();
    dialog.nameEdit->setText(refused);
    dialog.accept();
    EXPECT_EQ(answeredBoxes(), QStringList{"Please enter a name!"}) << refused;
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.newName, "");
  }
  RenameDlg dialog(TrackPtr(), nullptr, "Rename Playlist", "Party");
  QSignalSpy accepted(&dialog, &QDialog::accepted);
  dialog.show();
  dialog.nameEdit->setText("Party 2");
  dialog.accept();
  EXPECT_EQ(dialog.newName, "Party 2");
  EXPECT_EQ(accepted.size(), 1);
  EXPECT_FALSE(dialog.isVisible());
}

// The whole text is checked, however it got there.
TEST(PanelDialogs, NameValidator) {
  const struct {
    QString text;
    QValidator::State state;
  } cases[] = {
      {"abc", QValidator::Acceptable},
      {"", QValidator::Acceptable},
      {"\xC3\xA9t\xC3\xA9", QValidator::Acceptable},
      {"..", QValidator::Acceptable},
      {"a/b", QValidator::Invalid},
      {"../x", QValidator::Invalid},
      {"a\\b", QValidator::Invalid},
      {"a:b", QValidator::Invalid},
      {"a*b", QValidator::Invalid},
      {"a?b", QValidator::Invalid},
      {"a\"b", QValidator::Invalid},
      {"a<b", QValidator::Invalid},
      {"a>b", QValidator::Invalid},
      {"a|b", QValidator::Invalid},
      {"tab\there", QValidator::Invalid},
      {QString("nul") + QChar(0) + "x", QValidator::Invalid},
  };
  QFNameValidator validator;
  for (const auto& c : cases) {
    QString text = c.text;
    int pos = int(text.size());
    EXPECT_EQ(validator.validate(text, pos), c.state) << c.text.toStdString();
  }
  // Typed: the refused characters do not appear. Pasted: a text holding
  // one is refused whole.
  RenameDlg dialog(TrackPtr(), nullptr, "Name", "");
  dialog.nameEdit->clear();
  QTest::keyClicks(dialog.nameEdit, "a/b:c");
  EXPECT_EQ(dialog.nameEdit->text(), "abc");
  dialog.nameEdit->insert("../x");
  EXPECT_EQ(dialog.nameEdit->text(), "abc");
  dialog.nameEdit->insert("-d");
  EXPECT_EQ(dialog.nameEdit->text(), "abc-d");
}

TEST(PanelDialogs, CueWindowAcceptsOnPress) {
  dj::view::rename_cue_window window(nullptr, "Drop");
  EXPECT_EQ(window.windowTitle(), "Rename Cue");
  EXPECT_EQ(window.text(), "Drop");
  window.show();
  QPushButton* done = window.findChild<QPushButton*>();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->text(), "Done");
  QTest::mousePress(done, Qt::LeftButton);
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_FALSE(window.isVisible());
  QTest::mouseRelease(done, Qt::LeftButton);
}

TEST(PanelDialogs, IconButtonIsTheSizeOfItsImage) {
  const QString normal = homeDir() + "/normal.png";
  QImage image(37, 21, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(normal));
  IconButton button(normal, "d.png", "h.png", "p.png");
  EXPECT_EQ(button.sizeHint(), QSize(37, 21));
  EXPECT_TRUE(button.styleSheet().startsWith("QToolButton {border-image:url(" + normal + ");}"));
}
