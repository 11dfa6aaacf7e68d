#pragma once

#include <QVariant>
#include <QWidget>

#include "app/controlvalue.h"
#include "app/uiactions.h"
#include "audio/records/audioenums.h"
#include "skin/controls/designgeometry.h"

namespace dj::model {
class dropzone;
}

namespace dj::view {

// An invisible rectangle over a deck, a sampler pad or a sequencer row that
// turns a dropped file into a load (and a deck number dragged from a platter
// onto a pad into a copy). It watches the drags of the whole application, so
// a drag over a widget drawn on top of it still lands here.
//
// Definition: channel; reserved number.
class dropzone_view : public QWidget {
  Q_OBJECT
 public:
  dropzone_view(QWidget* parent, const QString& definition);
  // A zone from a skin description's record: its channel and number, at
  // its rectangle in the parent. It is wired to nothing: it sends no
  // actions and hears no engine state.
  dropzone_view(QWidget* parent, const model::dropzone& record);
  ~dropzone_view() override;

  int channel() const { return m_channel; }
  int reserved_number() const { return m_number; }
  bool deck_playing() const { return m_playing; }

 signals:
  void do_action(dj::UIActionEnum action, int channel, dj::control_value value);
  void send_error(dj::DJErrorEnum category, int channel, QVariant value);

 public slots:
  void resize_received(float sx, float sy);
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void watch_drops(QWidget* parent);
  void drop_file(const QUrl& url);
  void drop_text(const QString& text);

  int m_channel = 0;
  int m_number = 0;
  bool m_playing = false;
  DesignGeometry m_design;
};

}  // namespace dj::view
