/*
 * Checks the genre table from its model up to mouse clicks on a shown widget, and then the dialog
 * that names and colours a new genre. Genres go in through setGenres() and are read back through
 * the model's roles, through genres() or as painted pixels. Dialogs are answered by a function
 * installed in MessageBoxProvider, which is shared by the whole process. A test that installs its
 * own must therefore put the default one back, which ColourAnswer does in its destructor.
 */
#include "settings/genrewidget.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColorDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "app/messageboxprovider.h"
#include "settings/addgenredialog.h"
#include "tests/support/testenv.h"

namespace {

using dj::MessageBoxProvider;

// Answers every colour dialog with `colour` (or cancels it when invalid)
// and counts the dialogs.
struct ColourAnswer {
  // The answerer keeps a pointer to this object, so the object must stay where it is until its
  // destructor has run. It reads colour anew for each dialog, which lets a test change the answer
  // halfway.
  explicit ColourAnswer(QColor answer) : colour(answer) {
    MessageBoxProvider::setDialogAnswerer([this](QDialog& dialog) {
      ++dialogs;
      auto* picker = qobject_cast<QColorDialog*>(&dialog);
      // A dialog that is no colour picker is turned down too, but it has already been counted.
      if (!picker || !colour.isValid()) return int(QDialog::Rejected);
      picker->setCurrentColor(colour);
      // accept() reports the current colour as the chosen one, so the colour has to be set before
      // it.
      picker->accept();
      return int(QDialog::Accepted);
    });
  }
  ~ColourAnswer() { dj::test::installBoxAnswerer(); }
  QColor colour;
  int dialogs = 0;
};

QStringList rows(const GenreTableModel& model) {
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row)
    names << model.data(model.index(row, 0), Qt::DisplayRole).toString();
  return names;
}

TEST(GenreTable, ModelRowsRolesAndChanges) {
  GenreWidget table;
  // Every change below is checked against the model contract as it happens.
  QAbstractItemModelTester tester(table.genreModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  // Capitals come before small letters in code units (J is 0x4A, T is 0x54, a is 0x61), so
  // "ambient" ends up last.
  table.setGenres({{"ambient", "#102030"}, {"Techno", "green"}, {"Jazz", "no such colour"}});
  GenreTableModel& model = *table.genreModel();
  EXPECT_EQ(rows(model), (QStringList{"Jazz", "Techno", "ambient"}));  // code-unit order
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_FALSE(model.parent(model.index(0, 0)).isValid());
  // The valid rows are 0 to 2 and the valid columns 0 and 1. The table is flat, so a cell used as
  // a parent has no children either.
  EXPECT_FALSE(model.index(3, 0).isValid());
  EXPECT_FALSE(model.index(0, 2).isValid());
  EXPECT_FALSE(model.index(0, 0, model.index(0, 0)).isValid());

  const QModelIndex swatch = model.index(2, 1);
  EXPECT_EQ(model.data(swatch, GenreTableModel::ColourRole).value<QColor>(), QColor("#102030"));
  EXPECT_EQ(model.data(model.index(0, 1), GenreTableModel::ColourRole).value<QColor>(),
            QColor(Qt::black));  // a name QColor refuses
  // Each column answers its own role: the swatch column has no text and the name column has no
  // colour.
  EXPECT_FALSE(model.data(swatch, Qt::DisplayRole).isValid());
  EXPECT_FALSE(model.data(model.index(2, 0), GenreTableModel::ColourRole).isValid());
  EXPECT_FALSE(model.data(model.index(2, 0), Qt::DecorationRole).isValid());
  EXPECT_EQ(model.data(model.index(0, 1), GenreTableModel::ColourRole).value<QColor>().alpha(),
            255);

  // Adding replaces a genre's colour and keeps the others.
  table.setGenres({{"Techno", "#7f000080"}, {"Rock", "blue"}});
  EXPECT_EQ(rows(model), (QStringList{"Jazz", "Rock", "Techno", "ambient"}));
  // Eight digits are read as alpha, red, green, blue: 7f is the alpha, and 00 00 80 gives blue
  // 128.
  EXPECT_EQ(table.genres().value("Techno"), QColor(0, 0, 128));  // alpha dropped

  // Row 2 is Techno in the order checked above.
  table.selectRow(2);
  table.removeSelected();
  EXPECT_EQ(rows(model), (QStringList{"Jazz", "Rock", "ambient"}));
  table.clearSelection();
  // With nothing selected the removal must leave all three rows alone.
  table.removeSelected();
  EXPECT_EQ(model.rowCount(), 3);

  QMap<QString, QString> many;
  // The numbers are padded to five digits so that text order equals number order; otherwise "Genre
  // 10" would sort before "Genre 9" and the last row would not be 9999.
  for (int i = 0; i < 10000; ++i)
    many.insert(QString("Genre %1").arg(i, 5, 10, QChar('0')), "#123456");
  // setGenres() only adds, so the three old genres have to go first for the count to be exactly
  // 10000.
  table.clearGenres();
  table.setGenres(many);
  EXPECT_EQ(model.rowCount(), 10000);
  EXPECT_EQ(model.data(model.index(9999, 0), Qt::DisplayRole).toString(), "Genre 09999");
}

TEST(GenreTable, DelegatePaintsRowsAndSwatches) {
  GenreWidget table;
  table.setGenres({{"A", "#ff8000"}, {"B", "#00ff80"}});
  GenreItemDelegate delegate;
  constexpr int kWidth = 200, kRow = 30;
  QImage image(kWidth, 2 * kRow, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    for (int row = 0; row < 2; ++row) {
      // The option is filled by hand because no view is involved: the delegate has only this
      // rectangle, state and palette to paint from.
      QStyleOptionViewItem option;
      option.state = QStyle::State_Enabled;
      option.rect = QRect(0, row * kRow, kWidth, kRow);
      option.palette = table.palette();
      delegate.paint(&painter, option, table.genreModel()->index(row, 0));
    }
  }
  // The samples lie two pixels above each row's bottom edge, at y 28 and y 58. Row 0 is plain
  // black, while row 1 runs from a lighter grey at the left to a darker one at the right. The
  // right end gets a tolerance of 1 per channel, since the last pixel need not reach the end
  // colour exactly.
  EXPECT_EQ(image.pixelColor(kWidth / 2, kRow - 2), QColor("#000000"));
  EXPECT_EQ(image.pixelColor(0, kRow + kRow - 2), QColor("#2B292A"));
  const QColor right = image.pixelColor(kWidth - 1, kRow + kRow - 2);
  EXPECT_NEAR(right.red(), 0x0D, 1);
  EXPECT_NEAR(right.green(), 0x0F, 1);
  EXPECT_NEAR(right.blue(), 0x0E, 1);

  // The swatch of row 1, drawn in its own cell.
  QImage cell(40, kRow, QImage::Format_RGB32);
  cell.fill(Qt::white);
  {
    QPainter painter(&cell);
    QStyleOptionViewItem option;
    option.state = QStyle::State_Enabled;
    option.rect = cell.rect();
    delegate.paint(&painter, option, table.genreModel()->index(1, 1));
  }
  int inside = 0;
  // The swatch must fill x and y from 5 to 20 completely, 256 pixels in all. The checks at x 4 and
  // x 21 then show that it does not spill over at either side.
  for (int y = 5; y < 21; ++y)
    for (int x = 5; x < 21; ++x) inside += cell.pixelColor(x, y) == QColor("#00ff80");
  EXPECT_EQ(inside, 16 * 16);
  EXPECT_NE(cell.pixelColor(4, 12), QColor("#00ff80"));
  EXPECT_NE(cell.pixelColor(21, 12), QColor("#00ff80"));
  EXPECT_FALSE(delegate.sizeHint({}, {}).isValid());
}

TEST(GenreTable, OneClickOnASwatchOpensOneDialog) {
  GenreWidget table;
  applyGenreTableLook(&table);
  table.resize(175, 200);
  table.setGenres({{"Jazz", "black"}, {"Rock", "blue"}});
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  ColourAnswer answer(QColor("#abcdef"));
  const QRect cell = table.visualRect(table.genreModel()->index(1, 1));
  const QPoint swatch = cell.topLeft() + QPoint(12, 12);
  // Press and release are sent apart to pin down the moment: the press opens nothing, and the
  // release opens exactly one dialog.
  QTest::mousePress(table.viewport(), Qt::LeftButton, {}, swatch);
  EXPECT_EQ(answer.dialogs, 0);
  QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, swatch);
  EXPECT_EQ(answer.dialogs, 1);
  EXPECT_EQ(table.genres().value("Rock"), QColor("#abcdef"));
  EXPECT_EQ(table.genres().value("Jazz"), QColor("black"));
  // A click on the name opens nothing; a cancelled dialog changes nothing.
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                    table.visualRect(table.genreModel()->index(0, 0)).center());
  EXPECT_EQ(answer.dialogs, 1);
  // An invalid colour makes the same answerer cancel from now on.
  answer.colour = QColor();
  QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, swatch);
  EXPECT_EQ(answer.dialogs, 2);
  EXPECT_EQ(table.genres().value("Rock"), QColor("#abcdef"));
}

TEST(AddGenre, NamesAndColours) {
  QStringList boxes;
  // The function holds a reference to the local list, so the default answerer is put back below,
  // before the list goes out of scope.
  MessageBoxProvider::setAnswerer([&boxes](QMessageBox& box) {
    boxes << box.windowTitle() + "|" + box.text();
    return int(QMessageBox::Ok);
  });
  // Plain numbers are refused, also with a sign or with blanks around them, and so are empty and
  // blank names. "00" is the exception that passes. A name with outer blanks is accepted and comes
  // back trimmed.
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {{"00", true},  {"Rock", true}, {" Deep House ", true},
               {"0", false},  {"12", false},  {" 7 ", false},
               {"-3", false}, {"", false},    {"   ", false}};
  for (const auto& c : cases) {
    boxes.clear();
    AddGenreDialog dialog;
    dialog.findChild<QLineEdit*>()->setText(c.typed);
    dialog.accept();
    // A dialog that was never accepted has the result Rejected, so a refused name shows up here as
    // "not accepted".
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.typed;
    EXPECT_EQ(boxes,
              c.accepted ? QStringList{} : QStringList{"Add Genre|Enter a valid genre name first!"})
        << c.typed;
    if (c.accepted) {
      EXPECT_EQ(dialog.genreName(), QString(c.typed).trimmed());
    }
  }
  dj::test::installBoxAnswerer();

  AddGenreDialog dialog;
  EXPECT_EQ(dialog.color().name(), "#ff0000");  // no colour chosen
  {
    // The inner scope ends this answerer before the next one is installed.
    ColourAnswer cancel{QColor()};
    dialog.SelectColor();
    EXPECT_EQ(cancel.dialogs, 1);
    EXPECT_EQ(dialog.color().name(), "#ff0000");  // a cancelled picker keeps red
  }
  ColourAnswer blue{QColor(Qt::blue)};
  // The click goes through the button itself, which shows that it is connected to the picker; the
  // direct call above does not.
  dialog.findChild<QPushButton*>("btnGenreColor")->click();
  EXPECT_EQ(blue.dialogs, 1);
  EXPECT_EQ(dialog.color().name(), "#0000ff");
  EXPECT_FALSE(dialog.findChild<QPushButton*>("btnGenreColor")->icon().isNull());
}

}  // namespace
