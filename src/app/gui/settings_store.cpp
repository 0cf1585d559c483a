/*
 * Wraps one QSettings object, either the user's native store or a given INI file. Every key is put
 * under the section name, so all reads and writes land in one group. Each save syncs at once, and
 * the destructor syncs again.
 */
#include "app/gui/settings_store.h"

#include <QStringList>
#include <QVariant>

namespace tv {
namespace {

QString KeyPath(const QString& key) { return QString::fromLatin1(kSettingsSection) + QLatin1Char('/') + key; }

}  // namespace

SettingsStore::SettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromLatin1(kSettingsApplication))) {}

SettingsStore::SettingsStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() { settings_->sync(); }

QString SettingsStore::GetSetting(const QString& key, const QString& defaultValue) const {
  const QVariant value = settings_->value(KeyPath(key));
  if (!value.isValid()) return defaultValue;
  // A stored value that the store splits into a list at its commas comes back with its items
  // joined by a comma and a space.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QStringLiteral(", "));
  return value.toString();
}

bool SettingsStore::HasSetting(const QString& key) const { return settings_->contains(KeyPath(key)); }

void SettingsStore::SaveSetting(const QString& key, const QString& value) {
  settings_->setValue(KeyPath(key), value);
  settings_->sync();
}

}  // namespace tv
