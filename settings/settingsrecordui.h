#pragma once

#include <QString>

#include "app/settingspanel.h"
#include "app/settingsrecords.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace dj::audio {

// The recording part of the "general" tab: the file the master recording
// goes to and the size at which it is split. The format, encoder and bit
// rate widgets exist but stay hidden. The page normalises its six keys (in
// the "audio" section) at start, checks the path on Apply and, after an
// accepted save, writes the keys, publishes record_options and announces
// category 7. The encoder is stored only by an accepted save, and only
// when it names an executable file or a bare name found on PATH.
class settings_record_ui : public settings_panel {
  Q_OBJECT
 public:
  explicit settings_record_ui(QWidget* parent = nullptr);
  ~settings_record_ui() override;

  void load_settings() override;
  void save_settings() override;
  bool apply_settings() override;
  void cancel_settings() override;
  void default_settings() override;

  record_options values() const { return current; }
  // An executable file, or a bare name found on PATH.
  static bool isRunnableEncoder(const QString& text);

 public slots:
  void clickedBrowseButton();
  void lineEditTextChanged(const QString& text);
  void toggledRadioButton1(bool checked);
  void toggledRadioButton2(bool checked);
  void clickedBrowseButtonEnc();
  void lineEditTextChangedEnc(const QString& text);
  void bitrateChanged(int index);
  void updateExtension(int format);

 private:
  void computeDefaults();
  void readKeys();
  void showValues();  // the values in force into the widgets
  QString recordPath() const { return current.directory + "/" + current.filename; }
  // The encoder the field names, resolved; empty when it cannot run.
  QString fieldEncoder() const;

  QLabel* labelFileSize;
  QComboBox* comboFileSize;
  QLabel* labelFile;
  QLineEdit* lineEdit;
  QPushButton* browseButton;
  QString encoderDir;
  QRadioButton* radioButton1;
  QRadioButton* radioButton2;
  QLabel* labelFormat;
  QLineEdit* lineEditEnc;
  QPushButton* browseButtonEnc;
  QComboBox* comboBitrate;
  record_options current;
  record_options defaults;
};

}  // namespace dj::audio
