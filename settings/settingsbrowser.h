#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "app/settingspanel.h"
#include "app/settingsrecords.h"

namespace Ui {
class settings_browser;
}

class QThread;

namespace dj {

class sampleTableViewItemDelegate;

// The browser page (category 11): which sections the library tree shows,
// cover lookup, tag writing, the genre colour code, the highlight colour
// and intensity of the track table, and the library file. A deferred page
// that never vetoes: edits reach the store and the published record
// (browser_options) with an accepted save. Its load opens the configured
// library file, so the start-up creates it before the tracks load.
//
// The database actions (export, import, clean, check) stay connected
// although the form keeps their buttons out of sight.
class settings_browser : public settings_panel {
  Q_OBJECT
 public:
  // The question the load asks when a library file refused before opens
  // again while the library started in its place holds the DJ's work, or
  // when the file now at its path is not the one that was refused: go back
  // to it, or keep working in the other. The file not chosen stays named
  // in the settings ("other-libraries").
  struct LibraryBackQuestion {
    QString text;
    QString informative;
    QString goBack;  // the answer that goes back to the refused file
    QString stay;    // the one that keeps the library started in its place
  };
  // None: no answer came (the start was ended while it asked); neither file
  // is opened then.
  enum class LibraryBackAnswer { GoBack, Stay, None };
  using LibraryBackAsker = std::function<LibraryBackAnswer(const LibraryBackQuestion&)>;

  // Without an asker, the question is not put: the library started in
  // place of the refused file is opened and the next start asks again.
  explicit settings_browser(QWidget* parent = nullptr, LibraryBackAsker ask = {});
  ~settings_browser() override;

  void load_settings() override;
  // Names path as the library file from now on, in the store and in what
  // the other parts read (a new library started in place of the file
  // refused, which could not be opened): later starts open it, after trying
  // the refused file, whose name the store keeps beside it
  // ("refused-database-path"), until it opens again or another library is
  // chosen. A library started in place of a refused file and refused in its
  // turn leaves that first file the one tried first, and is itself kept
  // named among the other libraries. Without a refused file, path is simply
  // the library from now on (a writable copy of the file named before).
  void useLibraryFile(const QString& path, const QString& refused = QString());
  void save_settings() override;
  bool apply_settings() override;
  void cancel_settings() override;

  // The page's current values.
  const cfg_browser& browserSettings() const { return m_settings; }
  // Whether an export started by ExportDatabase is still copying.
  bool exportRunning() const;

 public slots:
  void ImportDatabase();
  void ExportDatabase();
  void CheckDatabase();
  void CleanDatabase();
  void RemoveGenreColor();
  void AddGenreColor();
  void ColorPickButtonClicked();
  void ColorIntensityChanged(int value);
  void default_settings() override;

 private:
  void set_factory_defaults();
  void updateColorStyle();
  void showColourButton();
  void exportFinished(const QString& target, bool ok, const QString& error);
  // Opens the refused file when it opens again, asking first where the
  // library in its place holds work or the file is another: true when it
  // is open. *settled says that nothing more is to be opened: the library
  // kept in its place is open, or no answer came and neither file is.
  bool takeBackRefusedLibrary(const QString& refused, bool* settled);
  // Names path among the libraries the DJ worked in that are not open,
  // with what it was.
  void keepOtherLibrary(const QString& path, const QString& what);

  std::unique_ptr<Ui::settings_browser> m_form;
  std::unique_ptr<sampleTableViewItemDelegate> m_previewDelegate;
  cfg_browser m_settings;  // the current values
  cfg_browser m_defaults;
  // The library started in place of the refused file the store names
  // beside it; empty when none is.
  QString m_startedInPlace;
  // Default asks for the library's genre colours to be derived afresh;
  // they are, with the next accepted save.
  bool m_rebuildGenreColours = false;
  QPointer<QThread> m_exportThread;
  LibraryBackAsker m_askLibraryBack;
};

}  // namespace dj
