#pragma once

#include <QMetaType>

// A settings category: categories 0 to 12 are the sections of config.xml and
// the tabs of the settings window; 13 to 18 only announce a change.
enum SettingsCategory_enum {
  Settings_Audio = 0,
  Settings_Effects = 1,
  Settings_Skin = 2,
  Settings_Midi = 3,
  Settings_Mapping = 4,
  Settings_Keyboard = 5,
  Settings_Db = 6,
  Settings_Record = 7,
  Settings_Editor = 8,
  Settings_General = 9,
  Settings_Mixer = 10,
  Settings_Browser = 11,
  Settings_About = 12,
  Settings_EqEnabled = 13,
  Settings_EqKill = 14,
  Settings_Limiter = 15,
  Settings_WaveformColors = 16,
  Settings_Headphones = 17,
  Settings_Performance = 18,
};

namespace dj {
inline constexpr int kSectionCategoryCount = 13;  // 0..12 have a section
inline constexpr int kSettingsCategoryCount = 19; // 0..18 have a page slot
}  // namespace dj

Q_DECLARE_METATYPE(SettingsCategory_enum)
