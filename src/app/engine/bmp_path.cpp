#include "app/engine/bmp_path.h"

#include "base/limits.h"
#include "imaging/dither8bpp.h"
#include "imaging/picture_loader.h"

namespace tv {

// The three steps have no error handling of their own: a picture the
// loader refuses or a file that cannot be written raises to the run,
// which shows the error box and ends the file.

PathResult loadBMPImage(FrontEnd& ui, const std::string& pImageFilename) {
  const StdPicture picture = LoadPicture(pImageFilename);
  // The picture, its 32-bit working copy and the 8-bit result are held at
  // once: refuse the file before the two surfaces are made when together
  // they would pass the per-file memory limit.
  const std::int64_t pixels = std::int64_t{picture.width} * picture.height;
  CheckDocumentBytes(static_cast<std::int64_t>(picture.bits.size()) + pixels * 4 +
                     std::int64_t{cDIB::StrideFor(picture.width, 8)} * picture.height);
  Previews& previews = ui.BmpPreviews();
  if (previews.DIB(Canvas::Source).CreateFromStdPicture(picture, true) == 0) return PathResult::Failure(kMsgUnexpectedErrorLoading);
  previews.Resize(Canvas::Source);
  previews.Repaint(Canvas::Source);
  // The previous file's reduced bitmap must never be saved for this one.
  previews.DIB(Canvas::Target).Destroy();
  previews.Resize(Canvas::Target);
  previews.Repaint(Canvas::Target);
  return {};
}

PathResult reduceImageSize(FrontEnd& ui) {
  Previews& previews = ui.BmpPreviews();
  if (!previews.DIB(Canvas::Source).hDIB()) return PathResult::Failure(kMsgNothingToDither);
  ui.SetPointer(Pointer::Hourglass);
  DitherTo8bpp(previews.DIB(Canvas::Source), previews.DIB(Canvas::Target));
  previews.Resize(Canvas::Target);
  ui.SetPointer(Pointer::Default);
  previews.CopyScrollPosition();
  previews.Repaint(Canvas::Target);
  return {};
}

PathResult saveBMPImage(FrontEnd& ui, const std::string& pImageNewFilename) {
  cDIB& target = ui.BmpPreviews().DIB(Canvas::Target);
  if (!target.hDIB()) return PathResult::Failure(kMsgNothingToSave);
  target.Save(pImageNewFilename);
  return {};
}

}  // namespace tv
