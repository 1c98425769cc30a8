// Byte-string rules for texts in the ANSI code page (GBK): a byte from 0x81 to 0xFE starts a
// double-byte character, and the byte after it belongs to that character even when its value
// is that of a backslash. 0x80 and 0xFF are characters of one byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace merge {

inline bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Index of the first byte of the last character, or npos for an empty text.
size_t lastCharacterStart(std::string_view text);

// The last character is a single-byte backslash.
bool endsWithBackslash(std::string_view text);

// Index of the last single-byte backslash, or npos.
size_t lastBackslash(std::string_view text);

}  // namespace merge
