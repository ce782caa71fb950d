/*
 * Feeds a whole JSON text to Boost's event parser and turns the events into an array of nodes and
 * one buffer of decoded characters. Finished values wait on a stack until their container closes,
 * then move into the array next to their siblings; the root follows last. A reference is a reader
 * and an index, so it looks its value up at the time of the call in whatever the latest parse
 * stored. Parsing starts by resetting the arrays, the handler and the parser, because an earlier
 * run may have stopped halfway.
 */
#include "json_reader.hpp"

#include <battle_test/errors.hpp>

#include <boost/json/basic_parser_impl.hpp>

#include <limits>

namespace battle_test {

namespace {

using boost::json::error_code;
using boost::json::string_view;

// Nesting beyond this is refused: Boost's parser descends recursively, and a
// line of a million "[" must end in a clear error, not a stack overflow.
constexpr std::size_t kMaxDepth = 512;

}  // namespace

// Receives the parser's events and builds the flat tree. Values are pushed on
// `stack`; when a container closes, its children move from the stack into
// `nodes` as one run, so a container is described by (first, count).
struct JsonReader::Builder {
    struct Handler {
        static constexpr std::size_t max_object_size = std::numeric_limits<std::uint32_t>::max();
        static constexpr std::size_t max_array_size = std::numeric_limits<std::uint32_t>::max();
        static constexpr std::size_t max_key_size = std::numeric_limits<std::uint32_t>::max();
        static constexpr std::size_t max_string_size = std::numeric_limits<std::uint32_t>::max();

        std::vector<Node>* nodes = nullptr;
        std::string* chars = nullptr;
        std::vector<Node> stack;
        std::string number;  // earlier pieces of a number split across input
        // Offset in `chars` where the text being collected began; it has meaning only while
        // `inPart` is true.
        std::uint32_t partStart = 0;
        bool inPart = false;
        // The key read last, waiting for its value. Array elements and the root get length 0.
        std::uint32_t keyOffset = 0;
        std::uint32_t keyLength = 0;

        // Boost may deliver one string or key in pieces. The first fixes the start and later ones
        // only append: with 10 characters stored, "ab" then "cd" return 10 both times and leave
        // 14.
        std::uint32_t appendText(string_view s) {
            if (!inPart) {
                partStart = static_cast<std::uint32_t>(chars->size());
                inPart = true;
            }
            chars->append(s.data(), s.size());
            return partStart;
        }
        // Takes the waiting key and clears it, so that a following array element does not inherit
        // it. A container takes its key when it opens, before its members' keys overwrite these
        // fields.
        void push(Node node) {
            node.keyOffset = keyOffset;
            node.keyLength = keyLength;
            keyOffset = keyLength = 0;
            stack.push_back(node);
        }
        void pushText(JsonKind kind, string_view last) {
            const std::uint32_t start = appendText(last);
            inPart = false;
            push(Node{kind, 0, 0, start, static_cast<std::uint32_t>(chars->size() - start), 0});
        }
        // The stack ends with the container and its n finished children. For [1,[2,3]] the inner
        // close moves 2 and 3 to nodes 0 and 1 (first 0, count 2); the outer close then moves 1
        // and the inner array to nodes 2 and 3 (first 2, count 2). An empty container gets count
        // 0.
        bool close(std::size_t n) {
            Node& container = stack[stack.size() - n - 1];
            container.first = static_cast<std::uint32_t>(nodes->size());
            container.count = static_cast<std::uint32_t>(n);
            const auto from = stack.end() - static_cast<std::ptrdiff_t>(n);
            nodes->insert(nodes->end(), std::make_move_iterator(from), std::make_move_iterator(stack.end()));
            stack.erase(from, stack.end());
            return true;
        }

        bool on_document_begin(error_code&) { return true; }
        bool on_document_end(error_code&) { return true; }
        bool on_array_begin(error_code&) {
            push(Node{JsonKind::Array});
            return true;
        }
        bool on_array_end(std::size_t n, error_code&) { return close(n); }
        bool on_object_begin(error_code&) {
            push(Node{JsonKind::Object});
            return true;
        }
        bool on_object_end(std::size_t n, error_code&) { return close(n); }
        bool on_string_part(string_view s, std::size_t, error_code&) {
            appendText(s);
            return true;
        }
        bool on_string(string_view s, std::size_t, error_code&) {
            pushText(JsonKind::String, s);
            return true;
        }
        bool on_key_part(string_view s, std::size_t, error_code&) {
            appendText(s);
            return true;
        }
        bool on_key(string_view s, std::size_t, error_code&) {
            keyOffset = appendText(s);
            keyLength = static_cast<std::uint32_t>(chars->size() - keyOffset);
            inPart = false;
            return true;
        }
        bool on_number_part(string_view s, error_code&) {
            number.append(s.data(), s.size());
            return true;
        }
        bool on_int64(std::int64_t v, string_view, error_code&) {
            number.clear();
            push(Node{JsonKind::Integer, 0, 0, 0, 0, v});
            return true;
        }
        // Only literals beyond int64 arrive here: keep their digits.
        bool on_uint64(std::uint64_t, string_view s, error_code&) { return pushBig(s); }
        // Boost reports integer literals beyond uint64 as doubles too; the
        // literal's text tells them from numbers with a fraction or exponent.
        bool on_double(double, string_view s, error_code&) {
            // Both the earlier pieces and the last one must be searched, as the point or exponent
            // may lie in either. 1e400 becomes a Number, while a plain literal of 30 digits goes
            // to pushBig.
            if (number.find_first_of(".eE") == std::string::npos && s.find_first_of(".eE") == string_view::npos) {
                return pushBig(s);
            }
            number.clear();
            // Such a node records the kind alone; the value itself is not kept.
            push(Node{JsonKind::Number});
            return true;
        }
        // Appending the earlier pieces opens the text, even when there are none, so pushText
        // continues it and the node covers the whole literal.
        bool pushBig(string_view s) {
            appendText(string_view(number.data(), number.size()));
            number.clear();
            pushText(JsonKind::BigInteger, s);
            return true;
        }
        bool on_bool(bool b, error_code&) {
            push(Node{JsonKind::Bool, 0, 0, 0, 0, b ? 1 : 0});
            return true;
        }
        bool on_null(error_code&) {
            push(Node{JsonKind::Null});
            return true;
        }
        bool on_comment_part(string_view, error_code&) { return true; }
        bool on_comment(string_view, error_code&) { return true; }
    };

    static boost::json::parse_options options() {
        boost::json::parse_options opts;
        opts.allow_comments = true;
        opts.max_depth = kMaxDepth;
        return opts;
    }

    // The parser builds its own handler, so the targets are set afterwards. They point into the
    // owning reader, which cannot be copied and so keeps them in place.
    Builder(std::vector<Node>& nodes, std::string& chars) : parser(options()) {
        parser.handler().nodes = &nodes;
        parser.handler().chars = &chars;
    }

    boost::json::basic_parser<Handler> parser;
};

JsonReader::JsonReader() : builder_(std::make_unique<Builder>(nodes_, chars_)) {}
JsonReader::~JsonReader() = default;

JsonRef JsonReader::parse(std::string_view text) {
    nodes_.clear();
    chars_.clear();
    auto& parser = builder_->parser;
    auto& handler = parser.handler();
    handler.stack.clear();
    handler.number.clear();
    handler.inPart = false;
    handler.keyOffset = handler.keyLength = 0;
    parser.reset();

    // Offsets and counts are 32-bit. Decoded text is no longer than its source and a value takes
    // at least one byte, so this one check bounds both arrays.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw JsonParsingError("JSON text too long: " + std::to_string(text.size()) + " bytes");
    }
    error_code ec;
    // write_some stops after the first complete value (and the white space
    // and comments behind it); whatever is left is a second value.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) throw JsonParsingError("invalid JSON at byte " + std::to_string(used + 1) + ": " + ec.message());
    if (used < text.size()) throw JsonParsingError("invalid JSON at byte " + std::to_string(used + 1) + ": extra data");
    // After a success the stack holds just the root. It belongs to no container, so nothing has
    // moved it yet; it becomes the last node.
    nodes_.push_back(handler.stack.back());
    handler.stack.clear();
    return {this, static_cast<std::uint32_t>(nodes_.size() - 1)};
}

JsonKind JsonRef::kind() const noexcept { return reader_->nodes_[node_].kind; }

std::string JsonRef::asText() const {
    const auto& node = reader_->nodes_[node_];
    if (node.kind != JsonKind::String && node.kind != JsonKind::BigInteger) return {};
    return reader_->chars_.substr(node.first, node.count);
}

std::int64_t JsonRef::asInteger() const noexcept {
    const auto& node = reader_->nodes_[node_];
    return node.kind == JsonKind::Integer ? node.integer : 0;
}

bool JsonRef::asBool() const noexcept {
    const auto& node = reader_->nodes_[node_];
    return node.kind == JsonKind::Bool && node.integer != 0;
}

std::size_t JsonRef::size() const noexcept {
    const auto& node = reader_->nodes_[node_];
    return node.kind == JsonKind::Array ? node.count : 0;
}

// Children lie in one run, so the index is added to the first. It is not checked: the caller keeps
// it below size().
JsonRef JsonRef::operator[](std::size_t index) const noexcept {
    return {reader_, reader_->nodes_[node_].first + static_cast<std::uint32_t>(index)};
}

std::optional<JsonRef> JsonRef::find(std::string_view key) const noexcept {
    const auto& node = reader_->nodes_[node_];
    if (node.kind != JsonKind::Object) return std::nullopt;
    const std::string_view chars = reader_->chars_;
    // From the back: the later of two equal keys counts.
    for (std::uint32_t i = node.first + node.count; i-- > node.first;) {
        // With first 4 and count 3 this visits 6, 5 and 4; with count 0 the loop body never runs.
        const auto& member = reader_->nodes_[i];
        if (chars.substr(member.keyOffset, member.keyLength) == key) return JsonRef(reader_, i);
    }
    return std::nullopt;
}

}  // namespace battle_test
