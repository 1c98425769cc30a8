// AMF0, the encoding of FLV script data (onMetaData and cue points): a reader that checks every
// length against the bytes it has, and a writer whose output the reader takes back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace amf0 {

enum class Type : uint8_t {
    Number = 0,
    Boolean = 1,
    String = 2,
    Object = 3,
    Null = 5,
    Undefined = 6,
    Reference = 7,
    EcmaArray = 8,
    ObjectEnd = 9,
    StrictArray = 10,
    Date = 11,
    LongString = 12,
    Unsupported = 13,
    XmlDocument = 15,
    TypedObject = 16,
};

// Nesting deeper than this is refused: script data never needs it, and the reader's stack must
// stay small whatever the bytes say.
inline constexpr int kMaxDepth = 64;

struct Value {
    Type type = Type::Undefined;
    double number = 0;        // Number, Date (milliseconds)
    bool boolean = false;
    int16_t timezone = 0;     // Date
    uint16_t reference = 0;   // Reference
    std::string text;         // String, LongString, XmlDocument, the class of a TypedObject
    std::vector<std::pair<std::string, Value>> properties;  // Object, EcmaArray, TypedObject
    std::vector<Value> elements;                            // StrictArray
};

// Same type and contents; numbers compare by their bits, so NaN equals itself.
bool operator==(const Value& a, const Value& b);
inline bool operator!=(const Value& a, const Value& b) { return !(a == b); }

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit Reader(std::string_view bytes)
        : Reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}

    // One value with its type marker. False (and nothing more is read) on bytes that end early,
    // an unknown marker or nesting past kMaxDepth.
    bool readValue(Value& value);
    // The same checks without keeping anything.
    bool skipValue();
    // A property name: a 16-bit length and its bytes, no marker.
    bool readName(std::string& name);
    // The three bytes that end an object or ECMA array are next.
    bool atObjectEnd() const;
    bool skipObjectEnd();
    bool readByte(uint8_t& byte);
    bool readU32(uint32_t& value);

    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }

private:
    bool value(Value* value, int depth);
    bool properties(std::vector<std::pair<std::string, Value>>* properties, int depth, bool endOptionalAtEnd);
    bool take(size_t length, const uint8_t*& bytes);
    bool readU16(uint16_t& value);
    bool readDouble(double& value);
    bool readText(size_t length, std::string* text);

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

class Writer {
public:
    void number(double value);
    void boolean(bool value);
    // A string; past 65535 bytes it becomes a long string.
    void string(std::string_view text);
    void null();
    void undefined();
    void date(double milliseconds, int16_t timezone);
    void beginObject();
    void beginEcmaArray(uint32_t count);
    // A property name inside an object or ECMA array; cut to the 65535 bytes a name can hold.
    void name(std::string_view name);
    void endObject();
    void beginStrictArray(uint32_t count);
    void value(const Value& value);
    // Bytes already in AMF0, such as a value copied from another payload.
    void raw(std::string_view bytes) { bytes_.append(bytes); }

    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    void marker(Type type) { bytes_.push_back(static_cast<char>(type)); }
    void u16(uint16_t value);
    void u32(uint32_t value);
    void f64(double value);

    std::string bytes_;
};

}  // namespace amf0
