#include "app/gui/cursor_file.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

namespace tv {
namespace {

int Word(const QByteArray& data, int at) {
  return static_cast<unsigned char>(data[at]) | (static_cast<unsigned char>(data[at + 1]) << 8);
}

}  // namespace

std::optional<QCursor> LoadCursorFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // A cursor is a few kilobytes; anything far larger is not one.
  if (file.size() > 1 << 20) return std::nullopt;
  const QByteArray data = file.readAll();
  // Header: reserved 0, type (1 icon, 2 cursor), count; then 16-byte
  // entries whose planes and bit-count words hold a cursor's hot spot.
  if (data.size() < 22 || Word(data, 0) != 0) return std::nullopt;
  const int type = Word(data, 2);
  if ((type != 1 && type != 2) || Word(data, 4) < 1) return std::nullopt;

  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, type == 2 ? "cur" : "ico");
  const QImage image = reader.read();
  if (image.isNull()) return std::nullopt;

  int hotX = -1, hotY = -1;  // icons: Qt's default, the centre
  if (type == 2) {
    hotX = Word(data, 6 + 4);
    hotY = Word(data, 6 + 6);
    if (hotX >= image.width() || hotY >= image.height()) hotX = hotY = -1;
  }
  return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

}  // namespace tv
