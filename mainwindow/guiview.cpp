#include "mainwindow/guiview.h"

#include "browser/models/playliststore.h"
#include "library/yplaylistdatabase.h"
#include "mainwindow/pressandhold.h"

namespace dj::view {

GUIView::GUIView(QWidget* parent) : view_hub(parent) { set_press_and_hold(this, false); }

dbase::PlaylistStore* GUIView::playlistStore() {
  if (!m_playlistStore)
    m_playlistStore = new dbase::PlaylistStore(dbase::YPlaylistDatabase::instance(), this);
  return m_playlistStore;
}

GUIView::~GUIView() = default;

// The window holds no panels yet, so it has none to announce.
void GUIView::show_visible_panels() {}

void GUIView::app_settings_changed(SettingsCategory_enum) {}

}  // namespace dj::view
