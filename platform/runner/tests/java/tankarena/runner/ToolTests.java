package tankarena.runner;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

import dev.robocode.tankroyale.client.model.BotDeathEvent;
import dev.robocode.tankroyale.client.model.BotState;
import dev.robocode.tankroyale.client.model.Event;
import dev.robocode.tankroyale.client.model.Results;
import dev.robocode.tankroyale.client.model.TickEvent;
import tankarena.json.Json;
import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;
import tankarena.testing.Proc;
import tankarena.testing.WebSocketFrames;

/** TestBattleRunner: its per-round arithmetic, its command line, and whole battles against the scripted server. */
final class ToolTests {
    private ToolTests() {}

    private static final long LIMIT_MS = 60_000;

    // ------------------------------------------------------------------ the tool's own functions

    private static Class<?> tool() throws Exception {
        URL dir = Cases.setting("platform.runnerDir").toUri().toURL();
        return new URLClassLoader(new URL[] {dir}, ToolTests.class.getClassLoader()).loadClass("TestBattleRunner");
    }

    private static Object call(Class<?> tool, String name, Object... args) throws Exception {
        for (Method m : tool.getDeclaredMethods()) {
            if (m.getName().equals(name) && m.getParameterCount() == args.length) {
                m.setAccessible(true);
                try {
                    return m.invoke(null, args);
                } catch (InvocationTargetException e) {
                    if (e.getCause() instanceof Error) {
                        throw (Error) e.getCause();
                    }
                    throw (Exception) e.getCause();
                }
            }
        }
        throw new NoSuchMethodException(name);
    }

    static Results totals(int id, String name, int total, int lastSurvivorBonus) {
        return new Results(id, name, "1", null, 1, 0, lastSurvivorBonus, 0, 0, 0, 0, total, 0, 0, 0);
    }

    static BotState state(int id) {
        return new BotState(false, id, "s", null, null, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, null, null, null, null,
            null, null, null, false, null, null, null);
    }

    static TickEvent tick(int round, int[] alive, int... deaths) {
        Set<BotState> bots = new LinkedHashSet<>();
        for (int id : alive) {
            bots.add(state(id));
        }
        Set<Event> events = new LinkedHashSet<>();
        for (int id : deaths) {
            events.add(new BotDeathEvent(50, id));
        }
        return new TickEvent(50, round, bots, Set.of(), events);
    }

    /** Round scores from running totals, shared ranks, survival, and the line they make. */
    static void roundArithmetic() throws Exception {
        Class<?> tool = tool();
        // Three rounds of three bots: {totals after the round}, {own scores}, {ranks}.
        int[][][] rounds = {
            {{100, 40, 40}, {100, 40, 40}, {1, 2, 2}},
            {{150, 160, 90}, {50, 120, 50}, {2, 1, 2}},
            {{150, 160, 90}, {0, 0, 0}, {1, 1, 1}},
            {{151, 163, 92}, {1, 3, 2}, {3, 1, 2}},
        };
        Map<Integer, Results> previous = new LinkedHashMap<>();
        for (int r = 0; r < rounds.length; r++) {
            List<Results> totals = new ArrayList<>();
            for (int i = 0; i < 3; i++) {
                totals.add(totals(i + 1, "B" + (i + 1), rounds[r][0][i], 0));
            }
            @SuppressWarnings("unchecked")
            Map<Integer, Integer> scores = (Map<Integer, Integer>) call(tool, "roundScores", totals, previous);
            @SuppressWarnings("unchecked")
            Map<Integer, Integer> ranks = (Map<Integer, Integer>) call(tool, "ranks", totals, scores);
            Check.equal(List.of(rounds[r][1][0], rounds[r][1][1], rounds[r][1][2]), new ArrayList<>(scores.values()),
                "round " + (r + 1) + " own scores");
            Check.equal(List.of(rounds[r][2][0], rounds[r][2][1], rounds[r][2][2]), new ArrayList<>(ranks.values()),
                "round " + (r + 1) + " ranks");
            for (Results t : totals) {
                previous.put(t.getId(), t);
            }
        }
        // A participant first seen in a later round scores its whole total.
        @SuppressWarnings("unchecked")
        Map<Integer, Integer> late = (Map<Integer, Integer>) call(tool, "roundScores",
            List.of(totals(9, "Late", 70, 0)), previous);
        Check.equal(Map.of(9, 70), late, "a new participant's round score");

        Results now = totals(1, "A", 10, 60);
        Results before = totals(1, "A", 0, 50);
        Object[][] survival = {
            // tick (null: none seen), round asked, expected
            {tick(2, new int[] {1, 2}, 2), 2, true},
            {tick(2, new int[] {1, 2}, 1), 2, false},
            {tick(2, new int[] {2}), 2, false},
            {tick(1, new int[] {1}), 2, true},  // an older round's tick: the bonus decides (60 > 50)
            {null, 2, true},
        };
        for (Object[] c : survival) {
            Check.equal(c[2], call(tool, "survived", now, before, c[0], c[1]), "survived with " + c[0]);
        }
        Check.equal(false, call(tool, "survived", totals(1, "A", 10, 50), before, null, 2),
            "no tick and no new last-survivor bonus: not survived");
        Check.equal(true, call(tool, "survived", totals(1, "A", 10, 50), null, null, 1),
            "first round: any last-survivor bonus means survived");

        List<Results> totals = List.of(totals(1, "Slow \"One\"", 30, 0), totals(2, "Fast\\Two", 90, 0),
            totals(3, "Tie", 30, 0));
        Map<Integer, Integer> scores = Map.of(1, 30, 2, 90, 3, 30);
        Map<Integer, Integer> ranks = Map.of(1, 2, 2, 1, 3, 2);
        Map<Integer, Boolean> survived = Map.of(1, false, 2, true, 3, false);
        String line = (String) call(tool, "roundEndedLine", 4, totals, scores, ranks, survived);
        Check.equal("{\"event\":\"round_ended\",\"round\":4,\"results\":["
            + "{\"name\":\"Fast\\\\Two\",\"score\":90,\"rank\":1,\"survived\":true},"
            + "{\"name\":\"Slow \\\"One\\\"\",\"score\":30,\"rank\":2,\"survived\":false},"
            + "{\"name\":\"Tie\",\"score\":30,\"rank\":2,\"survived\":false}]}", line,
            "the round line: by rank, ties in the server's order, names escaped");
        Check.equal(Json.obj("event", "round_ended", "round", 4L, "results", List.of(
                Json.obj("name", "Fast\\Two", "score", 90L, "rank", 1L, "survived", true),
                Json.obj("name", "Slow \"One\"", "score", 30L, "rank", 2L, "survived", false),
                Json.obj("name", "Tie", "score", 30L, "rank", 2L, "survived", false))),
            Json.parseObject(line), "the line is valid JSON with those values");
        Check.equal("\"a\\u0001\\u2028b\"", call(tool, "quote", "a\u0001\u2028b"), "control characters escaped");
        Check.equal("bot N\\u000aBattle failed: x\\u001b[2J\\u0000\\u0085 \"q\" \\ \u00e9", call(tool, "oneLine",
            "bot N\nBattle failed: x\u001b[2J\u0000\u0085 \"q\" \\ \u00e9"), "a failure line's outside text stays on its line");

        Path dir = Files.createTempDirectory("identity").resolve("Some_garage");
        try {
            Object[][] configs = {
                {"{\"authors\":[\"x\",{\"y\":[1,2.5e3,true,null]}],\"name\":\"Vir\\u00e9o \\\"2\\\"\",\"version\":\"1.0\"}",
                    List.of("Vir\u00e9o \"2\"", "1.0")},
                {" {\n \"version\" : \"7\", \"name\":\"N\" } ", List.of("N", "7")},
                {"{\"authors\":[ ],\"x\":{ },\"name\":\"E\",\"version\":\"2\"}", List.of("E", "2")},
                {"{\"authors\":[\"a\" \"b\"],\"name\":\"N\",\"version\":\"1\"}", null},
                {"{\"name\":\"N\";\"version\":\"1\"}", null},
                {"{\"name\":\"N\"}", null},
                {"{\"name\":5,\"version\":\"1\"}", null},
                {"{\"name\":\"N\",\"version\":", null},
                {"not json", null},
                // Exactly JSON: nothing after the value, no bare words, ASCII digits only.
                {"{\"name\":\"N\",\"version\":\"1\"} x", null},
                {"{\"name\":\"N\",\"version\":\"1\",\"x\":nope}", null},
                {"{\"name\":\"N\",\"version\":\"1\",\"x\":1.\u0663}", null},
                {"{\"name\":\"N\",\"version\":\"1\",\"x\":[01]}", null},
                {"{\"name\":\"N\\u00\u0663\u0663\",\"version\":\"1\"}", null},
                // Nesting: 64 levels are read, 65 and 100,000 refused (once a stack overflow).
                {"{\"name\":\"N\",\"version\":\"1\",\"x\":" + "[".repeat(63) + "]".repeat(63) + "}", List.of("N", "1")},
                {"{\"name\":\"N\",\"version\":\"1\",\"x\":" + "[".repeat(64) + "]".repeat(64) + "}", null},
                {"{\"name\":\"N\",\"version\":\"1\",\"x\":" + "[".repeat(100_000) + "]".repeat(100_000) + "}", null},
            };
            for (Object[] c : configs) {
                TestFiles.write(dir.resolve("Some_garage.json"), (String) c[0], false);
                String[] id = (String[]) call(tool, "readIdentity", dir);
                Check.equal(c[1], id == null ? null : List.of(id), "identity from " + c[0]);
            }
        } finally {
            FileTrees.delete(dir.getParent());
        }
        jsonReaderAgrees(tool);
    }

    /**
     * The tool's JSON reader and the platform's, written apart, accept and refuse the same texts: randomly
     * damaged documents (fixed seed), where the tool's reader may only ever throw IllegalArgumentException.
     * The platform's reader also refuses numbers beyond a double, which the tool keeps as text: those are
     * left out of the comparison.
     */
    private static void jsonReaderAgrees(Class<?> tool) throws Exception {
        String document = "{\"name\":\"Vir\\u00e9o\",\"version\":\"1.0\",\"authors\":[\"a\",\"b\"],"
            + "\"x\":[-0.5e+3,0,12,true,false,null,{}],\"escapes\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}";
        Check.that(call(tool, "parseJson", document) instanceof Map, "the document itself is read");
        String alphabet = "{}[]\":,.-+eE019 \\u\u0663\uff11\u0000\u00a0tfnrl";
        java.util.Random random = new java.util.Random(17L);
        int disagreements = 0;
        for (int round = 0; round < 20_000 && disagreements < 5; round++) {
            StringBuilder text = new StringBuilder(document);
            for (int edits = 1 + random.nextInt(3); edits > 0; edits--) {
                int at = random.nextInt(text.length());
                char c = alphabet.charAt(random.nextInt(alphabet.length()));
                switch (random.nextInt(3)) {
                    case 0: text.insert(at, c); break;
                    case 1: text.deleteCharAt(at); break;
                    default: text.setCharAt(at, c); break;
                }
            }
            String input = text.toString();
            String platform = null;
            try {
                Json.parse(input);
            } catch (Json.ParseException e) {
                platform = e.getMessage();
            }
            String ours = null;
            try {
                call(tool, "parseJson", input);
            } catch (IllegalArgumentException e) {
                ours = e.getMessage();
            } catch (Exception e) {
                Check.that(false, "the tool's reader threw " + e + " for " + input);
                disagreements++;
                continue;
            }
            if (platform != null && platform.startsWith("number out of range")) {
                continue;
            }
            if (!Check.equal(platform == null, ours == null, "both readers take or refuse " + input + " (platform: "
                    + platform + ", tool: " + ours + ")")) {
                disagreements++;
            }
        }
    }

    // ------------------------------------------------------------------ the command line

    static Proc startTool(List<String> args, Map<String, String> env) throws Exception {
        List<String> cmd = new ArrayList<>(List.of("java", "-cp", Cases.setting("platform.runnerDir") + ":"
            + Cases.setting("platform.runnerJar"), "TestBattleRunner"));
        cmd.addAll(args);
        return Proc.start(cmd, null, env);
    }

    static List<String> failureLines(List<String> out) {
        return out.stream().filter(l -> l.startsWith("Battle failed: ")).toList();
    }

    static List<String> eventLines(List<String> out) {
        return out.stream().filter(l -> l.startsWith("{")).toList();
    }

    static int freePort() throws Exception {
        try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            return s.getLocalPort();
        }
    }

    static void arguments() throws Exception {
        String[][] bad = {
            {},
            {"--rounds", "1"},
            {"--server-url", "ws://localhost:1", "--rounds", "1"},
            {"--server-url", "ws://localhost:1", "--rounds", "x", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost:1", "--rounds", "0", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost:1", "--rounds", "1001", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost:1", "--rounds", "1", "--bot-dirs", "a,,b"},
            {"--server-url", "http://localhost:1", "--rounds", "1", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost", "--rounds", "1", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost:70000", "--rounds", "1", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost:1", "--rounds", "1", "--bot-dirs", "a", "--verbose"},
            {"--server-url", "ws://localhost:1", "--rounds", "1", "--bot-dirs"},
        };
        List<Proc> procs = new ArrayList<>();
        for (String[] args : bad) {
            procs.add(startTool(List.of(args), null));
        }
        for (int i = 0; i < bad.length; i++) {
            Proc p = procs.get(i);
            String what = "TestBattleRunner " + String.join(" ", bad[i]);
            Check.equal(2, p.awaitExit(LIMIT_MS), what + ": exit status\n" + p.describe());
            Check.that(String.join("\n", p.stderr()).contains("usage:"), what + ": usage on stderr");
            Check.equal(List.of(), p.stdout(), what + ": nothing on stdout");
        }

        // Failures found before any bot plays: one failure line each, exit 1, no event line.
        Path root = Files.createTempDirectory("tool_args");
        try {
            Path ok = TestFiles.scriptBot(root, "Ok", "Ok", "1");
            Path noConfig = Files.createDirectories(root.resolve("Bare"));
            Path noScript = TestFiles.scriptBot(root, "Mute", "Mute", "1");
            Files.delete(noScript.resolve("Mute.sh"));
            Path deep = TestFiles.scriptBot(root, "Deep", "Deep", "1");
            TestFiles.write(deep.resolve("Deep.json"), "{\"name\":\"Deep\",\"version\":\"1\",\"x\":"
                + "[".repeat(100_000) + "]".repeat(100_000) + "}", false);
            int port = freePort();
            String[][] cases = {
                {root.resolve("Gone").toString(), "Battle failed: Bot path must be a directory: " + root.resolve("Gone")},
                {noConfig.toString(), "Battle failed: Failed to start battle: No launch script in bot directory: " + noConfig},
                {noScript.toString(), "Battle failed: Failed to start battle: No launch script in bot directory: " + noScript},
                {deep.toString(), "Battle failed: Malformed bot configuration file: " + deep.resolve("Deep.json")},
                {ok.toString(), "Battle failed: Could not connect to external server at ws://localhost:" + port
                    + " \u2014 server-handshake was not received within 5000ms"},
            };
            for (String[] c : cases) {
                Proc p = startTool(List.of("--server-url", "ws://localhost:" + port, "--rounds", "1",
                    "--bot-dirs", c[0] + "," + ok), Map.of("LC_ALL", "C.UTF-8"));
                Check.equal(1, p.awaitExit(LIMIT_MS), "exit status for " + c[0] + "\n" + p.describe());
                List<String> failures = failureLines(p.stdout());
                Check.that(failures.size() == 1 && failures.get(0).startsWith(c[1]), "failure line \"" + c[1] + "\": "
                    + failures);
                Check.equal(List.of(), eventLines(p.stdout()), "no event line for " + c[0]);
                Check.that(p.stdout().stream().noneMatch(l -> l.startsWith("\tat ") || l.contains("Exception in thread"))
                    && p.stderr().stream().noneMatch(l -> l.startsWith("\tat ") || l.contains("Exception in thread")),
                    "no stack trace for " + c[0] + "\n" + p.describe());
            }
            Check.that(!Files.exists(ok.resolve("record.txt")), "no bot was started by any of them");

            // Recordings asked for in a folder that is none: the failure names the variable, nothing plays.
            for (Path notDir : List.of(deep.resolve("Deep.json"), root.resolve("missing"))) {
                Proc p = startTool(List.of("--server-url", "ws://localhost:" + port, "--rounds", "1",
                    "--bot-dirs", ok + "," + ok), Map.of("TR_RECORD_DIR", notDir.toString()));
                Check.equal(1, p.awaitExit(LIMIT_MS), "exit status for TR_RECORD_DIR " + notDir + "\n" + p.describe());
                Check.equal(List.of("Battle failed: TR_RECORD_DIR names no directory: " + notDir),
                    failureLines(p.stdout()), "failure line for TR_RECORD_DIR " + notDir);
                Check.equal(List.of(), eventLines(p.stdout()), "no event line for TR_RECORD_DIR " + notDir);
            }
            Check.that(!Files.exists(ok.resolve("record.txt")), "no bot was started for a bad TR_RECORD_DIR");
        } finally {
            FileTrees.delete(root);
        }
    }

    // ------------------------------------------------------------------ whole battles against the scripted server

    static void scriptedBattles() throws Exception {
        Path root = Files.createTempDirectory("tool_battle");
        try (FakeServer server = new FakeServer()) {
            Path alpha = TestFiles.scriptBot(root, "Alpha_garage", "Alpha", "1.0");
            Path beta = TestFiles.scriptBot(root, "Beta", "B\u00e9ta", "2");
            List<Path> dirs = List.of(alpha, beta);

            // A name beyond ASCII, and a locale whose default charset is ASCII: the output is UTF-8 all the same.
            Proc p = startTool(List.of("--server-url", server.url(), "--rounds", "2", "--bot-dirs", alpha + "," + beta),
                Map.of("LC_ALL", "C"));
            FlowTests.waitForRecords(dirs);
            server.setBots(List.of(FakeServer.bot("B\u00e9ta", "2", 8002), FakeServer.bot("Alpha", "1.0", 8001)));
            FakeServer.Received start = server.awaitType("StartGame", LIMIT_MS);
            Check.equal(2L, start == null ? null : Json.object(start.message.get("gameSetup")).get("numberOfRounds"),
                "the tool asks for its rounds");
            server.broadcast(FlowTests.gameStarted(2));
            Check.that(p.awaitLine(l -> l.contains("game_started"), LIMIT_MS) != null, "game_started printed\n" + p.describe());
            // Round 1: B\u00e9ta dies in the last turn. Round 2: Alpha died earlier and is missing from the last turn.
            server.broadcast(roundTick(1, List.of(1L, 2L), 2L));
            server.broadcast(roundEnded(1, List.of(row(1, "Alpha", "1.0", 1, 100, 1), row(2, "B\u00e9ta", "2", 2, 40, 0))));
            server.broadcast(roundTick(2, List.of(2L), null));
            server.broadcast(roundEnded(2, List.of(row(2, "B\u00e9ta", "2", 1, 140, 1), row(1, "Alpha", "1.0", 2, 130, 1))));
            server.broadcast(Json.obj("type", "GameEndedEventForObserver", "numberOfRounds", 2L,
                "results", List.of(row(2, "B\u00e9ta", "2", 1, 140, 1), row(1, "Alpha", "1.0", 2, 130, 1))));
            Check.equal(0, p.awaitExit(LIMIT_MS), "a complete battle exits 0\n" + p.describe());
            Check.equal(List.of(
                "{\"event\":\"game_started\",\"bots\":[\"Alpha\",\"B\u00e9ta\"]}",
                "{\"event\":\"round_ended\",\"round\":1,\"results\":[{\"name\":\"Alpha\",\"score\":100,\"rank\":1,\"survived\":true},"
                    + "{\"name\":\"B\u00e9ta\",\"score\":40,\"rank\":2,\"survived\":false}]}",
                "{\"event\":\"round_ended\",\"round\":2,\"results\":[{\"name\":\"B\u00e9ta\",\"score\":100,\"rank\":1,\"survived\":true},"
                    + "{\"name\":\"Alpha\",\"score\":30,\"rank\":2,\"survived\":false}]}",
                "{\"event\":\"battle_ended\",\"results\":[{\"name\":\"B\u00e9ta\",\"totalScore\":140,\"rank\":1,\"firstPlaces\":1,\"survivalCount\":1},"
                    + "{\"name\":\"Alpha\",\"totalScore\":130,\"rank\":2,\"firstPlaces\":1,\"survivalCount\":1}]}"),
                eventLines(p.stdout()), "the tool's event lines: each round's own scores, ranks and survivors");
            Check.equal(List.of(), failureLines(p.stdout()), "no failure line");
            FlowTests.checkStopped(dirs, "after a complete battle");

            // A bot that leaves mid-game fails the battle, naming it, and the tool stops the game: seen by its
            // session while a stale bot of the same name stays listed, and by the count before any turn is seen.
            server.setBots(List.of(FakeServer.bot("B\u00e9ta", "2", 8002)));
            leaving(server, alpha, beta, 8003, true, "Battle failed: bot B\u00e9ta left the battle during round 1 (last turn seen: 50)");
            server.setBots(List.of());
            leaving(server, alpha, beta, 8005, false, "Battle failed: bot B\u00e9ta left the battle during the game");

            foreignDigitThenGone(server, alpha, beta, 8007);
        } finally {
            FileTrees.delete(root);
        }
    }

    /** A battle of Alpha (port {@code port}) and B\u00e9ta (the next port), in which B\u00e9ta leaves. */
    private static void leaving(FakeServer server, Path alpha, Path beta, int port, boolean turnSeen, String failure)
            throws Exception {
        List<Path> dirs = List.of(alpha, beta);
        List<Object> before = new ArrayList<>(server.currentBots());
        Proc q = startTool(List.of("--server-url", server.url(), "--rounds", "1", "--bot-dirs", alpha + "," + beta), null);
        FlowTests.waitForRecords(dirs);
        List<Object> during = new ArrayList<>(before);
        during.add(FakeServer.bot("Alpha", "1.0", port));
        during.add(FakeServer.bot("B\u00e9ta", "2", port + 1));
        server.setBots(during);
        Check.that(server.awaitType("StartGame", LIMIT_MS) != null, "StartGame");
        server.broadcast(FlowTests.gameStarted(1));
        Check.that(q.awaitLine(l -> l.contains("game_started"), LIMIT_MS) != null, "game_started printed\n" + q.describe());
        if (turnSeen) {
            Map<String, Object> a = FlowTests.botState(1, 10);
            a.put("sessionId", "s" + port);
            Map<String, Object> b = FlowTests.botState(2, 10);
            b.put("sessionId", "s" + (port + 1));
            b.put("name", "B\u00e9ta");
            server.broadcast(Json.obj("type", "TickEventForObserver", "roundNumber", 1L, "turnNumber", 50L,
                "botStates", List.of(a, b), "bulletStates", List.of(), "events", List.of()));
        }
        List<Object> after = new ArrayList<>(during);
        after.remove(after.size() - 1);
        server.setBots(after);
        Check.that(server.awaitType("StopGame", LIMIT_MS) != null, "the tool stops the game");
        server.broadcast(Json.obj("type", "GameAbortedEvent"));
        Check.equal(1, q.awaitExit(LIMIT_MS), "a battle a bot left exits 1\n" + q.describe());
        Check.equal(List.of(failure), failureLines(q.stdout()), "the failure names the bot that left");
        Check.equal(List.of("{\"event\":\"game_started\",\"bots\":[\"Alpha\",\"B\u00e9ta\"]}"), eventLines(q.stdout()),
            "no round or battle line after the failure");
        FlowTests.checkStopped(dirs, "after a failed battle");
    }

    /**
     * A server that sends a number whose fraction is an Arabic-Indic digit and then drops the connections:
     * the text is refused as JSON, the connections' end is seen, and the tool fails with its one failure
     * line, without a stack trace.
     */
    private static void foreignDigitThenGone(FakeServer server, Path alpha, Path beta, int port) throws Exception {
        List<Path> dirs = List.of(alpha, beta);
        int earlier = server.connections().size();
        Proc q = startTool(List.of("--server-url", server.url(), "--rounds", "1", "--bot-dirs", alpha + "," + beta), null);
        FlowTests.waitForRecords(dirs);
        List<Object> during = new ArrayList<>(server.currentBots());
        during.add(FakeServer.bot("Alpha", "1.0", port));
        during.add(FakeServer.bot("B\u00e9ta", "2", port + 1));
        server.setBots(during);
        Check.that(server.awaitType("StartGame", LIMIT_MS) != null, "StartGame");
        server.broadcast(FlowTests.gameStarted(1));
        Check.that(q.awaitLine(l -> l.contains("game_started"), LIMIT_MS) != null, "game_started printed\n" + q.describe());
        long t0 = System.nanoTime();
        List<FakeServer.Conn> ours = server.connections().subList(earlier, server.connections().size());
        for (FakeServer.Conn c : ours) {
            c.sendFrame(true, WebSocketFrames.TEXT, WebSocketFrames.utf8(
                "{\"type\":\"TickEventForObserver\",\"roundNumber\":1,\"turnNumber\":1.\u0663,\"botStates\":[],"
                    + "\"bulletStates\":[],\"events\":[]}"));
        }
        for (FakeServer.Conn c : ours) {
            c.closeAbruptly();
        }
        // A reader thread that died on the text would never report the close: the tool would wait for
        // results with no limit of its own.
        Check.equal(1, q.awaitExit(LIMIT_MS), "the battle fails\n" + q.describe());
        System.out.printf("non-ASCII digit, then the connections dropped: failed after %.2f s%n",
            (System.nanoTime() - t0) / 1e9);
        Check.equal(List.of("Battle failed: Lost connection to server during battle"), failureLines(q.stdout()),
            "one failure line");
        Check.that(q.stderr().stream().noneMatch(l -> l.startsWith("\tat ") || l.startsWith("Exception in thread")),
            "no stack trace\n" + q.describe());
        FlowTests.checkStopped(dirs, "after the lost connection");
    }

    static Map<String, Object> roundTick(long round, List<Long> alive, Long died) {
        List<Object> bots = new ArrayList<>();
        for (long id : alive) {
            bots.add(FlowTests.botState(id, 10));
        }
        List<Object> events = died == null ? List.of()
            : List.of(Json.obj("type", "BotDeathEvent", "turnNumber", 50L, "victimId", died));
        return Json.obj("type", "TickEventForObserver", "roundNumber", round, "turnNumber", 50L, "botStates", bots,
            "bulletStates", List.of(), "events", events);
    }

    static Map<String, Object> roundEnded(long round, List<Object> results) {
        return Json.obj("type", "RoundEndedEventForObserver", "roundNumber", round, "turnNumber", 50L, "results", results);
    }

    static Map<String, Object> row(long id, String name, String version, long rank, long total, long firsts) {
        Map<String, Object> r = FlowTests.resultRow(id, name, version, 0);
        r.put("rank", rank);
        r.put("totalScore", total);
        r.put("firstPlaces", firsts);
        return r;
    }
}
