#include <xml_text/xml_text.hpp>

#include <cstddef>

namespace xml_text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// How many bytes at the start of `text` (not empty) form one UTF-8 sequence,
// and whether it is valid. An invalid one is its maximal part: the lead byte
// and the continuation bytes that fit it so far (at least one byte).
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};

Utf8Sequence nextSequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {1, true};
    }
    // Continuation bytes needed, and the range of the first one (which rules
    // out overlong forms, surrogates and code points above U+10FFFF).
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead == 0xE0) {
        needed = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        needed = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        needed = 2;
    } else if (lead == 0xF0) {
        needed = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        needed = 3;
    } else if (lead == 0xF4) {
        needed = 3;
        high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        if (i >= text.size()) {
            return {i, false};
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) {
            return {i, false};
        }
    }
    return {needed + 1, true};
}

}  // namespace

std::string escaped(std::string_view text, Place place, Delete del) {
    const bool attribute = place == Place::Attribute;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Sequence sequence = nextSequence(text.substr(i));
        const std::string_view bytes = text.substr(i, sequence.length);
        i += sequence.length;
        if (!sequence.valid || bytes == "\xEF\xBF\xBE" || bytes == "\xEF\xBF\xBF") {
            out += kReplacement;
            continue;
        }
        if (bytes.size() > 1) {
            out += bytes;
            continue;
        }
        const char c = bytes[0];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\n':
                out += attribute ? "&#10;" : "\n";
                break;
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            case '\x7F':
                if (del == Delete::Replace) {
                    out += kReplacement;
                } else {
                    out += c;
                }
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += kReplacement;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace xml_text
