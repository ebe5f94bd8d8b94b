#pragma once

// What the commands that talk to the service share (login, upload, jobs,
// watch): the account's state as the window keeps it, the credential store or
// a token file, the queue lock, and the wait helpers.

#include "cli_args.h"
#include "console.h"

#include "state/app_state.h"
#include "state/credential_store.h"
#include "state/queue_owner.h"

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrell::cli {

// The translation context of these commands' texts.
class Station {
  Q_DECLARE_TR_FUNCTIONS(vantrell::cli::Station)
};

// --server and --token-file, accepted by every command that signs in.
QList<OptionRule> stationOptions(QList<OptionRule> own);

// The session token in a file of its own, for machines where no credential
// store answers. Created with mode 0600; a file others can read is refused.
class TokenFileStore : public CredentialStore {
 public:
  explicit TokenFileStore(QString path);
  QCoro::Task<std::optional<QString>> readToken() override;
  QCoro::Task<> writeToken(const QString& token) override;

  // Throws CliFailure (one line) for a file group or others may read, or one
  // that is not a regular file.
  static void checkPermissions(const QString& path);

 private:
  QString _path;
};

struct StationSetup {
  // Take the queue lock: this process runs the queue when it gets it.
  bool takeQueue = false;
  // The name others see as the queue's holder ("vantrell upload").
  QString holderName;
  // Whether jobs it queues start uploading here (false: the process only
  // changes the queue and ends; the next process that runs it uploads them).
  bool startsUploads = true;
};

// One account's state, opened the way the window opens it.
class StationContext {
 public:
  ~StationContext();

  AppState& state() { return *_state; }
  const AppStateFields& fields() const { return _state->fields(); }
  // The lock's owner; null unless the setup asked for the queue.
  QueueOwner* owner() { return _owner.get(); }
  bool ownsQueue() const { return _owner && _owner->owns(); }
  const QueuePaths& paths() const { return _paths; }
  CredentialStore& credentials() { return *_credentials; }
  bool usesTokenFile() const { return _tokenFile; }

  // Reads the profile, restores the session and, when it owns the queue,
  // resumes it. Throws CliFailure for a store that cannot be read.
  static QCoro::Task<std::unique_ptr<StationContext>> open(const ParsedArgs& args, StationSetup setup);

 private:
  StationContext() = default;
  QueuePaths _paths;
  std::shared_ptr<CredentialStore> _credentials;
  std::unique_ptr<QueueOwner> _owner;
  std::unique_ptr<AppState> _state;
  bool _tokenFile = false;
};

// Runs the event loop until `done` holds (checked every 50 ms) or the limit
// passes; true when it holds.
QCoro::Task<bool> waitUntil(std::function<bool()> done,
                            std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Throws CliFailure "not signed in" unless the state has a session.
void requireSignedIn(const AppState& state);

// A line from standard input, or from the terminal with the echo off when
// `secret` is set and standard input is a terminal; `prompt` goes to stderr on
// a terminal only. Throws CliFailure when standard input ends first.
QString readInputLine(const Console& console, const QString& prompt, bool secret);

}  // namespace vantrell::cli
