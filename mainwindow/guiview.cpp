#include "mainwindow/guiview.h"

#include "browser/models/playliststore.h"
#include "library/yplaylistdatabase.h"

namespace dj::view {

GUIView::GUIView(QWidget* parent) : QWidget(parent) {}

dbase::PlaylistStore* GUIView::playlistStore() {
  if (!m_playlistStore)
    m_playlistStore = new dbase::PlaylistStore(dbase::YPlaylistDatabase::instance(), this);
  return m_playlistStore;
}

GUIView::~GUIView() = default;

// The window holds no panels yet, so it has none to announce.
void GUIView::show_visible_panels() {}

void GUIView::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

void GUIView::received_error(DJErrorEnum, int, QVariant) {}

void GUIView::app_settings_changed(SettingsCategory_enum) {}

}  // namespace dj::view
