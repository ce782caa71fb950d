// A small JSON reader for battle-runner event lines, on Boost.JSON's event
// parser.
//
// Differences from a plain DOM parse that the battle output relies on:
//  - an integer literal outside signed 64-bit (any length) is kept as the
//    text of the literal (kind BigInteger), not rounded or rejected;
//  - a number with a fraction or exponent is accepted (even 1e400) and kept
//    apart from integers (kind Number);
//  - "//" and "/* */" comments are skipped like white space;
//  - when an object holds a key twice, the later value counts;
//  - anything after the one value is an error.
//
// One JsonReader parses one text at a time into a flat tree that it owns;
// JsonRef views stay valid until the next parse(). Reusing a reader across
// lines reuses its storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace battle_test {

enum class JsonKind { Null, Bool, Integer, BigInteger, Number, String, Array, Object };

class JsonReader;

class JsonRef {
public:
    [[nodiscard]] JsonKind kind() const noexcept;
    [[nodiscard]] bool isObject() const noexcept { return kind() == JsonKind::Object; }

    // Reads with the default of the target type for a value of another kind.
    [[nodiscard]] std::string asText() const;               // String, or BigInteger's literal; else ""
    [[nodiscard]] std::int64_t asInteger() const noexcept;  // Integer; else 0
    [[nodiscard]] bool asBool() const noexcept;             // Bool; else false

    // Array elements (none for another kind).
    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] JsonRef operator[](std::size_t index) const noexcept;

    // The member's value, the last one when the key repeats; nothing when this
    // is not an object or holds no such key.
    [[nodiscard]] std::optional<JsonRef> find(std::string_view key) const noexcept;

private:
    friend class JsonReader;
    JsonRef(const JsonReader* reader, std::uint32_t node) noexcept : reader_(reader), node_(node) {}
    const JsonReader* reader_;
    std::uint32_t node_;
};

class JsonReader {
public:
    JsonReader();
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // Parses `text` as exactly one JSON value. Throws JsonParsingError with
    // the reader's description of the fault.
    JsonRef parse(std::string_view text);

    struct Node {
        JsonKind kind = JsonKind::Null;
        std::uint32_t keyOffset = 0;  // member key in chars_, for object members
        std::uint32_t keyLength = 0;
        std::uint32_t first = 0;   // text offset in chars_, or first child in nodes_
        std::uint32_t count = 0;   // text length, or number of children
        std::int64_t integer = 0;  // Integer value; Bool as 0/1
    };

private:
    friend class JsonRef;
    struct Builder;

    std::vector<Node> nodes_;  // finished values; each container's children in one run
    std::string chars_;        // every decoded string, key and big literal
    std::unique_ptr<Builder> builder_;
};

}  // namespace battle_test
