package tankarena.runner;

import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.function.Supplier;

import dev.robocode.tankroyale.client.model.TickEvent;
import tankarena.json.Json;
import tankarena.testing.Check;

/**
 * Ticks decoded when read: the reader checks a tick's text and takes only its type, round and turn
 * (Json.parseMembers); the states and events come from the text on first access. What a reader gets
 * must be exactly what decoding the whole message at once gave, and bad text must fail as before.
 */
final class LazyTickTests {
    private LazyTickTests() {}

    /** The message of the IllegalStateException {@code read} throws, or a text saying it threw none. */
    static String failure(Supplier<Object> read) {
        try {
            read.get();
            return "(no failure)";
        } catch (IllegalStateException e) {
            return String.valueOf(e.getMessage());
        }
    }

    /**
     * Adds to {@code problems} every way the tick in {@code text} decoded lazily differs from it decoded
     * at once: members, states, events (in order), equality, hash and text.
     */
    static void checkSame(String text, List<String> problems) throws Exception {
        Map<String, Object> full = Json.parseObject(text);
        Map<String, Object> scalars = new LinkedHashMap<>();
        full.forEach((k, v) -> {
            if (!(v instanceof Map || v instanceof List)) {
                scalars.put(k, v);
            }
        });
        Map<String, Object> members = Json.parseMembers(text);
        if (!new ArrayList<>(members.entrySet()).equals(new ArrayList<>(scalars.entrySet()))) {
            problems.add("top-level members " + members + " where " + scalars + ": " + text);
        }
        TickEvent eager = Wire.tick(full);
        TickEvent lazy = Wire.lazyTick(members, text);
        List<Object> got = List.of(lazy.getRoundNumber(), lazy.getTurnNumber(), new ArrayList<>(lazy.getBotStates()),
            new ArrayList<>(lazy.getBulletStates()), new ArrayList<>(lazy.getEvents()), lazy.toString(), lazy.hashCode());
        List<Object> want = List.of(eager.getRoundNumber(), eager.getTurnNumber(), new ArrayList<>(eager.getBotStates()),
            new ArrayList<>(eager.getBulletStates()), new ArrayList<>(eager.getEvents()), eager.toString(), eager.hashCode());
        if (!got.equals(want) || !lazy.equals(eager) || !eager.equals(lazy)) {
            problems.add("lazily " + got + " where at once " + want);
        }
    }

    private static String state(String id, String rest) {
        return "{\"id\":" + id + ",\"sessionId\":\"s" + id + "\",\"energy\":100.0,\"x\":1.5,\"y\":2.5,\"direction\":3.0,"
            + "\"gunDirection\":4.0,\"radarDirection\":5.0,\"radarSweep\":6.0,\"speed\":7.0,\"turnRate\":8.0,"
            + "\"gunTurnRate\":9.0,\"radarTurnRate\":10.0,\"gunHeat\":0.5,\"enemyCount\":1" + rest + "}";
    }

    /** Ticks as servers may write them: member order, white space, nulls, absent members, escapes, odd numbers. */
    private static List<String> tickTexts() {
        String bullet = "{\"bulletId\":3,\"ownerId\":1,\"power\":1.1,\"x\":10.0,\"y\":20.0,\"direction\":30.0}";
        List<String> texts = new ArrayList<>();
        texts.add(Json.write(FlowTests.tick(1, 8, FlowTests.allEvents())));
        texts.add("{\"type\":\"TickEventForObserver\",\"roundNumber\":2,\"turnNumber\":1,\"botStates\":[],"
            + "\"bulletStates\":[],\"events\":[]}");
        // The real server writes "type" last; white space anywhere.
        texts.add(" {\"roundNumber\" : 3 ,\n\"turnNumber\":\t40, \"botStates\" : [ " + state("1", ",\"isDroid\":false") + " , "
            + state("2", ",\"isDroid\":true,\"name\":null,\"version\":null,\"bodyColor\":null,\"gunColor\":\"#0f0\"")
            + " ] , \"bulletStates\":[" + bullet + ",{\"bulletId\":4,\"ownerId\":2,\"power\":3,\"x\":-0.0,\"y\":1e2,"
            + "\"direction\":359.99999999999994,\"color\":null}],\"events\":[{\"type\":\"BulletFiredEvent\","
            + "\"turnNumber\":40,\"bullet\":" + bullet + "}],\"type\":\"TickEventForObserver\"}\r\n");
        // Numbers as Double.toString writes them, escapes in strings, debugging output, an extra member.
        texts.add("{\"type\":\"TickEventForObserver\",\"roundNumber\":1,\"turnNumber\":2,\"extra\":{\"a\":[1,{}]},"
            + "\"botStates\":[" + state("7", ",\"isDroid\":false,\"energy\":99.69999999999999,\"x\":4.9E-324,\"y\":1.7976931348623157E308,"
            + "\"isDebuggingEnabled\":true,\"stdOut\":\"line\\n\\\"two\\\" \\u00e9\\ud83d\\ude00\",\"stdErr\":\"\","
            + "\"debugGraphics\":\"<svg/>\"") + "],\"bulletStates\":[],\"events\":[{\"type\":\"ScannedBotEvent\","
            + "\"turnNumber\":2,\"scannedByBotId\":7,\"scannedBotId\":8,\"energy\":12345678901234567890123,"
            + "\"x\":0.1,\"y\":0.30000000000000004,\"direction\":-1E-7,\"speed\":8}],\"comment\":\"a\\/b\"}");
        return texts;
    }

    /** Texts that are not one JSON object: the shallow check fails exactly as the full parse does. */
    private static final String[] MALFORMED = {
        "", "   ", "[1,2]", "\"tick\"", "{", "{\"type\":\"TickEventForObserver\"", "{\"a\":[1,2}",
        "{\"a\":{\"b\":[1,]}}", "{\"a\":[{\"b\":01}]}", "{\"a\":[1e400]}", "{\"a\":[-123" + "0".repeat(400) + "]}",
        "{\"a\":{\"b\":1.5e999999999}}", "{\"a\":[\"\\x\"]}", "{\"a\":[\"\u0001\"]}", "{\"a\":[\"\\u12g4\"]}",
        "{\"a\":[tru]}", "{\"a\":[nul]}", "{\"a\":{\"b\" 1}}", "{\"a\":{1:2}}", "{\"a\":[]} x", "{\"a\":[]}{}",
        "{\"a\":" + "[".repeat(70) + "]".repeat(70) + "}", "{\"a\":1e400}", "{\"a\":[1.]}", "{\"a\":[-]}",
        "{\"a\":{\"b\":\"unterminated}}",
    };

    /** Texts whose deep numbers are large but in range: both accept them. */
    private static final String[] EDGE = {
        "{\"a\":[1" + "0".repeat(300) + "]}", "{\"a\":[1" + "0".repeat(307) + ".5]}", "{\"a\":[1.7976931348623157e308]}",
        "{\"a\":[0." + "0".repeat(400) + "1e300]}", "{\"a\":{\"b\":[1e-400, 123456789012345678901234567890e-300]}}",
    };

    static void run() throws Exception {
        List<String> problems = new ArrayList<>();
        for (String text : tickTexts()) {
            checkSame(text, problems);
        }
        Check.equal(List.of(), problems, "lazily decoded ticks are the ticks decoded at once");

        for (String text : MALFORMED) {
            Check.equal(parseError(() -> Json.parseObject(text)), parseError(() -> Json.parseMembers(text)),
                "the same error for " + Log.clip(text));
            Check.that(!parseError(() -> Json.parseObject(text)).equals("(parsed)"), "refused: " + Log.clip(text));
        }
        for (String text : EDGE) {
            Check.equal("(parsed)", parseError(() -> Json.parseMembers(text)), "accepted: " + Log.clip(text));
            Check.equal("(parsed)", parseError(() -> Json.parseObject(text)), "accepted in full: " + Log.clip(text));
        }

        malformedContents();
        concurrentReads();
    }

    private interface Parse {
        Object run() throws Json.ParseException;
    }

    private static String parseError(Parse p) {
        try {
            p.run();
            return "(parsed)";
        } catch (Json.ParseException e) {
            return e.getMessage();
        }
    }

    /**
     * Well-formed JSON with contents of the wrong kinds: a bad round or turn is refused when the tick is
     * made (the runner drops it, as before); bad states or events fail every read of them, naming the tick.
     */
    private static void malformedContents() throws Exception {
        String[][] cases = {
            {"\"botStates\":[{\"isDroid\":false,\"id\":\"one\"}],\"bulletStates\":[],\"events\":[]", "member 'id'"},
            {"\"botStates\":[],\"bulletStates\":[7],\"events\":[]", "bulletStates"},
            {"\"botStates\":[],\"bulletStates\":[],\"events\":[{\"type\":\"WonRoundEvent\",\"turnNumber\":5}]",
                "WonRoundEvent"},
            {"\"botStates\":{},\"bulletStates\":[],\"events\":[]", "botStates"},
            {"\"bulletStates\":[],\"events\":[]", "botStates"},
        };
        for (String[] c : cases) {
            String text = "{\"type\":\"TickEventForObserver\",\"roundNumber\":4,\"turnNumber\":5," + c[0] + "}";
            String eager = decodeError(() -> Wire.tick(Json.parseObject(text)));
            Check.that(eager.contains(c[1]), "decoding at once fails: " + eager);
            TickEvent t = Wire.lazyTick(Json.parseMembers(text), text);
            TickEvent other = Wire.tick(Json.parseObject(tickTexts().get(1)));
            Check.equal(List.of(4, 5), List.of(t.getRoundNumber(), t.getTurnNumber()), "round and turn of " + text);
            String want = "Malformed TickEventForObserver from the server (round 4, turn 5): " + eager;
            for (Supplier<Object> read : List.<Supplier<Object>>of(t::getBotStates, t::getBulletStates, t::getEvents,
                    t::toString, t::hashCode, () -> t.equals(other), t::getBotStates)) {
                Check.equal(want, failure(read), "every read of " + text);
            }
        }
        for (String bad : new String[] {"\"turnNumber\":\"5\"", "\"turnNumber\":5.0", "\"turnNumber\":[5]",
                "\"turnNumber\":4294967296"}) {
            String text = "{\"type\":\"TickEventForObserver\",\"roundNumber\":4," + bad
                + ",\"botStates\":[],\"bulletStates\":[],\"events\":[]}";
            String eager = decodeError(() -> Wire.tick(Json.parseObject(text)));
            String lazy = decodeError(() -> Wire.lazyTick(Json.parseMembers(text), text));
            Check.that(eager.contains("turnNumber") && lazy.contains("turnNumber"),
                "a bad turn is refused at once: " + eager + " / " + lazy);
        }
    }

    private interface Decode {
        Object run() throws Exception;
    }

    private static String decodeError(Decode d) {
        try {
            d.run();
            return "(decoded)";
        } catch (Wire.DecodeException e) {
            return e.getMessage();
        } catch (Exception e) {
            return e.toString();
        }
    }

    /** Threads that read one tick at once all get the same, once-decoded contents. */
    private static void concurrentReads() throws Exception {
        String text = tickTexts().get(0);
        TickEvent want = Wire.tick(Json.parseObject(text));
        for (int round = 0; round < 20; round++) {
            TickEvent t = Wire.lazyTick(Json.parseMembers(text), text);
            List<Object> seen = Collections.synchronizedList(new ArrayList<>());
            CountDownLatch go = new CountDownLatch(1);
            List<Thread> threads = new ArrayList<>();
            for (int i = 0; i < 4; i++) {
                boolean events = i % 2 == 0;
                Thread th = new Thread(() -> {
                    try {
                        go.await();
                        seen.add(events ? t.getEvents() : t.getBotStates());
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    } catch (RuntimeException e) {
                        seen.add(e);
                    }
                });
                threads.add(th);
                th.start();
            }
            go.countDown();
            for (Thread th : threads) {
                th.join();
            }
            Check.equal(4, seen.size(), "every reader got an answer");
            Check.that(seen.contains(t.getEvents()) && seen.contains(t.getBotStates()), "answers: " + seen);
            for (Object s : seen) {
                Check.that(s == t.getEvents() || s == t.getBotStates(), "one decoding shared by all readers");
            }
            Check.equal(want, t, "and it is the tick decoded at once");
        }
    }
}
