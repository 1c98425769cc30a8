// The backslash-pair collapse of any text, against a reference that first cuts the text into
// characters and then collapses pairs of backslash characters in one pass from the left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "texts/window.h"
#include "merge/merge.h"

namespace {

// Code page 936's lead bytes: 0x80 and 0xFF are characters of one byte.
bool isLead(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
}

std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> cut;
    for (size_t i = 0; i < text.size();) {
        const size_t length = isLead(text[i]) && i + 1 < text.size() ? 2 : 1;
        cut.push_back(text.substr(i, length));
        i += length;
    }
    return cut;
}

std::string reference(const std::string& text) {
    const std::vector<std::string> cut = characters(text);
    std::string collapsed;
    for (size_t i = 0; i < cut.size(); ++i) {
        collapsed += cut[i];
        if (cut[i] == "\\" && i + 1 < cut.size() && cut[i + 1] == "\\") ++i;
    }
    return collapsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string collapsed = merge::collapseBackslashPairs(path);
    if (collapsed != reference(path)) std::abort();
    const std::string line = merge::fileManagerCommandLine(path);
    if (line != std::string(texts::kFileManagerCommand) + '"' + collapsed + '"') std::abort();
    return 0;
}
