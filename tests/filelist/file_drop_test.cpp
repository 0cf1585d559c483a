/*
 * Drops paths onto a QTreeWidget through FileDropHandler, whose callback adds one top-level item
 * per path, so the item list shows which paths were added and in what order. The fixture sends a
 * QDragEnterEvent and then a QDropEvent to the list's viewport, as a real drag would, after
 * writing files into a temporary folder. DroppedPaths and OffersFileList are also checked on their
 * own, away from the list.
 */
#include "filelist/file_drop.h"

#include <gtest/gtest.h>

#include "qt_print.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

// A list with the drop handler, as the window sets it up.
class DropList : public ::testing::Test {
 protected:
  DropList() {
    list_.setColumnCount(1);
    list_.resize(400, 300);
    list_.show();
    new FileDropHandler(&list_, [this](const QString& p) { list_.addTopLevelItem(new QTreeWidgetItem({p})); });
  }
  QStringList Items() const {
    QStringList out;
    for (int i = 0; i < list_.topLevelItemCount(); ++i) out << list_.topLevelItem(i)->text(0);
    return out;
  }
  // Drags the data over the list; true when the list would take it.
  bool DragOver(QMimeData& data) {
    const QPoint at = list_.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list_.viewport(), &enter);
    // An accepted event whose action is IgnoreAction still counts as refused.
    return enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction;
  }
  // A drop, as a real one, comes after the drag entered the list.
  bool Drop(QMimeData& data) {
    // The result of the drag-enter is ignored; only the drop's acceptance is returned.
    DragOver(data);
    const QPoint at = list_.viewport()->rect().center();
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list_.viewport(), &drop);
    return drop.isAccepted();
  }
  static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
  void File(const std::string& rel) {
    // Parent folders are created first, so paths such as "one/sub/deep/d.gif" can be written in
    // one call.
    fs::create_directories((dir_.path() / rel).parent_path());
    tvtest::WriteText(dir_.path() / rel, "x");
  }

  tvtest::TempDir dir_;
  QTreeWidget list_;
};

TEST_F(DropList, AddsDroppedFilesInTheSourcesOrderEvenWhenListed) {
  File("b.jpg");
  File("a.png");
  // a.png is already listed and is still added again, after b.jpg, in the order of the URLs and
  // not sorted.
  list_.addTopLevelItem(new QTreeWidgetItem({Q(dir_ / "a.png")}));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Q(dir_ / "b.jpg")), QUrl::fromLocalFile(Q(dir_ / "a.png"))});
  EXPECT_TRUE(DragOver(data));
  EXPECT_TRUE(Drop(data));
  EXPECT_EQ(Items(), (QStringList{Q(dir_ / "a.png"), Q(dir_ / "b.jpg"), Q(dir_ / "a.png")}));
}

TEST_F(DropList, AFolderAddsEveryFileOfItsTreeBreadthFirst) {
  File("one/z.txt");
  File("one/a.jpg");
  File("one/~lock.jpg");
  File("one/.hidden.jpg");
  File("one/sub/deep/d.gif");
  File("one/sub/s.bmp");
  File("two/t.png");
  QMimeData data;
  // A folder URL may carry a trailing slash; a missing path is added as is.
  data.setUrls({QUrl::fromLocalFile(Q(dir_ / "one") + "/"), QUrl::fromLocalFile(Q(dir_ / "missing.jpg")),
                QUrl::fromLocalFile(Q(dir_ / "two"))});
  EXPECT_TRUE(Drop(data));
  // Files in a folder come in name order whatever their extension, and subfolders come after them,
  // level by level. The files starting with ~ and . are not among them.
  EXPECT_EQ(Items(), (QStringList{Q(dir_ / "one/a.jpg"), Q(dir_ / "one/z.txt"), Q(dir_ / "one/sub/s.bmp"),
                                  Q(dir_ / "one/sub/deep/d.gif"), Q(dir_ / "missing.jpg"), Q(dir_ / "two/t.png")}));
}

TEST_F(DropList, RefusesTextAndOtherDataWithoutAFileList) {
  QMimeData text;
  text.setText(QString::fromStdString((dir_ / "a.jpg").string()));
  // Plain text naming a file, a web URL and image data all carry no local file list.
  EXPECT_FALSE(DragOver(text));
  EXPECT_FALSE(Drop(text));
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.org/a.jpg"))});
  EXPECT_FALSE(DragOver(web));
  EXPECT_FALSE(Drop(web));
  QMimeData image;
  image.setImageData(QImage(4, 4, QImage::Format_RGB32));
  EXPECT_FALSE(DragOver(image));
  EXPECT_EQ(list_.topLevelItemCount(), 0);
}

TEST(DroppedPaths, TakesOnlyLocalFilesInOrder) {
  QMimeData data;
  data.setUrls({QUrl(QStringLiteral("https://example.org/x.gif")), QUrl::fromLocalFile(QStringLiteral("/b/Ü n.jpg")),
                QUrl::fromLocalFile(QStringLiteral("/a/1.png"))});
  EXPECT_TRUE(OffersFileList(&data));
  // The web URL is dropped, and the local paths come back decoded with their space and non-ASCII
  // letter. Null data is refused.
  EXPECT_EQ(DroppedPaths(&data), (QStringList{QStringLiteral("/b/Ü n.jpg"), QStringLiteral("/a/1.png")}));
  EXPECT_FALSE(OffersFileList(nullptr));
}

}  // namespace
}  // namespace tv
