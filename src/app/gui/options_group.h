// The window's group of further choices: check boxes for options that are
// off unless the user turns them on (never larger, keep the files' dates,
// and any added later). Each box is stored in the settings store under its
// own key ("True"/"False") the moment it changes and restored at start-up.
// The boxes fill a grid of two columns, in the order they are added.
#pragma once

#include <QGroupBox>
#include <QString>
#include <vector>

class QCheckBox;
class QGridLayout;

namespace tv {

class SettingsStore;

inline constexpr const char* kOptionsGroupCaption = "Options";

class OptionsGroup : public QGroupBox {
  Q_OBJECT

 public:
  OptionsGroup(SettingsStore& settings, QWidget* parent = nullptr);

  QCheckBox* AddOption(const QString& caption, const QString& settingKey);

  int OptionCount() const { return static_cast<int>(options_.size()); }
  // Sets the box at a 0-based position from its stored value (absent: off).
  // A stored value that is not a truth value raises Type mismatch and
  // leaves the box as it was.
  void Restore(int position);

 private:
  struct Option {
    QCheckBox* box;
    QString key;
  };
  SettingsStore& settings_;
  QGridLayout* grid_;
  std::vector<Option> options_;
};

}  // namespace tv
