/*
 * Implements the run-time errors. It gives standard descriptions per number, Raise helpers that
 * throw Error, and checked narrowing and 32-bit arithmetic that share one template and throw
 * Overflow instead of wrapping. RoundHalfEven also throws Overflow for input that is not finite or
 * is very large.
 */
#include "base/error.h"

#include <cmath>
#include <limits>

namespace tv {

std::string StandardDescription(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::InvalidProcedureCall: return "Invalid procedure call or argument";
    case ErrorNumber::Overflow: return "Overflow";
    case ErrorNumber::OutOfMemory: return "Out of memory";
    case ErrorNumber::SubscriptOutOfRange: return "Subscript out of range";
    case ErrorNumber::FileNotFound: return "File not found";
    case ErrorNumber::BadFileMode: return "Bad file mode";
    case ErrorNumber::FileAlreadyOpen: return "File already open";
    case ErrorNumber::DeviceIoError: return "Device I/O error";
    case ErrorNumber::FileAlreadyExists: return "File already exists";
    case ErrorNumber::DiskFull: return "Disk full";
    case ErrorNumber::InputPastEnd: return "Input past end of file";
    case ErrorNumber::PermissionDenied: return "Permission denied";
    case ErrorNumber::PathFileAccessError: return "Path/File access error";
    case ErrorNumber::PathNotFound: return "Path not found";
    case ErrorNumber::InvalidPicture: return "Invalid picture";
  }
  // Reached for a number the switch does not list, such as an int cast to ErrorNumber without a
  // matching enumerator.
  return "Application-defined or object-defined error";
}

void Raise(ErrorNumber number) { throw Error(number); }
void Raise(ErrorNumber number, const std::string& description) { throw Error(number, description); }

namespace {
template <typename T>
T Narrow(std::int64_t value) {
  // The range test runs in 64 bits before the cast, so ToByte(256) and ToInt16(-32769) raise
  // Overflow, while ToByte(255) returns 255.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) Raise(ErrorNumber::Overflow);
  return static_cast<T>(value);
}
}  // namespace

std::int16_t ToInt16(std::int64_t value) { return Narrow<std::int16_t>(value); }
std::uint16_t ToUInt16(std::int64_t value) { return Narrow<std::uint16_t>(value); }
std::int32_t ToInt32(std::int64_t value) { return Narrow<std::int32_t>(value); }
std::uint8_t ToByte(std::int64_t value) { return Narrow<std::uint8_t>(value); }

std::int32_t MulInt32(std::int64_t a, std::int64_t b) {
  // Operands are 32-bit in every caller, so the 64-bit product is exact.
  if (a > std::numeric_limits<std::int32_t>::max() || a < std::numeric_limits<std::int32_t>::min() ||
      b > std::numeric_limits<std::int32_t>::max() || b < std::numeric_limits<std::int32_t>::min())
    Raise(ErrorNumber::Overflow);
  // With both operands inside 32 bits the product fits in 64 bits, so only the result needs
  // checking: 65536 * 32768 is 2^31 and raises Overflow.
  return ToInt32(a * b);
}

// The 64-bit sum is exact for 32-bit operands; 2147483647 + 1 raises Overflow.
std::int32_t AddInt32(std::int64_t a, std::int64_t b) { return ToInt32(a + b); }

std::int64_t RoundHalfEven(double value) {
  // The 9e18 bound keeps the value below the int64 limit of about 9.22e18, so the cast below stays
  // in range.
  if (!std::isfinite(value) || std::fabs(value) > 9.0e18) Raise(ErrorNumber::Overflow);
  return static_cast<std::int64_t>(std::nearbyint(value));  // default rounding mode: to nearest, ties to even
}

}  // namespace tv
