/*
 * Keeps plain pointers in a function-local static; the list deletes no editor.
 */
#include "controllers/editor/controllereditors.h"

namespace dj {

QList<midi_controller_edit*>& controllerEditors() {
  static QList<midi_controller_edit*> editors;
  return editors;
}

}  // namespace dj
