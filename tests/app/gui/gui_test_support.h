// Helpers for the window's widget tests: dialogs that answer from a script
// and record what was shown, a private settings file, a private home
// folder, and small image files made in code.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <optional>

#include "app/engine/front_end.h"
#include "app/gui/dialogs.h"
#include "app/gui/form1.h"

namespace tvtest {

class FakeDialogs : public tv::Dialogs {
 public:
  struct Shown {
    QString caption;
    QString text;
  };
  std::vector<Shown> messages;
  std::vector<QString> errorBoxes;
  std::deque<QStringList> openAnswers;   // next OpenFileNames answers
  std::deque<QString> folderAnswers;     // next ExistingFolder answers
  std::deque<bool> yesNoAnswers;
  std::deque<QString> inputAnswers;      // a null string: cancelled
  QString lastOpenTitle, lastOpenFilter, lastFolderTitle, lastFolderStart;
  // Called when a message box would show (e.g. to act during a run).
  std::function<void(const QString&)> onMessage;

  void Message(QWidget*, const QString& caption, const QString& text) override {
    messages.push_back({caption, text});
    if (onMessage) onMessage(text);
  }
  void ErrorBox(QWidget*, const QString& text) override { errorBoxes.push_back(text); }
  bool AskYesNo(QWidget*, const QString&, const QString&) override {
    if (yesNoAnswers.empty()) return false;
    bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
  }
  std::optional<QString> InputText(QWidget*, const QString&, const QString&, const QString&) override {
    if (inputAnswers.empty()) return std::nullopt;
    const QString a = inputAnswers.front();
    inputAnswers.pop_front();
    if (a.isNull()) return std::nullopt;
    return std::optional<QString>(a);
  }
  QStringList OpenFileNames(QWidget*, const QString& title, const QString& filter) override {
    lastOpenTitle = title;
    lastOpenFilter = filter;
    if (openAnswers.empty()) return {};
    QStringList a = openAnswers.front();
    openAnswers.pop_front();
    return a;
  }
  QString ExistingFolder(QWidget*, const QString& title, const QString& start) override {
    lastFolderTitle = title;
    lastFolderStart = start;
    if (folderAnswers.empty()) return {};
    QString a = folderAnswers.front();
    folderAnswers.pop_front();
    return a;
  }
  QStringList MessageTexts() const {
    QStringList texts;
    for (const auto& m : messages) texts << m.text;
    return texts;
  }
};

// The window with hooks: it records each finished file (and still shows
// it) and lets a test act at the run's yields.
class TestForm : public tv::Form1 {
 public:
  using Form1::Form1;
  std::vector<tv::FileReport> reports;
  QStringList progressTexts;
  std::vector<double> progressValues;
  std::function<void()> onYield;
  int yields = 0;

  void FileFinished(const tv::FileReport& report) override {
    reports.push_back(report);
    Form1::FileFinished(report);
  }
  void SetProgressText(const std::string& text) override {
    progressTexts << QString::fromStdString(text);
    Form1::SetProgressText(text);
  }
  void SetProgressValue(double value) override {
    progressValues.push_back(value);
    Form1::SetProgressValue(value);
  }
  void YieldToEventLoop() override {
    ++yields;
    Form1::YieldToEventLoop();
    if (onYield) onYield();
  }
};

// Points HOME and XDG_CONFIG_HOME at a private folder (with a desktop
// folder) and turns on Qt's test paths, so no test sees the real desktop
// folder, user-dirs file or settings store. Call before the application
// object is made; false when the folder could not be made.
inline bool UsePrivateHome(const QTemporaryDir& home) {
  if (!home.isValid()) return false;
  QDir().mkpath(home.filePath(QStringLiteral("Desktop")));
  QDir().mkpath(home.filePath(QStringLiteral(".config")));
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  return true;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small picture with a gradient, so encoders have something to do.
inline QImage TestPicture(int w = 48, int h = 32) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * y) & 255));
  return image;
}

// A 2x2 GIF with a 4-colour global table, written byte by byte.
inline QByteArray TinyGif() {
  static const unsigned char bytes[] = {
      'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0,  // screen 2x2, global table of 4
      0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,              // black, red, green, blue
      0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0,                       // image 2x2, no local table
      2, 3, 0x44, 0x34, 0x05, 0,                             // LZW min 2: clear 0 1 2 3 end
      0x3B};
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace tvtest
