package tankarena.bots;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

import tankarena.bots.ScriptedPeer.Conn;
import tankarena.json.Json;
import tankarena.protocol.Checker;
import tankarena.testing.Check;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;
import tankarena.testing.WebSocketFrames.Frame;
import tankarena.testing.WebSocketFrames.Request;

import static tankarena.testing.WebSocketFrames.BINARY;
import static tankarena.testing.WebSocketFrames.CLOSE;
import static tankarena.testing.WebSocketFrames.CONTINUATION;
import static tankarena.testing.WebSocketFrames.PING;
import static tankarena.testing.WebSocketFrames.PONG;
import static tankarena.testing.WebSocketFrames.TEXT;
import static tankarena.testing.WebSocketFrames.acceptFor;
import static tankarena.testing.WebSocketFrames.acceptingReply;
import static tankarena.testing.WebSocketFrames.closeBody;
import static tankarena.testing.WebSocketFrames.frame;
import static tankarena.testing.WebSocketFrames.upgradeReply;
import static tankarena.testing.WebSocketFrames.utf8;

/**
 * The Nim bot client against a scripted WebSocket peer: the Mirror test bot (it prints what the
 * client decoded and answers with intents that depend on the turn) talks to a peer that writes
 * hand-made frames, including the ones a real server rarely or never sends.
 */
final class ClientCases {
    private ClientCases() {}

    static final long STEP_MS = 5_000;
    /** The client's limits the tests wait out: the rest of a begun frame, the upgrade reply. */
    static final long PART_MS = 3_000;
    static final long HANDSHAKE_MS = 5_000;
    static final String SESSION_ID = "q1Zk+/7sGfB8xv0Rm2kPwA";

    /** The members every BotIntent must carry, whatever the bot set. */
    static final Set<String> INTENT_MEMBERS = Set.of("type", "targetSpeed", "turnRate", "gunTurnRate", "radarTurnRate",
        "firepower", "adjustGunForBodyTurn", "adjustRadarForBodyTurn", "adjustRadarForGunTurn", "rescan", "fireAssist");

    // ------------------------------------------------------------------------------- messages

    /**
     * A ServerHandshake as a 1.1.0 server writes it: its own members first, `type` last, with the
     * members older servers did not send (behaviorVersion, features).
     */
    static String serverHandshake(String extraMembers) {
        return "{\"sessionId\":\"" + SESSION_ID + "\",\"name\":\"Robocode Tank Royale server\",\"variant\":\"Tank Royale\","
            + "\"version\":\"1.1.0\",\"behaviorVersion\":1,\"gameTypes\":[\"classic\",\"1v1\",\"twinduel\"]"
            + ",\"features\":{\"debugMode\":true,\"breakpointMode\":true}" + extraMembers + ",\"type\":\"ServerHandshake\"}";
    }

    static final String GAME_STARTED = "{\"myId\":2,\"teammateIds\":[],\"startX\":null,\"gameSetup\":{\"gameType\":\"classic\","
        + "\"arenaWidth\":800,\"arenaHeight\":600,\"minNumberOfParticipants\":2,\"numberOfRounds\":3,"
        + "\"gunCoolingRate\":1.0E-1,\"maxInactivityTurns\":450,\"turnTimeout\":30000,\"readyTimeout\":1000000,"
        + "\"defaultTurnsPerSecond\":30,\"isArenaWidthLocked\":false,\"somethingNew\":{\"deep\":[1,[2,{}]]}},"
        + "\"type\":\"GameStartedEventForBot\"}";

    static final String GAME_ABORTED = "{\"type\":\"GameAbortedEvent\"}";

    static String bullet(int id, double x, double y) {
        return "{\"bulletId\":" + id + ",\"ownerId\":2,\"power\":1.5,\"x\":" + x + ",\"y\":" + y
            + ",\"direction\":45.0,\"color\":\"#FF8800\"}";
    }

    /**
     * A tick for turn {@code turn} in the style of the real server: numbers like 1.25E2 and 1.0E-4,
     * nulls for absent optional members, members a bot does not know, `type` last, events of every
     * kind including two a bot does not handle.
     */
    static String tick(int round, int turn) {
        String events = String.join(",",
            "{\"scannedByBotId\":2,\"scannedBotId\":1,\"energy\":99.5,\"x\":300.0,\"y\":2.0E2,\"direction\":180.0,"
                + "\"speed\":-8.0,\"turnNumber\":" + turn + ",\"type\":\"ScannedBotEvent\"}",
            "{\"type\":\"BulletFiredEvent\",\"turnNumber\":" + turn + ",\"bullet\":" + bullet(7, 10.0, 20.0) + "}",
            "{\"type\":\"TeamMessageEvent\",\"message\":\"hi\",\"messageType\":\"String\",\"senderId\":1,\"turnNumber\":"
                + turn + "}",
            "{\"type\":\"NewKindOfEvent\",\"turnNumber\":" + turn + ",\"payload\":[{}]}",
            "{\"victimId\":1,\"bullet\":" + bullet(6, 1.0, 2.0) + ",\"damage\":4.0,\"energy\":95.5,\"turnNumber\":" + turn
                + ",\"type\":\"BulletHitBotEvent\"}",
            "{\"botId\":2,\"victimId\":1,\"energy\":90.0,\"x\":1.0,\"y\":2.0,\"rammed\":true,\"turnNumber\":" + turn
                + ",\"type\":\"BotHitBotEvent\"}",
            "{\"type\":\"BotHitWallEvent\",\"victimId\":2,\"turnNumber\":" + turn + "}",
            "{\"type\":\"BulletHitBulletEvent\",\"turnNumber\":" + turn + ",\"bullet\":" + bullet(5, 3.0, 4.0)
                + ",\"hitBullet\":" + bullet(9, 3.0, 4.0) + "}",
            "{\"type\":\"BulletHitWallEvent\",\"turnNumber\":" + turn + ",\"bullet\":" + bullet(4, 0.0, 4.0) + "}",
            "{\"type\":\"BotDeathEvent\",\"victimId\":1,\"turnNumber\":" + turn + "}",
            "{\"type\":\"WonRoundEvent\",\"turnNumber\":" + turn + "}");
        return "{\"botState\":{\"isDroid\":false,\"energy\":1E+2,\"x\":412.5,\"y\":1.25E2,\"direction\":90.0,"
            + "\"gunDirection\":" + (turn * 10.0) + ",\"radarDirection\":1.0E-4,\"radarSweep\":-45.0,\"speed\":8,"
            + "\"turnRate\":0.0,\"gunTurnRate\":0.0,\"radarTurnRate\":0.0,\"gunHeat\":3.0,\"enemyCount\":1,"
            + "\"bodyColor\":null,\"isDebuggingEnabled\":false,"
            + "\"futureMember\":{\"a\":[1,2],\"big\":12345678901234567890,\"neg\":-0.0,\"huge\":1e400,\"s\":\"\\u0000\"}},"
            + "\"bulletStates\":[" + bullet(7, 10.0, 20.0) + "],\"events\":[" + events + "],"
            + "\"roundNumber\":" + round + ",\"turnNumber\":" + turn + ",\"type\":\"TickEventForBot\"}";
    }

    /**
     * What Mirror prints for {@link #tick} of turn {@code turn} when it also carries the scans and
     * events of the stale ticks of turns {@code stale}, given the skipped turns it should report.
     */
    static String mirrorTickLine(int round, int turn, List<Integer> stale, String skipped) {
        List<String> scans = new ArrayList<>();
        List<String> events = new ArrayList<>();
        List<Integer> turns = new ArrayList<>(stale);
        turns.add(turn);
        for (int n : turns) {
            String t = "/" + n;
            scans.add("1@300.0000,200.0000" + t);
            for (String kind : List.of("BulletFired", "BulletHitBot", "BotHitBot", "BotHitWall", "BulletHitBullet",
                    "BulletHitWall", "BotDeath", "WonRound")) {
                events.add(kind + t);
            }
        }
        return "tick round=" + round + " turn=" + turn + " myId=2 x=412.5000 y=125.0000 energy=100.0000 dir=90.0000"
            + " gun=" + String.format("%.4f", turn * 10.0) + " radar=0.0001 sweep=-45.0000 speed=8.0000 heat=3.0000"
            + " enemies=1 bullets=[7@10.0000,20.0000] scans=[" + String.join(" ", scans) + "] events=["
            + String.join(" ", events) + "] skipped=[" + skipped + "]";
    }

    static String skipped(int turn) {
        return "{\"turnNumber\":" + turn + ",\"type\":\"SkippedTurnEvent\"}";
    }

    // ------------------------------------------------------------------------------- sessions

    /** A Mirror bot connected to a peer, upgraded. */
    static final class Session implements AutoCloseable {
        final ScriptedPeer peer;
        final Proc bot;
        Conn conn;
        Request request;

        Session(ScriptedPeer peer, Proc bot) {
            this.peer = peer;
            this.bot = bot;
        }

        @Override
        public void close() throws java.io.IOException {
            if (conn != null) {
                conn.close();
            }
            peer.close();
        }
    }

    static Map<String, String> mirrorEnv(String url) {
        Map<String, String> env = new LinkedHashMap<>();
        env.put("SERVER_URL", url);
        env.put("BOT_NAME", "Mirror");
        env.put("BOT_VERSION", "1.0");
        env.put("BOT_AUTHORS", "Vireo maintainers");
        return env;
    }

    /** Starts Mirror against a new peer and accepts its connection (not yet upgraded). */
    static Session connect(Map<String, String> envChanges, Path cwd) throws Exception {
        ScriptedPeer peer = new ScriptedPeer();
        Map<String, String> env = mirrorEnv(peer.url());
        env.putAll(envChanges);
        Session s = new Session(peer, BotLaunch.run(NimBots.MIRROR, cwd, env));
        s.conn = peer.accept(STEP_MS);
        if (s.conn == null) {
            throw new IllegalStateException("Mirror did not connect\n" + s.bot.describe());
        }
        return s;
    }

    /** Connects, upgrades, exchanges handshakes; gives the BotHandshake (null if none came). */
    static Map<String, Object> joined(Session s) throws Exception {
        s.request = s.conn.upgrade(STEP_MS);
        s.conn.text(serverHandshake(""));
        return s.conn.readMessage(STEP_MS);
    }

    /** The client's close frame after a game end, answered; then the bot must exit with 0. */
    static void expectCleanLeave(Session s, String what) throws Exception {
        Frame close = s.conn.readFrame(STEP_MS);
        if (Check.that(close != null && close.opcode() == CLOSE, what + ": a close frame from the client (" + s.conn.lastEnd
                + ")")) {
            Check.equal(1000, close.closeCode(), what + ": close status");
            Check.that(close.masked(), what + ": the close frame is masked");
            s.conn.write(frame(true, CLOSE, closeBody(1000, "")));
        }
        Check.that(s.conn.awaitEof(STEP_MS), what + ": the client closes the TCP connection");
        Check.equal(0, s.bot.awaitExit(STEP_MS), what + ": exit status\n" + s.bot.describe());
        Check.equal(List.of(), s.bot.stderr(), what + ": nothing on standard error");
    }

    /** The bot ended with status 1 and exactly one stderr line "Mirror: ..." holding {@code part}. */
    static void expectFailure(Proc bot, String part, long timeoutMs, String what) throws Exception {
        Integer code = bot.awaitExit(timeoutMs);
        Check.equal(1, code, what + ": exit status\n" + bot.describe());
        List<String> err = bot.stderr();
        Check.that(err.size() == 1 && err.get(0).startsWith("Mirror: ") && err.get(0).contains(part),
            what + ": one stderr line \"Mirror: ...\" holding \"" + part + "\", got " + err);
    }

    // ------------------------------------------------------------------------------- cases

    /** A whole game: handshake, ready, ticks decoded and answered with complete intents, clean end. */
    static void gameFlow() throws Exception {
        for (String ending : List.of("{\"numberOfRounds\":1,\"results\":{\"rank\":1},\"type\":\"GameEndedEventForBot\"}",
                GAME_ABORTED)) {
            String what = "game ended by " + ending;
            try (Session s = connect(Map.of(), null)) {
                // A session id with every kind of escape comes back as the same text.
                s.request = s.conn.upgrade(STEP_MS);
                s.conn.text(serverHandshake("").replace(SESSION_ID,
                    "a\\/b\\u00e9\\ud83d\\ude00\\\"\\\\\\t\\u0001"));
                Map<String, Object> hs = s.conn.readMessage(STEP_MS);
                Check.that(hs != null && "BotHandshake".equals(hs.get("type")), what + ": BotHandshake, got " + hs);
                Check.equal("a/b\u00e9\ud83d\ude00\"\\\t\u0001", hs == null ? null : hs.get("sessionId"),
                    what + ": the session id decoded and written back");
                s.conn.text(GAME_STARTED);
                Map<String, Object> ready = s.conn.readMessage(STEP_MS);
                Check.equal(Map.of("type", "BotReady"), ready, what + ": BotReady");
                s.conn.text("{\"roundNumber\":1,\"type\":\"RoundStartedEvent\"}");
                // Turn 1; turn 1 skipped (reported before tick 2); tick 3 followed by turn 2's report.
                List<String> script = List.of(tick(1, 1), skipped(1), tick(1, 2), tick(1, 3), skipped(2), tick(1, 4));
                int intents = 0;
                for (String message : script) {
                    long sent = System.nanoTime();
                    s.conn.text(message);
                    if (!message.contains("TickEventForBot")) {
                        continue;
                    }
                    int turn = ++intents;
                    Map<String, Object> intent = s.conn.readMessage(STEP_MS);
                    long ms = (System.nanoTime() - sent) / 1_000_000;
                    Check.that(intent != null && ms < 1000, what + ": intent for turn " + turn + " within 1 s, got "
                        + intent + " after " + ms + " ms (" + s.conn.lastEnd + ")");
                    if (intent != null) {
                        checkIntent(intent, turn, what);
                    }
                }
                // Turns 5 and 6 arrive together, as for a bot that fell behind: only 6 is answered,
                // and handed 5's scans and events too.
                s.conn.write(textFrame(tick(1, 5)), textFrame(skipped(4)), textFrame(tick(1, 6)));
                Map<String, Object> latest = s.conn.readMessage(STEP_MS);
                if (Check.that(latest != null, what + ": an intent after turns 5 and 6")) {
                    checkIntent(latest, 6, what);
                }
                s.conn.text("{\"roundNumber\":1,\"turnNumber\":6,\"results\":{\"rank\":1,\"survival\":50},"
                    + "\"type\":\"RoundEndedEventForBot\"}");
                s.conn.text(ending);
                expectCleanLeave(s, what);
                Check.equal(List.of("round 1 myId=2 arena=800x600 rounds=3 cooling=0.1000 turnTimeout=30000",
                    mirrorTickLine(1, 1, List.of(), ""), mirrorTickLine(1, 2, List.of(), "1"),
                    mirrorTickLine(1, 3, List.of(), ""), mirrorTickLine(1, 4, List.of(), "2"),
                    mirrorTickLine(1, 6, List.of(5), "4")), s.bot.stdout(), what + ": what the bot was handed");
                Check.that(s.conn.controls.isEmpty(), what + ": no control frame before the end, got "
                    + s.conn.controls.size());
            }
        }
        // A bot whose handler raises: one line on stderr (the handler's two-line text joined), an
        // internal-error close, status 1.
        try (Session s = connect(Map.of("MIRROR_RAISE_AT", "2"), null)) {
            joined(s);
            s.conn.text(GAME_STARTED);
            s.conn.readMessage(STEP_MS);
            s.conn.text(tick(1, 1));
            Check.that(s.conn.readMessage(STEP_MS) != null, "raising bot: intent for turn 1");
            s.conn.text(tick(1, 2));
            Frame close = s.conn.readFrame(STEP_MS);
            Check.that(close != null && close.opcode() == CLOSE && close.closeCode() == 1011,
                "raising bot: close 1011 from the client, got " + (close == null ? s.conn.lastEnd : close.closeCode()));
            expectFailure(s.bot, "the tick handler failed: raised on purpose at turn 2 second line", STEP_MS,
                "raising bot");
        }
    }

    /** Turn n's intent from Mirror: every member present and of its type, values as Mirror sets them. */
    static void checkIntent(Map<String, Object> intent, int turn, String what) {
        String w = what + ": intent for turn " + turn + " " + intent;
        Check.equal(INTENT_MEMBERS, intent.keySet(), w + ": members");
        Check.equal(List.of(), Checker.check(intent), w + ": valid by our message definitions");
        Check.equal("BotIntent", intent.get("type"), w + ": type");
        Map<String, Double> numbers = new LinkedHashMap<>();
        numbers.put("targetSpeed", (double) turn);
        numbers.put("turnRate", (double) -turn);
        numbers.put("gunTurnRate", 0.0);
        numbers.put("radarTurnRate", 0.0);
        numbers.put("firepower", turn % 2 == 0 ? 1.5 : 0.0);
        for (Map.Entry<String, Double> e : numbers.entrySet()) {
            Object v = intent.get(e.getKey());
            Check.that(v instanceof Number && ((Number) v).doubleValue() == e.getValue(),
                w + ": " + e.getKey() + " = " + e.getValue());
        }
        Map<String, Boolean> flags = Map.of("adjustGunForBodyTurn", false, "adjustRadarForBodyTurn", false,
            "adjustRadarForGunTurn", false, "rescan", turn % 2 == 1, "fireAssist", false);
        for (Map.Entry<String, Boolean> e : flags.entrySet()) {
            Check.equal(e.getValue(), intent.get(e.getKey()), w + ": " + e.getKey());
        }
    }

    /** The upgrade request, and the BotHandshake from the environment or from the bot's JSON file. */
    static void identity() throws Exception {
        Map<String, String> fullEnv = new LinkedHashMap<>();
        fullEnv.put("BOT_NAME", "Env Bot");
        fullEnv.put("BOT_VERSION", "2.5");
        fullEnv.put("BOT_AUTHORS", "Ann Author, Bob ,");
        fullEnv.put("BOT_DESCRIPTION", "says \"hi\"");
        fullEnv.put("BOT_HOMEPAGE", "http://example.org/bot");
        fullEnv.put("BOT_COUNTRY_CODES", "dk, se");
        fullEnv.put("BOT_GAME_TYPES", "classic, 1v1");
        fullEnv.put("BOT_PLATFORM", "Nim");
        fullEnv.put("BOT_PROG_LANG", "Nim 1.6");
        fullEnv.put("BOT_INITIAL_POS", "100, ,90");
        fullEnv.put("SERVER_SECRET", "s3cret");
        fullEnv.put("TEAM_ID", "2");
        fullEnv.put("TEAM_NAME", "Blue");
        fullEnv.put("TEAM_VERSION", "1.1");
        Map<String, Object> fromEnv = Json.obj("type", "BotHandshake", "sessionId", SESSION_ID, "name", "Env Bot",
            "version", "2.5", "authors", List.of("Ann Author", "Bob"), "description", "says \"hi\"",
            "homepage", "http://example.org/bot", "countryCodes", List.of("dk", "se"),
            "gameTypes", List.of("classic", "1v1"), "platform", "Nim", "programmingLang", "Nim 1.6",
            "initialPosition", Json.obj("x", 100.0, "direction", 90.0), "teamId", 2L, "teamName", "Blue",
            "teamVersion", "1.1", "secret", "s3cret");

        Path dir = BotLaunch.caseDir("identity").resolve("Filed");
        Files.createDirectories(dir);
        Files.writeString(dir.resolve("Filed.json"), "{\"version\":\"0.9\",\"name\":\"File Bot\",\"authors\":[\"Cy\"],"
            + "\"gameTypes\":[\"1v1\"],\"platform\":\"Nim\",\"programmingLang\":\"Nim\",\"initialPosition\":\"10,20,\","
            + "\"unknownKey\":[1,2],\"homepage\":null}");
        Map<String, Object> fromFile = Json.obj("type", "BotHandshake", "sessionId", SESSION_ID, "name", "File Bot",
            "version", "0.9", "authors", List.of("Cy"), "gameTypes", List.of("1v1"), "platform", "Nim",
            "programmingLang", "Nim", "initialPosition", Json.obj("x", 10.0, "y", 20.0));

        Map<String, String> noBotVars = Map.of("BOT_NAME", "", "BOT_VERSION", "", "BOT_AUTHORS", "");
        record Row(String what, Map<String, String> env, Path cwd, Map<String, Object> expected) {}
        for (Row row : List.of(
                new Row("all from the environment", fullEnv, null, fromEnv),
                new Row("from <dir>.json when no BOT_* is set", noBotVars, dir, fromFile),
                new Row("the environment wins over the file", Map.of(), dir,
                    Json.obj("type", "BotHandshake", "sessionId", SESSION_ID, "name", "Mirror", "version", "1.0",
                        "authors", List.of("Vireo maintainers"))))) {
            try (Session s = connect(row.env(), row.cwd())) {
                Map<String, Object> hs = joined(s);
                Check.equal(row.expected(), hs, row.what() + ": BotHandshake");
                Check.equal(List.of(), hs == null ? null : Checker.check(hs), row.what() + ": valid by our definitions");
                Request r = s.request;
                if (r != null) {
                    Check.equal("GET / HTTP/1.1", r.line(), row.what() + ": request line");
                    Check.equal("127.0.0.1:" + s.peer.port(), r.header("host"), row.what() + ": Host");
                    Check.that("websocket".equalsIgnoreCase(r.header("upgrade")), row.what() + ": Upgrade " + r.headers());
                    Check.that("upgrade".equalsIgnoreCase(r.header("connection")), row.what() + ": Connection");
                    Check.equal("13", r.header("sec-websocket-version"), row.what() + ": version");
                    String key = String.valueOf(r.header("sec-websocket-key"));
                    Check.that(decodedLength(key) == 16, row.what() + ": the key is 16 Base64 bytes, got " + key);
                }
                s.conn.text(GAME_ABORTED);
                expectCleanLeave(s, row.what());
            }
        }

        // The path and query of SERVER_URL reach the request line; two runs use different keys.
        List<String> keys = new ArrayList<>();
        for (int i = 0; i < 2; i++) {
            ScriptedPeer peer = new ScriptedPeer();
            try (Session s = new Session(peer, BotLaunch.run(NimBots.MIRROR, null,
                    mirrorEnv("ws://localhost:" + peer.port() + "/game/bots?x=1#frag")))) {
                s.conn = peer.accept(STEP_MS);
                Request r = s.conn == null ? null : s.conn.readRequest(STEP_MS);
                Check.equal("GET /game/bots?x=1 HTTP/1.1", r == null ? null : r.line(), "path and query in the request");
                Check.equal("localhost:" + peer.port(), r == null ? null : r.header("host"), "Host as in the URL");
                keys.add(r == null ? "" : r.header("sec-websocket-key"));
            }
        }
        Check.that(!keys.get(0).equals(keys.get(1)), "a fresh key per connection: " + keys);

        // Identity or URL problems: one line, status 1, no connection attempted.
        Path bad = BotLaunch.caseDir("identity_bad").resolve("Bad");
        Files.createDirectories(bad);
        Files.writeString(bad.resolve("Bad.json"), "{\"name\":\"Bad\",\"version\":\"1\",\"authors\":\"Ann, Bob\"}");
        Path broken = BotLaunch.caseDir("identity_broken").resolve("Broken");
        Files.createDirectories(broken);
        Files.writeString(broken.resolve("Broken.json"), "{\"name\":\"Broken\",");
        record BadRow(String what, Map<String, String> env, Path cwd, String part) {}
        for (BadRow row : List.of(
                new BadRow("no BOT_* and no file", noBotVars, bad.getParent(), "identity_bad.json"),
                new BadRow("authors not an array in the file", noBotVars, bad, "\"authors\" is not an array"),
                new BadRow("file not JSON", noBotVars, broken, "Broken.json is not valid JSON"),
                new BadRow("BOT_NAME without BOT_VERSION", Map.of("BOT_VERSION", ""),
                    null, "missing environment variable BOT_VERSION"),
                new BadRow("bad initial position", Map.of("BOT_INITIAL_POS", "1,x,3"), null, "not a number"),
                new BadRow("wss", Map.of("SERVER_URL", "wss://localhost:1234"), null, "wss:// (TLS) is not supported"),
                new BadRow("not a ws URL", Map.of("SERVER_URL", "http://localhost:1234"), null, "does not start with ws://"),
                new BadRow("bad port", Map.of("SERVER_URL", "ws://localhost:99999"), null, "has a bad port"))) {
            try (ScriptedPeer peer = new ScriptedPeer()) {
                Map<String, String> env = mirrorEnv(peer.url());
                env.putAll(row.env());
                Proc bot = BotLaunch.run(NimBots.MIRROR, row.cwd(), env);
                expectFailure(bot, row.part(), STEP_MS, row.what());
                Check.that(peer.accept(50) == null, row.what() + ": no connection attempted");
            }
        }
    }

    private static int decodedLength(String base64) {
        try {
            return Base64.getDecoder().decode(base64).length;
        } catch (IllegalArgumentException e) {
            return -1;
        }
    }

    /** A step a peer takes after accepting the connection. */
    interface Script {
        void run(Conn c, Request r) throws Exception;
    }

    static void reply(Conn c, Request r) throws Exception {
        c.write(acceptingReply(r));
    }

    static byte[] textFrame(String s) {
        return frame(true, TEXT, utf8(s));
    }

    /** Framing a server may use: the client must read through it and answer pings with pongs. */
    static void framing() throws Exception {
        String hs = serverHandshake("");
        byte[] hsBytes = utf8(hs);
        int third = hsBytes.length / 3;
        byte[] part1 = java.util.Arrays.copyOfRange(hsBytes, 0, third);
        byte[] part2 = java.util.Arrays.copyOfRange(hsBytes, third, 2 * third);
        byte[] part3 = java.util.Arrays.copyOfRange(hsBytes, 2 * third, hsBytes.length);
        // A two-byte and a four-byte UTF-8 character cut between two fragments.
        byte[] wide = utf8(serverHandshake(",\"motto\":\"é€😀\""));
        int cut = indexOf(wide, utf8("€")) + 1;
        byte[] ping125 = new byte[125];
        for (int i = 0; i < ping125.length; i++) {
            ping125[i] = (byte) i;
        }
        String pad300 = serverHandshake(",\"pad\":\"" + "x".repeat(300) + "\"");
        String pad70k = serverHandshake(",\"pad\":\"" + "y".repeat(70_000) + "\"");
        record Row(String what, Script script, List<byte[]> pongs) {}
        List<Row> rows = List.of(
            new Row("three fragments", (c, r) -> {
                reply(c, r);
                c.write(frame(false, TEXT, part1), frame(false, CONTINUATION, part2), frame(true, CONTINUATION, part3));
            }, List.of()),
            new Row("pings between fragments", (c, r) -> {
                reply(c, r);
                c.write(frame(false, TEXT, part1), frame(true, PING, utf8("p1")), frame(false, CONTINUATION, part2),
                    frame(true, PING, new byte[0]), frame(true, CONTINUATION, part3));
            }, List.of(utf8("p1"), new byte[0])),
            new Row("a 125-byte ping first", (c, r) -> {
                reply(c, r);
                c.write(frame(true, PING, ping125), textFrame(hs));
            }, List.of(ping125)),
            new Row("an empty first fragment", (c, r) -> {
                reply(c, r);
                c.write(frame(false, TEXT, new byte[0]), frame(true, CONTINUATION, hsBytes));
            }, List.of()),
            new Row("UTF-8 characters cut between fragments", (c, r) -> {
                reply(c, r);
                c.write(frame(false, TEXT, java.util.Arrays.copyOfRange(wide, 0, cut)),
                    frame(true, CONTINUATION, java.util.Arrays.copyOfRange(wide, cut, wide.length)));
            }, List.of()),
            new Row("a pong and binary messages first", (c, r) -> {
                reply(c, r);
                c.write(frame(true, PONG, utf8("unasked")), frame(true, BINARY, new byte[] {1, 2, (byte) 0xFF}),
                    frame(false, BINARY, new byte[] {(byte) 0xC0}), frame(true, CONTINUATION, new byte[] {0}),
                    textFrame(hs));
            }, List.of()),
            new Row("16-bit length", (c, r) -> {
                reply(c, r);
                c.text(pad300);
            }, List.of()),
            new Row("64-bit length", (c, r) -> {
                reply(c, r);
                c.text(pad70k);
            }, List.of()),
            new Row("the first frame in the same write as the upgrade reply", (c, r) -> c.write(
                utf8(upgradeReply(acceptFor(String.valueOf(r.header("sec-websocket-key"))),
                    "X-Extra: 1\r\n")), textFrame(hs)), List.of()),
            new Row("the handshake byte by byte", (c, r) -> {
                reply(c, r);
                for (byte b : textFrame(hs)) {
                    c.write(new byte[] {b});
                }
            }, List.of()));
        for (Row row : rows) {
            try (Session s = connect(Map.of(), null)) {
                Request r = s.conn.readRequest(STEP_MS);
                row.script().run(s.conn, r);
                Map<String, Object> answer = s.conn.readMessage(STEP_MS);
                Check.that(answer != null && "BotHandshake".equals(answer.get("type")) && SESSION_ID.equals(
                    answer.get("sessionId")), row.what() + ": BotHandshake, got " + answer + " (" + s.conn.lastEnd + ")\n"
                    + s.bot.describe());
                List<Frame> got = s.conn.controls;
                Check.equal(row.pongs().size(), got.size(), row.what() + ": pongs");
                for (int i = 0; i < Math.min(got.size(), row.pongs().size()); i++) {
                    Check.that(got.get(i).opcode() == PONG && got.get(i).masked()
                        && java.util.Arrays.equals(row.pongs().get(i), got.get(i).payload()),
                        row.what() + ": pong " + i + " masked, echoing the ping's payload");
                }
                // Two messages in one write, then the end.
                s.conn.write(textFrame(GAME_STARTED), textFrame(GAME_ABORTED));
                Check.equal(Map.of("type", "BotReady"), s.conn.readMessage(STEP_MS), row.what() + ": BotReady");
                expectCleanLeave(s, row.what());
            }
        }
    }

    private static int indexOf(byte[] hay, byte[] needle) {
        outer:
        for (int i = 0; i + needle.length <= hay.length; i++) {
            for (int j = 0; j < needle.length; j++) {
                if (hay[i + j] != needle[j]) {
                    continue outer;
                }
            }
            return i;
        }
        return -1;
    }

    /**
     * A failure row: what the peer does after accepting, the close status the client must send
     * (null: none, -1: a close frame without a status), the text its one stderr line must hold.
     */
    record Failure(String what, Script script, Integer clientClose, String part) {}

    static void runFailures(List<Failure> rows) throws Exception {
        for (Failure row : rows) {
            try (Session s = connect(Map.of(), null)) {
                Request r = s.conn.readRequest(STEP_MS);
                long start = System.nanoTime();
                row.script().run(s.conn, r);
                if (row.clientClose() != null) {
                    Frame f = null;
                    while (true) { // skip the BotHandshake and other data the client sent before failing
                        f = s.conn.readFrame(STEP_MS + PART_MS);
                        if (f == null || f.opcode() == CLOSE) {
                            break;
                        }
                    }
                    Check.that(f != null && f.closeCode() == row.clientClose() && f.masked(),
                        row.what() + ": masked close " + row.clientClose() + " from the client, got "
                        + (f == null ? s.conn.lastEnd : "status " + f.closeCode()));
                }
                Check.that(s.conn.awaitEof(STEP_MS + HANDSHAKE_MS),
                    row.what() + ": the client closes the connection");
                expectFailure(s.bot, row.part(), STEP_MS, row.what());
                System.out.printf("%s: ended after %d ms%n", row.what(), (System.nanoTime() - start) / 1_000_000);
            }
        }
    }

    /** Joins, then does {@code then}. */
    static Script afterJoin(Script then) {
        return (c, r) -> {
            reply(c, r);
            c.text(serverHandshake(""));
            Map<String, Object> hs = c.readMessage(STEP_MS);
            Check.that(hs != null, "BotHandshake before the failure");
            then.run(c, r);
        };
    }

    static Script sends(byte[]... parts) {
        return afterJoin((c, r) -> c.write(parts));
    }

    /** Upgrade replies a client must refuse, and servers that vanish or stall during the upgrade. */
    static void handshakeErrors() throws Exception {
        runFailures(List.of(
            new Failure("wrong accept key", (c, r) -> c.write(utf8(upgradeReply(
                acceptFor("something else"), ""))), null, "wrong Sec-WebSocket-Accept"),
            new Failure("status 403", (c, r) -> c.write(utf8("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")),
                null, "WebSocket handshake refused: HTTP/1.1 403 Forbidden"),
            new Failure("no Upgrade header", (c, r) -> c.write(utf8("HTTP/1.1 101 Switching Protocols\r\n"
                + "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                + acceptFor(r.header("sec-websocket-key")) + "\r\n\r\n")), null, "not websocket"),
            new Failure("an extension nobody asked for", (c, r) -> c.write(utf8(upgradeReply(
                acceptFor(r.header("sec-websocket-key")), "Sec-WebSocket-Extensions: permessage-deflate\r\n"))),
                null, "extension we did not offer"),
            new Failure("closed before replying", (c, r) -> c.close(), null, "closed the connection before replying"),
            new Failure("no reply", (c, r) -> { }, null, "no complete reply within 5000 ms"),
            new Failure("no ServerHandshake", (c, r) -> reply(c, r), null, "nothing from the server within 5000 ms"),
            new Failure("an endless reply head", (c, r) -> c.write(utf8("HTTP/1.1 101 OK\r\nX: " + "z".repeat(9000))),
                null, "longer than 8192 bytes")));
        // Nobody listening.
        int port;
        try (ScriptedPeer gone = new ScriptedPeer()) {
            port = gone.port();
        }
        Proc bot = BotLaunch.run(NimBots.MIRROR, null, mirrorEnv("ws://127.0.0.1:" + port));
        expectFailure(bot, "cannot connect to 127.0.0.1:" + port + ": Connection refused", STEP_MS, "nobody listening");
    }

    /** Frames a client must refuse, and connections that end or stall in the middle of a frame. */
    static void frameErrors() throws Exception {
        byte[] tooBig = new byte[] {(byte) 0x81, 127, 0, 0, 0, 0, 0, 0x20, 0, 1}; // 2 MiB + 1 announced
        byte[] half = java.util.Arrays.copyOf(textFrame(tick(1, 1)), 40);
        byte[] maskedFrame = frame(0x81, utf8(GAME_ABORTED), new byte[] {1, 2, 3, 4});
        runFailures(List.of(
            new Failure("a close from the server", sends(frame(true, CLOSE, closeBody(1000, "bye"))), 1000,
                "the server closed the connection (status 1000: bye)"),
            new Failure("a rejection close", sends(frame(true, CLOSE, closeBody(1008, "Invalid secret"))), 1008,
                "the server closed the connection (status 1008: Invalid secret)"),
            new Failure("a close without status", sends(frame(true, CLOSE, new byte[0])), -1,
                "the server closed the connection (status 1005)"),
            new Failure("a close with a one-byte body", sends(frame(true, CLOSE, new byte[] {3})), 1002, "one-byte body"),
            new Failure("a close with a reserved status", sends(frame(true, CLOSE, closeBody(1005, ""))), 1002,
                "invalid status code 1005"),
            new Failure("an oversized frame", sends(tooBig), 1009, "message of more than 1048576 bytes"),
            new Failure("an oversized fragmented message", sends(frame(false, TEXT, new byte[700_000]),
                frame(true, CONTINUATION, new byte[700_000])), 1009, "message of more than 1048576 bytes"),
            new Failure("a frame cut short, then the connection dropped", afterJoin((c, r) -> {
                c.write(half);
                c.close();
            }), null, "closed by the server in the middle of a frame"),
            new Failure("a frame cut short, then silence", sends(half), null, "frame incomplete after 3000 ms"),
            new Failure("the connection dropped between messages", afterJoin((c, r) -> c.close()), null,
                "connection closed by the server without a close frame"),
            new Failure("invalid UTF-8", sends(frame(true, TEXT, new byte[] {'"', (byte) 0xC3, 0x28, '"'})), 1007,
                "not valid UTF-8"),
            new Failure("an overlong UTF-8 form", sends(frame(true, TEXT, new byte[] {'"', (byte) 0xC0, (byte) 0xAF, '"'})),
                1007, "not valid UTF-8"),
            new Failure("a UTF-16 surrogate in UTF-8", sends(frame(true, TEXT,
                new byte[] {'"', (byte) 0xED, (byte) 0xA0, (byte) 0x80, '"'})), 1007, "not valid UTF-8"),
            new Failure("a masked server frame", sends(maskedFrame), 1002, "masked frame from the server"),
            new Failure("reserved bits", sends(frame(0xC1, utf8(GAME_ABORTED), null)), 1002, "reserved bits"),
            new Failure("an unknown opcode", sends(frame(true, 0x3, new byte[0])), 1002, "unknown opcode 3"),
            new Failure("a fragmented ping", sends(frame(false, PING, new byte[0])), 1002, "fragmented control frame"),
            new Failure("a 126-byte ping", sends(frame(true, PING, new byte[126])), 1002, "control frame of 126 bytes"),
            new Failure("a continuation out of the blue", sends(frame(true, CONTINUATION, utf8("{}"))), 1002,
                "continuation frame with no message to continue"),
            new Failure("a new message inside a fragmented one", sends(frame(false, TEXT, utf8("{")),
                frame(true, TEXT, utf8("{}"))), 1002, "new message before the fragmented one ended")));
    }

    /** Well-framed messages a bot cannot use. */
    static void messageErrors() throws Exception {
        List<Failure> rows = new ArrayList<>();
        for (String[] bad : new String[][] {
                {"cut short", "{\"type\":\"TickEventForBot\","},
                {"text after the value", "{\"type\":\"GameAbortedEvent\"} x"},
                {"two values", "{\"type\":\"GameAbortedEvent\"}{}"},
                {"an unterminated string", "{\"type\":\"GameAbortedEvent"},
                {"a bad escape", "{\"type\":\"Game\\xAbortedEvent\"}"},
                {"a lone surrogate escape", "{\"type\":\"GameAbortedEvent\",\"a\":\"\\ud800\"}"},
                {"a raw control character", "{\"type\":\"GameAbortedEvent\",\"a\":\"\t\"}"},
                {"a leading zero", "{\"type\":\"GameAbortedEvent\",\"a\":01}"},
                {"NaN", "{\"type\":\"GameAbortedEvent\",\"a\":NaN}"},
                {"a trailing comma", "{\"type\":\"GameAbortedEvent\",}"},
                {"single quotes", "{'type':'GameAbortedEvent'}"},
                {"a comment", "{\"type\":\"GameAbortedEvent\"/* x */}"},
                {"a bare minus", "{\"type\":\"GameAbortedEvent\",\"a\":-}"}}) {
            rows.add(new Failure(bad[0], sends(textFrame(bad[1])), 1008, "message is not JSON"));
        }
        rows.addAll(List.of(
            new Failure("an array", sends(textFrame("[1,2]")), 1008, "message is not a JSON object"),
            new Failure("no type", sends(textFrame("{\"turnNumber\":1}")), 1008, "message without a string \"type\""),
            new Failure("deep nesting", sends(textFrame("[".repeat(100_000))), 1008, "nested deeper than 32 levels"),
            new Failure("a tick without botState", sends(textFrame(tick(1, 1).replace("\"botState\"", "\"botStat\""))),
                1008, "TickEventForBot has no \"botState\""),
            new Failure("a tick with a text for x", sends(textFrame(tick(1, 1).replace("\"x\":412.5", "\"x\":\"412\""))),
                1008, "botState.x is not a number"),
            new Failure("an event without its members", sends(textFrame(tick(1, 1).replace("\"victimId\":2,", ""))),
                1008, "BotHitWallEvent has no \"victimId\""),
            new Failure("a game start without setup", sends(textFrame("{\"type\":\"GameStartedEventForBot\",\"myId\":1}")),
                1008, "GameStartedEventForBot has no \"gameSetup\""),
            new Failure("something else before the ServerHandshake", (c, r) -> {
                reply(c, r);
                c.text(GAME_STARTED);
            }, 1008, "the server's first message is a GameStartedEventForBot, not a ServerHandshake")));
        runFailures(rows);
    }
}
