// Every modal dialog and message box the window shows goes through this
// interface, so the widget tests can answer them without a modal loop.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QMessageBox;
class QWidget;

namespace tv {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A plain message box: one OK button, no icon.
  virtual void Message(QWidget* parent, const QString& caption, const QString& text) = 0;
  // The common error box: exclamation icon, one OK button, caption
  // "Application Error".
  virtual void ErrorBox(QWidget* parent, const QString& text) = 0;
  // Yes and No buttons; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
  // An input box; nothing when cancelled.
  virtual std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& prompt,
                                           const QString& defaultText) = 0;
  // The open-file dialog with multiple selection; empty when cancelled.
  // A name that does not exist may be typed and is returned as typed.
  virtual QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& filter) = 0;
  // A folder dialog; empty when cancelled.
  virtual QString ExistingFolder(QWidget* parent, const QString& title, const QString& startFolder) = 0;
  // While a run goes on, message and error boxes wait for their OK without
  // blocking the window, so that its Stop button stays usable.
  virtual void SetRunGoing(bool going) { runGoing_ = going; }
  bool RunGoing() const { return runGoing_; }

 private:
  bool runGoing_ = false;
};

// The real dialogs.
class QtDialogs : public Dialogs {
 public:
  void Message(QWidget* parent, const QString& caption, const QString& text) override;
  void ErrorBox(QWidget* parent, const QString& text) override;
  bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
  std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& prompt,
                                   const QString& defaultText) override;
  QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& filter) override;
  QString ExistingFolder(QWidget* parent, const QString& title, const QString& startFolder) override;

 private:
  // Shows the box and waits for it to close: modal as usual, or during a
  // run modeless, with the window still taking clicks and keys.
  int Show(QMessageBox& box);
};

// Message texts use CR LF and bare CR as line breaks; a Qt label wants LF.
QString DisplayText(const QString& text);

// Makes a message box wide enough that its title bar shows the whole
// caption.
void WidenForTitle(QMessageBox& box);

}  // namespace tv
