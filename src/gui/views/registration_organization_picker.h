#pragma once

#include "service/api.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace vantrell::gui {

// The organization drop-down of the registration form. It loads the service's
// organization list shortly after it appears (and again after an address change
// or a refresh); answers of an older request are ignored.
class RegistrationOrganizationPicker : public QWidget {
  Q_OBJECT

 public:
  using Loader = std::function<QCoro::Task<QList<Organization>>(const QString& baseUrl)>;
  static constexpr std::chrono::milliseconds kDebounce{300};

  // Loads from `server` through VantrellApi::registrationOrganizations.
  RegistrationOrganizationPicker(std::shared_ptr<const ApiEnvironment> env, const QString& server, bool zh,
                                 QWidget* parent = nullptr);
  ~RegistrationOrganizationPicker() override;

  // The service address input: a different address forgets the list and reloads.
  void setServer(const QString& server);
  void setZh(bool zh);
  // Off while the form is busy.
  void setActive(bool active);

  bool isLoading() const { return _loading; }
  bool hasFailed() const { return _failed; }
  std::optional<qint64> selectedId() const { return _selected; }
  const QList<Organization>& organizations() const { return _entries; }
  int generation() const { return _generation; }

  // First and last focusable child, for the form's tab order.
  QWidget* firstFocus() const;
  QWidget* lastFocus() const;

 Q_SIGNALS:
  // The chosen organization (id, or a new name; both none when cleared).
  void organizationChanged(std::optional<qint64> id, std::optional<QString> name);

 private:
  void _schedule();
  static QCoro::Task<> _load(QPointer<RegistrationOrganizationPicker> self, int generation, Loader loader,
                             QString baseUrl, ServerConfig servers);
  void _loaded(std::optional<QList<Organization>> entries);
  void _choose(int index);
  void _refresh();
  void _rebuildList();
  void _render();

  std::shared_ptr<const ApiEnvironment> _env;
  Loader _loader;
  QString _server;
  bool _zh = true;
  bool _active = true;

  QList<Organization> _entries;
  std::optional<qint64> _selected;
  bool _loading = true;
  bool _failed = false;
  int _generation = 0;
  QTimer* _debounce = nullptr;

  QLabel* _label = nullptr;
  QComboBox* _combo = nullptr;
  QLabel* _failure = nullptr;
  QPushButton* _refreshButton = nullptr;
};

}  // namespace vantrell::gui
