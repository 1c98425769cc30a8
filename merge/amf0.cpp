/*
 * Decodes and encodes AMF0 values. Reader walks one byte range with a single cursor, and every
 * read goes through take, which checks the length against the bytes left. value and properties
 * call each other recursively, passing a depth that is checked against kMaxDepth. A null Value
 * pointer lets the same walk skip a value without keeping it. Writer appends big-endian fields to
 * one string, and its value method maps each Value type onto those field writers.
 */
#include "merge/amf0.h"

#include <cstring>

namespace amf0 {

namespace {

// Copies the bytes instead of casting the pointer, which would break strict aliasing. Both == and
// f64 use it, so 0.0 and -0.0 compare unequal, and a NaN's payload is written as it is.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case Type::Number:
        return bitsOf(a.number) == bitsOf(b.number);
    case Type::Boolean:
        return a.boolean == b.boolean;
    case Type::Date:
        // A Date is equal only when both its millisecond bits and its timezone match.
        return bitsOf(a.number) == bitsOf(b.number) && a.timezone == b.timezone;
    case Type::Reference:
        return a.reference == b.reference;
    case Type::String:
    case Type::LongString:
    case Type::XmlDocument:
        return a.text == b.text;
    case Type::Object:
    case Type::EcmaArray:
        return a.properties == b.properties;
    case Type::TypedObject:
        return a.text == b.text && a.properties == b.properties;
    case Type::StrictArray:
        return a.elements == b.elements;
    case Type::Null:
    case Type::Undefined:
    case Type::Unsupported:
    case Type::ObjectEnd:
        return true;
    }
    // The reader sets the type before it refuses an unknown marker, so a Value can hold a type
    // outside the enumerators. Such a Value compares unequal, even to itself.
    return false;
}

// --- Reader ---

bool Reader::take(size_t length, const uint8_t*& bytes) {
    // The test is written this way, not as position_ + length > size_, so a huge 32-bit length
    // cannot overflow; position_ never passes size_.
    if (length > size_ - position_) {
        // Jumping to the end makes every later read fail too, so a failed value is never followed
        // by a read of misaligned bytes.
        position_ = size_;
        return false;
    }
    bytes = data_ + position_;
    position_ += length;
    return true;
}

bool Reader::readByte(uint8_t& byte) {
    const uint8_t* p;
    if (!take(1, p)) return false;
    byte = p[0];
    return true;
}

bool Reader::readU16(uint16_t& value) {
    const uint8_t* p;
    if (!take(2, p)) return false;
    value = static_cast<uint16_t>((p[0] << 8) | p[1]);
    return true;
}

bool Reader::readU32(uint32_t& value) {
    const uint8_t* p;
    if (!take(4, p)) return false;
    value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return true;
}

bool Reader::readDouble(double& value) {
    const uint8_t* p;
    if (!take(8, p)) return false;
    uint64_t bits = 0;
    // Builds the big-endian IEEE 754 bits and then copies them, so the result does not depend on
    // the host's byte order.
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool Reader::readText(size_t length, std::string* text) {
    const uint8_t* p;
    if (!take(length, p)) return false;
    // With a null text the bytes are only stepped over, not copied.
    if (text) text->assign(reinterpret_cast<const char*>(p), length);
    return true;
}

bool Reader::readName(std::string& name) {
    uint16_t length;
    return readU16(length) && readText(length, &name);
}

// An empty name, which is two zero bytes, followed by marker 9. Fewer than three bytes left is
// never an end.
bool Reader::atObjectEnd() const {
    return size_ - position_ >= 3 && data_[position_] == 0 && data_[position_ + 1] == 0 &&
           data_[position_ + 2] == static_cast<uint8_t>(Type::ObjectEnd);
}

bool Reader::skipObjectEnd() {
    if (!atObjectEnd()) return false;
    position_ += 3;
    return true;
}

bool Reader::readValue(Value& value) { return this->value(&value, 0); }

bool Reader::skipValue() { return value(nullptr, 0); }

// Name and value pairs up to the end marker. Some writers leave the marker out after the last
// property of an ECMA array that ends the payload; that end is taken as the marker.
bool Reader::properties(std::vector<std::pair<std::string, Value>>* properties, int depth, bool endOptionalAtEnd) {
    for (;;) {
        // Checked before each name, so an empty object is just its three end bytes.
        if (skipObjectEnd()) return true;
        // Only ECMA arrays use this: running out of bytes exactly between properties ends the
        // array, while running out inside a property still fails.
        if (endOptionalAtEnd && remaining() == 0) return true;
        std::string name;
        uint16_t length;
        if (!readU16(length) || !readText(length, properties ? &name : nullptr)) return false;
        if (properties) {
            // The property is appended before its value is read, so on failure the last entry may
            // be partly filled. The caller only gets false.
            properties->emplace_back(std::move(name), Value());
            if (!value(&properties->back().second, depth + 1)) return false;
        } else if (!value(nullptr, depth + 1)) {
            return false;
        }
    }
}

bool Reader::value(Value* value, int depth) {
    // The top value has depth 0 and each nested property or element adds one, so values from depth
    // 0 to 64 are read.
    if (depth > kMaxDepth) return false;
    uint8_t marker;
    if (!readByte(marker)) return false;
    const auto type = static_cast<Type>(marker);
    // Resetting first keeps a reused Value from carrying anything over from before.
    if (value) *value = Value();
    if (value) value->type = type;
    switch (type) {
    case Type::Number:
    case Type::Date: {
        double number;
        if (!readDouble(number)) return false;
        if (value) value->number = number;
        if (type == Type::Date) {
            uint16_t zone;
            if (!readU16(zone)) return false;
            // The 16 bits are taken as signed, so 0xFFFF reads as -1.
            if (value) value->timezone = static_cast<int16_t>(zone);
        }
        return true;
    }
    case Type::Boolean: {
        uint8_t flag;
        if (!readByte(flag)) return false;
        if (value) value->boolean = flag != 0;
        return true;
    }
    case Type::String: {
        uint16_t length;
        return readU16(length) && readText(length, value ? &value->text : nullptr);
    }
    case Type::LongString:
    case Type::XmlDocument: {
        uint32_t length;
        return readU32(length) && readText(length, value ? &value->text : nullptr);
    }
    case Type::Null:
    case Type::Undefined:
    case Type::Unsupported:
        return true;
    case Type::Reference: {
        uint16_t index;
        if (!readU16(index)) return false;
        if (value) value->reference = index;
        return true;
    }
    case Type::Object:
        return properties(value ? &value->properties : nullptr, depth, false);
    case Type::TypedObject: {
        uint16_t length;
        if (!readU16(length) || !readText(length, value ? &value->text : nullptr)) return false;
        return properties(value ? &value->properties : nullptr, depth, false);
    }
    case Type::EcmaArray: {
        uint32_t count;  // a hint only: the end marker ends the array
        return readU32(count) && properties(value ? &value->properties : nullptr, depth, true);
    }
    case Type::StrictArray: {
        uint32_t count;
        if (!readU32(count)) return false;
        // Every element takes at least its marker byte: a count the bytes cannot hold is a lie,
        // refused before anything is reserved for it.
        if (count > remaining()) return false;
        // The count has already been checked against the bytes left, so this reserve is bounded by
        // the payload's size.
        if (value) value->elements.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (value) {
                value->elements.emplace_back();
                if (!this->value(&value->elements.back(), depth + 1)) return false;
            } else if (!this->value(nullptr, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    case Type::ObjectEnd:
        // ObjectEnd outside a property list falls through to false, as does any unknown marker.
        break;
    }
    return false;
}

// --- Writer ---

void Writer::u16(uint16_t value) {
    bytes_.push_back(static_cast<char>(value >> 8));
    bytes_.push_back(static_cast<char>(value));
}

void Writer::u32(uint32_t value) {
    u16(static_cast<uint16_t>(value >> 16));
    u16(static_cast<uint16_t>(value));
}

void Writer::f64(double value) {
    const uint64_t bits = bitsOf(value);
    for (int shift = 56; shift >= 0; shift -= 8) bytes_.push_back(static_cast<char>(bits >> shift));
}

void Writer::number(double value) {
    marker(Type::Number);
    f64(value);
}

void Writer::boolean(bool value) {
    marker(Type::Boolean);
    bytes_.push_back(value ? 1 : 0);
}

void Writer::string(std::string_view text) {
    // A text of 70000 bytes gets marker 12 and a 32-bit length, while one of 65535 bytes still
    // fits a String's 16-bit length.
    if (text.size() > 0xffff) {
        marker(Type::LongString);
        u32(static_cast<uint32_t>(text.size()));
    } else {
        marker(Type::String);
        u16(static_cast<uint16_t>(text.size()));
    }
    bytes_.append(text);
}

void Writer::null() { marker(Type::Null); }
void Writer::undefined() { marker(Type::Undefined); }

void Writer::date(double milliseconds, int16_t timezone) {
    marker(Type::Date);
    f64(milliseconds);
    u16(static_cast<uint16_t>(timezone));
}

void Writer::beginObject() { marker(Type::Object); }

void Writer::beginEcmaArray(uint32_t count) {
    marker(Type::EcmaArray);
    u32(count);
}

void Writer::name(std::string_view name) {
    // A longer name is cut rather than refused, so the length field always matches the bytes
    // appended.
    if (name.size() > 0xffff) name = name.substr(0, 0xffff);
    u16(static_cast<uint16_t>(name.size()));
    bytes_.append(name);
}

void Writer::endObject() {
    u16(0);
    marker(Type::ObjectEnd);
}

void Writer::beginStrictArray(uint32_t count) {
    marker(Type::StrictArray);
    u32(count);
}

void Writer::value(const Value& value) {
    switch (value.type) {
    case Type::Number:
        number(value.number);
        return;
    case Type::Boolean:
        boolean(value.boolean);
        return;
    case Type::String:
        string(value.text);
        return;
    case Type::LongString:
    case Type::XmlDocument:
        marker(value.type);
        // Keeps the Value's own type with a 32-bit length even for a short text, whereas string
        // chooses the type by size.
        u32(static_cast<uint32_t>(value.text.size()));
        bytes_.append(value.text);
        return;
    case Type::Date:
        date(value.number, value.timezone);
        return;
    case Type::Null:
    case Type::Undefined:
    case Type::Unsupported:
        marker(value.type);
        return;
    case Type::Reference:
        marker(Type::Reference);
        u16(value.reference);
        return;
    case Type::Object:
    case Type::EcmaArray:
    case Type::TypedObject:
        if (value.type == Type::Object) beginObject();
        // The count is only a hint that the reader discards, so a property left out below does not
        // upset it.
        if (value.type == Type::EcmaArray) beginEcmaArray(static_cast<uint32_t>(value.properties.size()));
        if (value.type == Type::TypedObject) {
            marker(Type::TypedObject);
            // The class name is written like a property name, a 16-bit length with no marker,
            // which is how the reader takes it.
            name(value.text);
        }
        for (const auto& [key, item] : value.properties) {
            // An empty name followed by the end marker would read back as the end: such a
            // property cannot be written, so it is left out.
            if (key.empty() && item.type == Type::ObjectEnd) continue;
            name(key);
            this->value(item);
        }
        endObject();
        return;
    case Type::StrictArray:
        // A strict array has no end marker: the reader reads exactly this many elements.
        beginStrictArray(static_cast<uint32_t>(value.elements.size()));
        for (const Value& element : value.elements) this->value(element);
        return;
    case Type::ObjectEnd:
        // Not a value of its own: written as what reads back the same way is impossible, so
        // as undefined, the nearest thing.
        undefined();
        return;
    }
}

}  // namespace amf0
