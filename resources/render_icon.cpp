// Renders an SVG file to a square PNG with Qt's SVG image plugin. Used by
// make_icon.sh only; the program itself carries the finished PNG.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_icon IN.svg OUT.png SIZE\n");
    return 2;
  }
  const int size = QString::fromLocal8Bit(argv[3]).toInt();
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  reader.setScaledSize(QSize(size, size));
  QImage image = reader.read();
  if (image.isNull()) {
    std::fprintf(stderr, "render_icon: %s\n", qPrintable(reader.errorString()));
    return 1;
  }
  return image.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
