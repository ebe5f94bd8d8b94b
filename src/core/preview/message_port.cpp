#include "preview/message_port.h"
#include "util/secure_zero.h"

#include <QMetaObject>

#include <openssl/crypto.h>

namespace vantrell::preview {

void wipeBytes(QByteArray& bytes) {
  // Another holder still reads these bytes: only drop our reference.
  if (!bytes.isEmpty() && bytes.isDetached()) secureZero(bytes.data(), size_t(bytes.size()));
  bytes = QByteArray();
}

std::shared_ptr<MessagePort> MessagePort::create(QObject* receiver) {
  return std::shared_ptr<MessagePort>(new MessagePort(receiver));
}

bool MessagePort::post(std::function<void()> message) {
  std::lock_guard lock(_mutex);
  if (!_receiver) return false;
  // Events still queued for the receiver are discarded with it.
  return QMetaObject::invokeMethod(_receiver, std::move(message), Qt::QueuedConnection);
}

void MessagePort::close() {
  std::lock_guard lock(_mutex);
  _receiver = nullptr;
}

}  // namespace vantrell::preview
