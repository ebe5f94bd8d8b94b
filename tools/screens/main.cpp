// vantrell_screens: renders every page of the window, in Chinese and English,
// dark and light, at each size, into PNG files named page-lang-theme-WxH.png.
//
//   vantrell_screens --out DIR [--only REGEX] [--lang zh,en] [--theme dark,light]
//                    [--size 960x640,1280x720] [--list]
//
// It signs in to a reference service of its own (vantrell-devservice from the
// same bin/ folder) as the demo account and sets up the remaining states
// directly. Run it under a display (scripts/screenshots uses Xvfb).
#include "scenes.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>
#include <QWidget>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace vantrell::screens;

namespace {

QStringList splitList(const QString& text) {
  QStringList items;
  for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) items << item.trimmed();
  return items;
}

// The window with the dialogs and sheets open over it, as the screen shows them.
QPixmap grabWindow(QWidget* root) {
  QPixmap picture = root->grab();
  QPainter painter(&picture);
  for (QWidget* window : sceneWindows(root)) {
    if (window == root) continue;
    painter.drawPixmap(window->geometry().topLeft() - root->geometry().topLeft(), window->grab());
  }
  return picture;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(u"Vantrell"_s);
  QApplication::setApplicationName(u"UploaderScreens"_s);

  QCommandLineParser parser;
  parser.setApplicationDescription(u"Renders every page of the window into PNG files."_s);
  parser.addHelpOption();
  const QCommandLineOption outOption(u"out"_s, u"Output folder (created when missing)."_s, u"DIR"_s);
  const QCommandLineOption onlyOption(u"only"_s, u"Only pages whose name matches."_s, u"REGEX"_s);
  const QCommandLineOption langOption(u"lang"_s, u"Languages [zh,en]."_s, u"LIST"_s, u"zh,en"_s);
  const QCommandLineOption themeOption(u"theme"_s, u"Themes [dark,light]."_s, u"LIST"_s, u"dark,light"_s);
  const QCommandLineOption sizeOption(u"size"_s, u"Window sizes [960x640,1280x720]."_s, u"LIST"_s,
                                      u"960x640,1280x720"_s);
  const QCommandLineOption listOption(u"list"_s, u"List the page names and exit."_s);
  parser.addOptions({outOption, onlyOption, langOption, themeOption, sizeOption, listOption});
  parser.process(app);

  QTextStream out(stdout);
  QTextStream err(stderr);
  SceneOptions options;
  options.binDir = QCoreApplication::applicationDirPath();
  options.only = QRegularExpression(parser.value(onlyOption));
  if (!options.only.isValid()) {
    err << "vantrell_screens: --only: " << options.only.errorString() << "\n";
    return 2;
  }
  if (parser.isSet(listOption)) {
    for (const QString& name : sceneNames())
      if (options.only.match(name).hasMatch()) out << name << "\n";
    return 0;
  }
  if (!parser.isSet(outOption)) {
    err << "vantrell_screens: --out DIR is required\n";
    return 2;
  }
  try {
    options.variants =
        sceneVariants(splitList(parser.value(langOption)), splitList(parser.value(themeOption)),
                      splitList(parser.value(sizeOption)));
  } catch (const std::invalid_argument& error) {
    err << "vantrell_screens: " << error.what() << "\n";
    return 2;
  }

  const QDir outDir(parser.value(outOption));
  if (!outDir.mkpath(u"."_s)) {
    err << "vantrell_screens: cannot create " << outDir.path() << "\n";
    return 1;
  }

  SceneSummary summary;
  try {
    summary = forEachScene(options, [&outDir](const SceneVisit& scene) {
      const QString file = outDir.filePath(scene.name + u'-' + scene.variant.suffix() + u".png"_s);
      if (!grabWindow(scene.root).save(file)) throw std::runtime_error("cannot write " + file.toStdString());
    });
  } catch (const std::exception& error) {
    err << "vantrell_screens: " << error.what() << "\n";
    return 1;
  }
  for (const QString& item : summary.skipped) err << "vantrell_screens: skipped " << item << "\n";
  err << "vantrell_screens: " << summary.visited << " screenshots in " << outDir.path() << "\n";
  return 0;
}
