// The preview canvas: layout and pan arithmetic number by number, the
// conversion of every surface depth to a picture, and the widget as a user
// drives it (painting, dragging, cursors, events in picture coordinates).
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "canvas/canvas_geometry.h"
#include "canvas/dib_image.h"
#include "canvas/uc_canvas.h"
#include "imaging/dib.h"

using tv::CanvasGeometry;
using tv::cDIB;

namespace {

// Builds a blank surface of the given depth and ends the whole test run through qFatal when Create
// fails, so every test can assume a valid surface.
cDIB Surface(int w, int h, int bpp = 32) {
  cDIB dib;
  if (!dib.Create(w, h, bpp)) qFatal("cannot create a surface");
  return dib;
}

// A 32-bit surface whose pixel at picture (x, y) has red x and green y.
cDIB Coordinates(int w, int h) {
  // Test picture: pixel (x, y) stores x in red and y in green, so a grabbed screen pixel tells
  // which picture pixel was drawn there. Values are cast to std::uint8_t and wrap past 255, so the
  // tests keep sizes under 256.
  cDIB dib = Surface(w, h, 32);
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom-up, so picture row y is storage row h - 1 - y. Bytes within a pixel
    // are B, G, R, unused.
    std::uint8_t* row = dib.Row(h - 1 - y);  // bottom-up
    for (int x = 0; x < w; ++x) {
      row[4 * x + 0] = 0;
      row[4 * x + 1] = static_cast<std::uint8_t>(y);
      row[4 * x + 2] = static_cast<std::uint8_t>(x);
      row[4 * x + 3] = 0;
    }
  }
  return dib;
}

}  // namespace

// Each private slot is one QtTest case. A slot named with _data supplies the rows for the slot of
// the same name.
class CanvasTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- layout ---------------------------------------------------------------

  void panLayoutCentresANewPicture() {
    CanvasGeometry g;
    // 100 x 50 in a 40 x 40 control: the ranges are 100 - 40 = 60 and 50 - 40 = 10. The position
    // starts at their halves, and the shown size is clipped to the control.
    cDIB dib = Surface(100, 50);
    g.Layout(40, 40, dib);
    QCOMPARE(g.HMax, 60);
    QCOMPARE(g.VMax, 10);
    QCOMPARE(g.HPos, 30);
    QCOMPARE(g.VPos, 5);
    QCOMPARE(g.ImgWidth, 40);
    QCOMPARE(g.ImgHeight, 40);
    QCOMPARE(g.ImgLeft, 0);
    QCOMPARE(g.ImgTop, 0);
    QCOMPARE(g.LastHMax, 60.0f);
    QVERIFY(g.CanPan());
  }

  void smallPictureIsCentredWithoutRange() {
    CanvasGeometry g;
    // 11 x 20 is smaller than 40 x 41 both ways, so the ranges are 0 and the picture is centred by
    // integer division.
    cDIB dib = Surface(11, 20);
    g.Layout(40, 41, dib);
    QCOMPARE(g.HMax, 0);
    QCOMPARE(g.VMax, 0);
    QCOMPARE(g.ImgWidth, 11);
    QCOMPARE(g.ImgLeft, 14);  // (40 - 11) \ 2
    QCOMPARE(g.ImgTop, 10);   // (41 - 20) \ 2
    QVERIFY(!g.CanPan());
  }

  void zoomMultipliesThePicture() {
    CanvasGeometry g;
    g.SetZoom(3);
    cDIB dib = Surface(10, 10);
    g.Layout(25, 40, dib);
    QCOMPARE(g.HMax, 5);   // 30 - 25
    QCOMPARE(g.VMax, 0);
    QCOMPARE(g.ImgHeight, 30);
    QCOMPARE(g.ImgTop, 5);
  }

  void zoomBelowOneStoresOne_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("stored");
    // Zoom 0 and negative zooms are stored as 1. Values of 1 and above are kept.
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -4 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("five") << 5 << 5;
  }
  void zoomBelowOneStoresOne() {
    QFETCH(int, zoom);
    QFETCH(int, stored);
    tv::ucCanvas canvas;
    canvas.SetZoom(zoom);
    QCOMPARE(canvas.Zoom(), stored);
  }

  void relativePanPositionSurvivesALayout() {
    CanvasGeometry g;
    cDIB dib = Surface(100, 50);
    g.Layout(40, 40, dib);  // HMax 60, centred at 30
    g.HPos = 15;            // a quarter
    // Both the position and its last-layout copy are set to 15, a quarter of range 60, so the next
    // layouts can be checked for keeping that share.
    g.LastHPos = 15;
    g.Layout(80, 40, dib);  // HMax 20: a quarter is 5
    QCOMPARE(g.HMax, 20);
    QCOMPARE(g.HPos, 5);
    // A replacing picture without an empty layout keeps the share too.
    cDIB wider = Surface(200, 50);
    g.Layout(80, 40, wider);  // HMax 120: 5 * 120 \ 20 = 30
    QCOMPARE(g.HPos, 30);
  }

  void anEmptyLayoutResetsPositionButNotRange() {
    CanvasGeometry g;
    cDIB dib = Surface(100, 50);
    g.Layout(40, 40, dib);
    cDIB none;
    // An empty surface zeroes the shown size, the range and the stored positions. LastHMax keeps
    // 60.
    g.Layout(40, 40, none);
    QCOMPARE(g.LastHPos, 0.0f);
    QCOMPARE(g.LastVPos, 0.0f);
    QCOMPARE(g.LastHMax, 60.0f);
    QCOMPARE(g.ImgWidth, 0);
    QCOMPARE(g.HMax, 0);
    // The next picture starts at (0, 0), not centred: the ranges were kept.
    g.Layout(40, 40, dib);
    QCOMPARE(g.HPos, 0);
    QCOMPARE(g.VPos, 0);

    // With ranges of 0 at the last layout, the next picture starts centred.
    CanvasGeometry h;
    cDIB small = Surface(10, 10);
    h.Layout(40, 40, small);
    h.Layout(40, 40, none);
    h.Layout(40, 40, dib);
    QCOMPARE(h.HPos, 30);
    QCOMPARE(h.VPos, 5);
  }

  void fitModeShowsSmallPicturesAtTheirSizeAndShrinksLargeOnes() {
    CanvasGeometry g;
    g.FitMode = true;
    cDIB small = Surface(10, 6);
    g.Layout(40, 40, small);
    QCOMPARE(g.ImgWidth, 10);
    QCOMPARE(g.ImgHeight, 6);
    QCOMPARE(g.ImgLeft, 15);
    QCOMPARE(g.ImgTop, 17);
    cDIB large = Surface(200, 100);
    g.Layout(40, 40, large);
    QCOMPARE(g.ImgWidth, 40);
    QCOMPARE(g.ImgHeight, 20);
    QCOMPARE(g.ImgTop, 10);
    QVERIFY(!g.CanPan());
    // In fit mode the blit takes the whole source width of 200 and scales it into the 40 shown
    // pixels.
    const tv::CanvasBlit b = g.Blit(large);
    QCOMPARE(b.sw, 200);
    QCOMPARE(b.dw, 40);
  }

  // ---- blit -----------------------------------------------------------------

  void pannedBlitCoversPartlyVisibleEdgePixels() {
    CanvasGeometry g;
    g.SetZoom(3);
    cDIB dib = Surface(30, 4);
    g.Layout(20, 20, dib);  // HMax 70
    g.HPos = 4;
    // Pan 4 falls inside source pixel 1, which starts one screen pixel left of the control. Two
    // extra source pixels cover the partly visible pixel at each edge: 8 source pixels, 24 screen
    // pixels.
    const tv::CanvasBlit b = g.Blit(dib);
    QCOMPARE(b.sx, 1);       // 4 \ 3
    QCOMPARE(b.dx, -1);      // ImgLeft - 4 mod 3
    QCOMPARE(b.sw, 8);       // 20 \ 3 + 2
    QCOMPARE(b.dw, 24);      // 3 * 6 + 6
    // Vertically not panned: the whole height at its zoomed size.
    QCOMPARE(b.sy, 0);
    QCOMPARE(b.sh, 4);
    QCOMPARE(b.dh, 12);
    QCOMPARE(b.dy, 4);
  }

  // ---- picture coordinates and panning -------------------------------------

  void pictureCoordinates_data() {
    QTest::addColumn<bool>("fit");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("py");
    // 100 x 50 in 40 x 40: pan mode centred at (30, 5).
    QTest::newRow("pan origin") << false << 1 << 0.0 << 0.0 << 30 << 5;
    QTest::newRow("pan inside") << false << 1 << 10.5 << 3.0 << 40 << 8;
    // Zoom 2: HMax 160, VMax 60, centred at (80, 30).
    QTest::newRow("zoom floors") << false << 2 << 1.0 << 1.0 << 40 << 15;
    // Fit: 40 x 20 at top 10; one screen pixel is 2.5 picture pixels.
    QTest::newRow("fit") << true << 1 << 4.0 << 12.0 << 10 << 5;
    QTest::newRow("fit above the picture is negative") << true << 1 << 0.0 << 0.0 << 0 << -25;
  }
  void pictureCoordinates() {
    QFETCH(bool, fit);
    QFETCH(int, zoom);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, px);
    QFETCH(int, py);
    CanvasGeometry g;
    g.FitMode = fit;
    g.SetZoom(zoom);
    cDIB dib = Surface(100, 50);
    g.Layout(40, 40, dib);
    // Both outputs start at -99 so that a call leaving them unwritten is noticed. With no surface,
    // both must come back 0.
    std::int32_t ox = -99, oy = -99;
    g.PictureCoords(x, y, dib, ox, oy);
    QCOMPARE(ox, px);
    QCOMPARE(oy, py);
    cDIB none;
    g.PictureCoords(x, y, none, ox, oy);
    QCOMPARE(ox, 0);
    QCOMPARE(oy, 0);
  }

  void panningMovesWithinTheRange() {
    CanvasGeometry g;
    cDIB dib = Surface(100, 50);
    g.Layout(40, 40, dib);  // (30, 5) of (60, 10)
    // The grab starts at (20, 20). Each PanTo moves the position opposite to the pointer, and
    // returns true only when a position changed.
    g.BeginPan(true, 20, 20);
    QVERIFY(g.Panning);
    QVERIFY(g.PanTo(10, 20));  // dragging left by 10
    QCOMPARE(g.HPos, 40);
    QVERIFY(!g.PanTo(10, 20));  // no movement: no repaint, no scroll
    // The target is (30 + 120, 5 - 80), clamped to the ranges [0, 60] and [0, 10].
    QVERIFY(g.PanTo(-100, 100));  // far: clamped to the range
    QCOMPARE(g.HPos, 60);
    QCOMPARE(g.VPos, 0);
    QVERIFY(!g.PanTo(-150, 150));  // already at both limits
  }

  void positionsRoundHalvesToEven() {
    CanvasGeometry g;
    // Anchors are rounded half to even: 2.5 becomes 2 and 3.5 becomes 4.
    g.BeginPan(true, 2.5, 3.5);
    QCOMPARE(g.AnchorX, 2);
    QCOMPARE(g.AnchorY, 4);
    cDIB dib = Surface(100, 50);
    g.Layout(40, 40, dib);  // (30, 5)
    // Zeroed anchors make the pointer coordinate itself the offset, so the rounding of .5
    // positions can be seen directly.
    g.AnchorX = 0;
    g.AnchorY = 0;
    g.PanTo(-0.5, 0.5);  // 30.5 -> 30, 4.5 -> 4
    QCOMPARE(g.HPos, 30);
    QCOMPARE(g.VPos, 4);
    g.AnchorX = 0;
    g.PanTo(-1.5, 0.5);  // 31.5 -> 32
    QCOMPARE(g.HPos, 32);
  }

  void scrollPositionBeyondRangeIsClampedByTheNextPanStep() {
    tv::ucCanvas canvas;
    canvas.resize(40, 40);
    // Showing the widget lays it out, which would overwrite an earlier position.
    canvas.show();  // showing lays out: set the position afterwards
    canvas.SetDIB(Surface(100, 50));
    canvas.Resize();
    // SetScrollPos stores (500, -3) without clamping, as the read-back shows. Only the next pan
    // step clamps them to (60, 0).
    canvas.SetScrollPos(500, -3);
    std::int32_t x = 0, y = 0;
    canvas.GetScrollPos(x, y);
    QCOMPARE(x, 500);
    QCOMPARE(y, -3);
    // A press and a move to the same point form a pan step of zero, which is enough to clamp.
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&canvas, QPoint(5, 5));
    canvas.GetScrollPos(x, y);
    QCOMPARE(x, 60);
    QCOMPARE(y, 0);
  }

  // ---- surfaces to pictures -------------------------------------------------

  void everyDepthConvertsWithRowsTopDown() {
    // 32 bits: picture (x, y) keeps its colour, top row first.
    const QImage i32 = tv::DibToImage(Coordinates(5, 3));
    QCOMPARE(i32.size(), QSize(5, 3));
    QCOMPARE(i32.pixel(4, 0), qRgb(4, 0, 0));
    QCOMPARE(i32.pixel(1, 2), qRgb(1, 2, 0));

    // 24 bits, with a padded stride (3 * 3 = 9 bytes -> 12).
    cDIB d24 = Surface(3, 2, 24);
    d24.Row(1)[0] = 10, d24.Row(1)[1] = 20, d24.Row(1)[2] = 30;  // top-left: B,G,R
    d24.Row(0)[6] = 1, d24.Row(0)[7] = 2, d24.Row(0)[8] = 3;     // bottom-right
    const QImage i24 = tv::DibToImage(d24);
    QCOMPARE(i24.pixel(0, 0), qRgb(30, 20, 10));
    QCOMPARE(i24.pixel(2, 1), qRgb(3, 2, 1));

    // 16 bits 5-5-5: pure red and white.
    cDIB d16 = Surface(2, 1, 16);
    // Pixels are little-endian. Red 0x7C00 is 31 in bits 10 to 14 and must widen to 255. 0x7FFF
    // must give full white.
    d16.Row(0)[0] = 0x00, d16.Row(0)[1] = 0x7C;  // 0x7C00 red
    d16.Row(0)[2] = 0xFF, d16.Row(0)[3] = 0x7F;  // 0x7FFF white
    const QImage i16 = tv::DibToImage(d16);
    QCOMPARE(i16.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(i16.pixel(1, 0), qRgb(255, 255, 255));

    // 8 bits through the colour table (B,G,R,0 entries).
    cDIB d8 = Surface(2, 2, 8);
    // 256 entries of B, G, R, 0, all zero except entries 7 and 9. The top-right pixel is never
    // written, and every other entry is black.
    std::vector<std::uint8_t> palette(256 * 4, 0);
    palette[4 * 7 + 0] = 200;  // entry 7: blue 200
    palette[4 * 9 + 1] = 100;  // entry 9: green 100
    d8.SetPalette(palette);
    d8.Row(1)[0] = 7;  // top-left
    d8.Row(0)[1] = 9;  // bottom-right
    const QImage i8 = tv::DibToImage(d8);
    QCOMPARE(i8.pixel(0, 0), qRgb(0, 0, 200));
    QCOMPARE(i8.pixel(1, 1), qRgb(0, 100, 0));
    QCOMPARE(i8.pixel(1, 0), qRgb(0, 0, 0));

    // 4 and 1 bits: packed most significant bits first.
    cDIB d4 = Surface(3, 1, 4);
    std::vector<std::uint8_t> pal4(16 * 4, 0);
    pal4[4 * 1 + 2] = 255;  // 1: red
    pal4[4 * 2 + 1] = 255;  // 2: green
    d4.SetPalette(pal4);
    // Byte 0x12 holds index 1 in its high nibble and index 2 in its low one, so red comes before
    // green. The high nibble of the next byte, 0x10, gives the third pixel.
    d4.Row(0)[0] = 0x12;
    d4.Row(0)[1] = 0x10;
    const QImage i4 = tv::DibToImage(d4);
    QCOMPARE(i4.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(i4.pixel(1, 0), qRgb(0, 255, 0));
    QCOMPARE(i4.pixel(2, 0), qRgb(255, 0, 0));

    cDIB d1 = Surface(10, 1, 1);
    std::vector<std::uint8_t> pal1 = {0, 0, 0, 0, 255, 255, 255, 0};
    d1.SetPalette(pal1);
    // 0x81 is 1000 0001, setting pixels 0 and 7. 0x40 in the next byte sets its second bit, pixel
    // 8 + 1 = 9.
    d1.Row(0)[0] = 0x81;  // pixels 0 and 7 white
    d1.Row(0)[1] = 0x40;  // pixel 9 white
    const QImage i1 = tv::DibToImage(d1);
    QString bits;
    for (int x = 0; x < 10; ++x) bits += i1.pixel(x, 0) == qRgb(255, 255, 255) ? '1' : '0';
    QCOMPARE(bits, QStringLiteral("1000000101"));

    // A default cDIB has no surface and converts to a null QImage.
    QVERIFY(tv::DibToImage(cDIB()).isNull());
  }

  // ---- the widget -----------------------------------------------------------

  void withoutAPictureTheWholeControlIsWorkspace() {
    tv::ucCanvas canvas;
    canvas.resize(30, 20);
    canvas.show();
    const QImage shot = canvas.grab().toImage();
    const QRgb workspace = canvas.WorkspaceColour().rgb();
    for (QPoint p : {QPoint(0, 0), QPoint(29, 19), QPoint(15, 10)}) QCOMPARE(shot.pixel(p), workspace);
    QSignalSpy down(&canvas, &tv::ucCanvas::MouseDown);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(12, 7));
    QCOMPARE(down.count(), 1);
    // Arguments 2 and 3 of MouseDown are picture coordinates, which are 0 with no picture.
    QCOMPARE(down.at(0).at(2).toInt(), 0);
    QCOMPARE(down.at(0).at(3).toInt(), 0);
  }

  void paintsThePictureCentredOnWorkspace() {
    tv::ucCanvas canvas;
    canvas.resize(20, 10);
    canvas.SetDIB(Coordinates(6, 4));
    canvas.Resize();
    canvas.Repaint();
    canvas.show();
    const QImage shot = canvas.grab().toImage();
    // Picture at (7, 3): its top-left pixel is black, (5, 3) is red 5 green 3.
    QCOMPARE(shot.pixel(7, 3), qRgb(0, 0, 0));
    QCOMPARE(shot.pixel(12, 6), qRgb(5, 3, 0));
    QCOMPARE(shot.pixel(6, 3), canvas.WorkspaceColour().rgb());
    QCOMPARE(shot.pixel(13, 3), canvas.WorkspaceColour().rgb());
    QCOMPARE(shot.pixel(7, 2), canvas.WorkspaceColour().rgb());
  }

  void zoomedPanDrawsFromThePanPosition() {
    tv::ucCanvas canvas;
    canvas.resize(20, 20);
    canvas.show();
    // Zoom 3 turns 30 x 30 into 90 x 90. Screen (19, 19) is zoomed (23, 26), which is picture (7,
    // 8).
    canvas.SetZoom(3);
    canvas.SetDIB(Coordinates(30, 30));
    canvas.Resize();
    canvas.SetScrollPos(4, 7);
    canvas.Repaint();
    const QImage shot = canvas.grab().toImage();
    // Screen x 0 is zoomed x 4, picture x 1; screen y 0 is zoomed y 7, picture y 2.
    QCOMPARE(shot.pixel(0, 0), qRgb(1, 2, 0));
    QCOMPARE(shot.pixel(2, 0), qRgb(2, 3 - 1, 0));  // zoomed x 6: picture x 2
    QCOMPARE(shot.pixel(19, 19), qRgb((19 + 4) / 3, (19 + 7) / 3, 0));
  }

  void draggingPansRepaintsAndShowsHands() {
    tv::ucCanvas canvas;
    canvas.resize(40, 40);
    canvas.SetDIB(Coordinates(100, 50));
    canvas.Resize();
    canvas.Repaint();
    canvas.show();
    QSignalSpy scroll(&canvas, &tv::ucCanvas::Scroll);
    QSignalSpy moved(&canvas, &tv::ucCanvas::MouseMove);
    QSignalSpy up(&canvas, &tv::ucCanvas::MouseUp);

    // Pressing shows the closed hand. Moving 10 left pans from 30 to 40, which emits Scroll once.
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(canvas.cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(&canvas, QPoint(10, 20));
    std::int32_t x = 0, y = 0;
    canvas.GetScrollPos(x, y);
    QCOMPARE(x, 40);
    QCOMPARE(scroll.count(), 1);
    QTest::mouseMove(&canvas, QPoint(10, 20));  // no change: no scroll
    QCOMPARE(scroll.count(), 1);
    QVERIFY(moved.count() >= 1);
    // The event carries picture coordinates: (10 + 40, 20 + 5).
    QCOMPARE(moved.last().at(2).toInt(), 50);
    QCOMPARE(moved.last().at(3).toInt(), 25);
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(10, 20));
    QCOMPARE(canvas.cursor().shape(), Qt::OpenHandCursor);
    QCOMPARE(up.count(), 1);
    QCOMPARE(up.at(0).at(0).toInt(), int(tv::ucCanvas::kLeftButton));
    const QImage shot = canvas.grab().toImage();
    // After the pan, screen (0, 0) shows picture (40, 5).
    QCOMPARE(shot.pixel(0, 0), qRgb(40, 5, 0));
  }

  void userModeDoesNotPan() {
    tv::ucCanvas canvas;
    canvas.resize(40, 40);
    canvas.SetDIB(Coordinates(100, 50));
    canvas.Resize();
    canvas.SetUserIcon(QCursor(Qt::CrossCursor));
    // In pan mode UserIcon() is empty even after an icon was set. Work mode 1 makes it the cursor.
    QVERIFY(!canvas.UserIcon().has_value());  // pan mode: the owner's icon is not used
    canvas.SetWorkMode(1);
    QCOMPARE(canvas.UserIcon()->shape(), Qt::CrossCursor);
    QCOMPARE(canvas.cursor().shape(), Qt::CrossCursor);
    canvas.show();
    QSignalSpy scroll(&canvas, &tv::ucCanvas::Scroll);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&canvas, QPoint(0, 0));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(0, 0));
    std::int32_t x = 0, y = 0;
    canvas.GetScrollPos(x, y);
    // In work mode 1 the drag moves nothing: the position stays centred at (30, 5) and Scroll is
    // never emitted.
    QCOMPARE(x, 30);
    QCOMPARE(y, 5);
    QCOMPARE(scroll.count(), 0);
    QCOMPARE(canvas.cursor().shape(), Qt::CrossCursor);
  }

  void resizingLaysOutAgainAndReportsIt() {
    tv::ucCanvas canvas;
    canvas.resize(40, 40);
    canvas.SetDIB(Surface(100, 50));
    canvas.show();
    QSignalSpy resized(&canvas, &tv::ucCanvas::Resized);
    canvas.resize(80, 40);
    // QTRY_COMPARE runs the event loop until the resize is handled. The new layout gives range 100
    // - 80 = 20.
    QTRY_COMPARE(resized.count(), 1);
    QCOMPARE(canvas.Geometry().HMax, 20);
  }

  void releasingTheSurfaceEmptiesTheControl() {
    tv::ucCanvas canvas;
    canvas.resize(20, 20);
    canvas.SetDIB(Coordinates(20, 20));
    canvas.Resize();
    canvas.Repaint();
    canvas.show();
    canvas.SetDIB(cDIB());
    canvas.Resize();
    canvas.Repaint();
    // Setting an empty surface leaves no surface handle, and the repaint shows only workspace.
    QCOMPARE(canvas.DIB().hDIB(), std::uintptr_t(0));
    QCOMPARE(canvas.grab().toImage().pixel(10, 10), canvas.WorkspaceColour().rgb());
  }
};

int main(int argc, char** argv) {
  // The offscreen platform is used unless the environment chooses one. This lets the widget tests
  // run without a display, and it is set before the QApplication is created.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  CanvasTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "canvas_test.moc"
