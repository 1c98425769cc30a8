// The folder prefix of any path-box text: the text itself, plus one backslash unless its last
// character already is a single-byte backslash (a trail byte of 0x5C is no backslash).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "merge/scan.h"

namespace {

struct LastCharacter {
    bool backslash = false;
    bool loneLeadByte = false;
};

// Walks the text character by character, as the code page defines them.
LastCharacter lastCharacter(const std::string& text) {
    LastCharacter last;
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const bool lead = byte >= 0x81 && byte <= 0xFE;  // code page 936's lead bytes
        const bool whole = lead && i + 1 < text.size();
        last.backslash = !lead && text[i] == '\\';
        last.loneLeadByte = lead && !whole;
        i += whole ? 2 : 1;
    }
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder(reinterpret_cast<const char*>(data), size);
    const std::string prefix = merge::folderPrefix(folder);
    const LastCharacter last = lastCharacter(folder);
    const std::string expected = last.backslash ? folder : folder + '\\';
    if (prefix != expected) std::abort();
    // A prefix is a folder path too: taking it again adds nothing. Not so after a lone lead byte,
    // which takes the added backslash as its trail byte; no text read from a control ends that way.
    if (!last.loneLeadByte && merge::folderPrefix(prefix) != prefix) std::abort();
    return 0;
}
