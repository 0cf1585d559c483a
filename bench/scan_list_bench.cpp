// Times the folder scan with the list filling as the window fills it: every
// file found is appended to the window's shown list widget at once, and the scan yields
// to the event loop as it goes. Also reports the longest gap between two
// event-loop turns, the time the window could not answer.
//
//   scan_list_bench FOLDER [PATTERN]
//
// Runs headless (QT_QPA_PLATFORM=offscreen unless set).

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "base/yield.h"
#include "filelist/file_list_view.h"
#include "scan/folder_scan.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_list_bench FOLDER [PATTERN]\n");
    return 2;
  }
  tv::FileListView list;
  list.AddColumn(QStringLiteral("Image File(s)"));
  list.SetColumnWidth(467);
  list.resize(600, 400);
  list.show();
  QApplication::processEvents();

  QElapsedTimer total, gap;
  qint64 longestGapNs = 0;
  long turns = 0;
  tv::ScopedYieldHandler yield([&] {
    longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
    QApplication::processEvents();
    ++turns;
    gap.restart();
  });
  total.start();
  gap.start();
  tv::ForEachFileInTree(
      argv[1], argc > 2 ? argv[2] : "*.*",
      [&](const std::string& path) { list.AddItem(QString::fromStdString(path)); },
      {}, {});
  longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
  const double scanMs = total.nsecsElapsed() / 1e6;
  // The list must still answer: scroll to the end and paint.
  QElapsedTimer usable;
  usable.start();
  list.scrollToBottom();
  list.repaint();
  QApplication::processEvents();
  std::printf("files %d scan_and_list_ms %.1f event_loop_turns %ld longest_gap_ms %.1f scroll_and_paint_ms %.1f\n",
              list.Count(), scanMs, turns, longestGapNs / 1e6, usable.nsecsElapsed() / 1e6);
  return 0;
}
