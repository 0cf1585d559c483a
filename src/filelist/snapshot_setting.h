// The sample record as a settings value. The scrambled record is bytes
// from 1 to 255; each byte is stored as the Latin-1 character of the same
// code, so the store gives back exactly the bytes it was given.
#pragma once

#include <QString>
#include <string>

namespace tv {

inline QString SnapshotToSetting(const std::string& scrambled) {
  return QString::fromLatin1(scrambled.data(), static_cast<qsizetype>(scrambled.size()));
}

// A value holding characters above U+00FF (not written by this program)
// turns them into "?", which names no sample file.
inline std::string SnapshotFromSetting(const QString& value) {
  const QByteArray bytes = value.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace tv
