package tankarena.json;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * A small JSON reader and writer for the line protocol between the arena server, the runner and the
 * bots. Objects are LinkedHashMaps (member order is kept, so what we write comes out in the order we
 * built it), arrays are Lists, integers are Longs, other numbers Doubles, JSON null is Java null.
 * Written by hand so that the server starts without loading any library.
 */
public final class Json {
    private Json() {}

    /**
     * Thrown for text that is not exactly one well-formed JSON value, and for nesting deeper than
     * {@link #MAX_DEPTH}: the parser's only failure, whatever the text.
     */
    public static final class ParseException extends Exception {
        private static final long serialVersionUID = 1L;

        public ParseException(String message) {
            super(message);
        }
    }

    // ---------------------------------------------------------------- building

    /** An ordered object from alternating keys and values: obj("a", 1, "b", "x"). */
    public static Map<String, Object> obj(Object... keysAndValues) {
        if (keysAndValues.length % 2 != 0) {
            throw new IllegalArgumentException("obj() needs key/value pairs");
        }
        Map<String, Object> m = new LinkedHashMap<>();
        for (int i = 0; i < keysAndValues.length; i += 2) {
            m.put((String) keysAndValues[i], keysAndValues[i + 1]);
        }
        return m;
    }

    // ---------------------------------------------------------------- reading members

    public static String str(Map<String, Object> m, String key, String fallback) {
        Object v = m.get(key);
        return v instanceof String ? (String) v : fallback;
    }

    public static long integer(Map<String, Object> m, String key, long fallback) {
        Object v = m.get(key);
        return v instanceof Long ? (Long) v : fallback;
    }

    /** Any JSON number as a double; NaN and infinities never come out of the parser. */
    public static double number(Map<String, Object> m, String key, double fallback) {
        Object v = m.get(key);
        if (v instanceof Long) {
            return (double) (Long) v;
        }
        return v instanceof Double ? (Double) v : fallback;
    }

    public static boolean bool(Map<String, Object> m, String key, boolean fallback) {
        Object v = m.get(key);
        return v instanceof Boolean ? (Boolean) v : fallback;
    }

    @SuppressWarnings("unchecked")
    public static Map<String, Object> object(Object v) {
        return v instanceof Map ? (Map<String, Object>) v : null;
    }

    @SuppressWarnings("unchecked")
    public static List<Object> array(Object v) {
        return v instanceof List ? (List<Object>) v : null;
    }

    // ---------------------------------------------------------------- writing

    public static String write(Object value) {
        StringBuilder sb = new StringBuilder(128);
        write(sb, value);
        return sb.toString();
    }

    public static void write(StringBuilder sb, Object value) {
        if (value == null) {
            sb.append("null");
        } else if (value instanceof String) {
            writeString(sb, (String) value);
        } else if (value instanceof Boolean) {
            sb.append(((Boolean) value).booleanValue() ? "true" : "false");
        } else if (value instanceof Long || value instanceof Integer) {
            sb.append(((Number) value).longValue());
        } else if (value instanceof Double) {
            double d = (Double) value;
            if (Double.isNaN(d) || Double.isInfinite(d)) {
                throw new IllegalArgumentException("JSON cannot hold " + d);
            }
            sb.append(d);
        } else if (value instanceof Map) {
            sb.append('{');
            boolean first = true;
            for (Map.Entry<?, ?> e : ((Map<?, ?>) value).entrySet()) {
                if (!first) {
                    sb.append(',');
                }
                first = false;
                writeString(sb, (String) e.getKey());
                sb.append(':');
                write(sb, e.getValue());
            }
            sb.append('}');
        } else if (value instanceof List) {
            sb.append('[');
            boolean first = true;
            for (Object item : (List<?>) value) {
                if (!first) {
                    sb.append(',');
                }
                first = false;
                write(sb, item);
            }
            sb.append(']');
        } else {
            throw new IllegalArgumentException("cannot write " + value.getClass().getName() + " as JSON");
        }
    }

    private static final char[] HEX = "0123456789abcdef".toCharArray();

    private static void writeString(StringBuilder sb, String s) {
        sb.append('"');
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            switch (c) {
                case '"': sb.append("\\\""); break;
                case '\\': sb.append("\\\\"); break;
                case '\n': sb.append("\\n"); break;
                case '\r': sb.append("\\r"); break;
                case '\t': sb.append("\\t"); break;
                case '\b': sb.append("\\b"); break;
                case '\f': sb.append("\\f"); break;
                default:
                    // Line separators are escaped too, so a written value never spans two lines.
                    if (c < 0x20 || c == '\u2028' || c == '\u2029') {
                        sb.append("\\u").append(HEX[(c >> 12) & 15]).append(HEX[(c >> 8) & 15])
                          .append(HEX[(c >> 4) & 15]).append(HEX[c & 15]);
                    } else {
                        sb.append(c);
                    }
            }
        }
        sb.append('"');
    }

    // ---------------------------------------------------------------- parsing

    /** Arrays and objects may nest this deep (a lone scalar has depth 0); deeper text is refused. */
    public static final int MAX_DEPTH = 64;

    /**
     * Parses exactly one JSON value by JSON's own grammar (RFC 8259): digits and hexadecimal digits are
     * ASCII only; white space (space, tab, CR, LF) may surround it, nothing else may follow it.
     */
    public static Object parse(String text) throws ParseException {
        Parser p = new Parser(text);
        p.skipSpace();
        Object v = p.value(0);
        p.skipSpace();
        if (p.pos != text.length()) {
            throw p.error("unexpected data after the value");
        }
        return v;
    }

    /** Parses a line that must hold one JSON object. */
    public static Map<String, Object> parseObject(String text) throws ParseException {
        Map<String, Object> m = object(parse(text));
        if (m == null) {
            throw new ParseException("expected a JSON object");
        }
        return m;
    }

    /**
     * Checks {@code text} exactly as {@link #parseObject} does (the same grammar, the same errors at the
     * same offsets) but builds only the object's own members that are neither objects nor arrays: those
     * are checked and left out, and nothing inside them is built. For a large message of which only a
     * few top-level members are needed now (a tick's type, round and turn).
     */
    public static Map<String, Object> parseMembers(String text) throws ParseException {
        Parser p = new Parser(text);
        p.shallow = true;
        p.skipSpace();
        if (p.pos >= text.length() || text.charAt(p.pos) != '{') {
            // Not an object: the full parse gives the same error it always gave, or "expected a JSON object".
            return parseObject(text);
        }
        @SuppressWarnings("unchecked")
        Map<String, Object> m = (Map<String, Object>) p.value(0);
        p.skipSpace();
        if (p.pos != text.length()) {
            throw p.error("unexpected data after the value");
        }
        return m;
    }

    private static final class Parser {
        private final String s;
        int pos;
        /** Whether values are built; false inside a container that {@link #shallow} leaves out. */
        private boolean build = true;
        /** Whether the top-level object's members that are containers are checked but left out. */
        boolean shallow;

        Parser(String s) {
            this.s = s;
        }

        ParseException error(String what) {
            return new ParseException(what + " at offset " + pos);
        }

        void skipSpace() {
            while (pos < s.length()) {
                char c = s.charAt(pos);
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                    pos++;
                } else {
                    break;
                }
            }
        }

        /** A value inside {@code depth} arrays and objects. */
        Object value(int depth) throws ParseException {
            if (pos >= s.length()) {
                throw error("unexpected end of input");
            }
            char c = s.charAt(pos);
            switch (c) {
                case '{': return objectValue(depth);
                case '[': return arrayValue(depth);
                case '"': return stringValue();
                case 't': return literal("true", Boolean.TRUE);
                case 'f': return literal("false", Boolean.FALSE);
                case 'n': return literal("null", null);
                default:
                    if (c == '-' || isDigit(c)) {
                        return numberValue();
                    }
                    throw error("unexpected character '" + c + "'");
            }
        }

        private Object literal(String word, Object v) throws ParseException {
            if (!s.startsWith(word, pos)) {
                throw error("bad literal");
            }
            pos += word.length();
            return v;
        }

        /** Refused before the container is entered, so the recursion never goes deeper than the limit. */
        private void enter(int depth) throws ParseException {
            if (depth >= MAX_DEPTH) {
                throw error("nesting deeper than " + MAX_DEPTH);
            }
        }

        private Map<String, Object> objectValue(int depth) throws ParseException {
            enter(depth);
            pos++; // '{'
            Map<String, Object> m = build ? new LinkedHashMap<>() : null;
            skipSpace();
            if (pos < s.length() && s.charAt(pos) == '}') {
                pos++;
                return m;
            }
            while (true) {
                skipSpace();
                if (pos >= s.length() || s.charAt(pos) != '"') {
                    throw error("expected a member name");
                }
                String key = stringValue();
                skipSpace();
                expect(':');
                skipSpace();
                if (!build) {
                    value(depth + 1);
                } else if (shallow && depth == 0 && pos < s.length() && (s.charAt(pos) == '{' || s.charAt(pos) == '[')) {
                    build = false;
                    value(depth + 1);
                    build = true;
                } else {
                    m.put(key, value(depth + 1));
                }
                skipSpace();
                if (pos < s.length() && s.charAt(pos) == ',') {
                    pos++;
                    continue;
                }
                expect('}');
                return m;
            }
        }

        private List<Object> arrayValue(int depth) throws ParseException {
            enter(depth);
            pos++; // '['
            List<Object> list = build ? new ArrayList<>() : null;
            skipSpace();
            if (pos < s.length() && s.charAt(pos) == ']') {
                pos++;
                return list;
            }
            while (true) {
                skipSpace();
                Object v = value(depth + 1);
                if (build) {
                    list.add(v);
                }
                skipSpace();
                if (pos < s.length() && s.charAt(pos) == ',') {
                    pos++;
                    continue;
                }
                expect(']');
                return list;
            }
        }

        private void expect(char c) throws ParseException {
            if (pos >= s.length() || s.charAt(pos) != c) {
                throw error("expected '" + c + "'");
            }
            pos++;
        }

        private String stringValue() throws ParseException {
            pos++; // opening quote
            // Most strings hold no escape: they are a plain copy of their text.
            int from = pos;
            for (int i = pos; i < s.length(); i++) {
                char c = s.charAt(i);
                if (c == '"') {
                    pos = i + 1;
                    return build ? s.substring(from, i) : null;
                }
                if (c == '\\' || c < 0x20) {
                    break;
                }
            }
            StringBuilder sb = new StringBuilder();
            while (true) {
                if (pos >= s.length()) {
                    throw error("unterminated string");
                }
                char c = s.charAt(pos++);
                if (c == '"') {
                    return sb.toString();
                }
                if (c < 0x20) {
                    throw error("control character in string");
                }
                if (c != '\\') {
                    sb.append(c);
                    continue;
                }
                if (pos >= s.length()) {
                    throw error("unterminated escape");
                }
                char e = s.charAt(pos++);
                switch (e) {
                    case '"': sb.append('"'); break;
                    case '\\': sb.append('\\'); break;
                    case '/': sb.append('/'); break;
                    case 'b': sb.append('\b'); break;
                    case 'f': sb.append('\f'); break;
                    case 'n': sb.append('\n'); break;
                    case 'r': sb.append('\r'); break;
                    case 't': sb.append('\t'); break;
                    case 'u': {
                        if (pos + 4 > s.length()) {
                            throw error("short \\u escape");
                        }
                        int code = 0;
                        for (int i = 0; i < 4; i++) {
                            int d = hexValue(s.charAt(pos++));
                            if (d < 0) {
                                throw error("bad \\u escape");
                            }
                            code = code * 16 + d;
                        }
                        sb.append((char) code);
                        break;
                    }
                    default:
                        throw error("bad escape '\\" + e + "'");
                }
            }
        }

        /** JSON's digits are ASCII: Character.isDigit would let in every script's digits. */
        private static boolean isDigit(char c) {
            return c >= '0' && c <= '9';
        }

        private static int hexValue(char c) {
            if (isDigit(c)) {
                return c - '0';
            }
            if (c >= 'a' && c <= 'f') {
                return c - 'a' + 10;
            }
            return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        }

        /**
         * A number by JSON's grammar. Its digits are gathered on the way (up to 19 significant ones) so
         * that most numbers need no text of their own: whole ones up to 18 digits are their digits, the
         * others go through {@link DecimalDouble}, and only what that can't decide (more digits, values
         * near or beyond the range of doubles) through {@code Double.parseDouble}.
         */
        private Object numberValue() throws ParseException {
            int start = pos;
            boolean negative = false;
            if (s.charAt(pos) == '-') {
                negative = true;
                pos++;
            }
            long digits = 0;      // the significant digits, while there are at most 19
            int significant = 0;  // how many there are (leading zeros are not)
            int scale = 0;        // the power of ten the digits are to be multiplied by
            int intStart = pos;
            while (pos < s.length() && isDigit(s.charAt(pos))) {
                int d = s.charAt(pos++) - '0';
                if (significant > 0 || d != 0) {
                    if (significant < 19) {
                        digits = digits * 10 + d;
                    } else {
                        scale++;
                    }
                    significant++;
                }
            }
            int intDigits = pos - intStart;
            if (intDigits == 0 || (s.charAt(intStart) == '0' && intDigits > 1)) {
                throw error("bad number");
            }
            boolean integral = true;
            if (pos < s.length() && s.charAt(pos) == '.') {
                integral = false;
                pos++;
                int fracStart = pos;
                while (pos < s.length() && isDigit(s.charAt(pos))) {
                    int d = s.charAt(pos++) - '0';
                    if (significant > 0 || d != 0) {
                        if (significant < 19) {
                            digits = digits * 10 + d;
                            scale--;
                        }
                        significant++;
                    } else {
                        scale--;
                    }
                }
                if (pos == fracStart) {
                    throw error("bad fraction");
                }
            }
            long exponent = 0;
            if (pos < s.length() && (s.charAt(pos) == 'e' || s.charAt(pos) == 'E')) {
                integral = false;
                pos++;
                boolean negativeExponent = false;
                if (pos < s.length() && (s.charAt(pos) == '+' || s.charAt(pos) == '-')) {
                    negativeExponent = s.charAt(pos) == '-';
                    pos++;
                }
                int expStart = pos;
                while (pos < s.length() && isDigit(s.charAt(pos))) {
                    exponent = Math.min(exponent * 10 + (s.charAt(pos++) - '0'), 1_000_000); // far out either way
                }
                if (pos == expStart) {
                    throw error("bad exponent");
                }
                exponent = negativeExponent ? -exponent : exponent;
            }
            // A number that is not built is only checked for range: below about 1e300 it can't overflow.
            if (!build && (integral ? intDigits <= 300 : scale + exponent <= 280)) {
                return null;
            }
            if (integral && intDigits <= 18) {
                return negative ? -digits : digits;
            }
            if (!integral && significant <= 19) {
                long bits = DecimalDouble.bits(digits, (int) (scale + exponent), negative);
                if (bits != DecimalDouble.UNDECIDED) {
                    return Double.longBitsToDouble(bits);
                }
            }
            String text = s.substring(start, pos);
            if (integral) {
                try {
                    return Long.parseLong(text);
                } catch (NumberFormatException tooBig) {
                    // Falls through: kept as a double, like any other number beyond 64 bits.
                }
            }
            double d = Double.parseDouble(text);
            if (Double.isInfinite(d)) {
                throw error("number out of range");
            }
            return d;
        }
    }
}
