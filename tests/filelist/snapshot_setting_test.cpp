/*
 * Stores a scrambled string holding every nonzero byte value through SnapshotToSetting into an INI
 * QSettings file, reopens it and expects SnapshotFromSetting to return it unchanged; characters
 * outside that byte range come back as question marks and name no sample file.
 */
#include "filelist/snapshot_setting.h"

#include <gtest/gtest.h>

#include "qt_print.h"

#include <QSettings>

#include "scan/sample_files.h"
#include "scan/scramble.h"
#include "support/test_support.h"

namespace tv {
namespace {

TEST(SnapshotSetting, EveryScrambledByteSurvivesTheSettingsStore) {
  tvtest::TempDir dir;
  std::string bytes;
  for (int c = 1; c <= 255; ++c) bytes.push_back(static_cast<char>(c));
  const std::string scrambled = ScrambleText("/usr/share/trimvane/Samples/Ünïcødé.jpg|" + bytes, kSnapshotKey);
  const QString ini = QString::fromStdString(dir.str() + "/Quennick.conf");
  {
    QSettings s(ini, QSettings::IniFormat);
    s.setValue(QStringLiteral("Trimvane/Snapshot"), SnapshotToSetting(scrambled));
  }
  QSettings s(ini, QSettings::IniFormat);
  EXPECT_EQ(SnapshotFromSetting(s.value(QStringLiteral("Trimvane/Snapshot")).toString()), scrambled);
}

TEST(SnapshotSetting, ForeignCharactersNameNoFile) {
  // Each of the two characters becomes one question mark.
  EXPECT_EQ(SnapshotFromSetting(QStringLiteral("日本")), "??");
  EXPECT_TRUE(SampleFilesToAdd(SnapshotFromSetting(QStringLiteral("日本|/tmp")), {}).empty());
}

}  // namespace
}  // namespace tv
