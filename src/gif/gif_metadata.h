// The descriptive blocks of a GIF file: its comment extensions and its
// XMP application extensions ("XMP DataXMP"), as raw bytes, for results
// that are to keep them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tv {

// The comment and XMP extensions of a GIF file, each whole (introducer to
// block terminator) and in file order, appended to `blocks`. The walk
// stops at the trailer or where the file is cut short or damaged; what
// was whole before that is kept. Never more than the file's size.
void CollectGifMetadata(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& blocks);

// Puts `blocks` into an encoded GIF file after its header, global colour
// table and a looping extension right after them; false (nothing
// changed) when the file is too short for that.
bool InsertGifMetadata(std::vector<std::uint8_t>& gif, std::span<const std::uint8_t> blocks);

}  // namespace tv
