#pragma once

#include <QDialog>
#include <QImage>
#include <memory>

#include "library/track.h"

namespace Ui {
class FileInfosDialog;
}

namespace dj::dbase {

// "File Infos": one track's file name, tags and cover, edited in the shared
// track record. OK writes the eight tag fields back into the record, in
// order; storing it and writing the tags to the file are the opener's.
class FileInfosDialog : public QDialog {
  Q_OBJECT
 public:
  // With editable false every field is disabled.
  FileInfosDialog(TrackPtr track, bool editable, QWidget* parent = nullptr);
  ~FileInfosDialog() override;

  // The size of the cover picture the opener should fetch.
  QSize coverSize() const;
  // Shows the picture, also when it arrives while the dialog is open.
  void setCover(const QImage& image);
  // The track shown.
  TrackPtr track() const { return m_track; }

 public slots:
  void accept() override;

 private:
  std::unique_ptr<Ui::FileInfosDialog> ui;
  TrackPtr m_track;
};

}  // namespace dj::dbase
