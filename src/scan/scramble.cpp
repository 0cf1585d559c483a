/*
 * Scrambles and unscrambles bytes with a cyclic key: Transform pairs each byte with the next key
 * byte and applies the step.
 */
#include "scan/scramble.h"

#include "base/error.h"
#include "base/yield.h"

namespace tv {
namespace {

template <typename Step>
std::string Transform(const std::string& text, const std::string& key, Step step) {
  if (key.empty()) Raise(ErrorNumber::InvalidProcedureCall);
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  for (char ch : text) {
    YieldToEventLoop();
    const int c = static_cast<unsigned char>(ch);
    const int k = static_cast<unsigned char>(key[p]);
    if (++p == key.size()) p = 0;
    out.push_back(static_cast<char>(static_cast<unsigned char>(step(c, k))));
  }
  return out;
}

}  // namespace

std::string ScrambleText(const std::string& text, const std::string& key) {
  return Transform(text, key, [](int c, int k) {
    int v = c + k;
    // Subtracting 255 keeps results from 1 to 255: 200 + 100 = 300 becomes 45.
    if (v >= 256) v -= 255;
    return v;
  });
}

std::string UnscrambleText(const std::string& text, const std::string& key) {
  return Transform(text, key, [](int c, int k) {
    int v = c - k;
    // This undoes the scramble step: 45 - 100 = -55 becomes 200.
    if (v <= 0) v += 255;
    return v;
  });
}

}  // namespace tv
