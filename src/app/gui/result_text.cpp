/*
 * Turns run results into the texts the window shows, in the user's locale. SizeText renders one
 * byte count. The private helpers join two sizes as "before → after" with the share saved or
 * grown. ResultText picks the wording from a file's status, and TotalText builds the line under
 * the list from the run's counters.
 */
#include "app/gui/result_text.h"

#include <QLocale>

namespace tv {
namespace {

// One decimal, in the locale's number format: 34.06 becomes "34.1%" in an English locale.
QString Percent(double value) { return QLocale().toString(value, 'f', 1) + QLatin1Char('%'); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

// "12.3 KB → 8.1 KB"
QString SizesText(std::uintmax_t before, std::uintmax_t after) {
  return SizeText(before) + QStringLiteral(" \u2192 ") + SizeText(after);
}

// "(34.1% saved)" or, for a result that grew, "(12.5% larger)".
QString SavingText(std::uintmax_t before, std::uintmax_t after) {
  const double saved = PercentSaved(before, after);
  // A negative saving means the result grew, so its size is shown with the word "larger" instead
  // of a minus sign.
  if (saved < 0) return QStringLiteral("(") + Percent(-saved) + QStringLiteral(" larger)");
  return QStringLiteral("(") + Percent(saved) + QStringLiteral(" saved)");
}

}  // namespace

QString SizeText(std::uintmax_t bytes) {
  const QLocale locale;
  // Below 1024 the exact count is shown with "bytes". From 1024 on, Qt divides by 1024 and keeps
  // one decimal, so 12595 bytes shows as 12.3 kilobytes.
  if (bytes < 1024) return locale.toString(static_cast<qulonglong>(bytes)) + QStringLiteral(" bytes");
  return locale.formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString ResultText(const FileReport& r) {
  switch (r.status) {
    case FileStatus::Reduced:
      return QStringLiteral("reduced ") + SizesText(r.bytesBefore, r.bytesAfter) + QLatin1Char(' ') +
             SavingText(r.bytesBefore, r.bytesAfter);
    case FileStatus::SameSize:
      return QStringLiteral("same size ") + SizeText(r.bytesAfter);
    case FileStatus::Larger:
      return QStringLiteral("larger ") + SizesText(r.bytesBefore, r.bytesAfter) + QLatin1Char(' ') +
             SavingText(r.bytesBefore, r.bytesAfter);
    case FileStatus::Kept:
      return QStringLiteral("kept ") + SizeText(r.bytesBefore) + QStringLiteral(" (the result, ") +
             SizeText(r.bytesAfter) + QStringLiteral(", was not smaller)");
    case FileStatus::Skipped:
      return r.message.empty() ? QStringLiteral("skipped") : QStringLiteral("skipped: ") + Q(r.message);
    case FileStatus::Failed:
      return r.message.empty() ? QStringLiteral("failed") : QStringLiteral("failed: ") + Q(r.message);
    case FileStatus::NotDone:
      return QStringLiteral("not done");
  }
  // Reached only for a status that none of the cases above name; the result column is then left
  // empty.
  return {};
}

QString TotalText(const RunTotals& t) {
  const QLocale locale;
  // A stopped run counts the files it got to; those it did not are counted
  // at the end ("3 not done").
  const int processed = t.files - t.notDone;
  // With 10 files of which 3 were not done, processed is 7 and the text starts "7 files". A count
  // of exactly 1 takes the singular.
  QString text = processed == 1 ? QStringLiteral("1 file") : locale.toString(processed) + QStringLiteral(" files");
  if (t.bytesBefore > 0)
    text += QStringLiteral(": ") + SizesText(t.bytesBefore, t.bytesAfter) + QLatin1Char(' ') +
            SavingText(t.bytesBefore, t.bytesAfter);
  // Failed, skipped and kept are always listed, even when they are 0; the three counts after them
  // are added only when above 0.
  text += QStringLiteral(" \u2014 ") + locale.toString(t.failed) + QStringLiteral(" failed, ") +
          locale.toString(t.skipped) + QStringLiteral(" skipped, ") + locale.toString(t.kept) + QStringLiteral(" kept");
  if (t.sameSize > 0) text += QStringLiteral(", ") + locale.toString(t.sameSize) + QStringLiteral(" same size");
  if (t.larger > 0) text += QStringLiteral(", ") + locale.toString(t.larger) + QStringLiteral(" larger");
  if (t.notDone > 0) text += QStringLiteral(", ") + locale.toString(t.notDone) + QStringLiteral(" not done");
  return text;
}

}  // namespace tv
