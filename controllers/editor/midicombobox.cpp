/*
 * An ignored wheel event moves on to the parent widget.
 */
#include "controllers/editor/midicombobox.h"

#include <QWheelEvent>

namespace dj {

MidiComboBox::MidiComboBox(QWidget* parent) : QComboBox(parent) {}

void MidiComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace dj
