package tankarena.json;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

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
}
