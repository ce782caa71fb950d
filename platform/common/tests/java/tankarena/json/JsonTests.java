package tankarena.json;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Random;

import tankarena.testing.Check;

/** The protocol's JSON reader and writer. */
public final class JsonTests {
    private JsonTests() {}

    public static void run() throws Exception {
        // Text that is already compact comes back byte for byte: member order, escapes and kinds kept.
        String[] roundTrips = {
            "{\"b\":1,\"a\":[true,false,null],\"c\":{\"d\":\"x\"}}",
            "{\"s\":\"quote \\\" backslash \\\\ newline \\n tab \\t cr \\r ctl \\u0001\"}",
            "[-12,0,9223372036854775807,-9223372036854775808]",
            "[1.5,-0.25,1.0E-7]",
            "\"\u00e9\u4e2d\ud83d\ude00\"",
            "[]",
            "{}",
        };
        for (String text : roundTrips) {
            Check.equal(text, Json.write(Json.parse(text)), "round trip of " + text);
        }

        // What each number becomes: whole literals within 64 bits are Longs, everything else a Double.
        Object[][] numbers = {
            {"12", 12L},
            {"-0", 0L},
            {"12.5", 12.5},
            {"1e2", 100.0},
            {"1E+2", 100.0},
            {"-2.5e-3", -0.0025},
            {"9223372036854775808", 9.223372036854775808e18},
        };
        for (Object[] c : numbers) {
            Check.equal(c[1], Json.parse((String) c[0]), "value of " + c[0]);
        }

        Map<String, Object> spaced = Json.parseObject(" {\t\"a\" : [ 1 , 2 ] ,\r\n \"a\" : \"later\" } ");
        Check.equal("later", spaced.get("a"), "white space between tokens; a repeated key keeps the later value");
        Check.equal("\u00e9A/", Json.parse("\"\\u00e9\\u0041\\/\""), "\\u and \\/ escapes decoded");

        String deep = "[".repeat(100) + "]".repeat(100);
        String[] broken = {
            "", " ", "{", "{\"a\":1", "{\"a\" 1}", "{a:1}", "{\"a\":1,}", "[1,]", "[1 2]", "{}x", "{} {}",
            "01", "1.", ".5", "-", "1e", "+1", "nul", "tru", "\"abc", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"",
            "\"raw\u0001control\"", "1e400", deep,
        };
        for (String text : broken) {
            Check.throwsA(Json.ParseException.class, () -> Json.parse(text), "parse of \"" + text + "\"");
        }
        Check.throwsA(Json.ParseException.class, () -> Json.parseObject("[1]"), "parseObject of an array");

        // Writing: control characters and line separators never produce a raw line break.
        String written = Json.write(Json.obj("t", "a\nb\u2028c\u0007"));
        Check.equal("{\"t\":\"a\\nb\\u2028c\\u0007\"}", written, "escapes written");
        Check.throwsA(IllegalArgumentException.class, () -> Json.write(Double.NaN), "NaN is refused");
        Check.throwsA(IllegalArgumentException.class, () -> Json.write(Double.POSITIVE_INFINITY), "infinity is refused");
        List<Object> list = new ArrayList<>(List.of(1L, "x"));
        list.add(null);
        Check.equal("{\"l\":[1,\"x\",null],\"i\":3}", Json.write(Json.obj("l", list, "i", 3)), "lists, null and ints");

        // Member readers fall back on the wrong kind instead of failing.
        Map<String, Object> m = Json.parseObject("{\"i\":7,\"d\":2.5,\"s\":\"t\",\"b\":true,\"n\":null}");
        Check.equal(7L, Json.integer(m, "i", -1), "integer member");
        Check.equal(-1L, Json.integer(m, "d", -1), "a fraction is no integer");
        Check.equal(7.0, Json.number(m, "i", -1), "an integer read as a number");
        Check.equal(2.5, Json.number(m, "d", -1), "number member");
        Check.equal("fallback", Json.str(m, "i", "fallback"), "a number is no string");
        Check.equal(true, Json.bool(m, "b", false), "boolean member");
        Check.equal(false, Json.bool(m, "n", false), "null is no boolean");
        Check.equal("x", Json.str(m, "missing", "x"), "missing member");
    }

    /**
     * Text from a peer: exactly JSON's grammar (ASCII digits only), nesting up to the fixed limit, and
     * every other input refused with the parser's own exception, never another one.
     */
    public static void hostile() throws Exception {
        // Digits of other scripts (Arabic-Indic three, fullwidth one, Devanagari zero) are no JSON digits,
        // wherever they stand; nor are they hexadecimal digits of a backslash-u escape.
        String[] foreignDigits = {
            "1.\u0663", "1\u0663", "\u0663", "-\u0663", "1e\u0663", "1.5e+\u0663", "\uff11", "[1.\u0966]",
            "{\"a\":1.\u0663}", "\"\\u\u0663\u0663\u0663\u0663\"", "\"\\u00\uff41\uff41\"",
        };
        for (String text : foreignDigits) {
            Check.throwsA(Json.ParseException.class, () -> Json.parse(text), "parse of " + Json.write(text));
        }

        // The depth limit, exactly, for arrays and objects; far deeper text is refused as quickly.
        int limit = Json.MAX_DEPTH;
        Check.equal(64, limit, "the documented limit");
        Check.that(Json.parse(nestedArrays(limit)) instanceof List, limit + " nested arrays are read");
        Check.that(Json.parse(nestedObjects(limit)) instanceof Map, limit + " nested objects are read");
        Check.throwsA(Json.ParseException.class, () -> Json.parse(nestedArrays(limit + 1)), "one array more");
        Check.throwsA(Json.ParseException.class, () -> Json.parse(nestedObjects(limit + 1)), "one object more");
        Check.throwsA(Json.ParseException.class, () -> Json.parse("[".repeat(100_000)), "100,000 open arrays");
        Check.throwsA(Json.ParseException.class, () -> Json.parse("{\"a\":".repeat(100_000)), "100,000 open objects");

        // Random damage to valid documents: each result is a value that writes and reads back the same,
        // or the parser's own exception. The seed is fixed, so a failure repeats.
        String[] documents = {
            "{\"type\":\"BotIntent\",\"turnRate\":-1.5e2,\"firepower\":0.1,\"bodyColor\":\"#fA0\",\"rescan\":true}",
            "[0,-0,12,9223372036854775807,-9223372036854775809,1E+2,\"\\u00e9\\n\",null,false,[{}]]",
        };
        String alphabet = "{}[]\":,.-+eE0123456789 \\u\u0663\uff11\u0000\u001b\ud800\u2028tfnrulsa";
        Random random = new Random(20261217L);
        int parsed = 0;
        for (int round = 0; round < 20_000; round++) {
            StringBuilder text = new StringBuilder(documents[round % documents.length]);
            for (int edits = 1 + random.nextInt(3); edits > 0; edits--) {
                int at = random.nextInt(text.length() + 1);
                char c = alphabet.charAt(random.nextInt(alphabet.length()));
                switch (random.nextInt(3)) {
                    case 0: text.insert(at, c); break;
                    case 1: if (at < text.length()) { text.deleteCharAt(at); } break;
                    default: if (at < text.length()) { text.setCharAt(at, c); } break;
                }
            }
            String input = text.toString();
            try {
                Object value = Json.parse(input);
                parsed++;
                if (!Check.equal(value, Json.parse(Json.write(value)), "written and read back: " + input)) {
                    return;
                }
            } catch (Json.ParseException expected) {
                // Refused as it should be.
            } catch (RuntimeException | StackOverflowError e) {
                Check.that(false, "parse of " + input + " threw " + e);
                return;
            }
        }
        Check.that(parsed > 0 && parsed < 20_000, "some damaged documents still parse, most do not: " + parsed);
    }

    /**
     * Numbers are the doubles {@code Double.parseDouble} makes of their text, bit for bit, or refused
     * where that gives an infinity: for the shortest texts of random doubles (what our writers send),
     * for random digit strings of up to 21 significant digits at every scale, and for the hard cases
     * (halfway points, the ends of the range, subnormals, 19 digits that overflow a signed long).
     */
    public static void numbers() throws Exception {
        String[] hard = {
            "9007199254740993.0", "9007199254740992.5", "9007199254740993e-0", "9007199254740995.0",
            "18014398509481985.0", "1.00000000000000011102230246251565404236316680908203125",
            "1.0000000000000001", "0.1", "0.3", "-0.0", "0.0e999999999999", "-0e-5", "1e-400", "-1e-400",
            "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9e-324", "2.4703282292062327e-324",
            "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623158e308", "9999999999999999999.5",
            "9999999999999999999e-19", "18446744073709551615.0", "1.8446744073709551616e19", "123456789012345678.9",
            "7.2057594037927933e16", "5.0e-324", "1e22", "1e23", "8.98846567431158e307", "0.000000000000000000001",
            "1.5e-5", "12345678901234567890e-20", "3.0E-4", "111.03232979654621", "276.1775108699181",
        };
        for (String text : hard) {
            if (!sameNumber(text)) {
                return;
            }
        }
        Random random = new Random(20261217L);
        for (int i = 0; i < 30_000; i++) {
            double d = Double.longBitsToDouble(random.nextLong());
            if (!Double.isFinite(d)) {
                continue;
            }
            if (!sameNumber(Double.toString(d)) || !sameNumber(Double.toString((float) d))
                    || !sameNumber(Double.toString(random.nextDouble() * 1000 - 500))) {
                return;
            }
        }
        for (int i = 0; i < 30_000; i++) {
            StringBuilder digits = new StringBuilder();
            for (int n = 1 + random.nextInt(21); n > 0; n--) {
                digits.append((char) ('0' + random.nextInt(10)));
            }
            int point = random.nextInt(digits.length());
            String whole = digits.substring(0, point).replaceFirst("^0+", "");
            String text = (random.nextBoolean() ? "-" : "") + (whole.isEmpty() ? "0" : whole) + "."
                + digits.substring(point) + (random.nextBoolean() ? "e" + (random.nextInt(700) - 350) : "");
            if (!sameNumber(text)) {
                return;
            }
        }
    }

    /** Whether Json reads {@code text} as Double.parseDouble does, or refuses it exactly when that is infinite. */
    private static boolean sameNumber(String text) throws Exception {
        double expected = Double.parseDouble(text);
        if (Double.isInfinite(expected)) {
            return Check.throwsA(Json.ParseException.class, () -> Json.parse(text), "out of range: " + text) != null;
        }
        Object got = Json.parse(text);
        return Check.that(got instanceof Double
            && Double.doubleToRawLongBits((Double) got) == Double.doubleToRawLongBits(expected),
            text + " read as " + got + ", expected " + expected);
    }

    private static String nestedArrays(int depth) {
        return "[".repeat(depth) + "]".repeat(depth);
    }

    private static String nestedObjects(int depth) {
        return "{\"a\":".repeat(depth - 1) + "{}" + "}".repeat(depth - 1);
    }

    /** Log text: control characters escaped, everything else kept as it is. */
    public static void logText() {
        String[][] cases = {
            {"plain text, \u00e9 \\ \"quoted\"", "plain text, \u00e9 \\ \"quoted\""},
            {"a\nb\rc\td", "a\\nb\\rc\\td"},
            {"\u0000\u001b[2J\u007f\u0085\u009f\u00a0", "\\u0000\\u001b[2J\\u007f\\u0085\\u009f\u00a0"},
            {"\u2028\u2029", "\\u2028\\u2029"},
            {"", ""},
            {null, "null"},
        };
        for (String[] c : cases) {
            Check.equal(c[1], tankarena.text.LogText.escape(c[0]), "escaped " + Json.write(c[0]));
        }
    }
}
