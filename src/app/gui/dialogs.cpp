#include "app/gui/dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QEventLoop>
#include <QSpacerItem>

#include <algorithm>

#include "filelist/folder_dialog.h"

namespace tv {

QString DisplayText(const QString& text) {
  QString display = text;
  display.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  display.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return display;
}

void WidenForTitle(QMessageBox& box) {
  // A box sized to a short text ("Done.") is narrower than its own title,
  // which the title bar then cuts to "T…e". Room for the caption in a
  // title-bar font (often larger and bold) and for the bar's icon and
  // buttons keeps it whole.
  constexpr int kTitleBarExtra = 160;
  constexpr int kMinimumWidth = 260;
  const int title = box.fontMetrics().horizontalAdvance(box.windowTitle());
  const int wanted = std::max(kMinimumWidth, title * 3 / 2 + kTitleBarExtra);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

int QtDialogs::Show(QMessageBox& box) {
  if (!RunGoing()) return box.exec();
  // Not modal: a modal box would leave Stop unclickable until it closed,
  // and with many failing files the next box would follow at once.
  box.setWindowModality(Qt::NonModal);
  QEventLoop wait;
  QObject::connect(&box, &QDialog::finished, &wait, &QEventLoop::quit);
  box.show();
  box.raise();
  box.activateWindow();
  wait.exec();
  return box.result();
}

void QtDialogs::Message(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, DisplayText(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  WidenForTitle(box);
  Show(box);
}

void QtDialogs::ErrorBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Application Error"), DisplayText(text), QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);
  WidenForTitle(box);
  Show(box);
}

bool QtDialogs::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, DisplayText(text), QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  WidenForTitle(box);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::InputText(QWidget* parent, const QString& caption, const QString& prompt,
                                            const QString& defaultText) {
  bool ok = false;
  QString answer = QInputDialog::getText(parent, caption, DisplayText(prompt), QLineEdit::Normal, defaultText, &ok);
  if (!ok) return std::nullopt;
  return answer;
}

QStringList QtDialogs::OpenFileNames(QWidget* parent, const QString& title, const QString& filter) {
  // The filter's pattern list is written case-blind for a case-sensitive
  // file system; the details are hidden so the user sees the filter's name.
  return QFileDialog::getOpenFileNames(parent, title, QString(), filter, nullptr,
                                       QFileDialog::HideNameFilterDetails);
}

QString QtDialogs::ExistingFolder(QWidget* parent, const QString& title, const QString& startFolder) {
  return BrowseForFolder(parent, title, startFolder);
}

}  // namespace tv
