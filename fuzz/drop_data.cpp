// What another program drops on a skin's drop zone: the bytes cut into the
// formats a drag carries (a URI list, plain text, anything else), dropped
// on a deck's, a pad's and a sequencer row's zone. The actions a drop sends
// must name a file that is there, or say it is not.

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

#include "fuzz/fuzzhome.h"
#include "skin/controls/dropzoneview.h"
#include "skin/model/dropzone.h"

using dj::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString home = dj::fuzz::startApplication();
  // A real file a drop may name.
  static const QString track =
      dj::fuzz::writeInput("track.mp3", reinterpret_cast<const uint8_t*>("x"), 1);
  (void)track;
  // The formats, apart by NUL bytes: URI list, text, then a format name and
  // its bytes.
  const QList<QByteArray> parts =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
  QMimeData mime;
  if (parts.size() > 0 && !parts[0].isEmpty()) mime.setData("text/uri-list", parts[0]);
  if (parts.size() > 1 && !parts[1].isEmpty()) mime.setData("text/plain", parts[1]);
  if (parts.size() > 3) mime.setData(QString::fromLatin1(parts[2]), parts[3]);

  QWidget parent;
  parent.resize(200, 200);
  for (const int channel : {1, 1001, 10001}) {
    dj::model::dropzone record;
    record.channel = channel;
    record.id = 1;
    dj::view::dropzone_view zone(&parent, record);
    int actions = 0;
    QObject::connect(&zone, &dj::view::dropzone_view::do_action,
                     [&](dj::UIActionEnum action, int, const dj::control_value& value) {
                       ++actions;
                       if (action == dj::UI_load || action == dj::UI_sample_load ||
                           action == dj::UI_arranger_sample_load)
                         check(QFileInfo(value.text).isFile(), "a load of no file");
                     });
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
    check(actions <= 1, "one drop sent more than one action");
  }
  (void)home;
  return 0;
}
