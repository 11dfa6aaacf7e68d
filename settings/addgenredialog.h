#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The browser page's dialog that adds a genre with a colour: a name field,
// a colour button and Ok. Red until a colour is chosen.
class AddGenreDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AddGenreDialog(QWidget* parent = nullptr);

  QColor color() const { return m_color; }
  QString genreName() const { return m_genreName; }

 public slots:
  // Closes as accepted when the name is a genre name; otherwise says so and
  // stays open.
  void accept() override;
  void SelectColor();

 private:
  QColor m_color;
  QString m_genreName;
  QLineEdit* m_nameEdit;
  QPushButton* m_colorButton;
  QPushButton* m_okButton;
};
