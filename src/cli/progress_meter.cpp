/*
 * Prints the progress of one operation as text with a time estimate. Callers pass fractions to
 * update(), which clamps them and decides by style whether anything is printed; the line branch
 * and drawBar() both take their time text from etaText(), which extrapolates from the clock
 * started in the constructor. finish() draws a value the throttle held back, ends the bar's line
 * and turns later updates into no-ops.
 */
#include "progress_meter.h"
#include "util/ui_text.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

constexpr int kBarCells = 30;
constexpr qint64 kRedrawMs = 100;
// Before this much time has passed an estimate is mostly noise.
constexpr qint64 kEtaAfterMs = 500;

}  // namespace

std::optional<ProgressStyle> progressStyleNamed(const QString& name, bool terminal) {
  if (name == u"auto"_s) return terminal ? ProgressStyle::bar : ProgressStyle::lines;
  if (name == u"bar"_s) return ProgressStyle::bar;
  if (name == u"lines"_s) return ProgressStyle::lines;
  if (name == u"none"_s) return ProgressStyle::none;
  return std::nullopt;
}

QString clockText(qint64 seconds) {
  seconds = std::max<qint64>(seconds, 0);
  const qint64 hours = seconds / 3600;
  const qint64 minutes = seconds / 60 % 60;
  const qint64 secs = seconds % 60;
  if (hours > 0)
    return u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(secs, 2, 10, QChar(u'0'));
  return u"%1:%2"_s.arg(minutes).arg(secs, 2, 10, QChar(u'0'));
}

ProgressMeter::ProgressMeter(const Console& console, QString label, ProgressStyle style)
    : _console(console), _label(std::move(label)), _style(style) {
  _clock.start();
}

QString ProgressMeter::etaText(double fraction) const {
  const qint64 elapsed = _clock.elapsed();
  if (fraction >= 1.0)
    return trText("vantrell::cli::ProgressMeter", "took %1").arg(clockText((elapsed + 500) / 1000));
  if (fraction <= 0.0 || elapsed < kEtaAfterMs) return trText("vantrell::cli::ProgressMeter", "ETA --:--");
  // Assumes the average speed so far holds: 10 s elapsed at 0.25 leaves 10 * 0.75 / 0.25 = 30 s.
  const double remainingMs = double(elapsed) * (1.0 - fraction) / fraction;
  return trText("vantrell::cli::ProgressMeter", "ETA %1").arg(clockText(std::llround(remainingMs / 1000.0)));
}

void ProgressMeter::update(double fraction) {
  // NaN would pass std::clamp unchanged and make the conversion to int undefined, so it is dropped
  // before anything is stored.
  if (_finished || !std::isfinite(fraction)) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  _fraction = fraction;
  const int percent = int(std::floor(fraction * 100.0));
  switch (_style) {
    case ProgressStyle::none:
      return;
    case ProgressStyle::lines: {
      // _lastStep starts at -1, so the first update prints even at 0 %. A jump from 8 % to 37 %
      // prints one line, for 30 %; a fraction that falls back prints nothing.
      const int step = percent / 10;
      if (step <= _lastStep) return;
      _lastStep = step;
      _console.errLine(u"%1 %2% (%3)"_s.arg(_label).arg(step * 10).arg(etaText(fraction)));
      return;
    }
    case ProgressStyle::bar: {
      const qint64 now = _clock.elapsed();
      if (_drawn && fraction == _drawnFraction) return;
      // 1.0 skips the throttle so that the full bar shows at once. _lastDrawMs is -1 until the
      // first draw, which is therefore not held back either.
      if (fraction < 1.0 && _lastDrawMs >= 0 && now - _lastDrawMs < kRedrawMs) return;
      _lastDrawMs = now;
      drawBar(fraction);
      return;
    }
  }
}

void ProgressMeter::drawBar(double fraction) {
  const int filled = int(std::floor(fraction * kBarCells));
  const QString bar = QString(filled, u'#') + QString(kBarCells - filled, u'.');
  QString line =
      u"%1 [%2] %3%  %4"_s.arg(_label, bar).arg(int(std::floor(fraction * 100.0)), 3).arg(etaText(fraction));
  const qsizetype width = line.size();
  // Blank out what a longer previous line left behind.
  if (width < _lastWidth) line += QString(_lastWidth - width, u' ');
  _lastWidth = width;
  _console.err(u'\r' + line);
  _drawn = true;
  _drawnFraction = fraction;
}

void ProgressMeter::finish() {
  if (_finished) return;
  if (_style == ProgressStyle::bar && _drawn) {
    // Throttling may have skipped the last value.
    if (_fraction != _drawnFraction) drawBar(_fraction);
    _console.err(u"\n"_s);
  }
  _finished = true;
}

}  // namespace vantrell::cli
