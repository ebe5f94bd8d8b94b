/*
 * Keeps preferences in QSettings and turns its status into exceptions. The status is checked on
 * opening and in sync() but not in setValue(), so a write that cannot be stored shows up at the
 * next sync().
 */
#include "state/preference_store.h"

#include <QSettings>

#include <stdexcept>

namespace vantrell {

SettingsPreferenceStore::SettingsPreferenceStore()
    : _settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Vantrell"), QStringLiteral("Uploader"))) {
  checkStatus();
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& filePath)
    : _settings(std::make_unique<QSettings>(filePath, QSettings::NativeFormat)) {
  checkStatus();
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
SettingsPreferenceStore::~SettingsPreferenceStore() = default;

void SettingsPreferenceStore::checkStatus() const {
  switch (_settings->status()) {
    case QSettings::NoError:
      return;
    case QSettings::AccessError:
      throw std::runtime_error("preference store is not accessible: " + _settings->fileName().toStdString());
    case QSettings::FormatError:
      throw std::runtime_error("preference store is malformed: " + _settings->fileName().toStdString());
  }
}

std::optional<QVariant> SettingsPreferenceStore::value(const QString& key) const {
  // Without this test an absent key would come back as an invalid QVariant instead of nullopt.
  if (!_settings->contains(key)) return std::nullopt;
  return _settings->value(key);
}

void SettingsPreferenceStore::setValue(const QString& key, const QVariant& value) {
  _settings->setValue(key, value);
}

void SettingsPreferenceStore::sync() {
  // QSettings also loads changes made by other processes here, so values read afterwards may
  // differ.
  _settings->sync();
  checkStatus();
}

PreferenceStoreFactory SettingsPreferenceStore::factory(const QString& filePath) {
  // The path is captured by value, so the factory can outlive the argument; each call opens a new
  // store.
  return [filePath]() -> std::shared_ptr<PreferenceStore> {
    if (filePath.isEmpty()) return std::make_shared<SettingsPreferenceStore>();
    return std::make_shared<SettingsPreferenceStore>(filePath);
  };
}

}  // namespace vantrell
