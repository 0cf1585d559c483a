#include "filelist/list_mover.h"

#include <gtest/gtest.h>

#include "qt_print.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "support/test_support.h"

namespace tv {
namespace {

class MoveList : public ::testing::Test {
 protected:
  void Fill(const QStringList& texts, const QString& iconPath = QString()) {
    list_.setColumnCount(1);
    list_.resize(300, 200);
    for (const QString& t : texts) list_.addTopLevelItem(new QTreeWidgetItem({t}));
    mover_ = new ListItemMover(&list_, iconPath);
    list_.show();
  }
  QStringList Items() const {
    QStringList out;
    for (int i = 0; i < list_.topLevelItemCount(); ++i) out << list_.topLevelItem(i)->text(0);
    return out;
  }
  QPoint At(int row) const { return list_.visualItemRect(list_.topLevelItem(row)).center(); }
  void Press(int row) { QTest::mousePress(list_.viewport(), Qt::LeftButton, {}, At(row)); }
  void MoveTo(int row) { QTest::mouseMove(list_.viewport(), At(row)); }
  void Release(int row) { QTest::mouseRelease(list_.viewport(), Qt::LeftButton, {}, At(row)); }

  QTreeWidget list_;
  ListItemMover* mover_ = nullptr;
};

TEST_F(MoveList, DraggingAnEntryDownThreeEntriesMovesItThreePositions) {
  Fill({"a", "b", "c", "d", "e"});
  Press(0);
  EXPECT_TRUE(mover_->MouseDown());
  ASSERT_NE(mover_->MovingItem(), nullptr);
  for (int row = 1; row <= 3; ++row) MoveTo(row);
  Release(3);
  EXPECT_EQ(Items(), (QStringList{"b", "c", "d", "a", "e"}));
  EXPECT_EQ(list_.currentItem(), list_.topLevelItem(3));
  EXPECT_FALSE(mover_->MouseDown());
  // The move ends with the button: moving on changes nothing.
  MoveTo(4);
  EXPECT_EQ(Items(), (QStringList{"b", "c", "d", "a", "e"}));
}

TEST_F(MoveList, DraggingUpAndBackRestoresTheOrder) {
  Fill({"a", "b", "c", "d"});
  Press(3);
  MoveTo(2);
  MoveTo(1);
  EXPECT_EQ(Items(), (QStringList{"a", "d", "b", "c"}));
  MoveTo(2);
  MoveTo(3);
  Release(3);
  EXPECT_EQ(Items(), (QStringList{"a", "b", "c", "d"}));
}

TEST_F(MoveList, AnEntryWithTheSameTextIsNeverExchanged) {
  Fill({"/x/a.jpg", "/x/a.jpg", "/x/b.jpg"});
  Press(0);
  MoveTo(1);
  EXPECT_EQ(Items(), (QStringList{"/x/a.jpg", "/x/a.jpg", "/x/b.jpg"}));
  MoveTo(2);  // still the first entry moving: it passes over the twin
  Release(2);
  EXPECT_EQ(Items(), (QStringList{"/x/b.jpg", "/x/a.jpg", "/x/a.jpg"}));
}

TEST_F(MoveList, MovingOverEmptySpaceOrWithoutAClickedEntryDoesNothing) {
  Fill({"a", "b"});
  mover_->MouseDownAt();  // a button down without an item click
  mover_->MouseMoveAt(At(1), 330);
  EXPECT_EQ(Items(), (QStringList{"a", "b"}));
  Press(0);
  QTest::mouseMove(list_.viewport(), QPoint(10, list_.viewport()->height() - 2));  // below the last entry
  EXPECT_EQ(Items(), (QStringList{"a", "b"}));
}

TEST_F(MoveList, ARemovedMovingEntryIsForgotten) {
  Fill({"a", "b", "c"});
  Press(0);
  delete list_.takeTopLevelItem(0);
  EXPECT_EQ(mover_->MovingItem(), nullptr);
  MoveTo(1);
  EXPECT_EQ(Items(), (QStringList{"b", "c"}));
}

TEST_F(MoveList, ScrollsTheNeighbourIntoViewByTheCursorsScreenRow) {
  QStringList many;
  for (int i = 0; i < 200; ++i) many << QString::number(i);
  Fill(many);
  QTreeWidget& l = list_;
  // Start in the middle, entry 100 at the top of the view; move entry 101
  // up over it.
  l.scrollToItem(l.topLevelItem(100), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  const int top = l.verticalScrollBar()->value();
  l.setCurrentItem(l.topLevelItem(101));
  mover_->ItemClick();
  mover_->MouseDownAt();
  // High on the screen: the entry above the hovered one comes into view.
  mover_->MouseMoveAt(l.visualItemRect(l.topLevelItem(100)).center(), 100);
  EXPECT_EQ(l.topLevelItem(100)->text(0), QStringLiteral("101"));
  EXPECT_LT(l.verticalScrollBar()->value(), top);
  EXPECT_FALSE(l.visualItemRect(l.topLevelItem(99)).isEmpty());
  // In the middle band nothing scrolls.
  const int mid = l.verticalScrollBar()->value();
  mover_->MouseMoveAt(l.visualItemRect(l.topLevelItem(l.indexOfTopLevelItem(l.itemAt(QPoint(5, 5))) + 1)).center(),
                      330);
  EXPECT_EQ(l.verticalScrollBar()->value(), mid);
  // Low on the screen, at the last visible entry: the next comes into view.
  QTreeWidgetItem* last = l.itemAt(QPoint(5, l.viewport()->height() - 3));
  ASSERT_NE(last, nullptr);
  l.setCurrentItem(l.itemAbove(last));
  mover_->ItemClick();
  const int before = l.verticalScrollBar()->value();
  mover_->MouseMoveAt(l.visualItemRect(last).center(), 900);
  EXPECT_GT(l.verticalScrollBar()->value(), before);
}

TEST_F(MoveList, TheClickShowsTheDragCursorOrTheDefaultWhenTheFileIsMissing) {
  tvtest::TempDir dir;
  const QString ico = QString::fromStdString(dir.str() + "/drag.ico");
  Fill({"a", "b"}, ico);
  Press(0);
  EXPECT_FALSE(mover_->DragCursorLoaded());
  EXPECT_EQ(list_.viewport()->cursor().shape(), Qt::ArrowCursor);
  Release(0);

  // The shipped icon, written beside the "program".
  const auto bytes = tvtest::ReadAll(TRIMVANE_DRAG_ICON);
  tvtest::WriteAll(dir.str() + "/drag.ico", bytes);
  Press(1);
  EXPECT_TRUE(mover_->DragCursorLoaded());
  EXPECT_EQ(list_.viewport()->cursor().shape(), Qt::BitmapCursor);
  EXPECT_FALSE(list_.dragEnabled());
  Release(1);
  EXPECT_EQ(list_.viewport()->cursor().shape(), Qt::ArrowCursor);

  // A file that is not an icon counts as missing.
  tvtest::WriteText(dir.str() + "/drag.ico", "not an icon");
  Press(0);
  EXPECT_FALSE(mover_->DragCursorLoaded());
}

}  // namespace
}  // namespace tv
