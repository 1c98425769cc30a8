/*
 * Checks an MP4 file box by box, reading the top-level headers straight from disk and only the
 * moov box whole into memory. walkMp4 runs the loop over the file; boxAt parses one header inside
 * a buffer; walkInside recurses through trak, mdia, minf and stbl. The first box that does not fit
 * sets problem and ends the walk, keeping what was gathered so far.
 */
#include "tests/e2e/mp4_files.h"

#include <windows.h>

#include "platform/win32_handles.h"
#include "tests/e2e/driver.h"

namespace e2e {

namespace {

// Reads a big-endian 32-bit value, so the bytes 00 00 01 00 give 256.
uint32_t u32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A box's extent inside [from, to) of the buffer: its type, where its payload begins and where it
// ends. False when its size does not fit.
struct Box {
    std::string type;
    size_t payload = 0;
    size_t end = 0;
};
// A size of 1 means a 64-bit size follows the type, and a size of 0 means the box runs to `to`.
bool boxAt(const std::string& data, size_t from, size_t to, Box& box) {
    if (to - from < 8) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + from;
    uint64_t size = u32(p);
    box.type.assign(data, from + 4, 4);
    box.payload = from + 8;
    if (size == 1) {
        if (to - from < 16) return false;
        size = (uint64_t{u32(p + 8)} << 32) | u32(p + 12);
        box.payload = from + 16;
    } else if (size == 0) {
        size = to - from;
    }
    // A size of at least its own header keeps end past from, so the loop in walkInside always
    // advances.
    if (size < box.payload - from || size > to - from) return false;
    box.end = from + static_cast<size_t>(size);
    return true;
}

// Walks the boxes inside [from, to), into the containers on the way to a track's handler and
// sample sizes.
bool walkInside(const std::string& data, size_t from, size_t to, Mp4Walk& walk) {
    while (from < to) {
        Box box;
        if (!boxAt(data, from, to, box)) return false;
        // The track is added before descending, so the hdlr and stsz found inside it fill this
        // track and not an earlier one.
        if (box.type == "trak") walk.tracks.emplace_back();
        if (box.type == "trak" || box.type == "mdia" || box.type == "minf" || box.type == "stbl") {
            if (!walkInside(data, box.payload, box.end, walk)) return false;
        } else if (!walk.tracks.empty() && box.type == "hdlr" && box.end - box.payload >= 12) {
            // The handler type sits 8 bytes into the payload, after version, flags and a 4-byte
            // field.
            walk.tracks.back().handler.assign(data, box.payload + 8, 4);
        } else if (!walk.tracks.empty() && box.type == "stsz" && box.end - box.payload >= 12) {
            // The sample count follows version, flags and the 4-byte sample size.
            walk.tracks.back().samples = u32(reinterpret_cast<const unsigned char*>(data.data()) + box.payload + 8);
        }
        from = box.end;
    }
    return true;
}

}  // namespace

Mp4Walk walkMp4(const std::string& path) {
    Mp4Walk walk;
    int64_t size = 0;
    platform::UniqueFile file = openToRead(path, size);
    if (!file) {
        walk.problem = "cannot be opened";
        return walk;
    }
    int64_t position = 0;
    while (position < size) {
        unsigned char head[16];
        const int64_t left = size - position;
        // Sixteen bytes are read when available so that a 64-bit size can be taken; under 8 left
        // cannot hold any header.
        if (left < 8 || !readAt(file.get(), position, head, left >= 16 ? 16 : 8)) {
            walk.problem = "a box header cut short at " + std::to_string(position);
            return walk;
        }
        int64_t boxSize = u32(head);
        if (boxSize == 1) boxSize = left >= 16 ? static_cast<int64_t>((uint64_t{u32(head + 8)} << 32) | u32(head + 12)) : 0;
        if (boxSize == 0) boxSize = left;
        const std::string type(reinterpret_cast<const char*>(head) + 4, 4);
        if (boxSize < 8 || boxSize > left) {
            walk.problem = "the box " + type + " at " + std::to_string(position) + " does not fit in the file";
            return walk;
        }
        walk.top.push_back(type);
        if (type == "moov") {
            // Caps the in-memory copy at 64 MiB, which is 67,108,864 bytes.
            if (boxSize > (int64_t{64} << 20)) {
                walk.problem = "a moov of " + std::to_string(boxSize) + " bytes";
                return walk;
            }
            std::string moov(static_cast<size_t>(boxSize), '\0');
            Box box;
            // The buffer begins at moov's own header, so boxAt at 0 finds where its payload
            // starts.
            if (!readAt(file.get(), position, moov.data(), static_cast<DWORD>(boxSize)) ||
                !boxAt(moov, 0, moov.size(), box) || !walkInside(moov, box.payload, box.end, walk)) {
                walk.problem = "a box inside moov does not fit in what holds it";
                return walk;
            }
        }
        position += boxSize;
    }
    return walk;
}

}  // namespace e2e
