// vantrell-sessiongen: writes synthetic capture session folders for tests,
// benchmarks and demos. See --help for the files it writes.
#include "gen_error.h"
#include "generator.h"
#include "options.h"

#include <QCoreApplication>
#include <QTextStream>

#include <clocale>
#include <exception>

using namespace Qt::StringLiterals;
using namespace vantrell::sessiongen;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // QCoreApplication adopts the environment's locale; file contents must not.
  std::setlocale(LC_NUMERIC, "C");
  QTextStream err(stderr);
  try {
    const std::optional<Options> options = parseCommandLine(app.arguments());
    if (!options) return 0;
    const GeneratedSession session = generateSession(*options);
    QTextStream out(stdout);
    out << session.folder << '\n';
    if (!session.keyFile.isEmpty()) out << session.keyFile << '\n';
    return 0;
  } catch (const UsageError& error) {
    err << "vantrell-sessiongen: " << error.message() << "\nTry 'vantrell-sessiongen --help'.\n";
    return 2;
  } catch (const GenError& error) {
    err << "vantrell-sessiongen: " << error.message() << '\n';
    return 1;
  } catch (const std::exception& error) {
    err << "vantrell-sessiongen: " << QString::fromLocal8Bit(error.what()) << '\n';
    return 1;
  }
}
