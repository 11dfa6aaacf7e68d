/*
 * Runs the settings page for the track browser, holding the current values in m_settings and
 * moving them between the settings store, the widgets, the open library and the published record.
 * A load starts from the factory defaults, lays the stored values over them, settles which library
 * file to open, and then fills the widgets. Edits change m_settings or the widgets; apply_settings
 * marks them accepted, and the save that follows writes the store, publishes the record and emits
 * settings_changed. A save without that mark does nothing, and the mark is cleared once used. The
 * choice between a refused library file and the one started in its place rests on two store keys
 * and on m_startedInPlace, which have to change together. Export copies on a worker thread and
 * cleaning is queued to the library, so both report back to the page later.
 */
#include "settings/settingsbrowser.h"

#include <QColorDialog>
#include <QFileInfo>
#include <QMap>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <cmath>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "library/yplaylistdatabase.h"
#include "platform/system/threadpriority.h"
#include "settings/addgenredialog.h"
#include "settings/genremap.h"
#include "settings/genrewidget.h"
#include "settings/sampletableviewitemdelegate.h"
#include "ui_settingsbrowser.h"

namespace dj {

namespace {

const char kBrowserFactoryHighlight[] = "#1F1F1F";
// Matches slider position 15, which default_settings sets as a plain number: a change here needs
// the same change there.
constexpr float kFactoryIntensity = 0.15f;
const char kFileFilter[] = "Orvato databases (*.db)";
// The file a new library was started in place of, beside the new one's.
const char kRefusedKey[] = "refused-database-path";
// The libraries the DJ worked in that are not open (one started in place
// of a refused file, one left for another): one child a library, its path
// as text, what it was in an attribute.
const char kOtherLibrariesKey[] = "other-libraries";
const char kOtherLibraryTag[] = "library";
const char kOtherLibraryWhat[] = "what";

const char kDatabaseButton[] =
    "QPushButton {border-image:url(:/sampler/btn_cancel_nornal_settings.png) 7 7 7 7 ; border: 7 "
    "px transparent; border-radius: 65px;}QPushButton:normal "
    "{border-image:url(:/sampler/btn_cancel_nornal_settings.png);}QPushButton:hover "
    "{border-image:url(:/sampler/btn_cancel_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/btn_cancel_pressed_settings.png); color: "
    "#68E8FF;}QPushButton::menu-indicator{background: transparent;}QPushButton { height:65; "
    "width: 65;}";

// The image name replaces %1 in all three places, one per button state: "add" gives
// add_normal_settings.png, add_over_settings.png and add_pressed_settings.png, so the resources
// must hold all three under these names.
QString genreButtonStyle(const char* image) {
  return QString(
             "QPushButton {border-image:url(:/sampler/%1_normal_settings.png) 0 2 0 2 ; "
             "border-top: 0px transparent; border-bottom: 0px transparent; border-left: 2px "
             "transparent; border-right: 2px transparent; border-radius: 26px;}QPushButton:hover "
             "{border-image:url(:/sampler/%1_over_settings.png);}QPushButton:pressed "
             "{border-image:url(:/sampler/%1_pressed_settings.png);}QPushButton { height:26; "
             "width: 26;}")
      .arg(QLatin1String(image));
}

const char kConfirmStyle[] =
    "QDialog {background:#000000;color:white;}QPushButton "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:normal "
    "{border-image:url(:/closeDialog/res/btn_normal.png);}QPushButton:disabled "
    "{border-image:url(:/closeDialog/res/btn_disabled.png);}QPushButton:hover "
    "{border-image:url(:/closeDialog/res/btn_hover.png);}QPushButton:pressed "
    "{border-image:url(:/closeDialog/res/btn_pressed.png);}QPushButton::menu-indicator{background: "
    "transparent;}QPushButton { height:23; width: 75;}";

settings_manager* store() { return settings_manager::instance(); }
dbase::YPlaylistDatabase* library() { return dbase::YPlaylistDatabase::instance(); }

// Changes the store alone; a caller that needs m_settings or the published record to agree sets
// those itself.
void writeKey(const char* key, const QString& value) {
  store()->setValue(Settings_Browser, QString::fromLatin1(key), value);
}

void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QStringLiteral("Orvato"), text, QMessageBox::Ok, parent);
  box.setStyleSheet(QString::fromLatin1(kConfirmStyle));
  MessageBoxProvider::exec(box);
}

// The intensity as stored: a finite number clamped to 0..1, or nothing.
bool readIntensity(const QString& text, float* intensity) {
  // A missing key reads as empty text, which does not convert, so it takes the same path as a
  // malformed number.
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return false;
  *intensity = float(std::clamp(value, 0.0, 1.0));
  return true;
}

}  // namespace

// The order counts: the defaults must exist before load_settings copies them, and the load opens
// the library file, so the page's construction can put the question about a refused library
// through ask.
settings_browser::settings_browser(QWidget* parent, LibraryBackAsker ask)
    : settings_panel(Settings_Browser, parent),
      m_form(new Ui::settings_browser),
      m_previewDelegate(new sampleTableViewItemDelegate),
      m_askLibraryBack(std::move(ask)) {
  m_form->setupUi(this);
  Ui::settings_browser& f = *m_form;
  for (QPushButton* button :
       {f.btnDbCheck, f.btnDbClean, f.btnDbExport, f.btnDbImport, f.btnDefault})
    button->setStyleSheet(QString::fromLatin1(kDatabaseButton));
  f.btnAddGenre->setStyleSheet(genreButtonStyle("add"));
  f.btnRemoveGenre->setStyleSheet(genreButtonStyle("remove"));
  applyGenreTableLook(f.tableViewGenreColor);
  f.btnReset->hide();

  connect(f.btnDefault, &QPushButton::clicked, this, &settings_browser::default_settings);
  connect(f.btnDbImport, &QPushButton::clicked, this, &settings_browser::ImportDatabase);
  connect(f.btnDbExport, &QPushButton::clicked, this, &settings_browser::ExportDatabase);
  connect(f.btnDbCheck, &QPushButton::clicked, this, &settings_browser::CheckDatabase);
  connect(f.btnDbClean, &QPushButton::clicked, this, &settings_browser::CleanDatabase);
  connect(f.btnRemoveGenre, &QPushButton::clicked, this, &settings_browser::RemoveGenreColor);
  connect(f.btnAddGenre, &QPushButton::clicked, this, &settings_browser::AddGenreColor);
  f.sampleTableView->setItemDelegate(m_previewDelegate.get());

  set_factory_defaults();
  load_settings();
  const cfg_browser values = m_settings;
  app_settings::update([&values](published_settings& s) { s.browser_options = values; });
  // save_settings returns at once unless the page is accepted, so the mark is set by hand here.
  // With initialised off, the save writes the loaded values back, filling in missing keys, but
  // emits no settings_changed; it also clears the mark again.
  setAccepted(true);
  setInitialised(false);
  save_settings();
  setInitialised(true);

  showColourButton();
  // Connected after the first load, so filling the widgets there does not count as an edit.
  connect(f.btnColorPick, &QPushButton::clicked, this, &settings_browser::ColorPickButtonClicked);
  connect(f.horizontalIntensitySlider, &QSlider::valueChanged, this,
          &settings_browser::ColorIntensityChanged);
  setupColorPreview(f.sampleTableView);
  updateColorStyle();
}

settings_browser::~settings_browser() {
  // The export's worker reports to the page: it ends before the page does.
  if (m_exportThread) m_exportThread->wait();
}

void settings_browser::set_factory_defaults() {
  m_defaults = cfg_browser();
  // The cover values follow the radio buttons: 0 is radioCoverSrchLocal, 1 is radioCoverDownload
  // and 2 is radioCoverNothing. load_settings and save_settings both map them this way.
  m_defaults.trackCover = 2;
  m_defaults.writeTags = true;
  m_defaults.databasePath = library()->defaultDatabasePath();
  m_defaults.genres = defaultGenres();
  m_defaults.highlightColor = QString::fromLatin1(kBrowserFactoryHighlight);
  m_defaults.colorIntensity = kFactoryIntensity;
}

// Reads the store first, then opens the library, then fills the widgets. The library has to be
// open before its genre colours are merged, and the widgets come last because they show the merged
// result.
void settings_browser::load_settings() {
  Ui::settings_browser& f = *m_form;
  settings_manager* s = store();
  f.tableViewGenreColor->clearGenres();
  // Whatever the store lacks or holds in unusable form keeps its default from here, which is why
  // the branches below for an empty path or a bad colour need to write only the store.
  m_settings = m_defaults;

  // A stored path that cannot be opened keeps its key: the library opens
  // the default file for this run and says so, and the stored file is
  // tried again at the next start (a disk that was unplugged comes back).
  const QString path = s->value(Settings_Browser, QStringLiteral("database-path"));
  if (path.isEmpty())
    writeKey("database-path", m_defaults.databasePath);
  else
    m_settings.databasePath = path;

  m_settings.showExplorer = readSetting(QStringLiteral("show-explorer"), 1) != 0;
  m_settings.showSoundLibraries = readSetting(QStringLiteral("show-sound-lib"), 1) != 0;
  m_settings.showPlaylists = readSetting(QStringLiteral("show-playlists"), 1) != 0;
  m_settings.showRecordings = readSetting(QStringLiteral("show-recordings"), 1) != 0;
  m_settings.showITunes = readSetting(QStringLiteral("show-itunes"), 1) != 0;
  m_settings.showHistory = readSetting(QStringLiteral("show-history"), 1) != 0;
  m_settings.trackCover = readSetting(QStringLiteral("track-cover"), m_defaults.trackCover);
  m_settings.writeTags = readSetting(QStringLiteral("write-tags"), 1) != 0;

  m_settings.genres = readGenreMap(*s);

  const QString highlight = s->value(Settings_Browser, QStringLiteral("highlight-color"));
  // QColor takes colour names as well as "#1F1F1F" forms, so a stored "red" is kept as it is. Text
  // it cannot read is overwritten in the store by the default.
  if (QColor(highlight).isValid()) {
    m_settings.highlightColor = highlight;
  } else {
    writeKey("highlight-color", m_defaults.highlightColor);
  }

  if (!readIntensity(s->value(Settings_Browser, QStringLiteral("color-intensity")),
                     &m_settings.colorIntensity)) {
    // Six significant digits hide the float's rounding, so 0.15f is stored as "0.15".
    m_settings.colorIntensity = kFactoryIntensity;
    writeKey("color-intensity", QString::number(kFactoryIntensity, 'g', 6));
  }

  // A library started in place of a file that could not be opened: that
  // file is tried first, and named again once it opens (at the DJ's word
  // when the library in its place holds work, or the file is another).
  const QString refused = s->value(Settings_Browser, QString::fromLatin1(kRefusedKey));
  // Set before the refused file is tried: takeBackRefusedLibrary clears it when that file is open
  // again or the DJ gives it up, and otherwise it stays, so that save_settings can tell when
  // another library is chosen.
  m_startedInPlace = refused.isEmpty() ? QString() : m_settings.databasePath;
  bool settled = false;
  // The refused file is tried last in this condition, because trying it may open a library and ask
  // the DJ. When it succeeds, the library is open and m_settings already names it, so nothing is
  // left to do here.
  if (refused.isEmpty() || refused == m_settings.databasePath ||
      !takeBackRefusedLibrary(refused, &settled)) {
    // Not settled means that the refused file did not open or nobody could be asked, and the file
    // named in the settings is opened. Once settled, opening it here would repeat the DJ's choice,
    // or open a library although no answer came.
    if (!settled) library()->changeToLibraryFile(m_settings.databasePath);
  }
  // A library that could not be written is worked on as a copy, also the
  // default file opened for a missing one: the next start opens the copy,
  // which holds what was done since. Stored at once, so that a run that
  // ends without storing its settings (a crash) does not have the next
  // start copy the old file again.
  if (!library()->copiedFrom().isEmpty() && library()->databaseName() != m_settings.databasePath) {
    m_settings.databasePath = library()->databaseName();
    writeKey("database-path", m_settings.databasePath);
    s->saveInBackground();
  }
  // Needs the library opened above, since the colours come from whichever file is open now.
  mergeGenreColors(m_settings, library()->genreColors(), false, false);

  const std::pair<QRadioButton*, QRadioButton*> sections[] = {
      {f.radioShowExplorerYes, f.radioShowExplorerNo},
      {f.radioShowSoundLbYes, f.radioShowSoundLbNo},
      {f.radioShowPlaylistYes, f.radioShowPlaylistNo},
      {f.radioShowRecordYes, f.radioShowRecordNo},
      {f.radioShowItunesYes, f.radioShowItunesNo},
      {f.radioShowHistoryYes, f.radioShowHistoryNo}};
  // Entry i here and entry i of the button pairs must stand for the same section; a new section
  // goes into both at the same place and raises the loop's count.
  const bool shown[] = {m_settings.showExplorer,  m_settings.showSoundLibraries,
                        m_settings.showPlaylists, m_settings.showRecordings,
                        m_settings.showITunes,    m_settings.showHistory};
  for (int i = 0; i < 6; ++i) (shown[i] ? sections[i].first : sections[i].second)->setChecked(true);

  m_previewDelegate->setColorName(m_settings.highlightColor);
  // The slider shows the intensity rounded, so that a stored value reads
  // back as it was (0.29 stays 0.29, not 0.28).
  const int position = intensitySliderPosition(m_settings.colorIntensity);
  {
    // Blocked because a later load finds the slider connected. The slot is called directly below
    // instead, which also covers a position equal to the old one, where the slider would send no
    // signal.
    const QSignalBlocker quiet(f.horizontalIntensitySlider);
    f.horizontalIntensitySlider->setValue(position);
  }
  // Puts the slider's value back into m_settings, so the intensity is held in hundredths from here
  // on: position 29 gives 0.29.
  ColorIntensityChanged(position);

  // A cover setting no radio stands for checks none (and stays as stored).
  f.groupCover->setExclusive(false);
  // An exclusive group does not let its checked button be unchecked, so the exclusiveness is
  // lifted around this loop.
  for (QAbstractButton* button : f.groupCover->buttons()) button->setChecked(false);
  f.groupCover->setExclusive(true);
  if (m_settings.trackCover == 0) f.radioCoverSrchLocal->setChecked(true);
  if (m_settings.trackCover == 1) f.radioCoverDownload->setChecked(true);
  if (m_settings.trackCover == 2) f.radioCoverNothing->setChecked(true);
  (m_settings.writeTags ? f.radioWriteTagsYes : f.radioWriteTagsNo)->setChecked(true);

  f.tableViewGenreColor->setGenres(m_settings.genres);
  // Drops a rebuild asked for by Default but not saved: the colours now shown come from the
  // library's own map.
  m_rebuildGenreColours = false;
  showColourButton();
  updateColorStyle();
}

// Looks at the refused file without switching to it, then goes back to it unasked, asks the DJ, or
// gives up. A false return with *settled untouched leaves the caller to open the library in its
// place; the refused key stays in the store, so the next start tries again.
bool settings_browser::takeBackRefusedLibrary(const QString& refused, bool* settled) {
  using Look = dbase::YPlaylistDatabase::RefusedLibraryLook;
  using Back = dbase::YPlaylistDatabase::RefusedBack;
  const QString inItsPlace = m_settings.databasePath;
  const Look look = library()->lookAtRefusedLibrary(refused, inItsPlace);
  if (!look.opens) {
    qInfo().noquote() << "library: The start opens" << inItsPlace << "in place of" << refused
                      << "which still cannot be opened as it is.";
    return false;
  }
  // Reopens first and touches the settings only on success, so a failed attempt leaves both file
  // names as they were. On success the path, m_startedInPlace and the refused key change together;
  // otherwise the next start would try to go back to a file already in use.
  const auto switchBack = [&](Back how) {
    if (!library()->reopenRefusedLibrary(refused, inItsPlace, how)) return false;
    // An unasked return happens only when the library in its place holds no work, so there is
    // nothing worth naming among the others.
    if (how != Back::Unasked)
      keepOtherLibrary(inItsPlace,
                       tr("started in place of %1, left when that file opened again").arg(refused));
    m_settings.databasePath = refused;
    m_startedInPlace.clear();
    writeKey("database-path", refused);
    store()->removeValue(Settings_Browser, QString::fromLatin1(kRefusedKey));
    store()->saveInBackground();
    return true;
  };
  // Only a definite No counts as another file; any other result of the comparison is treated as
  // the file that was refused.
  const bool another = look.same == Look::Same::No;
  // Both conditions must hold to skip the question: no work would be left behind, and the file is
  // not known to be a different one.
  if (!look.placeHoldsWork && !another) return switchBack(Back::Unasked);

  const QString name = QFileInfo(refused).fileName();
  const QString placeName = QFileInfo(inItsPlace).fileName();
  LibraryBackQuestion question;
  question.text =
      another ? tr("Library %1 can be opened again, but the file now at %2 is not the one that "
                   "could not be opened: it was changed or replaced since.")
                    .arg(name, refused)
              : tr("Library %1 can be opened again. %2, started in its place, holds what you "
                   "did since.")
                    .arg(name, placeName);
  question.informative =
      tr("Go back to %1, or keep working in %2? The other file is left as it is, and the "
         "settings keep its name.")
          .arg(name, placeName);
  question.goBack = tr("Go back to %1").arg(name);
  question.stay = tr("Keep working in %1").arg(placeName);
  if (!m_askLibraryBack) {
    // Nothing is chosen without the DJ: the next start asks.
    qInfo().noquote() << "library:" << refused << "opens again; the start opens" << inItsPlace
                      << "until asked which to keep.";
    return false;
  }
  qInfo().noquote() << "library: The start asks whether to go back to" << refused << "or keep"
                    << inItsPlace << ".";
  switch (m_askLibraryBack(question)) {
    case LibraryBackAnswer::GoBack:
      qInfo().noquote() << "library: Back to" << refused << "at the user's word.";
      // If the reopening fails in spite of the answer, this returns false with *settled still
      // false, and load_settings opens the library in its place.
      return switchBack(another ? Back::ChosenOtherFile : Back::Chosen);
    case LibraryBackAnswer::Stay:
      qInfo().noquote() << "library:" << inItsPlace << "stays the library at the user's word.";
      library()->changeToLibraryFile(inItsPlace);
      // The open library's name is the proof that the switch worked. If another file is open, the
      // refused key and m_startedInPlace stay, so the DJ's answer does not discard the refused
      // file while the chosen one is not in use.
      if (library()->databaseName() == inItsPlace) {
        keepOtherLibrary(
            refused, another
                         ? tr("a file put in place of the library that could not be "
                              "opened, left for %1")
                               .arg(inItsPlace)
                         : tr("the library that could not be opened, left for %1").arg(inItsPlace));
        store()->removeValue(Settings_Browser, QString::fromLatin1(kRefusedKey));
        m_startedInPlace.clear();
        store()->saveInBackground();
        library()->tellKeptInPlaceOf(inItsPlace, refused);
      }
      // Opened already (or refused, as the start then says).
      *settled = true;
      return false;
    case LibraryBackAnswer::None:
      break;
  }
  *settled = true;
  return false;
}

// Reads the stored map, adds to it and writes it back whole, so the libraries named earlier are
// kept. The path is the key: naming a file a second time replaces its description instead of
// listing it twice.
void settings_browser::keepOtherLibrary(const QString& path, const QString& what) {
  QMap<QString, QString> others = store()->values(
      Settings_Browser, QString::fromLatin1(kOtherLibrariesKey), true,
      QString::fromLatin1(kOtherLibraryTag), QString::fromLatin1(kOtherLibraryWhat));
  others.insert(path, what);
  store()->setValues(Settings_Browser, QString::fromLatin1(kOtherLibrariesKey), others, true,
                     QString::fromLatin1(kOtherLibraryTag), QString::fromLatin1(kOtherLibraryWhat));
}

// Works out which refused file to remember, then sets m_settings, m_startedInPlace, the store and
// the published record to match. It opens no library and emits no settings_changed; both are left
// to the caller.
void settings_browser::useLibraryFile(const QString& path, const QString& refusedFile) {
  QString refused = refusedFile;
  const QString first = store()->value(Settings_Browser, QString::fromLatin1(kRefusedKey));
  // Example: old.db was refused and a.db started in its place, then a.db is refused and b.db
  // started. refusedFile is a.db, which equals m_startedInPlace, and first is old.db. So a.db
  // joins the other libraries, the path becomes b.db and the refused key still names old.db.
  if (!refused.isEmpty() && refused == m_startedInPlace && !first.isEmpty() && first != refused) {
    // The library started in place of `first` is refused in its turn:
    // `first` stays the file tried first, and the library refused now,
    // which holds what was done in it, stays named.
    keepOtherLibrary(refused, tr("started in place of %1, refused in its turn").arg(first));
    refused = first;
  }
  m_settings.databasePath = path;
  m_startedInPlace = refused.isEmpty() ? QString() : path;
  writeKey("database-path", path);
  if (refused.isEmpty())
    store()->removeValue(Settings_Browser, QString::fromLatin1(kRefusedKey));
  else
    writeKey(kRefusedKey, refused);
  // Changes just the path in the published record, so edits on the page that are not yet saved do
  // not become visible to its readers.
  app_settings::update([&path](published_settings& s) { s.browser_options.databasePath = path; });
}

// Writes the store from the widgets and m_settings, brings m_settings level with the widgets,
// publishes it and then tells the listeners. The library path is checked again after that, because
// the listeners may have ended up with another file.
void settings_browser::save_settings() {
  if (!accepted()) return;
  Ui::settings_browser& f = *m_form;
  writeKey("database-path", m_settings.databasePath);
  auto flag = [](QRadioButton* yes) { return QString::number(yes->isChecked() ? 1 : 0); };
  writeKey("show-explorer", flag(f.radioShowExplorerYes));
  writeKey("show-sound-lib", flag(f.radioShowSoundLbYes));
  writeKey("show-playlists", flag(f.radioShowPlaylistYes));
  writeKey("show-recordings", flag(f.radioShowRecordYes));
  writeKey("show-itunes", flag(f.radioShowItunesYes));
  writeKey("show-history", flag(f.radioShowHistoryYes));
  writeKey("write-tags", flag(f.radioWriteTagsYes));
  writeKey("highlight-color", m_settings.highlightColor);
  writeKey("color-intensity", QString::number(m_settings.colorIntensity, 'g', 6));
  // With no cover radio checked the result is -1, and both the stored value and m_settings keep a
  // number this page has no button for.
  const int cover = f.radioCoverDownload->isChecked()    ? 1
                    : f.radioCoverSrchLocal->isChecked() ? 0
                    : f.radioCoverNothing->isChecked()   ? 2
                                                         : -1;
  if (cover >= 0) {
    m_settings.trackCover = cover;
    writeKey("track-cover", QString::number(cover));
  }
  // Genres added through AddGenreColor are so far only in the table; this brings them into
  // m_settings before it is published and before writeGenreMap stores it.
  mergeGenreColors(m_settings, f.tableViewGenreColor->genres(), true, true);
  m_settings.showExplorer = f.radioShowExplorerYes->isChecked();
  m_settings.showSoundLibraries = f.radioShowSoundLbYes->isChecked();
  m_settings.showPlaylists = f.radioShowPlaylistYes->isChecked();
  m_settings.showRecordings = f.radioShowRecordYes->isChecked();
  m_settings.showITunes = f.radioShowItunesYes->isChecked();
  m_settings.showHistory = f.radioShowHistoryYes->isChecked();
  m_settings.writeTags = f.radioWriteTagsYes->isChecked();
  // Done before the record is published and settings_changed is sent, so listeners find the
  // library's colours already derived afresh. The flag is cleared so that later saves leave them
  // alone.
  if (m_rebuildGenreColours) {
    library()->rebuildGenreColors();
    m_rebuildGenreColours = false;
  }
  const cfg_browser values = m_settings;
  // Published before the signal, because listeners read the new values from this record.
  app_settings::update([&values](published_settings& s) { s.browser_options = values; });
  // False during the constructor's own save, which therefore stores and publishes without sending
  // the signal.
  if (initialised()) {
    emit app_settings::instance().settings_changed(Settings_Browser);
    // The browser has switched the library to the file named. One the
    // library refused, or works on as a writable copy, the browser replaced
    // there by the library that is open: that is the one the settings name.
    const QString open = app_settings::published()->browser_options.databasePath;
    if (!open.isEmpty() && open != m_settings.databasePath) {
      m_settings.databasePath = open;
      writeKey("database-path", open);
    }
  }
  // Another library chosen: the file refused before is tried no more.
  if (!m_startedInPlace.isEmpty() && m_settings.databasePath != m_startedInPlace) {
    store()->removeValue(Settings_Browser, QString::fromLatin1(kRefusedKey));
    m_startedInPlace.clear();
  }
  writeGenreMap(*store(), m_settings.genres);
  // One apply covers one save: a further save without a new apply_settings returns at its first
  // line.
  setAccepted(false);
}

// Writes nothing itself; it sets the mark that save_settings requires, and returns true because
// this page has no reason to hold back an apply.
bool settings_browser::apply_settings() {
  setAccepted(true);
  return true;
}

// Clears the mark, so a save that follows writes nothing. m_settings and the widgets keep the
// edited values until the next load_settings reads the store again.
void settings_browser::cancel_settings() { setAccepted(false); }

// Resets m_settings and the widgets but leaves the store alone until an accepted save. The library
// path is reset as well, so that save also names the default library file.
void settings_browser::default_settings() {
  Ui::settings_browser& f = *m_form;
  set_factory_defaults();
  f.tableViewGenreColor->clearGenres();
  m_settings = m_defaults;
  for (QRadioButton* yes : {f.radioShowExplorerYes, f.radioShowSoundLbYes, f.radioShowPlaylistYes,
                            f.radioShowRecordYes, f.radioShowItunesYes, f.radioShowHistoryYes})
    yes->setChecked(true);
  m_previewDelegate->setColorName(m_settings.highlightColor);
  {
    const QSignalBlocker quiet(f.horizontalIntensitySlider);
    // 15 is the factory intensity in hundredths: the direct call below turns it into 0.15.
    f.horizontalIntensitySlider->setValue(15);
  }
  ColorIntensityChanged(15);
  // The library's genres join with the colours derived from their names,
  // as a rebuilt colour map would give them; the library's own map and the
  // store change only with an accepted save.
  QStringList genres;
  library()->getGenres(genres);
  QMap<QString, QColor> derived;
  for (const QString& genre : genres)
    if (!genre.isEmpty()) derived.insert(genre, dbase::YPlaylistDatabase::derivedGenreColor(genre));
  mergeGenreColors(m_settings, derived, false, false);
  m_rebuildGenreColours = true;
  f.radioCoverNothing->setChecked(true);
  f.radioWriteTagsYes->setChecked(true);
  f.tableViewGenreColor->setGenres(m_settings.genres);
  showColourButton();
  updateColorStyle();
}

// Only notes the chosen file as the library path. Nothing is copied or opened here: the switch
// comes with an accepted save, and a load before that forgets the choice.
void settings_browser::ImportDatabase() {
  const QString path =
      MessageBoxProvider::askFileName(MessageBoxProvider::OpenFile, QStringLiteral("Orvato"),
                                      data_folder(), QString::fromLatin1(kFileFilter));
  if (path.isEmpty()) return;
  if (!dbase::YPlaylistDatabase::isLibraryFile(path)) {
    showMessage(this, QMessageBox::Warning, tr("The file %1 is not a library.").arg(path));
    return;
  }
  m_settings.databasePath = path;
}

// The worker deletes itself when it has finished, and the QPointer then turns null, so both tests
// are needed.
bool settings_browser::exportRunning() const {
  return m_exportThread && m_exportThread->isRunning();
}

void settings_browser::ExportDatabase() {
  const QString source = library()->databaseName();
  // One export at a time: m_exportThread holds a single worker, and the destructor waits for that
  // one alone.
  if (source.isEmpty() || exportRunning()) return;
  const QString target =
      MessageBoxProvider::askFileName(MessageBoxProvider::SaveFile, QStringLiteral("Orvato"),
                                      data_folder(), QString::fromLatin1(kFileFilter));
  // The source is ruled out as a target so that the library is not copied onto itself.
  if (target.isEmpty() || !target.endsWith(QLatin1String(".db")) || target == source) return;
  // The copy runs on a worker with its own connection; the result comes
  // back to the page, which shows it.
  QThread* worker = QThread::create([this, target] {
    QString error;
    const bool ok = library()->exportDatabase(target, &error);
    // Queued, so that exportFinished and its message box run on the page's thread and not on the
    // worker. The error text is captured by value because the worker's own copy is gone by then.
    QMetaObject::invokeMethod(
        this, [this, target, ok, error] { exportFinished(target, ok, error); },
        Qt::QueuedConnection);
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  m_exportThread = worker;
  platform::startInBackground(worker, QThread::LowPriority);
}

void settings_browser::exportFinished(const QString& target, bool ok, const QString& error) {
  if (ok)
    showMessage(this, QMessageBox::Information, tr("The library was exported to %1.").arg(target));
  else
    showMessage(this, QMessageBox::Warning,
                tr("The library could not be exported to %1: %2").arg(target, error));
}

void settings_browser::CheckDatabase() { library()->initDatabase(); }

void settings_browser::CleanDatabase() {
  QMessageBox box(this);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setStyleSheet(QString::fromLatin1(kConfirmStyle));
  box.setWindowTitle(QStringLiteral("Orvato"));
  box.setText(tr("This action will clean all tracks and their settings."));
  box.setInformativeText(tr("Do you want to continue?"));
  // Closing the box counts as No, since anything but Yes leaves the library as it is.
  if (MessageBoxProvider::exec(box) != QMessageBox::Yes) return;
  // Emptied on the library's writer: another program may hold the file.
  library()->queueClean([page = QPointer<settings_browser>(this)](const QString& error) {
    // The answer may come after the page is gone, which the QPointer shows by being null. A
    // successful clean brings no message.
    if (page && !error.isEmpty())
      showMessage(page, QMessageBox::Warning,
                  settings_browser::tr("The library could not be cleaned: %1").arg(error));
  });
}

// The table is changed first and m_settings is then made to follow it, with the same flags as in
// save_settings. The store follows with the next accepted save.
void settings_browser::RemoveGenreColor() {
  m_form->tableViewGenreColor->removeSelected();
  mergeGenreColors(m_settings, m_form->tableViewGenreColor->genres(), true, true);
}

void settings_browser::AddGenreColor() {
  AddGenreDialog dialog(this);
  dialog.setStyleSheet(QStringLiteral("QDialog {background-color:#000000;color:white;}"));
  dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  dialog.setFixedSize(250, 40);
  if (MessageBoxProvider::execDialog(dialog) != QDialog::Accepted) return;
  // The genre goes into the table alone; m_settings receives it with the next merge from the
  // table, in save_settings or RemoveGenreColor.
  m_form->tableViewGenreColor->setGenres({{dialog.genreName(), dialog.color().name()}});
}

void settings_browser::ColorPickButtonClicked() {
  QColorDialog dialog(QColor(m_settings.highlightColor));
  if (MessageBoxProvider::execDialog(dialog) != QDialog::Accepted) return;
  // Falls back to the colour shown in the dialog when no selected colour was recorded.
  const QColor chosen =
      dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
  // Kept as "#rrggbb" text, the form written to the store, which drops any transparency.
  m_settings.highlightColor = chosen.name();
  m_previewDelegate->setColorName(m_settings.highlightColor);
  showColourButton();
  updateColorStyle();
}

// Also called directly by load_settings and default_settings, which block the slider's signal.
// Position 29 becomes 0.29. The delegate paints with the new value only when the table is redrawn,
// hence the update of its viewport.
void settings_browser::ColorIntensityChanged(int value) {
  m_settings.colorIntensity = float(value) / 100.0f;
  m_previewDelegate->setIntensity(m_settings.colorIntensity);
  m_form->sampleTableView->viewport()->update();
}

void settings_browser::showColourButton() {
  QPixmap pixmap(128, 128);
  pixmap.fill(QColor(m_settings.highlightColor));
  m_form->btnColorPick->setIcon(QIcon(pixmap));
}

// Has to run after each change of highlightColor, since the header and table style sheets are both
// built from it; the colour button is refreshed separately by showColourButton.
void settings_browser::updateColorStyle() {
  const PreviewStyleSheets sheets = browserPreviewStyleSheets(m_settings.highlightColor);
  m_form->sampleTableView->horizontalHeader()->setStyleSheet(sheets.header);
  m_form->sampleTableView->setStyleSheet(sheets.table);
  // The intensity keeps its value: the slider already shows it.
  m_previewDelegate->setIntensity(m_settings.colorIntensity);
  m_form->sampleTableView->viewport()->update();
}

}  // namespace dj
