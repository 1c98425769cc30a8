"""FLV files taken apart and put together again by the client tests, written from the public
descriptions of FLV (a 9-byte header, then tags, each followed by a 4-byte previous-tag-size),
AMF0, Enhanced RTMP, the HEVC decoder configuration record (ISO/IEC 14496-15) and the AV1 codec
configuration record (AV1-ISOBMFF). Only what the fixtures need: made-up damage, reconnects,
split recordings, and HEVC/AV1 streams packed into FLV by hand where ffmpeg cannot.
"""
import struct

AUDIO, VIDEO, SCRIPT = 8, 9, 18


class Tag:
    """One tag: its type (the byte's low 5 bits), time in ms (32 bits), StreamID and payload;
    `offset` is where its header starts in the file it was read from."""

    def __init__(self, kind, time, payload, stream_id=0, offset=None):
        self.kind, self.time, self.payload, self.stream_id, self.offset = kind, time, payload, stream_id, offset

    def copy(self, **changes):
        tag = Tag(self.kind, self.time, self.payload, self.stream_id)
        for key, value in changes.items():
            setattr(tag, key, value)
        return tag

    @property
    def size(self):
        """Bytes in a file: header, payload and the previous-tag-size after it."""
        return 11 + len(self.payload) + 4

    def is_config(self):
        """A decoder configuration: AVC/HEVC sequence header, AAC AudioSpecificConfig, an enhanced
        SequenceStart."""
        p = self.payload
        if self.kind == VIDEO and len(p) >= 2:
            if p[0] & 0x80:
                return p[0] & 0x0F == 0
            return p[0] & 0x0F in (7, 12) and p[1] == 0
        if self.kind == AUDIO and len(p) >= 2:
            return p[0] >> 4 == 10 and p[1] == 0
        return False

    def is_sequence_end(self):
        p = self.payload
        if self.kind != VIDEO or len(p) < 2:
            return False
        return p[0] & 0x0F == 2 if p[0] & 0x80 else p[0] & 0x0F in (7, 12) and p[1] == 2

    def is_frame(self):
        """Audio or video that plays: no configuration, no end of sequence, not empty."""
        return self.kind in (AUDIO, VIDEO) and len(self.payload) > 0 and not self.is_config() and \
            not self.is_sequence_end()

    def is_keyframe(self):
        return self.kind == VIDEO and self.is_frame() and (self.payload[0] >> 4) & 0x07 == 1

    def script_name(self):
        p = self.payload
        if self.kind != SCRIPT or len(p) < 3 or p[0] != 2:
            return None
        n = struct.unpack(">H", p[1:3])[0]
        return p[3:3 + n].decode("latin-1")


def header(audio=True, video=True):
    """The 9-byte file header and the first previous-tag-size (0)."""
    return b"FLV\x01" + bytes([(4 if audio else 0) | (1 if video else 0)]) + struct.pack(">I", 9) + b"\0\0\0\0"


def tag_bytes(tag):
    p = tag.payload
    head = bytes([tag.kind, len(p) >> 16 & 0xFF, len(p) >> 8 & 0xFF, len(p) & 0xFF,
                  tag.time >> 16 & 0xFF, tag.time >> 8 & 0xFF, tag.time & 0xFF, tag.time >> 24 & 0xFF,
                  tag.stream_id >> 16 & 0xFF, tag.stream_id >> 8 & 0xFF, tag.stream_id & 0xFF])
    return head + p + struct.pack(">I", 11 + len(p))


def write(path, tags, audio=True, video=True):
    """A whole FLV file of `tags`, every back-pointer right."""
    with open(path, "wb") as f:
        f.write(header(audio, video))
        for tag in tags:
            f.write(tag_bytes(tag))


def read(path):
    return parse(open(path, "rb").read())


def parse(data):
    """The header flags and the tags of an FLV file's bytes, read strictly: it stops at the first
    tag whose header or payload is not whole or whose previous-tag-size disagrees. Returns (flags,
    tags, end), end being where the last whole tag's back-pointer ends."""
    if data[:3] != b"FLV" or len(data) < 13:
        raise ValueError("not FLV")
    flags = data[4]
    position = struct.unpack(">I", data[5:9])[0] + 4
    tags = []
    while position + 11 <= len(data):
        kind = data[position] & 0x1F
        size = int.from_bytes(data[position + 1:position + 4], "big")
        time = int.from_bytes(data[position + 4:position + 7], "big") | data[position + 7] << 24
        stream_id = int.from_bytes(data[position + 8:position + 11], "big")
        end = position + 11 + size
        if kind not in (AUDIO, VIDEO, SCRIPT) or end + 4 > len(data) or \
                struct.unpack(">I", data[end:end + 4])[0] != 11 + size:
            break
        tags.append(Tag(kind, time, data[position + 11:end], stream_id, position))
        position = end + 4
    return flags, tags, position


# --- AMF0, as onMetaData and other script tags carry it ---

def amf_string(text):
    raw = text.encode("utf-8")
    return struct.pack(">BH", 2, len(raw)) + raw


def amf_value(value):
    if isinstance(value, LongString):
        raw = value.text.encode("utf-8")
        return struct.pack(">BI", 0x0C, len(raw)) + raw
    if isinstance(value, bool):
        return bytes([1, 1 if value else 0])
    if isinstance(value, (int, float)):
        return b"\0" + struct.pack(">d", value)
    if isinstance(value, str):
        return amf_string(value)
    if isinstance(value, list):
        return struct.pack(">BI", 0x0A, len(value)) + b"".join(amf_value(v) for v in value)
    if isinstance(value, dict):
        return b"\x03" + amf_properties(value)
    raise TypeError(value)


def amf_properties(pairs):
    out = b""
    for key, value in pairs.items():
        raw = key.encode("utf-8")
        out += struct.pack(">H", len(raw)) + raw + amf_value(value)
    return out + b"\0\0\x09"


class LongString:
    """AMF0's long string (type 0x0C), which some writers use for any text."""

    def __init__(self, text):
        self.text = text


def script(name, pairs, time=0):
    """A script tag: the event name, then its properties as an ECMA array (in the given order)."""
    return Tag(SCRIPT, time, amf_string(name) + struct.pack(">BI", 8, len(pairs)) + amf_properties(pairs))


# --- HEVC: Annex-B from libx265 into the FLV forms, and back ---

def annexb_nalus(data):
    """The NAL units of an Annex-B stream, without their start codes."""
    starts, i = [], 0
    while True:
        i = data.find(b"\0\0\1", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    nalus = []
    for n, start in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(data)
        nalu = data[start:end]
        if n + 1 < len(starts) and nalu.endswith(b"\0"):
            nalu = nalu[:-1]  # the zero byte of the next 4-byte start code
        nalus.append(nalu)
    return nalus


def hevc_type(nalu):
    return nalu[0] >> 1 & 0x3F


def hevc_access_units(data):
    """(parameter sets, pictures): the VPS, SPS and PPS, and each picture's other NAL units, one
    list per picture (libx265 writes one slice a picture at these sizes)."""
    parameter_sets, pictures, pending = {}, [], []
    for nalu in annexb_nalus(data):
        kind = hevc_type(nalu)
        if kind in (32, 33, 34):
            parameter_sets.setdefault(kind, nalu)
        elif kind < 32:
            pictures.append(pending + [nalu])
            pending = []
        elif kind != 35:  # access unit delimiters are left out, as in MP4
            pending.append(nalu)
    return parameter_sets, pictures


def hevc_config(parameter_sets):
    """The HEVCDecoderConfigurationRecord. The profile, tier, level and constraint flags are the
    SPS's general profile_tier_level, which follows its first byte; chroma 4:2:0 and 8 bits are
    what the fixtures encode."""
    sps = parameter_sets[33]
    rbsp = sps[2:].replace(b"\0\0\3", b"\0\0")
    sub_layers = (rbsp[0] >> 1 & 7) + 1
    nested = rbsp[0] & 1
    ptl = rbsp[1:13]
    # configurationVersion; the 12 bytes of general_profile_tier_level as the SPS has them; no
    # spatial segmentation or parallelism; 4:2:0; 8-bit luma and chroma; no frame rate; then the
    # temporal layers, their nesting and 4-byte NAL unit lengths.
    record = (bytes([1]) + ptl[:12] + bytes([0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0,
                                             sub_layers << 3 | nested << 2 | 3]))
    record += bytes([len(parameter_sets)])
    for kind in (32, 33, 34):
        nalu = parameter_sets[kind]
        record += bytes([0x80 | kind]) + struct.pack(">HH", 1, len(nalu)) + nalu
    return record


def length_prefixed(nalus):
    return b"".join(struct.pack(">I", len(n)) + n for n in nalus)


def hevc_tags(data, enhanced, frame_ms=40):
    """FLV video tags of a libx265 Annex-B stream without B-frames: the configuration, then one
    tag a picture, in the legacy (codec id 12) or the Enhanced RTMP (hvc1) form."""
    parameter_sets, pictures = hevc_access_units(data)
    config = hevc_config(parameter_sets)
    if enhanced:
        tags = [Tag(VIDEO, 0, bytes([0x80 | 1 << 4 | 0]) + b"hvc1" + config)]
    else:
        tags = [Tag(VIDEO, 0, bytes([1 << 4 | 12, 0, 0, 0, 0]) + config)]
    for n, picture in enumerate(pictures):
        key = any(16 <= hevc_type(nalu) <= 23 for nalu in picture)
        frame_type = 1 if key else 2
        if enhanced:
            # CodedFramesX where nothing is reordered: the composition time is 0.
            head = bytes([0x80 | frame_type << 4 | 3]) + b"hvc1"
        else:
            head = bytes([frame_type << 4 | 12, 1, 0, 0, 0])
        tags.append(Tag(VIDEO, n * frame_ms, head + length_prefixed(picture)))
    return tags


def hevc_annexb(tags):
    """The Annex-B stream of the HEVC tags, legacy or enhanced, as a decoder reads it: each
    configuration's NAL units, then each picture's."""
    out = b""
    for tag in tags:
        p = tag.payload
        if tag.kind != VIDEO or not p:
            continue
        if p[0] & 0x80:
            kind, body = p[0] & 0x0F, p[5:]
            if kind == 1:
                body = body[3:]
            elif kind not in (0, 3):
                continue
            is_config = kind == 0
        else:
            if p[0] & 0x0F != 12 or p[1] not in (0, 1):
                continue
            is_config, body = p[1] == 0, p[5:]
        if is_config:
            position, arrays = 23, body[22]
            for _ in range(arrays):
                count = struct.unpack(">H", body[position + 1:position + 3])[0]
                position += 3
                for _ in range(count):
                    n = struct.unpack(">H", body[position:position + 2])[0]
                    out += b"\0\0\0\1" + body[position + 2:position + 2 + n]
                    position += 2 + n
        else:
            position = 0
            while position + 4 <= len(body):
                n = struct.unpack(">I", body[position:position + 4])[0]
                out += b"\0\0\0\1" + body[position + 4:position + 4 + n]
                position += 4 + n
    return out


# --- AV1: IVF from an AV1 encoder into Enhanced RTMP's av01, and back ---

def leb128(data, position):
    value, shift = 0, 0
    while True:
        byte = data[position]
        position += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, position


def obus(data):
    """(type, whole OBU bytes) of a low-overhead bitstream (every OBU carries its size)."""
    found, position = [], 0
    while position < len(data):
        start, head = position, data[position]
        if not head & 0x02:
            raise ValueError("an OBU without a size field")
        position += 2 if head & 0x04 else 1
        size, position = leb128(data, position)
        position += size
        found.append((head >> 3 & 0x0F, data[start:position]))
    return found


def ivf_frames(data):
    """(pts, frame) of every frame of an IVF file."""
    if data[:4] != b"DKIF":
        raise ValueError("not IVF")
    position = struct.unpack("<H", data[6:8])[0]
    frames = []
    while position + 12 <= len(data):
        size, pts = struct.unpack("<IQ", data[position:position + 12])
        frames.append((pts, data[position + 12:position + 12 + size]))
        position += 12 + size
    return frames


def ivf(frames, width, height, fourcc=b"AV01"):
    """An IVF file of (pts in ms, frame) pairs."""
    out = b"DKIF" + struct.pack("<HH4sHHIIII", 0, 32, fourcc, width, height, 1000, 1, len(frames), 0)
    for pts, frame in frames:
        out += struct.pack("<IQ", len(frame), pts) + frame
    return out


def av1_config(sequence_header):
    """The AV1CodecConfigurationRecord around a sequence header OBU. Profile and the first
    operating point's level and tier come from the header; the fixtures' streams carry no timing
    or decoder model information (else this raises) and are 8-bit 4:2:0."""
    head = sequence_header[0]
    position = 2 if head & 0x04 else 1
    _, position = leb128(sequence_header, position)
    bits = int.from_bytes(sequence_header[position:position + 8], "big")
    read = lambda at, n: bits >> (64 - at - n) & ((1 << n) - 1)
    profile, reduced = read(0, 3), read(4, 1)
    if reduced:
        level, tier = read(5, 5), 0
    else:
        if read(5, 1):
            raise ValueError("a sequence header with timing information")
        # initial_display_delay_present, operating_points_cnt_minus_1, then the first point's idc.
        at = 7 + 5 + 12
        level = read(at, 5)
        tier = read(at + 5, 1) if level > 7 else 0
    return bytes([0x81, profile << 5 | level, tier << 7 | 0x0C, 0]) + sequence_header


def av1_tags(data, frame_ms=40):
    """Enhanced RTMP av01 tags of an IVF AV1 stream: the configuration (av1C with the sequence
    header), then one CodedFrames tag a temporal unit, temporal delimiters left out as in MP4."""
    frames = ivf_frames(data)
    sequence_header = next(o for t, o in obus(frames[0][1]) if t == 1)
    tags = [Tag(VIDEO, 0, bytes([0x80 | 1 << 4 | 0]) + b"av01" + av1_config(sequence_header))]
    for n, (_, frame) in enumerate(frames):
        units = [(t, o) for t, o in obus(frame) if t != 2]
        key = any(t == 1 for t, _ in units)
        tags.append(Tag(VIDEO, n * frame_ms, bytes([0x80 | (1 if key else 2) << 4 | 1]) + b"av01" +
                        b"".join(o for _, o in units)))
    return tags


def av1_ivf(tags, width, height):
    """The IVF file of the av01 tags' temporal units (a temporal delimiter put back before each)."""
    frames = []
    for tag in tags:
        p = tag.payload
        if tag.kind == VIDEO and p and p[0] & 0x80 and p[1:5] == b"av01" and p[0] & 0x0F == 1:
            frames.append((tag.time, b"\x12\x00" + p[5:]))
    return ivf(frames, width, height)
