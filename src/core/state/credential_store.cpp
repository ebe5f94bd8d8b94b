/*
 * Reads, replaces and deletes one secret in the desktop keychain, each time through a QtKeychain
 * job that runJob() drives under a time limit. The outcome is then taken from the job's error
 * code, and failures surface as CredentialStoreError. Reads and writes share _known, the content
 * last confirmed by the keychain, and a write that matches it ends without starting a job.
 */
#include "state/credential_store.h"

#include "util/signal_wait.h"
#include "util/warn_once.h"

#include <qt6keychain/keychain.h>
#include <QDebug>

#include <memory>

namespace vantrell {

namespace {

// Deletion waits for the event loop, because the coroutine may resume, and let go of the job, from
// inside the job's own finished signal.
struct LaterDeleter {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

// Runs a keychain job to its end, or gives up after `limit` (a store that never
// answers must not hold up startup or a layout write).
QCoro::Task<> runJob(QKeychain::Job* job, std::chrono::milliseconds limit) {
  // The caller's unique_ptr owns the job and reads its error after it finishes; self-deletion
  // would free it twice.
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  SignalWait finished(job, &QKeychain::Job::finished, limit);
  job->start();
  if (!co_await std::move(finished)) throw CredentialStoreError("did not answer");
}

}  // namespace

void warnCredentialStore(const QString& what, const std::exception& error) {
  warnOnce(QStringLiteral("Credential store: %1: %2").arg(what, QString::fromUtf8(error.what())));
}

KeychainCredentialStore::KeychainCredentialStore(std::chrono::milliseconds limit) : _limit(limit) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::readToken() {
  std::unique_ptr<QKeychain::ReadPasswordJob, LaterDeleter> job(
      new QKeychain::ReadPasswordJob(QString::fromLatin1(kService)));
  job->setKey(QString::fromLatin1(kItem));
  co_await runJob(job.get(), _limit);
  if (job->error() == QKeychain::EntryNotFound) {
    // An empty string here means "known to hold nothing", unlike an unset _known, so writing an
    // empty token afterwards needs no delete job.
    _known = QString();
    co_return std::nullopt;
  }
  if (job->error() != QKeychain::NoError) throw CredentialStoreError(job->errorString().toStdString());
  const QString token = job->textData();
  _known = token;
  if (token.isEmpty()) co_return std::nullopt;
  co_return token;
}

QCoro::Task<> KeychainCredentialStore::writeToken(const QString& token) {
  if (_known && *_known == token) co_return;
  if (token.isEmpty()) {
    std::unique_ptr<QKeychain::DeletePasswordJob, LaterDeleter> job(
        new QKeychain::DeletePasswordJob(QString::fromLatin1(kService)));
    job->setKey(QString::fromLatin1(kItem));
    co_await runJob(job.get(), _limit);
    // An item that is already gone is the wanted result of a removal.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
      _known.reset();
      throw CredentialStoreError(job->errorString().toStdString());
    }
  } else {
    std::unique_ptr<QKeychain::WritePasswordJob, LaterDeleter> job(
        new QKeychain::WritePasswordJob(QString::fromLatin1(kService)));
    job->setKey(QString::fromLatin1(kItem));
    job->setTextData(token);
    co_await runJob(job.get(), _limit);
    if (job->error() != QKeychain::NoError) {
      // After a reported failure the content is uncertain; forgetting it makes the next write
      // reach the keychain even for the same token.
      _known.reset();
      throw CredentialStoreError(job->errorString().toStdString());
    }
  }
  _known = token;
}

}  // namespace vantrell
