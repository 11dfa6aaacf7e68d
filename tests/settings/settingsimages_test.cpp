// Every image the settings window's and pages' style sheets name is in the
// resources; Qt draws nothing for a missing one, so a button or a scroll
// bar would silently lose its look.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QRegularExpression>
#include <QSet>

#include "settings/genrewidget.h"
#include "settings/settingsabout.h"
#include "settings/settingsstyles.h"

TEST(SettingsImages, EveryImageNamedByTheSheetsIsDrawn) {
  namespace styles = dj::settings_styles;
  GenreWidget genres;
  applyGenreTableLook(&genres);
  dj::settings_about about(nullptr);
  QStringList sheets = {styles::kPage, styles::kOkButton, styles::kCancelButton, styles::kMessage,
                        genres.styleSheet()};
  for (QWidget* child : about.findChildren<QWidget*>()) sheets << child->styleSheet();
  // The genre page's add and remove buttons.
  QSet<QString> names = {":/sampler/add_normal_settings.png",
                         ":/sampler/add_over_settings.png",
                         ":/sampler/add_pressed_settings.png",
                         ":/sampler/remove_normal_settings.png",
                         ":/sampler/remove_over_settings.png",
                         ":/sampler/remove_pressed_settings.png",
                         ":/about/res/logo.png"};
  static const QRegularExpression url(QStringLiteral("url\\((:[^)]+)\\)"));
  for (const QString& sheet : sheets)
    for (const QRegularExpressionMatch& m : url.globalMatch(sheet)) names << m.captured(1);
  EXPECT_GE(names.size(), 20);
  for (const QString& name : names) EXPECT_FALSE(QPixmap(name).isNull()) << name.toStdString();
}
