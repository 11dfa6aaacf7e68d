#include "settings/settingsbrowser.h"

#include "app/settingsmanager.h"
#include "library/yplaylistdatabase.h"

namespace dj {

// The page opens the library file it is set to, so the library is open
// before the start-up loads its tracks.
settings_browser::settings_browser(QWidget* parent) : settings_panel(Settings_Browser, parent) {
  dbase::YPlaylistDatabase* library = dbase::YPlaylistDatabase::instance();
  QString path =
      settings_manager::instance()->value(Settings_Browser, QStringLiteral("database-path"));
  if (path.isEmpty()) path = library->defaultDatabasePath();
  library->changeDatabase(path);
}

settings_browser::~settings_browser() = default;

}  // namespace dj
