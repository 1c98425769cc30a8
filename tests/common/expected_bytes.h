// The bytes the tests feed a merge and the bytes they expect of it, written from the merge's rule
// rather than taken from the engine. Plain C++: every test program uses it, natively and on
// Windows alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace expected {

// Bytes that differ from offset to offset and from seed to seed, so a misplaced cut shows.
inline std::string pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31 + i / 251) & 0xff);
    }
    return bytes;
}

// What a merge of inputs with these bytes writes, in list order: the first input that has any
// bytes whole, every later one from its byte 32 on. An input that cannot be read counts as empty.
inline std::string join(const std::vector<std::string>& inputs) {
    std::string bytes;
    for (const std::string& input : inputs) {
        if (bytes.empty()) bytes = input;
        else if (input.size() > 32) bytes += input.substr(32);
    }
    return bytes;
}

}  // namespace expected
