// The per-user settings store: string values under the application name
// "Quennick", section "Trimvane". Every value is written the moment it
// changes and flushed at once, so nothing is left to save at exit.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace tv {

inline constexpr const char* kSettingsApplication = "Quennick";
inline constexpr const char* kSettingsSection = "Trimvane";

class SettingsStore {
 public:
  // The user's own store (~/.config/Quennick.conf, section [Trimvane]).
  SettingsStore();
  // A store kept in the given INI file (tests, and runs that must not
  // touch the user's store).
  explicit SettingsStore(const QString& iniPath);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The stored text, or the default when the key is absent. A value the
  // store reads as a list (unquoted commas) comes back joined as written.
  QString GetSetting(const QString& key, const QString& defaultValue = QString()) const;
  bool HasSetting(const QString& key) const;
  void SaveSetting(const QString& key, const QString& value);

  QString FileName() const { return settings_->fileName(); }

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace tv
