#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace vantrell::cli {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (a signal handler
// may do almost nothing, so it only writes a byte into a pipe). While a watch
// exists those signals no longer end the process; the default action returns
// when it is destroyed.
class SignalWatch : public QObject {
  Q_OBJECT

 public:
  SignalWatch();
  ~SignalWatch() override;

  // The number of the signal that arrived first, 0 while none has.
  int received() const { return _received; }

 Q_SIGNALS:
  void interrupted(int signalNumber);

 private:
  void onReadable();

  std::unique_ptr<QSocketNotifier> _notifier;
  int _received = 0;
};

}  // namespace vantrell::cli
