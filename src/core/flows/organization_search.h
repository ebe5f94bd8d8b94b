#pragma once

#include "service/api.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace vantrell {

// The service's organization list for the registration form. It loads shortly
// after it is started (and again after an address change or a refresh); the
// answer of an older request is ignored, so the newest request always wins.
class OrganizationSearch : public QObject {
  Q_OBJECT

 public:
  using Loader = std::function<QCoro::Task<QList<Organization>>(const QString& baseUrl)>;
  // Quick changes of the address load once, after they settle.
  static constexpr std::chrono::milliseconds kDebounce{300};

  // Loads from `server` through VantrellApi::registrationOrganizations; idle
  // until start().
  OrganizationSearch(std::shared_ptr<const ApiEnvironment> env, QString server, QObject* parent = nullptr);
  ~OrganizationSearch() override;

  const QString& server() const { return _server; }
  bool isStarted() const { return _started; }
  bool isLoading() const { return _loading; }
  bool hasFailed() const { return _failed; }
  const QList<Organization>& organizations() const { return _entries; }
  std::optional<qint64> selectedId() const { return _selected; }
  // Counts the loads asked for; an answer for an older one is dropped.
  int generation() const { return _generation; }

  // Forgets the list and the choice and loads afresh after the debounce.
  void start();
  // Nothing more is loaded; an answer still under way is dropped.
  void stop();
  // A different address forgets the list and the choice and reloads.
  void setServer(const QString& server);
  // Clears the choice and reloads; ignored while a load is under way.
  void refresh();
  // Chooses the organization at `index` of organizations(); out of range is ignored.
  void choose(int index);

 Q_SIGNALS:
  // isLoading() or hasFailed() changed.
  void statusChanged();
  void organizationsChanged();
  // The choice was set or cleared (also by refresh(), even when nothing was chosen).
  void selectionChanged(std::optional<qint64> id);

 private:
  void _schedule();
  void _load();
  void _loaded(std::optional<QList<Organization>> entries);
  void _setSelected(std::optional<qint64> id, bool always);

  std::shared_ptr<const ApiEnvironment> _env;
  Loader _loader;
  QString _server;
  bool _started = false;
  QList<Organization> _entries;
  std::optional<qint64> _selected;
  bool _loading = false;
  bool _failed = false;
  int _generation = 0;
  QTimer* _debounce = nullptr;
};

}  // namespace vantrell
