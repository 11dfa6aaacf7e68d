/*
 * Builds the recording page in code and moves its options between the stored "record-" keys, the
 * struct current, the widgets and the published record. Loading checks each key and repairs the
 * store where a value is unusable, then shows the result. Saving goes the other way and relies on
 * apply_settings() having checked the path first, because it splits the field's text without
 * testing it again. The format, encoder and bitrate widgets are hidden but still take part in
 * loading and saving.
 */
#include "settings/settingsrecordui.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cmath>

#include "app/appsettings.h"
#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"

namespace dj::audio {

namespace {

// The store section of all the keys read and written here; it is separate from the page's
// category, Settings_Record.
constexpr int kAudioSection = 0;

// The text is translated for the combo box, and the kilobytes become the item's data: 650 MB is
// 650 * 1024 = 665600.
struct SplitSize {
  const char* text;
  int kilobytes;
};
// 4 GB is one kilobyte short, so that the bytes fit 32 bits.
constexpr SplitSize kSplitSizes[] = {{"650 MB", 665600},
                                     {"700 MB", 716800},
                                     {"1 GB", 1048576},
                                     {"2 GB", 2097152},
                                     {"4 GB", 4194303}};
// The combo box is filled in this order, so its index is also the index into this array, both when
// showing and when saving.
constexpr int kBitrates[] = {24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kLongestText = 4096;

constexpr const char* kBrowseStyle =
    "QPushButton {border-image:url(:/sampler/btn_browse_normal_settings.png);}QPushButton:normal "
    "{border-image:url(:/sampler/btn_browse_normal_settings.png);}QPushButton:hover "
    "{border-image:url(:/sampler/btn_browse_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/btn_browse_pressed_settings.png);}QPushButton::menu-indicator"
    "{background: transparent;}QPushButton { height:22; width: 22;}";

settings_manager& store() { return *settings_manager::instance(); }
QString stored(const char* key) { return store().value(kAudioSection, QLatin1String(key)); }
void write(const char* key, const QString& value) {
  store().setValue(kAudioSection, QLatin1String(key), value);
}

// Characters that other systems refuse in file and folder names.
bool hasForbidden(const QString& text) {
  // Neither slash nor backslash is in this set; callers that must refuse them test for them
  // separately.
  for (QChar c : QStringLiteral("*?:<>\"|"))
    if (text.contains(c)) return true;
  return false;
}

// The limit counts characters. A null character is refused because functions taking C strings
// would end the path there.
bool plainText(const QString& text) {
  return !text.isEmpty() && text.size() <= kLongestText && !text.contains(QChar(0));
}

// Any format other than 1 counts as wav.
QString suffixOf(int format) { return format == 1 ? QStringLiteral("mp3") : QStringLiteral("wav"); }

}  // namespace

settings_record_ui::settings_record_ui(QWidget* parent)
    : settings_panel(Settings_Record, parent),
      labelFileSize(new QLabel(tr("Split file at size:"), this)),
      comboFileSize(new QComboBox(this)),
      labelFile(new QLabel(tr("Recording file:"), this)),
      lineEdit(new QLineEdit(this)),
      browseButton(new QPushButton(this)),
      radioButton1(new QRadioButton(tr("wave"), this)),
      radioButton2(new QRadioButton(tr("mp3"), this)),
      labelFormat(new QLabel(tr("Format:"), this)),
      lineEditEnc(new QLineEdit(this)),
      browseButtonEnc(new QPushButton(this)),
      comboBitrate(new QComboBox(this)) {
  labelFileSize->setObjectName("labelFileSize");
  comboFileSize->setObjectName("comboFileSize");
  labelFile->setObjectName("labelFile");
  lineEdit->setObjectName("lineEdit");
  browseButton->setObjectName("browseButton");
  radioButton1->setObjectName("radioButton1");
  radioButton2->setObjectName("radioButton2");
  labelFormat->setObjectName("labelFormat");
  lineEditEnc->setObjectName("lineEditEnc");
  browseButtonEnc->setObjectName("browseButtonEnc");
  comboBitrate->setObjectName("comboBitrate");

  auto* layout = new QVBoxLayout;
  layout->addWidget(labelFile);
  auto* fileRow = new QHBoxLayout;
  fileRow->setSpacing(6);
  fileRow->addWidget(lineEdit);
  fileRow->addWidget(browseButton);
  layout->addLayout(fileRow);
  // This slot and the ones for the encoder text and the bitrate do nothing: the widgets' contents
  // are read at an accepted save.
  connect(lineEdit, &QLineEdit::textChanged, this, &settings_record_ui::lineEditTextChanged);
  connect(browseButton, &QPushButton::clicked, this, &settings_record_ui::clickedBrowseButton);
  layout->addWidget(labelFileSize);
  for (const SplitSize& size : kSplitSizes) comboFileSize->addItem(tr(size.text), size.kilobytes);
  // Starts on "4 GB", which stays selected when the loaded size matches no entry.
  comboFileSize->setCurrentIndex(comboFileSize->count() - 1);
  layout->addWidget(comboFileSize);
  layout->addWidget(labelFormat);
  layout->addWidget(radioButton1);
  layout->addWidget(radioButton2);
  // Connected before the first load, so that checking a button there also sets the encoder
  // widgets' enabled state and the file extension.
  connect(radioButton1, &QRadioButton::toggled, this, &settings_record_ui::toggledRadioButton1);
  connect(radioButton2, &QRadioButton::toggled, this, &settings_record_ui::toggledRadioButton2);
  auto* encoderRow = new QHBoxLayout;
  encoderRow->setSpacing(16);
  auto* labelEncoder = new QLabel(tr("Encoder:"), this);
  encoderRow->addWidget(labelEncoder);
  encoderRow->addWidget(lineEditEnc);
  encoderRow->addWidget(browseButtonEnc);
  connect(lineEditEnc, &QLineEdit::textChanged, this, &settings_record_ui::lineEditTextChangedEnc);
  connect(browseButtonEnc, &QPushButton::clicked, this,
          &settings_record_ui::clickedBrowseButtonEnc);
  layout->addLayout(encoderRow);
  auto* bitrateRow = new QHBoxLayout;
  auto* labelBitrate = new QLabel(tr("Bitrate:"), this);
  bitrateRow->addWidget(labelBitrate);
  for (int rate : kBitrates) comboBitrate->addItem(tr("%1 Kbs").arg(rate));
  connect(comboBitrate, &QComboBox::currentIndexChanged, this, &settings_record_ui::bitrateChanged);
  bitrateRow->addWidget(comboBitrate);
  bitrateRow->addStretch(150);
  layout->addLayout(bitrateRow);
  layout->addItem(new QSpacerItem(0, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));

  browseButton->setStyleSheet(QString::fromLatin1(kBrowseStyle));
  browseButtonEnc->setStyleSheet(QString::fromLatin1(kBrowseStyle));
  // Hidden widgets keep their state, and save_settings() still reads the radio button, the encoder
  // field and the bitrate box.
  for (QWidget* hidden :
       std::initializer_list<QWidget*>{radioButton2, labelEncoder, lineEditEnc, labelBitrate,
                                       comboBitrate, labelFormat, radioButton1, browseButtonEnc})
    hidden->hide();

  setLayout(layout);
  // Must run before loading, which starts from a copy of the defaults.
  computeDefaults();
  load_settings();
  app_settings::update([this](published_settings& s) { s.record_options = current; });
  // The first save writes the normalised keys and announces nothing.
  setInitialised(false);
  // Without this flag the save would only reload the keys and return.
  setAccepted(true);
  save_settings();
  setInitialised(true);
  setAccepted(false);
}

settings_record_ui::~settings_record_ui() = default;

// A bare name such as "lame" is searched on PATH. Text with a slash must be the absolute path of
// an executable file, so "/usr/bin/lame" can pass while "bin/lame" is refused here and left to
// fieldEncoder().
bool settings_record_ui::isRunnableEncoder(const QString& text) {
  if (!plainText(text)) return false;
  if (!text.contains(QLatin1Char('/'))) return !QStandardPaths::findExecutable(text).isEmpty();
  const QFileInfo info(text);
  return info.isAbsolute() && info.isFile() && info.isExecutable();
}

void settings_record_ui::computeDefaults() {
  defaults.format = 0;
  defaults.bitrate = 128;
  // records_folder() makes data folder + "/Records" when it is missing.
  const QString records = common::records_folder();
  defaults.directory = records + QStringLiteral("/Mix");
  // Creates one level only, which suffices as the parent comes from records_folder(). The result
  // is ignored, since mkdir() also fails when the folder exists.
  QDir().mkdir(defaults.directory);
  defaults.filename = QStringLiteral("rec.wav");
  // Equals the "4 GB" entry of the split sizes, so the combo box can show it.
  defaults.file_size = 4194303;
  // A bare name: the recorder looks it up on PATH.
  defaults.encoder = QStringLiteral("lame");
}

// Starts from the defaults and takes over each stored value only if it passes its check. A value
// that fails is overwritten in the store, so the store and current agree afterwards.
void settings_record_ui::readKeys() {
  current = defaults;
  // While the format widgets are hidden, WAV is the only format.
  bool ok = false;
  const int format = stored("record-format").toInt(&ok);
  // A stored 1 is reset as well, as is text that is no number.
  if (!ok || format != 0) write("record-format", QString::number(defaults.format));
  current.format = 0;

  const int bitrate = stored("record-bitrate").toInt(&ok);
  // Only a listed rate is taken, because the combo box can show no other: 128 passes, 100 does
  // not.
  if (ok && std::find(std::begin(kBitrates), std::end(kBitrates), bitrate) != std::end(kBitrates))
    current.bitrate = bitrate;
  else
    write("record-bitrate", QString::number(defaults.bitrate));

  const QString encoder = stored("record-encoder");
  if (isRunnableEncoder(encoder))
    current.encoder = encoder;
  else
    write("record-encoder", defaults.encoder);

  const double size = stored("record-file-size").toDouble(&ok);
  // Text such as "nan" or "inf" converts without an error, hence the finite test. The upper bound
  // is the last split size, 4194303.
  if (ok && std::isfinite(size) && size > 0 && size <= kSplitSizes[4].kilobytes)
    current.file_size = size;
  else
    write("record-file-size", QString::number(qint64(defaults.file_size)));

  const QString directory = stored("record-directory");
  // A relative folder would depend on the process's working directory.
  if (plainText(directory) && QDir::isAbsolutePath(directory))
    current.directory = directory;
  else
    write("record-directory", defaults.directory);

  // A name that leads elsewhere counts as no name.
  const QString filename = stored("record-filename");
  if (plainText(filename) && !QDir::isAbsolutePath(filename) &&
      !filename.contains(QLatin1Char('/')) && !filename.contains(QLatin1String("..")))
    current.filename = filename;
  else
    write("record-filename", defaults.filename);
}

void settings_record_ui::showValues() {
  lineEditEnc->setText(current.encoder);
  // The path goes in before the radio button is checked: the button's slot rewrites the extension
  // of the text it finds in the field.
  lineEdit->setText(recordPath());
  if (current.format == 0)
    radioButton1->setChecked(true);
  else if (current.format == 1)
    radioButton2->setChecked(true);
  for (int i = 0; i < int(std::size(kBitrates)); ++i) {
    if (kBitrates[i] == current.bitrate) {
      comboBitrate->setCurrentIndex(i);
      break;
    }
  }
  const int size = comboFileSize->findData(int(current.file_size));
  // The search uses the size cut to an integer, so the exact comparison is needed as well:
  // 665600.5 finds the entry 665600 but does not equal it.
  if (size >= 0 && comboFileSize->itemData(size).toDouble() == current.file_size)
    comboFileSize->setCurrentIndex(size);
  const QFileInfo encoder(current.encoder);
  // The base for a relative encoder path typed later. A bare name has no folder of its own, so the
  // application's folder serves.
  encoderDir = encoder.isRelative() ? dj::application_path() : encoder.absolutePath();
}

void settings_record_ui::load_settings() {
  readKeys();
  showValues();
}

// Fills the page but writes no key; the values are stored by an accepted save.
void settings_record_ui::default_settings() {
  computeDefaults();
  current = defaults;
  showValues();
}

// Reading the keys again discards the edits, since these live only in the widgets until a save.
void settings_record_ui::cancel_settings() {
  load_settings();
  setAccepted(false);
}

// Splits the text at its last slash: "/music/a.wav" gives "/music" and "a.wav", "/a.wav" gives the
// root. Text without a slash has an empty folder, which is not absolute and is refused. The folder
// itself is not tested for existence.
bool settings_record_ui::apply_settings() {
  QString text = lineEdit->text();
  const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
  // The folder must be absolute: its root is the "drive", which exists.
  const QString folder = slash < 0    ? QString()
                         : slash == 0 ? QStringLiteral("/")
                                      : text.left(slash);
  const QString name = slash < 0 ? text : text.mid(slash + 1);
  bool valid = QDir::isAbsolutePath(folder);
  if (valid) {
    // cleanPath() first resolves "." and ".." and doubled slashes. The loop starts at 1 because
    // the part before the first slash is empty, or a drive whose colon would count as forbidden.
    const QStringList parts = QDir::cleanPath(folder).split(QLatin1Char('/'));
    for (int i = 1; i < parts.size(); ++i)
      if (hasForbidden(parts[i])) valid = false;
    if (!QFileInfo(QDir::rootPath()).isDir()) valid = false;
  }
  if (valid) {
    // The text after the last dot must be exactly the format's suffix: for wav, "mix.1.wav"
    // passes, while "mix.mp3", "mix.WAV" and "mix." are refused. A name without a dot passes and
    // gets its suffix below.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || hasForbidden(name) ||
        name.contains(QLatin1String("..")) ||
        (dot >= 0 && name.mid(dot + 1) != suffixOf(current.format)))
      valid = false;
  }
  if (!valid) {
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("<center style=\"font-weight: bold;color:#E6E6E6\">") +
                tr("Not a valid path or file.") + QStringLiteral("</center>"));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setStyleSheet(QString::fromLatin1(settings_manager::kDarkDialogStyle));
    MessageBoxProvider::exec(box);
    // Drops the refused text and shows the path of the values in force.
    lineEdit->setText(recordPath());
    return false;
  }
  // The name is the end of the text, so appending to the whole path extends the name: "/music/mix"
  // becomes "/music/mix.wav".
  if (!name.contains(QLatin1Char('.')))
    lineEdit->setText(text + QLatin1Char('.') + suffixOf(current.format));
  setAccepted(true);
  return true;
}

// Returns the encoder to use, or an empty string if the field names nothing runnable. With
// encoderDir "/opt/tools", the text "bin/lame" is tried as "/opt/tools/bin/lame".
QString settings_record_ui::fieldEncoder() const {
  const QString text = lineEditEnc->text();
  if (isRunnableEncoder(text)) return text;
  // A relative path with a folder: against the encoder's folder.
  if (plainText(text) && text.contains(QLatin1Char('/')) && QDir::isRelativePath(text)) {
    const QString candidate = encoderDir + QLatin1Char('/') + text;
    if (isRunnableEncoder(candidate)) return candidate;
  }
  return {};
}

// Without acceptance the edits are thrown away by a reload. Otherwise each widget's value goes
// into current and to its key, and the finished struct is published before the change is
// announced.
void settings_record_ui::save_settings() {
  if (!accepted()) {
    load_settings();
    return;
  }
  const QString text = lineEdit->text();
  const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
  current.file_size = comboFileSize->currentData().toDouble();
  write("record-file-size", QString::number(qint64(current.file_size)));
  current.filename = text.mid(slash + 1);
  write("record-filename", current.filename);
  // For a file directly under the root, the text left of the slash is empty, so the root is named
  // explicitly.
  current.directory =
      QFileInfo(slash == 0 ? QStringLiteral("/") : text.left(slash)).absoluteFilePath();
  write("record-directory", current.directory);
  current.format = radioButton1->isChecked() ? 0 : 1;
  write("record-format", QString::number(current.format));
  // Only an encoder that can run replaces the one in force.
  const QString encoder = fieldEncoder();
  if (!encoder.isEmpty()) current.encoder = encoder;
  write("record-encoder", current.encoder);
  const int bitrate = comboBitrate->currentIndex();
  // An index of -1 means no selection and keeps the present bitrate.
  if (bitrate >= 0) current.bitrate = kBitrates[bitrate];
  write("record-bitrate", QString::number(current.bitrate));
  const record_options published = current;
  app_settings::update([published](published_settings& s) { s.record_options = published; });
  // Held back during construction, when the first save only normalises the keys.
  if (initialised()) emit app_settings::instance().settings_changed(Settings_Record);
  setAccepted(false);
}

void settings_record_ui::clickedBrowseButton() {
  const QString chosen =
      MessageBoxProvider::askFileName(MessageBoxProvider::SaveFile, tr("Record File..."),
                                      recordPath(), tr("Streamable files (*.wav)"));
  // An empty answer leaves the field alone. A chosen path is checked later, by apply_settings().
  if (!chosen.isEmpty()) lineEdit->setText(chosen);
}

void settings_record_ui::lineEditTextChanged(const QString&) {}

void settings_record_ui::toggledRadioButton1(bool checked) {
  // Switching formats toggles both buttons; only the one that becomes checked may set the widgets
  // and the extension.
  if (!checked) return;
  lineEditEnc->setEnabled(false);
  browseButtonEnc->setEnabled(false);
  comboBitrate->setEnabled(false);
  updateExtension(0);
}

void settings_record_ui::toggledRadioButton2(bool checked) {
  if (!checked) return;
  lineEditEnc->setEnabled(true);
  browseButtonEnc->setEnabled(true);
  comboBitrate->setEnabled(true);
  updateExtension(1);
}

void settings_record_ui::clickedBrowseButtonEnc() {
  const QString storedEncoder = stored("record-encoder");
  // The dialog starts from the stored encoder, not from unsaved text in the field.
  const QString folder = storedEncoder.contains(QLatin1Char('/'))
                             ? QFileInfo(storedEncoder).absolutePath()
                             : dj::application_path();
  const QString chosen = MessageBoxProvider::askFileName(MessageBoxProvider::OpenFile,
                                                         tr("Recorder"), folder, "Recorder (*)");
  // Only a program that can run.
  if (chosen.isEmpty() || !isRunnableEncoder(chosen)) return;
  lineEditEnc->setText(chosen);
  // Relative text typed from now on is tried against the chosen program's folder.
  encoderDir = QFileInfo(chosen).absolutePath();
}

// The field is read by the next accepted save; nothing is stored here.
void settings_record_ui::lineEditTextChangedEnc(const QString&) {}

void settings_record_ui::bitrateChanged(int) {}

// Swaps the extension for the format's own: "/a/mix.wav" becomes "/a/mix.mp3" for format 1. Only
// the name after the last slash is searched for a dot, so "/a.b/mix" stays as it is, as does a
// name ending in a dot.
void settings_record_ui::updateExtension(int format) {
  const QString text = lineEdit->text();
  const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return;
  const QString suffix = name.mid(dot + 1);
  if (suffix.isEmpty()) return;
  QString result = text;
  // The suffix ends the text, so its last occurrence is the extension even if the same letters
  // also stand in a folder or in the name.
  result.replace(text.lastIndexOf(suffix), suffix.size(), suffixOf(format ? 1 : 0));
  lineEdit->setText(result);
}

}  // namespace dj::audio
