#pragma once

#include "console.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace vantrell::cli {

enum class ProgressStyle { bar, lines, none };

// "auto" picks the bar on a terminal and plain lines elsewhere. nullopt for an
// unknown name.
std::optional<ProgressStyle> progressStyleNamed(const QString& name, bool terminal);

// Shows a fraction 0..1 on stderr with the remaining time: a bar redrawn in place
// on a terminal (at most ten times a second), or one line per 10 % step when the
// output goes to a file or a pipe.
class ProgressMeter {
 public:
  ProgressMeter(const Console& console, QString label, ProgressStyle style);

  void update(double fraction);
  // Ends the bar's line; call once when the work is over (also after a failure).
  void finish();

 private:
  QString etaText(double fraction) const;
  void drawBar(double fraction);

  const Console& _console;
  QString _label;
  ProgressStyle _style;
  QElapsedTimer _clock;
  qint64 _lastDrawMs = -1;
  int _lastStep = -1;
  qsizetype _lastWidth = 0;
  double _fraction = 0;
  double _drawnFraction = -1;
  bool _drawn = false;
  bool _finished = false;
};

// "0:07", "12:30", "1:02:03".
QString clockText(qint64 seconds);

}  // namespace vantrell::cli
