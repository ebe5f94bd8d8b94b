#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace vantrell {

// The key-value store of settings, session and queues.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  // nullopt when the key is absent.
  virtual std::optional<QVariant> value(const QString& key) const = 0;
  virtual void setValue(const QString& key, const QVariant& value) = 0;
  // Makes the writes durable; throws std::runtime_error when the store cannot be written.
  virtual void sync() = 0;
};

// Opens the store; throws when it cannot be opened.
using PreferenceStoreFactory = std::function<std::shared_ptr<PreferenceStore>()>;

// QSettings in the native format: organisation "Vantrell", application "Uploader",
// or an explicit file (tests).
class SettingsPreferenceStore : public PreferenceStore {
 public:
  SettingsPreferenceStore();
  explicit SettingsPreferenceStore(const QString& filePath);
  ~SettingsPreferenceStore() override;

  std::optional<QVariant> value(const QString& key) const override;
  void setValue(const QString& key, const QVariant& value) override;
  void sync() override;

  // A factory for the standard location, or for `filePath` when it is not empty.
  static PreferenceStoreFactory factory(const QString& filePath = {});

 private:
  void checkStatus() const;
  std::unique_ptr<QSettings> _settings;
};

}  // namespace vantrell
