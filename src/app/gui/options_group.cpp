/*
 * Builds the group of option check boxes: AddOption puts each new box in the next cell of a
 * two-column grid and saves it whenever it is toggled, and Restore later sets a box from its
 * stored value, found by the box's position.
 */
#include "app/gui/options_group.h"

#include <QCheckBox>
#include <QGridLayout>

#include "app/gui/setting_values.h"
#include "app/gui/settings_store.h"

namespace tv {

OptionsGroup::OptionsGroup(SettingsStore& settings, QWidget* parent)
    : QGroupBox(QString::fromLatin1(kOptionsGroupCaption), parent), settings_(settings), grid_(new QGridLayout(this)) {
  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
}

QCheckBox* OptionsGroup::AddOption(const QString& caption, const QString& settingKey) {
  auto* box = new QCheckBox(caption, this);
  const int position = OptionCount();
  // Boxes fill the grid row by row, so position 3 goes to row 1, column 1, and position 4 starts
  // row 2.
  grid_->addWidget(box, position / 2, position % 2);
  options_.push_back({box, settingKey});
  connect(box, &QCheckBox::toggled, this,
          [this, settingKey](bool on) { settings_.SaveSetting(settingKey, BoolText(on)); });
  return box;
}

void OptionsGroup::Restore(int position) {
  const Option& option = options_.at(static_cast<std::size_t>(position));
  option.box->setChecked(SettingToBool(settings_.GetSetting(option.key, QStringLiteral("False"))));
}

}  // namespace tv
