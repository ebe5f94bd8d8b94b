#pragma once

#include "state/credential_store.h"
#include "state/preference_store.h"

#include <qcoro/qcorotimer.h>
#include <QMap>

#include <chrono>
#include <functional>

namespace vantrell::test {

// A credential store in memory, with optional per-call delays and failures.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<QString> stored;
  bool unavailable = false;
  int failReads = 0;                        // the next N reads throw (a keyring that is still locked)
  std::optional<std::string> writeFailure;  // every write throws this reason
  int writes = 0;
  // Delay of the n-th write (0-based); none when it returns zero.
  std::function<std::chrono::milliseconds(int)> writeDelay = [](int) { return std::chrono::milliseconds(0); };

  QCoro::Task<std::optional<QString>> readToken() override {
    if (unavailable) throw CredentialStoreError("No keychain service available");
    if (failReads > 0) {
      --failReads;
      throw CredentialStoreError("did not answer");
    }
    // A copy: QCoro's co_return moves from an lvalue, which would empty the store.
    std::optional<QString> copy = stored;
    co_return copy;
  }

  QCoro::Task<> writeToken(const QString& token) override {
    const int index = writes++;
    if (auto delay = writeDelay(index); delay.count() > 0) co_await QCoro::sleepFor(delay);
    if (unavailable) throw CredentialStoreError("No keychain service available");
    if (writeFailure) throw CredentialStoreError(*writeFailure);
    if (token.isEmpty())
      stored.reset();
    else
      stored = token;
  }
};

// A preference store in memory whose opening or writing can be made to fail.
class MemoryPreferenceStore : public PreferenceStore {
 public:
  struct Shared {
    QMap<QString, QVariant> values;
    int opens = 0;
    int failOpens = 0;  // the next N opens throw
    int failSyncs = 0;  // the next N syncs throw
    int syncs = 0;
  };

  explicit MemoryPreferenceStore(std::shared_ptr<Shared> shared)
      : _shared(std::move(shared)), _pending(_shared->values) {}

  std::optional<QVariant> value(const QString& key) const override {
    auto it = _shared->values.find(key);
    if (it == _shared->values.end()) return std::nullopt;
    return *it;
  }
  void setValue(const QString& key, const QVariant& value) override { _pending[key] = value; }
  void sync() override {
    if (_shared->failSyncs > 0) {
      --_shared->failSyncs;
      throw std::runtime_error("store not writable");
    }
    _shared->values = _pending;
    ++_shared->syncs;
  }

  static PreferenceStoreFactory factory(std::shared_ptr<Shared> shared) {
    return [shared]() -> std::shared_ptr<PreferenceStore> {
      ++shared->opens;
      if (shared->failOpens > 0) {
        --shared->failOpens;
        throw std::runtime_error("store cannot be opened");
      }
      return std::make_shared<MemoryPreferenceStore>(shared);
    };
  }

 private:
  std::shared_ptr<Shared> _shared;
  QMap<QString, QVariant> _pending;
};

}  // namespace vantrell::test
