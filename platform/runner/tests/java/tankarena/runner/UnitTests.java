package tankarena.runner;

import java.lang.ref.ReferenceQueue;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

import dev.robocode.tankroyale.common.event.Event;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;

/** Event subscriptions and bot configuration files. */
final class UnitTests {
    private UnitTests() {}

    static void events() throws Exception {
        Event<String> event = new Event<>();
        List<String> calls = new ArrayList<>();
        Object low = new Object();
        Object mid = new Object();
        Object high = new Object();
        Object first = new Object();
        event.on(low, -5, s -> calls.add("low:" + s));
        event.on(first, s -> calls.add("first:" + s));
        event.on(high, 10, s -> calls.add("high:" + s));
        event.on(mid, s -> calls.add("mid:" + s));
        event.invoke("a");
        Check.equal(List.of("high:a", "first:a", "mid:a", "low:a"), calls,
            "higher priority first, equal priorities in subscription order");

        calls.clear();
        event.on(mid, 20, s -> calls.add("mid2:" + s));
        event.invoke("b");
        Check.equal(List.of("mid2:b", "high:b", "first:b", "low:b"), calls, "a second subscription replaces the owner's first");

        calls.clear();
        event.off(high);
        event.off(new Object());
        event.invoke("c");
        Check.equal(List.of("mid2:c", "first:c", "low:c"), calls, "off drops only that owner's handler");

        Event<Integer> once = new Event<>();
        List<Integer> got = new ArrayList<>();
        Object owner = new Object();
        once.once(owner, got::add);
        once.invoke(1);
        once.invoke(2);
        once.once(owner, 3, got::add);
        once.invoke(4);
        once.invoke(5);
        Check.equal(List.of(1, 4), got, "a once handler runs for the next event only");

        // A handler that fires the same event again on its own thread is not run a second time.
        Event<Integer> reentrant = new Event<>();
        List<Integer> depth = new ArrayList<>();
        Object r = new Object();
        reentrant.on(r, n -> {
            depth.add(n);
            reentrant.invoke(n + 1);
        });
        reentrant.invoke(0);
        Check.equal(List.of(0), depth, "a re-entrant fire reaches no handler");
        reentrant.invoke(10);
        Check.equal(List.of(0, 10), depth, "the event fires normally afterwards");

        // A handler that throws: the others still run, and the exception reaches the caller afterwards.
        Event<String> throwing = new Event<>();
        List<String> ran = new ArrayList<>();
        Object t1 = new Object();
        Object t2 = new Object();
        throwing.on(t1, 1, s -> {
            throw new IllegalStateException("boom " + s);
        });
        throwing.on(t2, s -> ran.add(s));
        IllegalStateException boom = Check.throwsA(IllegalStateException.class, () -> throwing.invoke("z"),
            "a throwing handler's exception");
        Check.equal("boom z", boom == null ? null : boom.getMessage(), "its message");
        Check.equal(List.of("z"), ran, "the handler after the throwing one still ran");

        // Owners are held weakly: once an owner is gone, so is its handler.
        Event<String> weak = new Event<>();
        List<String> heard = new ArrayList<>();
        ReferenceQueue<Object> queue = new ReferenceQueue<>();
        Object gone = new Object();
        WeakReference<Object> ref = new WeakReference<>(gone, queue);
        weak.on(gone, heard::add);
        Object kept = new Object();
        weak.on(kept, s -> heard.add("kept:" + s));
        gone = null;
        System.gc();
        Check.that(queue.remove(5000) == ref, "the dropped owner was collected");
        weak.invoke("x");
        Check.equal(List.of("kept:x"), heard, "a collected owner's handler no longer runs");
        Check.that(kept != null, "the kept owner is still referenced here");
        Check.throwsA(NullPointerException.class, () -> weak.on(null, s -> { }), "a null owner");
    }

    /**
     * A child's output lines as the booter and the embedded server read them: line ends as readLine
     * takes them (also split across reads), and each line kept to its limit while it is read, so a
     * child writing more than 2^31 characters without a line end (more than any String can hold) costs
     * a bounded line, and the lines after it still arrive.
     */
    static void childLines() throws Exception {
        String longLine = "y".repeat(9000);
        Object[][] table = {
            {"a\nb\n", 10, List.of("a", "b")},
            {"a\r\nb\rc", 10, List.of("a", "b", "c")},
            {"\n\n", 10, List.of("", "")},
            {"", 10, List.of()},
            {"\r", 10, List.of("")},
            {"abcdef\nab\n", 3, List.of("abc [...]", "ab")},
            {"abc\n", 3, List.of("abc")},
            {"\u00e9t\u00e9 \u2603\n", 10, List.of("\u00e9t\u00e9 \u2603")},
            // 8192 characters fill the reader's buffer: the "\r\n" after them straddles two reads.
            {"x".repeat(8191) + "\r\n" + longLine + "\n", 20000, List.of("x".repeat(8191), longLine)},
        };
        for (Object[] row : table) {
            String text = (String) row[0];
            byte[] bytes = text.getBytes(java.nio.charset.StandardCharsets.UTF_8);
            // Read whole, and a byte per read (every line end then straddles reads).
            for (boolean trickle : new boolean[] {false, true}) {
                java.io.InputStream in = new java.io.ByteArrayInputStream(bytes) {
                    @Override
                    public synchronized int read(byte[] b, int off, int len) {
                        return super.read(b, off, trickle ? Math.min(len, 1) : len);
                    }
                };
                ClippedLines lines = new ClippedLines(in, (Integer) row[1]);
                List<String> got = new ArrayList<>();
                for (String line; (line = lines.next()) != null;) {
                    got.add(line);
                }
                Check.equal(row[2], got, (trickle ? "a byte at a time, " : "") + "lines of "
                    + (text.length() > 40 ? text.length() + " characters" : text.replace("\r", "\\r")));
            }
        }

        long huge = (1L << 31) + 16;
        ClippedLines lines = new ClippedLines(new RepeatedThenTail('z', huge, "\nafter\n"), 2000);
        Check.equal("z".repeat(2000) + ClippedLines.MARK, lines.next(), "a line longer than any String, clipped");
        Check.equal("after", lines.next(), "the line after it");
        Check.equal(null, lines.next(), "then the end");
    }

    /** {@code count} bytes {@code b}, then {@code tail}, without holding them. */
    private static final class RepeatedThenTail extends java.io.InputStream {
        private final byte fill;
        private long left;
        private final byte[] tail;
        private int tailAt;

        RepeatedThenTail(char fill, long count, String tail) {
            this.fill = (byte) fill;
            this.left = count;
            this.tail = tail.getBytes(java.nio.charset.StandardCharsets.UTF_8);
        }

        @Override
        public int read() {
            byte[] one = new byte[1];
            return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
        }

        @Override
        public int read(byte[] b, int off, int len) {
            if (len == 0) {
                return 0;
            }
            if (left > 0) {
                int n = (int) Math.min(len, left);
                java.util.Arrays.fill(b, off, off + n, fill);
                left -= n;
                return n;
            }
            if (tailAt == tail.length) {
                return -1;
            }
            int n = Math.min(len, tail.length - tailAt);
            System.arraycopy(tail, tailAt, b, off, n);
            tailAt += n;
            return n;
        }
    }

    static void botConfig() throws Exception {
        Path root = Files.createTempDirectory("bot_config");
        try {
            Object[][] cases = {
                // directory name, file content (null: no file), expected problem or "name version authors"
                {"Ok", "{\"name\":\"Ok\",\"version\":\"1.2\",\"authors\":[\"A\",\"B\"],\"extra\":{\"x\":[1]}}", "Ok 1.2 [A, B]"},
                {"Full", "{\"name\":\"F\",\"version\":\"1\",\"authors\":[],\"description\":\"d\",\"homepage\":\"h\","
                    + "\"countryCodes\":[\"dk\"],\"gameTypes\":[\"classic\",\"1v1\"],\"platform\":\"Nim\","
                    + "\"programmingLang\":\"Nim 1.6\",\"initialPosition\":\"50,50,90\",\"description2\":null}", "F 1 []"},
                {"NoFile", null, "Bot directory does not contain a configuration file: %s/NoFile/NoFile.json"},
                {"NotJson", "{name: x}", "Malformed bot configuration file: %s/NotJson/NotJson.json"},
                {"NotObject", "[\"name\"]", "Malformed bot configuration file: %s/NotObject/NotObject.json"},
                {"NoName", "{\"version\":\"1\",\"authors\":[\"A\"]}", "Missing 'name' field in bot configuration: %s/NoName/NoName.json"},
                {"NullName", "{\"name\":null,\"version\":\"1\",\"authors\":[\"A\"]}", "Missing 'name' field in bot configuration: %s/NullName/NullName.json"},
                {"NoVersion", "{\"name\":\"N\",\"authors\":[\"A\"]}", "Missing 'version' field in bot configuration: %s/NoVersion/NoVersion.json"},
                {"NumName", "{\"name\":5,\"version\":\"1\",\"authors\":[\"A\"]}", "Malformed bot configuration file: %s/NumName/NumName.json"},
                {"NoAuthors", "{\"name\":\"N\",\"version\":\"1\"}", "Missing 'authors' field in bot configuration: %s/NoAuthors/NoAuthors.json"},
                {"AuthorText", "{\"name\":\"N\",\"version\":\"1\",\"authors\":\"A, B\"}", "N 1 [A, B]"},
                {"AuthorNum", "{\"name\":\"N\",\"version\":\"1\",\"authors\":5}", "Malformed bot configuration file: %s/AuthorNum/AuthorNum.json"},
                {"License", "{\"name\":\"N\",\"version\":\"1\",\"authors\":[\"A\"],\"license\":\"Apache-2.0\"}", "N 1 [A]"},
                {"LicenseNum", "{\"name\":\"N\",\"version\":\"1\",\"authors\":[\"A\"],\"license\":2}",
                    "Malformed bot configuration file: %s/LicenseNum/LicenseNum.json"},
                {"TypesText", "{\"name\":\"N\",\"version\":\"1\",\"authors\":[\"A\"],\"gameTypes\":\"classic, 1v1\"}",
                    "Malformed bot configuration file: %s/TypesText/TypesText.json"},
                {"PosNumber", "{\"name\":\"N\",\"version\":\"1\",\"authors\":[\"A\"],\"initialPosition\":5}",
                    "Malformed bot configuration file: %s/PosNumber/PosNumber.json"},
            };
            for (Object[] c : cases) {
                Path dir = Files.createDirectories(root.resolve((String) c[0]));
                if (c[1] != null) {
                    Files.writeString(dir.resolve(c[0] + ".json"), (String) c[1]);
                }
                String expected = String.format((String) c[2], root);
                String actual;
                try {
                    BotConfig bc = BotConfig.read(dir);
                    actual = bc.name + " " + bc.version + " " + bc.authors;
                } catch (BotConfig.Problem p) {
                    actual = p.getMessage();
                }
                Check.equal(expected, actual, "configuration of " + c[0]);
            }
            BotConfig full = BotConfig.read(root.resolve("Full"));
            Check.equal(List.of("Nim", "Nim 1.6", "50,50,90", "d", "h"), List.of(full.platform, full.programmingLang,
                full.initialPosition, full.description, full.homepage), "optional strings");
            Check.equal(List.of(List.of("dk"), List.of("classic", "1v1")), List.of(full.countryCodes, full.gameTypes),
                "optional arrays");
            Check.equal(List.of("A, B"), BotConfig.read(root.resolve("AuthorText")).authors,
                "authors given as one string are kept as that string");
            Check.equal("Apache-2.0", BotConfig.read(root.resolve("License")).license, "the license");
            Check.equal("Bot path is not a directory: " + root.resolve("Absent"),
                problem(root.resolve("Absent")), "a directory that does not exist");
        } finally {
            FileTrees.delete(root);
        }
    }

    private static String problem(Path dir) {
        try {
            BotConfig.read(dir);
            return null;
        } catch (BotConfig.Problem p) {
            return p.getMessage();
        }
    }
}
