// Writes the program icon for a desktop's icon theme: <folder>/<n>x<n>/apps/<name>.png for
// each size n given, scaled from the 32 x 32 picture without smoothing, so its pixels stay
// the picture's own colours.

#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "assets/pictures.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s folder name size...\n", argv[0]);
    return 2;
  }
  const QImage icon(assets::icon_xpm());
  for (int i = 3; i < argc; ++i) {
    const int size = QString(argv[i]).toInt();
    const QString folder = QString("%1/%2x%2/apps").arg(argv[1]).arg(size);
    const QString file = QString("%1/%2.png").arg(folder, argv[2]);
    const QImage scaled = icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (size <= 0 || !QDir().mkpath(folder) || !scaled.save(file, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
      return 1;
    }
  }
  return 0;
}
