#pragma once

#include <QString>
#include <QThread>

#include <memory>

namespace vantrell::preview {

// Shared handle of a preview thread. Any holder may quit() it from any thread;
// when the last handle goes, the thread is told to quit and its QThread object
// is deleted (on the application's main thread) once it has finished. Nobody
// ever blocks waiting for a thread to end.
using ThreadHandle = std::shared_ptr<QThread>;

// A new thread, not started yet, whose QThread object belongs to the main thread.
ThreadHandle makeWorkerThread(const QString& name);

}  // namespace vantrell::preview
