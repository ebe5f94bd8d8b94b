/*
 * Keeps an organization list and one choice in step with a service address. Each start, address
 * change or refresh goes through _schedule(), which raises the generation and restarts a
 * single-shot timer; when it fires, _load() fetches and _loaded() stores the answer if the
 * generation still matches. Nothing is scheduled before start(), and stop() invalidates whatever
 * is still running.
 */
#include "flows/organization_search.h"
#include "support/log_categories.h"

#include <QDebug>
#include <QTimer>

namespace vantrell {

namespace {

// Never throws: a failed load is an empty answer.
QCoro::Task<std::optional<QList<Organization>>> fetchOrganizations(OrganizationSearch::Loader loader,
                                                                   QString baseUrl, ServerConfig servers) {
  // Stays nullopt on failure, which _loaded() tells apart from a successful but empty list. The
  // parameters are taken by value so that they live in the coroutine across the await.
  std::optional<QList<Organization>> entries;
  try {
    // Inside the try, so an address that normalizeServer() rejects by throwing counts as a failed
    // load too.
    const QString normalized = normalizeServer(baseUrl, servers);
    auto task = loader(normalized);
    entries = co_await std::move(task);
  } catch (const std::exception& error) {
    qCWarning(lcService) << "Organization list failed:" << error.what();
  } catch (...) {
    qCWarning(lcService) << "Organization list failed";
  }
  co_return entries;
}

}  // namespace

OrganizationSearch::OrganizationSearch(std::shared_ptr<const ApiEnvironment> env, QString server,
                                       QObject* parent)
    : QObject(parent), _env(std::move(env)), _server(std::move(server)) {
  // Captures the environment itself rather than this, so the copy a running fetch holds stays
  // usable after the object is gone.
  _loader = [env = _env](const QString& baseUrl) {
    return VantrellApi::registrationOrganizations(env, baseUrl);
  };
  _debounce = new QTimer(this);
  _debounce->setSingleShot(true);
  _debounce->setInterval(kDebounce);
  connect(_debounce, &QTimer::timeout, this, &OrganizationSearch::_load);
}

OrganizationSearch::~OrganizationSearch() = default;

void OrganizationSearch::start() {
  _started = true;
  // Cleared without a signal here, because _schedule() emits organizationsChanged() for it.
  _entries.clear();
  _setSelected(std::nullopt, false);
  _schedule();
}

void OrganizationSearch::stop() {
  _started = false;
  _debounce->stop();
  // Stopping the timer does not reach a request already sent. Raising the generation does: an
  // answer captured at 4 finds 5 and is dropped.
  ++_generation;
  _setSelected(std::nullopt, false);
  if (!_entries.isEmpty()) {
    _entries.clear();
    Q_EMIT organizationsChanged();
  }
  if (_loading || _failed) {
    _loading = false;
    _failed = false;
    Q_EMIT statusChanged();
  }
}

void OrganizationSearch::setServer(const QString& server) {
  if (server == _server) return;
  // Stored even while idle, so that the next start() loads from the new address.
  _server = server;
  if (!_started) return;
  _entries.clear();
  _setSelected(std::nullopt, false);
  _schedule();
}

void OrganizationSearch::refresh() {
  // _loading is already true during the debounce wait, so a refresh in that time is ignored as
  // well. The old entries stay listed until the new answer replaces them.
  if (!_started || _loading) return;
  _setSelected(std::nullopt, true);
  _schedule();
}

void OrganizationSearch::choose(int index) {
  if (index < 0 || index >= _entries.size()) return;
  _setSelected(_entries.at(index).id, true);
}

// With `always` the signal goes out even for an unchanged id, so listeners also hear a repeated
// choice or a refresh with nothing chosen.
void OrganizationSearch::_setSelected(std::optional<qint64> id, bool always) {
  if (id == _selected && !always) return;
  _selected = id;
  Q_EMIT selectionChanged(id);
}

void OrganizationSearch::_schedule() {
  _debounce->stop();
  // Raised when the load is asked for, not when it is sent, so an older answer arriving during the
  // debounce is already outdated. Calls at 0 ms and 200 ms lead to one load at about 500 ms.
  ++_generation;
  _loading = true;
  _failed = false;
  Q_EMIT organizationsChanged();
  Q_EMIT statusChanged();
  _debounce->start();
}

void OrganizationSearch::_load() {
  const int generation = _generation;
  auto task = fetchOrganizations(_loader, _server, _env->servers);
  // Bound to this object: an answer after it went away is dropped with it.
  QCoro::connect(std::move(task), this, [this, generation](std::optional<QList<Organization>> entries) {
    if (generation == _generation) _loaded(std::move(entries));
  });
}

void OrganizationSearch::_loaded(std::optional<QList<Organization>> entries) {
  if (entries) {
    _entries = std::move(*entries);
  } else {
    // The entries are left as they were: after a failed refresh the previous list is still there,
    // with hasFailed() set.
    _failed = true;
  }
  _loading = false;
  Q_EMIT organizationsChanged();
  Q_EMIT statusChanged();
}

}  // namespace vantrell
