#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QMap>
#include <QStyledItemDelegate>
#include <QTableView>

// The genre colour table of the browser page: genre names and colour
// swatches, in code-unit order of the names.

// Column 0 shows the genre (display role), column 1 holds its colour
// (role Qt::UserRole + 3). A flat table, read-only through the model API.
class GenreTableModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  static constexpr int ColourRole = Qt::UserRole + 3;

  explicit GenreTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const QMap<QString, QColor>& genres() const { return m_genres; }
  // The genre of a row, empty outside the table.
  QString genreAt(int row) const;

  // Changes tell the views themselves; setColour repaints nothing (the
  // swatch that was clicked repaints with its view).
  void setGenres(const QMap<QString, QColor>& genres);
  void removeGenres(const QStringList& genres);
  void setColour(const QString& genre, const QColor& colour);

 private:
  QMap<QString, QColor> m_genres;
  // Row lookups walk the map; the keys are kept in a list for index access.
  QStringList m_order;
};

// The table view of the genres; "tableViewGenreColor" on the browser page.
class GenreWidget : public QTableView {
  Q_OBJECT
 public:
  explicit GenreWidget(QWidget* parent = nullptr);

  // Adds genres with their colour names, replacing the colour of a genre
  // the table has; a name QColor refuses gives black.
  void setGenres(const QMap<QString, QString>& genres);
  void clearGenres();
  // Removes the genre of the selected row.
  void removeSelected();

  QMap<QString, QColor> genres() const { return m_model.genres(); }
  GenreTableModel* genreModel() { return &m_model; }

 private:
  GenreTableModel m_model;
};

// The browser page's look of the genre table: black, white bold names,
// the program's scroll bars, rows selected whole, no editing.
void applyGenreTableLook(GenreWidget* table);

// Paints the rows (black and dark gradient in turn) and the colour swatch,
// and changes a genre's colour through a colour dialog when its swatch is
// clicked.
class GenreItemDelegate : public QStyledItemDelegate {
 public:
  explicit GenreItemDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The last colour chosen with the swatch's dialog (invalid until then).
  QColor chosenColour() const { return m_colour; }

 private:
  QColor m_colour;
};
