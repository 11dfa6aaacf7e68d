/*
 * Loads each mapping file from the source tree, writes it out again and compares the bytes, so a
 * shipped file that loses or reorders anything on the way fails. The tree is found through an
 * environment variable, and the copies go to a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "controllers/controllermapping.h"
#include "controllers/mappingstore.h"

namespace {

// A file that cannot be opened gives an empty array, which then shows up as a mismatch.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every shipped mapping loads whole and is already in the writer's form.
TEST(FactoryMappings, LoadWholeAndWriteBackTheSameBytes) {
  const QDir folder(qEnvironmentVariable("ORVATO_SOURCE_DIR") + "/share/orvato/midi");
  const QStringList files = folder.entryList({"*.xml"}, QDir::Files);
  ASSERT_FALSE(files.isEmpty()) << folder.path().toStdString();
  QTemporaryDir dir;
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    const QString path = folder.filePath(name);
    const QByteArray original = readAll(path);
    // The files name no device; any controller may use them.
    dj::console_id device;
    device.names = {"Test controller"};
    dj::ControllerMapping mapping(device, {dir.filePath("user"), dir.filePath("factory")});
    ASSERT_TRUE(mapping.load(path, true));
    EXPECT_TRUE(mapping.problems().isEmpty()) << mapping.problems().join('\n').toStdString();
    // The blank in the pattern keeps longer tags that begin with the same letters out of the
    // count.
    EXPECT_EQ(mapping.bindings().size(), original.count("<map "));
    for (const dj::MidiBinding& b : mapping.bindings()) {
      EXPECT_NE(b.action, 0) << b.control.name.toStdString();
      EXPECT_FALSE(b.control.inputs.isEmpty()) << b.control.name.toStdString();
    }

    const QString copy = dir.filePath("copy.xml");
    ASSERT_TRUE(mapping.write(copy));
    QByteArray expected = original;
    expected.replace("<midi ", "<midi name=\"Test controller\" ");
    EXPECT_EQ(readAll(copy).toStdString(), expected.toStdString());
    // Each file uses the same device, so its entry must go before the next one loads.
    dj::midiMappingStore::removeDevice(device);
  }
}

}  // namespace
