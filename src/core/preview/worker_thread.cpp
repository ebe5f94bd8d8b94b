#include "preview/worker_thread.h"

#include <QCoreApplication>

namespace vantrell::preview {

ThreadHandle makeWorkerThread(const QString& name) {
  auto* thread = new QThread;
  thread->setObjectName(name);
  if (auto* app = QCoreApplication::instance(); app && thread->thread() != app->thread())
    thread->moveToThread(app->thread());
  return ThreadHandle(thread, [](QThread* done) {
    QObject::connect(done, &QThread::finished, done, &QObject::deleteLater);
    done->quit();
    // Finished already (or never started): no finished() is coming. A second
    // deleteLater from the connection above is harmless.
    // From inside the thread itself (its last owner ended there) Qt's destructor
    // waits out the rest of finishing.
    if (!done->isRunning() || QThread::currentThread() == done) done->deleteLater();
  });
}

}  // namespace vantrell::preview
