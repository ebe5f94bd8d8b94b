// vantrell_icon_render SIZE FILE.png: writes the program's icon at SIZE × SIZE
// pixels. The build renders the hicolor theme's PNGs with it, so the installed
// icons never drift from the one the window shows.
#include "app_icon.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fputs("usage: vantrell_icon_render SIZE FILE.png\n", stderr);
    return 2;
  }
  char* end = nullptr;
  const long size = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || size < 16 || size > 1024) {
    std::fprintf(stderr, "vantrell_icon_render: SIZE must be a number from 16 to 1024, not \"%s\"\n",
                 argv[1]);
    return 2;
  }
  // Painting into an image needs no application object and no display.
  const QString file = QString::fromLocal8Bit(argv[2]);
  if (!vantrell::host::appIconImage(static_cast<int>(size)).save(file, "PNG")) {
    std::fprintf(stderr, "vantrell_icon_render: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
