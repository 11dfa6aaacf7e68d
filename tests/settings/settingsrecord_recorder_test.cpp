// The recording page's accepted save reaching the real recorder on the
// null device: the published split size, folder and file name.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "audio/engine/audiomixer.h"
#include "audio/engine/bassrecordstream.h"
#include "audio/engine/bassrecordthread.h"
#include "settings/settingsrecordui.h"
#include "tests/platform/sound/graphtestbase.h"

namespace dj::audio {
namespace {

// Saves a path on the recording page, then records from a mixer on the null device and looks for
// the file in the chosen folder. The page is destroyed before the options are read, so the
// recorder depends on what the save published and not on a living page. The stream must be open
// before the recorder starts, and blocks are rendered by hand between start and stop.
constexpr uint32_t kRate = 48000;

class RecordPageRecorder : public test::GraphTest {};

TEST_F(RecordPageRecorder, ASavedPathIsWhereTheRecordingGoes) {
  registerEngineMetaTypes();
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString sets = tmp.path() + "/sets";
  ASSERT_TRUE(QDir().mkpath(sets));
  {
    settings_record_ui page;
    page.findChild<QLineEdit*>("lineEdit")->setText(sets + "/friday.wav");
    page.findChild<QComboBox*>("comboFileSize")->setCurrentIndex(0);  // 650 MB
    ASSERT_TRUE(page.apply_settings());
    page.save_settings();
  }
  const auto options = BassRecordThread::readOptions();
  // The first size entry is stored as 665600 in units of 1024 bytes: 665600 * 1024 = 681574400
  // bytes, which is 650 MB.
  EXPECT_EQ(options.splitBytes, 665600.0 * 1024.0);
  EXPECT_EQ(options.directory, sets);

  openNullDevice(kRate, 2);
  AudioMixer::Route route;
  route.deviceChannels = 2;
  std::atomic<float> gain{1.0f};
  AudioMixer output(route);
  ASSERT_TRUE(output.openStream(kRate, false, &gain));
  {
    BassRecordStream recorder;
    recorder.setSource(&output);
    ASSERT_TRUE(recorder.startMixRecording());
    std::vector<float> out(512 * 2);
    // Twenty blocks of 512 frames are 10240 frames, about 0.21 seconds at 48000 Hz. The buffer
    // holds two samples per frame.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(core().nullDeviceRender(out.data(), 512));
    EXPECT_EQ(recorder.stopMixRecording(), 1);
  }
  const QStringList files = QDir(sets).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  // Only the end of the name is compared, so the recorder may put something before it.
  EXPECT_TRUE(files[0].endsWith("friday.wav")) << files[0].toStdString();
  // A plain WAV header takes 44 bytes, so a larger file holds sound data too.
  EXPECT_GT(QFileInfo(sets + "/" + files[0]).size(), 44);
}

}  // namespace
}  // namespace dj::audio
