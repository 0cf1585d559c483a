// Loading a Windows cursor file (.cur) as a QCursor, with its hot spot.
#pragma once

#include <QCursor>
#include <QString>
#include <optional>

namespace tv {

// Nothing when the file is missing or is not a readable cursor or icon.
std::optional<QCursor> LoadCursorFile(const QString& path);

}  // namespace tv
