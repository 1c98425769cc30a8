/*
 * Checks a whole MP4 file, or the front of a large one, against strict rules and reads it into a
 * Movie, stopping at the first rule broken with its reason in the reader's error. Reader walks the
 * boxes top down: the top level, then ftyp, then moov with each trak (tkhd, edits, mdia, dinf,
 * stbl) and finally how the samples cover mdat. Each track's tables are collected in TrackTables
 * and then turned into per-sample offsets, sizes, decode and composition times and sync flags.
 * Reader carries state between steps: a tkhd volume checked once the handler is known, the current
 * track's shown end for its edit checks, and the largest chunk offset of any track for moov's co64
 * rule. Bytes is the bounds-checked big-endian cursor under every read.
 */
#include "tests/merge/mp4_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace mp4read {

namespace {

// 2^32, the first value a 32-bit size or offset cannot hold.
constexpr int64_t kU32Limit = int64_t{1} << 32;

// A stretch of bytes read front to back; every read is bounds-checked, and the first failure
// sticks with its reason.
class Bytes {
public:
    Bytes(std::string_view data, int64_t base) : data_(data), base_(base) {}
    bool ok() const { return ok_; }
    size_t left() const { return data_.size() - position_; }
    int64_t offset() const { return base_ + static_cast<int64_t>(position_); }
    // Once a read fails, ok_ stays false even for later reads that would fit, so a run of reads
    // can be checked once at the end; reads after a failure give 0 or an empty view.
    bool need(size_t n) {
        if (ok_ && left() < n) ok_ = false;
        return ok_;
    }
    // Reads n bytes big-endian; bytes 00 00 01 00 with n = 4 give 256. With n above 8 the high
    // bytes shift out, which the parsers use to skip reserved fields.
    uint64_t read(size_t n) {
        if (!need(n)) return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < n; ++i) value = value << 8 | static_cast<uint8_t>(data_[position_ + i]);
        position_ += n;
        return value;
    }
    uint8_t u8() { return static_cast<uint8_t>(read(1)); }
    uint16_t u16() { return static_cast<uint16_t>(read(2)); }
    uint32_t u32() { return static_cast<uint32_t>(read(4)); }
    uint64_t u64() { return read(8); }
    // Returns a view into the same bytes with no copy, valid only while the data behind data_
    // lives.
    std::string_view take(size_t n) {
        if (!need(n)) return {};
        std::string_view out = data_.substr(position_, n);
        position_ += n;
        return out;
    }
    std::string fourCc() { return std::string(take(4)); }

private:
    std::string_view data_;
    int64_t base_;
    size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace

// Checks only the layout of a configuration record up to its parameter set arrays, setting why on
// the first fault. Types other than avcC, hvcC and av1C pass unchecked.
bool recordWellFormed(const std::string& type, std::string_view record, std::string& why) {
    Bytes bytes(record, 0);
    if (type == "avcC") {
        // After the version come 3 bytes of profile, compatibility and level, then the length size
        // byte; the SPS count is the low five bits of the next byte.
        if (bytes.u8() != 1) return why = "avcC version not 1", false;
        bytes.read(3);
        bytes.u8();  // lengthSizeMinusOne
        const uint8_t sps = bytes.u8() & 0x1f;
        // A failed read gives 0, so a cut record is reported as an overrun rather than as holding
        // no SPS.
        if (bytes.ok() && sps == 0) return why = "avcC holds no SPS", false;
        // Each parameter set is a 16-bit length followed by that many bytes; the PPS list after
        // the SPS list has the same form.
        for (int i = 0; i < sps; ++i) bytes.take(bytes.u16());
        const uint8_t pps = bytes.u8();
        for (int i = 0; i < pps; ++i) bytes.take(bytes.u16());
        // High profiles may add chroma format fields: whatever follows is theirs.
        if (!bytes.ok()) return why = "avcC overruns its box", false;
    } else if (type == "hvcC") {
        if (bytes.u8() != 1) return why = "hvcC version not 1", false;
        // Skips the rest of the fixed hvcC header, 21 bytes, up to the count of arrays.
        bytes.read(21);
        const uint8_t arrays = bytes.u8();
        // Each array is a type byte, a 16-bit unit count, then units of 16-bit length and body.
        // The loops stop as soon as a read fails.
        for (int i = 0; i < arrays && bytes.ok(); ++i) {
            bytes.u8();
            const uint16_t units = bytes.u16();
            for (int u = 0; u < units && bytes.ok(); ++u) bytes.take(bytes.u16());
        }
        // Bytes after the arrays are no part of the record; a decoder reads the arrays and passes
        // them over, so a record that came with them is written as it came.
        if (!bytes.ok()) return why = "hvcC overruns its box", false;
    } else if (type == "av1C") {
        // Besides the first byte, only three more fixed bytes are required.
        if (bytes.u8() != 0x81) return why = "av1C marker or version wrong", false;
        bytes.read(3);
        if (!bytes.ok()) return why = "av1C cut", false;
    }
    return true;
}

namespace {

// One box as found by Reader::boxes, with positions in file terms.
struct Box {
    std::string type;
    int64_t offset = 0;     // in the file
    int64_t size = 0;       // header included
    int64_t header = 0;
    bool largeSize = false;
    // May be shorter than size - header when the box runs past the bytes at hand.
    std::string_view payload;  // what of it lies in the bytes at hand
};

struct TrackTables {
    // stsd entries are read into the track; these are the raw tables.
    std::vector<std::pair<uint32_t, uint32_t>> stts, ctts;
    // cttsSigned is set for a version 1 ctts, whose offsets are read as signed 32-bit values.
    bool cttsSigned = false, hasCtts = false;
    std::vector<uint32_t> stss;
    bool hasStss = false;
    struct Run {
        uint32_t firstChunk, samplesPerChunk, description;
    };
    std::vector<Run> stsc;
    // Nonzero means every sample has this size and sizes stays empty.
    uint32_t constantSize = 0;
    std::vector<uint32_t> sizes;
    uint32_t sampleCount = 0;
    std::vector<int64_t> chunkOffsets;
    // The dref entry count, the upper bound for each sample entry's data_reference_index.
    int drefEntries = 0;
    bool vmhd = false, smhd = false;
};

class Reader {
public:
    // The first failure's reason; empty while every check has passed.
    std::string error;

    // Keeps the first reason only and always returns false, so callers can write return fail(...).
    bool fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }

    // The boxes that tile `data` (which starts at file offset `base`) exactly. `whole`: the last
    // box may run past the bytes at hand (the front of a large file).
    bool boxes(std::string_view data, int64_t base, const std::string& parent, std::vector<Box>& out, int64_t end = -1) {
        Bytes bytes(data, base);
        const int64_t limit = end < 0 ? base + static_cast<int64_t>(data.size()) : end;
        int64_t at = base;
        while (at < limit) {
            Box box;
            box.offset = at;
            // Fewer than 8 bytes before the limit cannot hold a box header.
            if (limit - at < 8) return fail("trailing bytes in " + parent + " at " + std::to_string(at));
            const uint64_t small = bytes.u32();
            box.type = bytes.fourCc();
            if (!bytes.ok()) return fail("box header at " + std::to_string(at) + " lies past the bytes at hand");
            box.header = 8;
            // Size 1 means a 64-bit size follows, making a 16-byte header. That size must be at
            // least 2^32, and size 0 (to the end of the file) is refused.
            if (small == 1) {
                box.largeSize = true;
                box.header = 16;
                const uint64_t large = bytes.u64();
                if (!bytes.ok()) return fail("large size of " + box.type + " cut");
                if (large > static_cast<uint64_t>(INT64_MAX)) return fail("size of " + box.type + " past any file");
                box.size = static_cast<int64_t>(large);
                if (box.size < kU32Limit) return fail(box.type + " at " + std::to_string(at) + " has a 64-bit size it does not need");
            } else if (small == 0) {
                return fail(box.type + " at " + std::to_string(at) + " has size 0 (to the end of the file)");
            } else {
                box.size = static_cast<int64_t>(small);
            }
            if (box.size < box.header) return fail(box.type + " at " + std::to_string(at) + " is smaller than its header");
            if (box.size > limit - at) {
                return fail(box.type + " at " + std::to_string(at) + " overruns " + parent + " (" + std::to_string(box.size) +
                            " bytes, " + std::to_string(limit - at) + " left)");
            }
            const int64_t payloadStart = at + box.header;
            const int64_t haveEnd = std::min<int64_t>(at + box.size, base + static_cast<int64_t>(data.size()));
            box.payload = data.substr(static_cast<size_t>(payloadStart - base), static_cast<size_t>(std::max<int64_t>(0, haveEnd - payloadStart)));
            out.push_back(box);
            at += box.size;
            // The cursor is rebuilt at the next box, since the payload was not read through it. A
            // box after one that ends past the bytes at hand cannot be read.
            if (at < limit) {
                if (at - base > static_cast<int64_t>(data.size())) return fail("box after " + box.type + " lies past the bytes at hand");
                bytes = Bytes(data.substr(static_cast<size_t>(at - base)), at);
            }
        }
        return true;
    }

    // Gives the first box of the type, or nullptr, and stores the count of such boxes when asked.
    static const Box* only(const std::vector<Box>& boxes, const char* type, int* count = nullptr) {
        const Box* found = nullptr;
        int n = 0;
        for (const Box& box : boxes) {
            if (box.type == type) {
                if (!found) found = &box;
                ++n;
            }
        }
        if (count) *count = n;
        return found;
    }

    // Requires exactly one box of the type. With several, box is still set to the first, but the
    // call fails.
    bool one(const std::vector<Box>& boxes, const char* type, const std::string& parent, const Box*& box) {
        int count = 0;
        box = only(boxes, type, &count);
        if (count != 1) return fail(parent + " holds " + std::to_string(count) + " " + type + ", not one");
        return true;
    }

    // A box's payload starts header bytes past its offset in the file.
    bool children(const Box& box, std::vector<Box>& out) {
        return boxes(box.payload, box.offset + box.header, box.type, out);
    }

    // A full box's version and flags.
    bool fullBox(Bytes& bytes, const Box& box, uint8_t& version, uint32_t& flags, uint8_t highestVersion) {
        version = bytes.u8();
        flags = static_cast<uint32_t>(bytes.read(3));
        if (!bytes.ok()) return fail(box.type + " cut");
        if (version > highestVersion) return fail(box.type + " of version " + std::to_string(version));
        return true;
    }

    // The box must be read exactly: no cut and no bytes left over.
    bool ends(Bytes& bytes, const Box& box) {
        if (!bytes.ok()) return fail(box.type + " at " + std::to_string(box.offset) + " is cut short");
        if (bytes.left() != 0) return fail(box.type + " at " + std::to_string(box.offset) + " has " + std::to_string(bytes.left()) + " trailing bytes");
        return true;
    }

    // After the major brand, the minor version is skipped; what remains must be whole 4-byte
    // brands.
    bool ftyp(const Box& box, Movie& movie) {
        Bytes bytes(box.payload, box.offset + box.header);
        movie.majorBrand = bytes.fourCc();
        bytes.u32();
        if (!bytes.ok() || bytes.left() % 4 != 0) return fail("ftyp malformed");
        while (bytes.left()) movie.compatibleBrands.push_back(bytes.fourCc());
        return true;
    }

    bool mvhd(const Box& box, Movie& movie, uint32_t& nextTrack) {
        Bytes bytes(box.payload, box.offset + box.header);
        uint8_t version;
        uint32_t flags;
        if (!fullBox(bytes, box, version, flags, 1)) return false;
        // Version 1 uses 64-bit creation and modification times and a 64-bit duration, version 0
        // 32-bit ones.
        bytes.read(version ? 16 : 8);
        movie.timescale = bytes.u32();
        movie.duration = static_cast<int64_t>(bytes.read(version ? 8 : 4));
        const uint32_t rate = bytes.u32();
        const uint16_t volume = bytes.u16();
        // Skips reserved bytes, the 36-byte matrix and pre_defined, up to next_track_ID.
        bytes.read(10 + 36 + 24);
        nextTrack = bytes.u32();
        if (!ends(bytes, box)) return false;
        if (movie.timescale == 0) return fail("mvhd timescale 0");
        // 0x10000 is 1.0 as 16.16 fixed point and 0x100 is 1.0 as 8.8.
        if (rate != 0x10000 || volume != 0x100) return fail("mvhd rate or volume not 1.0");
        return true;
    }

    bool tkhd(const Box& box, Track& track, uint32_t movieTimescale) {
        Bytes bytes(box.payload, box.offset + box.header);
        uint8_t version;
        uint32_t flags;
        if (!fullBox(bytes, box, version, flags, 1)) return false;
        bytes.read(version ? 16 : 8);
        track.id = bytes.u32();
        bytes.u32();
        track.trackDuration = static_cast<int64_t>(bytes.read(version ? 8 : 4));
        // Skips the reserved bytes, layer and alternate group up to the volume, then the matrix up
        // to the 16.16 width and height.
        bytes.read(8 + 2 + 2);
        const uint16_t volume = bytes.u16();
        bytes.read(2 + 36);
        const uint32_t width = bytes.u32();
        const uint32_t height = bytes.u32();
        if (!ends(bytes, box)) return false;
        (void)movieTimescale;
        if (track.id == 0) return fail("tkhd track_ID 0");
        // Flag bit 1 marks an enabled track.
        if (!(flags & 1)) return fail("track " + std::to_string(track.id) + " is not enabled");
        // Keeps only the integer part of the 16.16 values.
        track.width = width >> 16;
        track.height = height >> 16;
        // The handler is not known yet, so trak checks the volume after hdlr has been read.
        trackVolume_ = volume;
        return true;
    }

    bool mdhd(const Box& box, Track& track) {
        Bytes bytes(box.payload, box.offset + box.header);
        uint8_t version;
        uint32_t flags;
        if (!fullBox(bytes, box, version, flags, 1)) return false;
        bytes.read(version ? 16 : 8);
        track.timescale = bytes.u32();
        track.mediaDuration = static_cast<int64_t>(bytes.read(version ? 8 : 4));
        bytes.u16();  // language
        bytes.u16();
        if (!ends(bytes, box)) return false;
        if (track.timescale == 0) return fail("mdhd timescale 0");
        return true;
    }

    // Reads up to the three reserved words; the name that follows is not checked and may be any
    // length.
    bool hdlr(const Box& box, Track& track) {
        Bytes bytes(box.payload, box.offset + box.header);
        uint8_t version;
        uint32_t flags;
        if (!fullBox(bytes, box, version, flags, 0)) return false;
        const uint32_t predefined = bytes.u32();
        track.handler = bytes.fourCc();
        bytes.read(12);
        if (!bytes.ok()) return fail("hdlr cut");
        if (predefined != 0) return fail("hdlr pre_defined not 0");
        if (track.handler != "vide" && track.handler != "soun") return fail("handler " + track.handler);
        return true;
    }

    bool dinf(const Box& box, TrackTables& tables) {
        std::vector<Box> inside;
        const Box* dref;
        if (!children(box, inside) || !one(inside, "dref", "dinf", dref)) return false;
        Bytes bytes(dref->payload, dref->offset + dref->header);
        uint8_t version;
        uint32_t flags;
        if (!fullBox(bytes, *dref, version, flags, 0)) return false;
        const uint32_t count = bytes.u32();
        std::vector<Box> entries;
        // bytes.ok() is tested first, so substr(8) runs only once the version, flags and count are
        // known to be there.
        if (!bytes.ok() || !boxes(dref->payload.substr(8), dref->offset + dref->header + 8, "dref", entries)) return fail("dref malformed");
        if (count == 0 || entries.size() != count) return fail("dref counts " + std::to_string(count) + " entries, holds " + std::to_string(entries.size()));
        for (const Box& entry : entries) {
            Bytes e(entry.payload, 0);
            e.u8();
            const uint32_t entryFlags = static_cast<uint32_t>(e.read(3));
            if (!e.ok()) return fail("dref entry cut");
            // Samples are read from this very file only when the entry says so.
            if (!(entryFlags & 1)) return fail("dref entry " + entry.type + " points outside the file");
        }
        tables.drefEntries = static_cast<int>(count);
        return true;
    }

    // The descriptors of an esds, ISO/IEC 14496-1: tag, a length of up to four 7-bit bytes, body.
    bool descriptor(Bytes& bytes, uint8_t& tag, std::string_view& body) {
        tag = bytes.u8();
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = bytes.u8();
            length = length << 7 | (b & 0x7f);
            if (!(b & 0x80)) break;
            if (i == 3) return fail("esds descriptor length too long");
        }
        body = bytes.take(length);
        if (!bytes.ok()) return fail("esds descriptor overruns its box");
        return true;
    }

    // The box must hold exactly one ES_Descriptor (tag 3). Inside it must come a
    // DecoderConfigDescriptor (tag 4) and an SLConfigDescriptor (tag 6); the DecoderSpecificInfo
    // (tag 5) inside the former becomes the entry's config.
    bool esds(const Box& box, SampleEntry& entry) {
        Bytes bytes(box.payload, box.offset + box.header);
        uint8_t version;
        uint32_t flags;
        if (!fullBox(bytes, box, version, flags, 0)) return false;
        uint8_t tag;
        std::string_view es;
        if (!descriptor(bytes, tag, es) || !ends(bytes, box)) return false;
        if (tag != 3) return fail("esds holds no ES_Descriptor");
        Bytes esBytes(es, 0);
        esBytes.u16();  // ES_ID
        const uint8_t esFlags = esBytes.u8();
        // The flags say whether a depended-on ES_ID, a length-prefixed URL and an OCR ES_ID
        // follow, in that order.
        if (esFlags & 0x80) esBytes.u16();
        if (esFlags & 0x40) esBytes.take(esBytes.u8());
        if (esFlags & 0x20) esBytes.u16();
        bool decoderConfig = false, slConfig = false;
        while (esBytes.ok() && esBytes.left()) {
            std::string_view body;
            if (!descriptor(esBytes, tag, body)) return false;
            if (tag == 4) {
                decoderConfig = true;
                Bytes dc(body, 0);
                entry.objectType = dc.u8();
                // The stream type is the top six bits of its byte, and 5 is audio. Buffer size,
                // maximum bitrate and average bitrate, 11 bytes, are skipped.
                const uint8_t streamType = dc.u8() >> 2;
                dc.read(3 + 4 + 4);
                if (!dc.ok()) return fail("DecoderConfigDescriptor cut");
                if (streamType != 5) return fail("esds stream type " + std::to_string(streamType) + ", not audio");
                while (dc.ok() && dc.left()) {
                    std::string_view info;
                    uint8_t infoTag;
                    if (!descriptor(dc, infoTag, info)) return false;
                    if (infoTag == 5) entry.config = std::string(info);
                }
            } else if (tag == 6) {
                slConfig = true;
            }
        }
        if (!esBytes.ok()) return fail("ES_Descriptor cut");
        if (!decoderConfig || !slConfig) return fail("esds lacks its DecoderConfigDescriptor or SLConfigDescriptor");
        // Object type 0x40 is MPEG-4 audio, whose config must be at least two bytes long.
        if (entry.objectType == 0x40 && entry.config.size() < 2) return fail("AAC esds without an AudioSpecificConfig");
        return true;
    }

    // Keeps the whole record payload as the entry's config once its layout passes.
    bool configRecord(const Box& box, SampleEntry& entry) {
        std::string why;
        if (!recordWellFormed(box.type, box.payload, why)) return fail(why);
        entry.configBox = box.type;
        entry.config = std::string(box.payload);
        return true;
    }

    // Relies on trak having read hdlr and dinf first: the handler picks video or audio fields, and
    // drefEntries bounds each data_reference_index.
    bool stsd(const Box& box, Track& track, const TrackTables& tables) {
        Bytes bytes(box.payload, box.offset + box.header);
        uint8_t version;
        uint32_t flags;
        if (!fullBox(bytes, box, version, flags, 0)) return false;
        const uint32_t count = bytes.u32();
        std::vector<Box> entries;
        if (!bytes.ok() || !boxes(box.payload.substr(8), box.offset + box.header + 8, "stsd", entries)) return false;
        if (count == 0 || entries.size() != count) return fail("stsd counts " + std::to_string(count) + " entries, holds " + std::to_string(entries.size()));
        for (const Box& e : entries) {
            SampleEntry entry;
            entry.format = e.type;
            Bytes b(e.payload, e.offset + e.header);
            b.read(6);
            const uint16_t reference = b.u16();
            // The fixed fields come to 78 bytes for video and 28 for audio. b.ok() below
            // guarantees that many bytes, so e.payload.substr(fixed) stays in range.
            size_t fixed;
            if (track.handler == "vide") {
                b.read(16);
                entry.width = b.u16();
                entry.height = b.u16();
                b.read(4 + 4 + 4 + 2 + 32 + 2 + 2);
                fixed = 78;
                if (entry.width == 0 || entry.height == 0) return fail(e.type + " without a picture size");
            } else {
                const uint16_t entryVersion = b.u16();
                b.read(6);
                entry.channels = b.u16();
                b.u16();  // samplesize
                b.read(4);
                // The sample rate is 16.16 fixed point; only its integer part is kept.
                entry.sampleRate = b.u32() >> 16;
                fixed = 28;
                if (entryVersion != 0) return fail(e.type + " is a QuickTime sound entry of version " + std::to_string(entryVersion));
                if (entry.channels == 0) return fail(e.type + " without channels");
            }
            if (!b.ok()) return fail(e.type + " cut");
            if (reference == 0 || reference > tables.drefEntries) return fail(e.type + " data_reference_index " + std::to_string(reference));
            std::vector<Box> inside;
            if (!boxes(e.payload.substr(fixed), e.offset + e.header + static_cast<int64_t>(fixed), e.type, inside)) return false;
            // The sample entry format decides which single configuration box it must hold; any
            // other format is refused.
            const char* needed = e.type == "avc1" || e.type == "avc3" ? "avcC"
                                 : e.type == "hvc1" || e.type == "hev1" ? "hvcC"
                                 : e.type == "av01" ? "av1C"
                                 : e.type == "mp4a" ? "esds"
                                 : nullptr;
            if (!needed) return fail("sample entry " + e.type + " is none this movie may hold");
            const Box* config;
            if (!one(inside, needed, e.type, config)) return false;
            if (std::string(needed) == "esds") {
                if (!esds(*config, entry)) return false;
                entry.configBox = "esds";
            } else if (!configRecord(*config, entry)) {
                return false;
            }
            track.entries.push_back(entry);
        }
        return true;
    }

    // The row count must fill the rest of the box exactly. It is multiplied in 64 bits, so a huge
    // count cannot wrap. The version is passed out so that ctts can learn whether its offsets are
    // signed.
    template <typename Row>
    bool table(const Box& box, uint8_t highestVersion, size_t rowSize, uint8_t& version, std::vector<Row>& rows, Row (*read)(Bytes&)) {
        Bytes bytes(box.payload, box.offset + box.header);
        uint32_t flags;
        if (!fullBox(bytes, box, version, flags, highestVersion)) return false;
        const uint32_t count = bytes.u32();
        if (!bytes.ok() || static_cast<uint64_t>(count) * rowSize != bytes.left()) {
            return fail(box.type + " counts " + std::to_string(count) + " entries in " + std::to_string(bytes.left()) + " bytes");
        }
        rows.reserve(count);
        for (uint32_t i = 0; i < count; ++i) rows.push_back(read(bytes));
        return ends(bytes, box);
    }

    // Requires exactly one stsd, stts, stsc and stsz, exactly one of stco and co64, and at most
    // one ctts and one stss. stsd is read first because samples() checks stsc's description
    // indices against track.entries.
    bool stbl(const Box& box, Track& track, TrackTables& tables) {
        std::vector<Box> inside;
        if (!children(box, inside)) return false;
        const Box *sd, *tts, *sc, *sz;
        if (!one(inside, "stsd", "stbl", sd) || !one(inside, "stts", "stbl", tts) || !one(inside, "stsc", "stbl", sc) ||
            !one(inside, "stsz", "stbl", sz)) {
            return false;
        }
        int stco = 0, co64 = 0, ctts = 0, stss = 0;
        only(inside, "stco", &stco);
        only(inside, "co64", &co64);
        only(inside, "ctts", &ctts);
        only(inside, "stss", &stss);
        if (stco + co64 != 1) return fail("stbl holds " + std::to_string(stco) + " stco and " + std::to_string(co64) + " co64");
        if (ctts > 1 || stss > 1) return fail("stbl holds more than one ctts or stss");
        if (!stsd(*sd, track, tables)) return false;
        uint8_t version;
        using Pair = std::pair<uint32_t, uint32_t>;
        auto pair = [](Bytes& b) { const uint32_t count = b.u32(); return Pair(count, b.u32()); };
        if (!table<Pair>(*tts, 0, 8, version, tables.stts, pair)) return false;
        if (const Box* c = only(inside, "ctts")) {
            tables.hasCtts = true;
            if (!table<Pair>(*c, 1, 8, version, tables.ctts, pair)) return false;
            tables.cttsSigned = version == 1;
        }
        if (const Box* s = only(inside, "stss")) {
            tables.hasStss = true;
            if (!table<uint32_t>(*s, 0, 4, version, tables.stss, [](Bytes& b) { return b.u32(); })) return false;
        }
        if (!table<TrackTables::Run>(*sc, 0, 12, version, tables.stsc, [](Bytes& b) {
                TrackTables::Run run;
                run.firstChunk = b.u32();
                run.samplesPerChunk = b.u32();
                run.description = b.u32();
                return run;
            })) {
            return false;
        }
        {
            Bytes bytes(sz->payload, sz->offset + sz->header);
            uint32_t flags;
            if (!fullBox(bytes, *sz, version, flags, 0)) return false;
            tables.constantSize = bytes.u32();
            tables.sampleCount = bytes.u32();
            if (!bytes.ok()) return fail("stsz cut");
            // With a constant size no table follows; otherwise each sample has a 4-byte size.
            const uint64_t expected = tables.constantSize ? 0 : uint64_t{tables.sampleCount} * 4;
            if (bytes.left() != expected) return fail("stsz counts " + std::to_string(tables.sampleCount) + " samples in " + std::to_string(bytes.left()) + " bytes");
            tables.sizes.reserve(tables.constantSize ? 0 : tables.sampleCount);
            if (!tables.constantSize) {
                for (uint32_t i = 0; i < tables.sampleCount; ++i) tables.sizes.push_back(bytes.u32());
            }
        }
        if (co64) {
            track.co64 = true;
            std::vector<uint64_t> offsets;
            if (!table<uint64_t>(*only(inside, "co64"), 0, 8, version, offsets, [](Bytes& b) { return b.u64(); })) return false;
            for (uint64_t o : offsets) {
                // Offsets are kept as int64_t, so a 64-bit offset above INT64_MAX is refused.
                if (o > static_cast<uint64_t>(INT64_MAX)) return fail("co64 offset past any file");
                tables.chunkOffsets.push_back(static_cast<int64_t>(o));
            }
        } else {
            std::vector<uint32_t> offsets;
            if (!table<uint32_t>(*only(inside, "stco"), 0, 4, version, offsets, [](Bytes& b) { return b.u32(); })) return false;
            tables.chunkOffsets.assign(offsets.begin(), offsets.end());
        }
        return samples(track, tables);
    }

    // The sample tables made into samples, each count checked against the others.
    bool samples(Track& track, const TrackTables& t) {
        const std::string name = "track " + std::to_string(track.id) + ": ";
        const uint64_t count = t.sampleCount;
        // A track with no samples is refused before any table is cross-checked.
        if (count == 0) return fail(name + "no samples");
        uint64_t sum = 0;
        for (const auto& [n, delta] : t.stts) sum += n;
        if (sum != count) return fail(name + "stts counts " + std::to_string(sum) + " samples, stsz " + std::to_string(count));
        if (t.hasCtts) {
            sum = 0;
            for (const auto& [n, offset] : t.ctts) sum += n;
            if (sum != count) return fail(name + "ctts counts " + std::to_string(sum) + " samples, stsz " + std::to_string(count));
        }
        for (size_t i = 0; i < t.stss.size(); ++i) {
            // stss numbers are 1-based and strictly ascending, each within the sample count.
            if (t.stss[i] == 0 || t.stss[i] > count || (i && t.stss[i] <= t.stss[i - 1])) {
                return fail(name + "stss entry " + std::to_string(i) + " (" + std::to_string(t.stss[i]) + ") out of order or range");
            }
        }
        const size_t chunks = t.chunkOffsets.size();
        track.chunks = chunks;
        // Runs must start at chunk 1 and ascend, name only existing chunks and sample entries, and
        // never hold empty chunks.
        if (t.stsc.empty() || t.stsc[0].firstChunk != 1) return fail(name + "stsc does not start at chunk 1");
        for (size_t i = 0; i < t.stsc.size(); ++i) {
            const auto& run = t.stsc[i];
            if (i && run.firstChunk <= t.stsc[i - 1].firstChunk) return fail(name + "stsc first_chunk not ascending");
            if (run.firstChunk > chunks) return fail(name + "stsc names chunk " + std::to_string(run.firstChunk) + " of " + std::to_string(chunks));
            if (run.samplesPerChunk == 0) return fail(name + "stsc run of empty chunks");
            if (run.description == 0 || run.description > track.entries.size()) return fail(name + "stsc sample description " + std::to_string(run.description));
        }
        track.samples.resize(count);
        // Chunks and sizes give each sample its offset.
        uint64_t index = 0;
        int64_t largestOffset = 0;
        for (size_t run = 0; run < t.stsc.size(); ++run) {
            const uint64_t first = t.stsc[run].firstChunk;
            // A run covers its chunks up to the next run's first chunk; the last run goes on to
            // the final chunk. With runs (1, 2 per chunk) and (3, 1 per chunk) over 4 chunks,
            // chunks 1 and 2 hold 2 samples each and chunks 3 and 4 hold 1, six in all.
            const uint64_t last = run + 1 < t.stsc.size() ? t.stsc[run + 1].firstChunk : chunks + 1;
            for (uint64_t chunk = first; chunk < last; ++chunk) {
                int64_t offset = t.chunkOffsets[chunk - 1];
                largestOffset = std::max(largestOffset, offset);
                for (uint32_t k = 0; k < t.stsc[run].samplesPerChunk; ++k) {
                    if (index >= count) return fail(name + "stsc holds more samples than stsz");
                    Sample& s = track.samples[index];
                    s.offset = offset;
                    s.size = t.constantSize ? t.constantSize : t.sizes[index];
                    s.description = t.stsc[run].description;
                    // Samples within a chunk lie back to back from the chunk's offset.
                    offset += s.size;
                    ++index;
                }
            }
        }
        if (index != count) return fail(name + "stsc holds " + std::to_string(index) + " samples, stsz " + std::to_string(count));
        if (!track.co64 && largestOffset >= kU32Limit) return fail(name + "an offset past 32 bits in stco");
        // Kept across tracks so that moov can tell whether any offset needed co64.
        largestOffset_ = std::max(largestOffset_, largestOffset);
        index = 0;
        int64_t dts = 0;
        for (const auto& [n, delta] : t.stts) {
            // Decode times add up the deltas: stts (3, 1000) gives 0, 1000 and 2000, and
            // samplesEnd becomes 3000.
            for (uint32_t k = 0; k < n; ++k) track.samples[index++].dts = dts, dts += delta;
        }
        track.samplesEnd = dts;
        index = 0;
        for (const auto& [n, offset] : t.ctts) {
            // Version 1 reads the value as signed. A version 0 value above INT32_MAX cannot fit
            // ctsOffset and is refused.
            const int64_t value = t.cttsSigned ? static_cast<int32_t>(offset) : static_cast<int64_t>(offset);
            if (value > INT32_MAX) return fail(name + "ctts offset past 31 bits");
            for (uint32_t k = 0; k < n; ++k) track.samples[index++].ctsOffset = static_cast<int32_t>(value);
        }
        // Where the media's pictures end when shown: past the end of the decode times where frames
        // are reordered.
        for (size_t i = 0; i < track.samples.size(); ++i) {
            const Sample& s = track.samples[i];
            const int64_t next = i + 1 < track.samples.size() ? track.samples[i + 1].dts : track.samplesEnd;
            // Each sample is shown until its composition time plus its decode duration: dts 0,
            // offset 2000, next dts 1000 gives 3000.
            shownEnd_ = std::max(shownEnd_, s.dts + s.ctsOffset + (next - s.dts));
        }
        // Without stss every sample is a sync sample; with it only the listed 1-based samples are.
        for (Sample& s : track.samples) s.sync = !t.hasStss;
        for (uint32_t sync : t.stss) track.samples[sync - 1].sync = true;
        return true;
    }

    bool trak(const Box& box, Movie& movie) {
        Track track;
        // samples() only raises shownEnd_, so it starts from zero for each track.
        shownEnd_ = 0;
        TrackTables tables;
        std::vector<Box> inside;
        const Box *th, *md;
        if (!children(box, inside) || !one(inside, "tkhd", "trak", th) || !one(inside, "mdia", "trak", md)) return false;
        if (!tkhd(*th, track, movie.timescale)) return false;
        int edts = 0;
        if (const Box* e = only(inside, "edts", &edts)) {
            if (edts > 1) return fail("trak holds more than one edts");
            std::vector<Box> edit;
            const Box* elst;
            if (!children(*e, edit) || !one(edit, "elst", "edts", elst)) return false;
            Bytes bytes(elst->payload, elst->offset + elst->header);
            uint8_t version;
            uint32_t flags;
            if (!fullBox(bytes, *elst, version, flags, 1)) return false;
            const uint32_t count = bytes.u32();
            // A version 1 entry is 20 bytes (64-bit duration and media time plus rate), a version
            // 0 entry 12.
            if (!bytes.ok() || static_cast<uint64_t>(count) * (version ? 20 : 12) != bytes.left()) return fail("elst counts wrong");
            for (uint32_t i = 0; i < count; ++i) {
                Edit entry;
                entry.segmentDuration = static_cast<int64_t>(bytes.read(version ? 8 : 4));
                // A version 0 media time is read as signed 32-bit, so 0xFFFFFFFF gives -1, the
                // mark of an empty edit.
                entry.mediaTime = version ? static_cast<int64_t>(bytes.u64()) : static_cast<int32_t>(bytes.u32());
                const uint32_t rate = bytes.u32();
                if (rate != 0x10000) return fail("edit of rate other than 1");
                if (entry.mediaTime < -1) return fail("edit media_time below -1");
                track.edits.push_back(entry);
            }
            if (!ends(bytes, *elst)) return false;
            if (track.edits.empty()) return fail("empty elst");
        }
        std::vector<Box> media;
        const Box *mh, *hd, *mi;
        if (!children(*md, media) || !one(media, "mdhd", "mdia", mh) || !one(media, "hdlr", "mdia", hd) || !one(media, "minf", "mdia", mi)) return false;
        if (!mdhd(*mh, track) || !hdlr(*hd, track)) return false;
        std::vector<Box> info;
        const Box *di, *st, *header;
        if (!children(*mi, info) || !one(info, "dinf", "minf", di) || !one(info, "stbl", "minf", st)) return false;
        if (!one(info, track.handler == "vide" ? "vmhd" : "smhd", "minf", header)) return false;
        // A video track must have volume 0 and a sound track 0x100, that is 1.0.
        if (track.handler == "vide" ? trackVolume_ != 0 : trackVolume_ != 0x100) return fail("tkhd volume wrong for its kind");
        if (track.handler == "vide" && (track.width == 0 || track.height == 0)) return fail("video tkhd without a size");
        // dinf must come before stbl, because stsd checks each data_reference_index against the
        // dref count.
        if (!dinf(*di, tables) || !stbl(*st, track, tables)) return false;
        if (!durations(track, movie)) return false;
        movie.tracks.push_back(std::move(track));
        return true;
    }

    // mdhd holds the sum of the sample durations; tkhd what the edits play (all of the media
    // without edits), in the movie's timescale, rounded either way.
    bool durations(Track& track, const Movie& movie) {
        const std::string name = "track " + std::to_string(track.id) + ": ";
        if (track.mediaDuration != track.samplesEnd) {
            return fail(name + "mdhd duration " + std::to_string(track.mediaDuration) + ", samples last " + std::to_string(track.samplesEnd));
        }
        // Converts track units to movie units: 90000 at a track timescale of 90000 and a movie
        // timescale of 1000 gives 1000.
        auto toMovie = [&](int64_t media) { return static_cast<double>(media) * movie.timescale / track.timescale; };
        double expected = 0;
        if (track.edits.empty()) {
            expected = toMovie(track.mediaDuration);
        } else {
            for (size_t i = 0; i < track.edits.size(); ++i) {
                const Edit& edit = track.edits[i];
                // Media times are the samples' composition times: with reordered frames they run
                // past the sum of the decode steps.
                if (edit.mediaTime >= 0 && edit.mediaTime > shownEnd_) return fail(name + "edit starts past the media");
                // An edit may not play more than what is shown from its media time on, converted
                // to movie units, with one unit of slack.
                if (edit.mediaTime >= 0 && toMovie(shownEnd_ - edit.mediaTime) + 1 < edit.segmentDuration) {
                    return fail(name + "edit plays past the end of the media");
                }
                // Empty edits count only their duration.
                expected += static_cast<double>(edit.segmentDuration);
            }
        }
        if (std::fabs(static_cast<double>(track.trackDuration) - expected) > 1) {
            return fail(name + "tkhd duration " + std::to_string(track.trackDuration) + ", edits or media last " + std::to_string(expected));
        }
        return true;
    }

    bool moov(const Box& box, Movie& movie) {
        std::vector<Box> inside;
        const Box* mh;
        if (!children(box, inside) || !one(inside, "mvhd", "moov", mh)) return false;
        // mvex marks a fragmented movie, which is refused.
        if (only(inside, "mvex")) return fail("moov holds mvex: a fragmented movie");
        uint32_t nextTrack = 0;
        if (!mvhd(*mh, movie, nextTrack)) return false;
        std::set<uint32_t> ids;
        for (const Box& b : inside) {
            // Tracks are read in box order, and each trak call adds its track to movie.tracks.
            if (b.type == "trak" && !trak(b, movie)) return false;
        }
        if (movie.tracks.empty()) return fail("moov holds no track");
        int64_t longest = 0;
        for (const Track& t : movie.tracks) {
            if (!ids.insert(t.id).second) return fail("two tracks of ID " + std::to_string(t.id));
            // next_track_ID must be above every track ID.
            if (t.id >= nextTrack) return fail("mvhd next_track_ID not past every track's");
            longest = std::max(longest, t.trackDuration);
        }
        // The movie's duration must equal the longest track duration exactly.
        if (movie.duration != longest) return fail("mvhd duration " + std::to_string(movie.duration) + ", longest track " + std::to_string(longest));
        // 64-bit chunk offsets only in a file that needs them (for every track or for those that do).
        for (const Track& t : movie.tracks) {
            // co64 is allowed only when some chunk offset in some track reached 2^32.
            if (t.co64 && largestOffset_ < kU32Limit) return fail("track " + std::to_string(t.id) + ": co64 where every offset fits stco");
        }
        return true;
    }

    // The media data holds the samples of every track, back to back, and nothing else.
    bool coverage(const Movie& movie) {
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (const Track& t : movie.tracks) {
            for (const Sample& s : t.samples) {
                // Every sample must lie inside the mdat payload. Samples of size zero take up no
                // bytes and are left out of the spans.
                if (s.offset < movie.mdatPayload || s.offset + s.size > movie.mdatEnd) {
                    return fail("track " + std::to_string(t.id) + ": a sample at " + std::to_string(s.offset) + " lies outside mdat");
                }
                if (s.size) spans.emplace_back(s.offset, s.offset + s.size);
            }
        }
        // Sorted by start, the spans must follow on with no gap and no overlap. For a payload of
        // 100 to 300, spans 100 to 200 and 200 to 300 pass, while 100 to 190 and 200 to 300 leave
        // bytes 190 to 200 unowned.
        std::sort(spans.begin(), spans.end());
        int64_t at = movie.mdatPayload;
        for (const auto& [from, to] : spans) {
            if (from < at) return fail("samples overlap at " + std::to_string(from));
            if (from > at) return fail("mdat bytes " + std::to_string(at) + "-" + std::to_string(from) + " belong to no sample");
            at = to;
        }
        if (at != movie.mdatEnd) return fail("mdat bytes from " + std::to_string(at) + " on belong to no sample");
        return true;
    }

    bool file(std::string_view front, int64_t fileSize, Movie& movie) {
        std::vector<Box> top;
        // The limit is the file size, so mdat may run past the front while every other box must
        // lie within it.
        if (!boxes(front, 0, "the file", top, fileSize)) return false;
        if (top.empty() || top[0].type != "ftyp") return fail("the file does not start with ftyp");
        int moovs = 0, mdats = 0;
        only(top, "moov", &moovs);
        only(top, "mdat", &mdats);
        if (moovs != 1 || mdats != 1) return fail(std::to_string(moovs) + " moov and " + std::to_string(mdats) + " mdat, not one each");
        const Box* mdat = only(top, "mdat");
        const Box* mv = only(top, "moov");
        for (const Box& b : top) {
            if (b.type == "moof" || b.type == "mfra" || b.type == "sidx") return fail("a fragmented movie (" + b.type + ")");
            // Only ftyp, moov, mdat, free, skip and uuid may stand at the top level.
            if (b.type != "ftyp" && b.type != "moov" && b.type != "mdat" && b.type != "free" && b.type != "skip" && b.type != "uuid") {
                return fail("top-level box " + b.type);
            }
        }
        if (only(top, "ftyp") != &top[0] || std::count_if(top.begin(), top.end(), [](const Box& b) { return b.type == "ftyp"; }) != 1) {
            return fail("more than one ftyp");
        }
        // moov must come before mdat and lie wholly within the front, because its tables are read
        // from the bytes at hand.
        if (mv->offset > mdat->offset) return fail("moov after mdat: a player must read the whole file before it plays");
        if (mv->offset + mv->size > static_cast<int64_t>(front.size())) return fail("moov lies past the bytes at hand");
        movie.moovOffset = mv->offset;
        movie.mdatOffset = mdat->offset;
        movie.mdatPayload = mdat->offset + mdat->header;
        movie.mdatEnd = mdat->offset + mdat->size;
        movie.mdatLargeSize = mdat->largeSize;
        // coverage runs last, since it needs the samples read by moov and the mdat bounds set
        // above.
        return ftyp(top[0], movie) && moov(*mv, movie) && coverage(movie);
    }

private:
    // Set by tkhd and checked in trak once hdlr has given the handler.
    uint16_t trackVolume_ = 0;
    int64_t shownEnd_ = 0;  // of the track being read
    int64_t largestOffset_ = 0;  // of any chunk
};

}  // namespace

// The earliest composition time is taken first. Leading empty edits add their duration in movie
// units. The first edit with media shows from its media time, so a first picture later than that
// time adds the gap. For example, an empty edit of 500 at movie timescale 1000, then media from
// time 1000 whose first picture is at 1000, gives 0.5 seconds. With no edits, a first composition
// time of 2000 at timescale 1000 gives 2 seconds.
double Track::firstShownSeconds(uint32_t movieTimescale) const {
    int64_t first = INT64_MAX;
    for (const Sample& s : samples) first = std::min(first, s.dts + s.ctsOffset);
    if (samples.empty()) return 0;
    // Empty edits delay the track; the first edit of media names the media time shown at its start.
    double delay = 0;
    for (const Edit& edit : edits) {
        if (edit.mediaTime < 0) {
            delay += static_cast<double>(edit.segmentDuration) / movieTimescale;
            continue;
        }
        return delay + static_cast<double>(std::max<int64_t>(0, first - edit.mediaTime)) / timescale;
    }
    return delay + static_cast<double>(first) / timescale;
}

// For a file held whole in memory: its length is the file size.
bool read(std::string_view file, Movie& movie, std::string& error) {
    return readFront(file, static_cast<int64_t>(file.size()), movie, error);
}

// The movie is reset first, so nothing from an earlier call survives. The call succeeds only when
// the walk passes and no failure was recorded.
bool readFront(std::string_view front, int64_t fileSize, Movie& movie, std::string& error) {
    movie = Movie();
    Reader reader;
    const bool ok = reader.file(front, fileSize, movie);
    error = reader.error;
    return ok && error.empty();
}

}  // namespace mp4read
