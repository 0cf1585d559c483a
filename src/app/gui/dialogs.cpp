#include "app/gui/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "filelist/folder_dialog.h"

namespace tv {

QString DisplayText(const QString& text) {
  QString display = text;
  display.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  display.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return display;
}

void QtDialogs::Message(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, DisplayText(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void QtDialogs::ErrorBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Application Error"), DisplayText(text), QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool QtDialogs::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, DisplayText(text), QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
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
