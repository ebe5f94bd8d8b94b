#pragma once

#include "flows/organization_search.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace vantrell::gui {

// The organization drop-down of the registration form: it draws an
// OrganizationSearch (the list, its loading and failure, the choice) and passes
// the user's choice and refresh on to it.
class RegistrationOrganizationPicker : public QWidget {
  Q_OBJECT

 public:
  using Loader = OrganizationSearch::Loader;
  static constexpr std::chrono::milliseconds kDebounce = OrganizationSearch::kDebounce;

  // A search of its own that loads from `server` through VantrellApi::registrationOrganizations.
  RegistrationOrganizationPicker(std::shared_ptr<const ApiEnvironment> env, const QString& server,
                                 QWidget* parent = nullptr);
  // Draws `search`, which must outlive the picker.
  RegistrationOrganizationPicker(OrganizationSearch& search, QWidget* parent = nullptr);
  ~RegistrationOrganizationPicker() override;

  // The service address input: a different address forgets the list and reloads.
  void setServer(const QString& server);
  // Off while the form is busy.
  void setActive(bool active);

  OrganizationSearch& search() const { return _search; }
  bool isLoading() const { return _search.isLoading(); }
  bool hasFailed() const { return _search.hasFailed(); }
  std::optional<qint64> selectedId() const { return _search.selectedId(); }
  const QList<Organization>& organizations() const { return _search.organizations(); }
  int generation() const { return _search.generation(); }

  // First and last focusable child, for the form's tab order.
  QWidget* firstFocus() const;
  QWidget* lastFocus() const;

 Q_SIGNALS:
  // The chosen organization (id, or a new name; both none when cleared).
  void organizationChanged(std::optional<qint64> id, std::optional<QString> name);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void _build();
  void _choose(int index);
  void _refresh();
  void _rebuildList();
  void _render();

  OrganizationSearch& _search;
  bool _active = true;

  QLabel* _label = nullptr;
  QComboBox* _combo = nullptr;
  QLabel* _failure = nullptr;
  QPushButton* _refreshButton = nullptr;
};

}  // namespace vantrell::gui
