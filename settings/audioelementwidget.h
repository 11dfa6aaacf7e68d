#pragma once

#include <QComboBox>
#include <QList>
#include <QPushButton>
#include <QSharedPointer>
#include <QWidget>

#include "audio/engine/audioelement.h"

namespace dj::audio {

// The audio page's routing records, output and input records in one list.
// Each record is held by a shared pointer, so a row stays bound to its own
// record whatever happens to the list around it.
using AudioElementList = QList<QSharedPointer<AudioElement>>;

// One routing row of the audio page: the role, the single-channel signal
// (shown in mono mode), the device (always hidden) and the channel or
// channel pair of one record, and a delete button. Every choice is written
// straight into the row's record, as long as that record is still in the
// page's list; a row whose record left the list shows empty boxes and
// stores nothing. The boxes offer the devices of the routing's lists.
// A box whose popup list shows alternating row colours. The list is made
// when the popup first opens: a hundred rows of boxes open quickly.
class AlternatingComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
};

class AudioElementWidget : public QWidget {
  Q_OBJECT
 public:
  // elements: the page's list, which outlives the row; element: the row's
  // record in it.
  AudioElementWidget(const AudioElementList& elements, QSharedPointer<AudioElement> element,
                     QWidget* parent);
  ~AudioElementWidget() override;

  QSharedPointer<AudioElement> element() const { return m_element; }
  // Binds the row to another record of the list and shows that record;
  // null leaves the row bound to nothing, its boxes as they were.
  void bind(QSharedPointer<AudioElement> element);

 signals:
  void signal_delete_audio_element_widget(AudioElementWidget* row);
  // The user changed the row's role, side, device or channels.
  void recordEdited();

 private slots:
  void on_comboType_changed(int index);
  void on_comboMonoType_changed(int index);
  void on_comboSoundcard_changed(int index);
  void on_comboChannel_changed(int index);
  void on_btnDelete();

 private:
  // The row's record while it is in the page's list, else null.
  AudioElement* record() const;
  void refresh();
  void fillType();
  void fillMonoType();
  void fillSoundcard();
  void fillChannel();

  const AudioElementList& m_elements;
  QSharedPointer<AudioElement> m_element;
  AlternatingComboBox comboType;
  AlternatingComboBox comboMonoType;
  AlternatingComboBox comboSoundcard;
  AlternatingComboBox comboChannel;
  QPushButton btnDelete;
  bool updating = false;
};

}  // namespace dj::audio
