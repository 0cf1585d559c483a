// Run-time errors of the engine. Each carries a number and a description;
// the common error box shows the description, the failing procedure and
// the statement number (see error_box.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tv {

// The numbers the error box reports. They follow the classic run-time
// numbering so that messages read the same on every front end.
enum class ErrorNumber : int {
  InvalidProcedureCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  FileAlreadyExists = 58,
  DiskFull = 61,
  InputPastEnd = 62,
  PermissionDenied = 70,
  PathFileAccessError = 75,
  PathNotFound = 76,
  InvalidPicture = 481,
};

// Standard description of an error number ("Overflow", "File not found", ...).
std::string StandardDescription(ErrorNumber number);

class Error : public std::runtime_error {
 public:
  Error(int number, const std::string& description) : std::runtime_error(description), number_(number) {}
  explicit Error(ErrorNumber number) : Error(static_cast<int>(number), StandardDescription(number)) {}
  Error(ErrorNumber number, const std::string& description) : Error(static_cast<int>(number), description) {}
  int number() const { return number_; }
  std::string description() const { return what(); }

 private:
  int number_;
};

[[noreturn]] void Raise(ErrorNumber number);
[[noreturn]] void Raise(ErrorNumber number, const std::string& description);

// Checked narrowing and arithmetic: leaving the range raises Overflow,
// never wraps around.
std::int16_t ToInt16(std::int64_t value);
std::uint16_t ToUInt16(std::int64_t value);
std::int32_t ToInt32(std::int64_t value);
std::uint8_t ToByte(std::int64_t value);
std::int32_t MulInt32(std::int64_t a, std::int64_t b);
std::int32_t AddInt32(std::int64_t a, std::int64_t b);

// Rounds half to even, as the classic integer conversions do.
std::int64_t RoundHalfEven(double value);

}  // namespace tv
