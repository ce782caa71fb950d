package tankarena.server;

import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.protocol.Brains;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
import tankarena.protocol.ServerProcess;
import tankarena.protocol.TestObserver;
import tankarena.protocol.WsClient;
import tankarena.testing.Check;

/** What the server does with bad input and odd connections: it logs, carries on, and the game goes on. */
final class RobustnessCases {
    private RobustnessCases() {}

    static final long WAIT_MS = 15_000;

    /**
     * During a running game, every kind of bad input from a stranger, from a bot and from the
     * observer: the game still ends normally, the senders stay connected, the server logs each.
     */
    static void badInput() throws Exception {
        // {text, the log line it causes (null: dropped silently)}
        String[][] table = {
            {"this is not JSON", "[ERROR] Invalid message: this is not JSON"},
            {"[1, 2, 3]", "[ERROR] Invalid message: [1, 2, 3] (not a JSON object)"},
            {"{\"type\": \"BotIntent\"", "[ERROR] Invalid message: {\"type\": \"BotIntent\""},
            // A fraction whose digit is Arabic-Indic: no JSON number, so no fault of ours either.
            {"{\"type\": \"BotIntent\", \"turnRate\": 1.\u0663}", "[ERROR] Invalid message: {\"type\": \"BotIntent\", \"turnRate\": 1."},
            {"{\"no\": \"type\"}", null},
            {"{\"type\": 42}", null},
            {"{\"type\": \"bot-intent\"}", "[ERROR] Failed to parse message type 'bot-intent'"},
            {"{\"type\": \"TickEventForBot\"}", "[ERROR] Unhandled message type: TickEventForBot"},
            // StartGame refused: the reasons in the order they are checked, then ours.
            {"{\"type\": \"StartGame\", \"botAddresses\": []}", "[WARN] Rejecting start-game request: gameSetup is required"},
            {"{\"type\": \"StartGame\", \"gameSetup\": {\"gameType\": \"classic\"}, \"botAddresses\": []}",
                "[WARN] Rejecting start-game request: botAddresses must not be empty"},
            {refused("numberOfRounds", 0L, "arenaWidth", 0L), "[WARN] Rejecting start-game request: numberOfRounds must be >= 1"},
            {refused("arenaWidth", 0L, "arenaHeight", 0L), "[WARN] Rejecting start-game request: arenaWidth must be > 0"},
            {refused("arenaHeight", -5L, "turnTimeout", 0L), "[WARN] Rejecting start-game request: arenaHeight must be > 0"},
            {refused("minNumberOfParticipants", 0L, "gameType", "nope"),
                "[WARN] Rejecting start-game request: minNumberOfParticipants must be >= 1"},
            {refused("turnTimeout", 0L, "readyTimeout", 0L), "[WARN] Rejecting start-game request: turnTimeout must be > 0"},
            {refused("readyTimeout", 0L, "gameType", "nope"), "[WARN] Rejecting start-game request: readyTimeout must be > 0"},
            {refused("gameType", "Classic", "arenaWidth", 50L), "[WARN] Rejecting start-game request: unsupported gameType: Classic"},
            {refused("arenaWidth", 50L), "[WARN] Rejecting start-game request: arenaWidth must be from 100 to 10000, got 50"},
            {refused("arenaHeight", 600.5), "[WARN] Rejecting start-game request: arenaHeight must be an integer"},
            {Json.write(Messages.startGame(Messages.classicSetup(1), List.of(Json.obj("host", "127.0.0.1", "port", 1L)))),
                "[WARN] StartGame: no connected bot has any of the given addresses"},
            {"{\"type\": \"BotIntent\", \"firepower\": 3.0}", null},   // not a bot: ignored
            {"{\"type\": \"BotReady\"}", null},
            {"{\"type\": \"ChangeTps\", \"tps\": \"fast\"}", "[ERROR] Error when passing message: ChangeTps: tps must be an integer"},
        };
        ScriptedBot[] duckRef = new ScriptedBot[1];
        ScriptedBot.Brain noisyDuck = tick -> {
            if (Json.integer(tick, "turnNumber", 0) == 3) {
                try {
                    duckRef[0].sendText("{oops");
                    duckRef[0].sendText("{\"type\": \"GameAbortedEvent\"}");
                    duckRef[0].sendText("{\"type\": \"ObserverHandshake\", \"sessionId\": \"x\", \"name\": \"n\", \"version\": \"1\"}");
                } catch (java.io.IOException e) {
                    throw new IllegalStateException(e);
                }
            }
            return Json.obj();
        };
        try (GameCases.Table t = new GameCases.Table()) {
            t.add(ScriptedBot.named("Hunter").brain(Brains.hunter()));
            duckRef[0] = t.add(ScriptedBot.named("Duck").brain(noisyDuck));
            t.start(Messages.classicSetup(2));
            Check.that(t.observer.awaitType("TickEventForObserver", WAIT_MS) != null, "the game runs");
            try (WsClient stranger = WsClient.connect(t.server.port())) {
                stranger.receive(WAIT_MS);
                // From all three: the stranger's and the observer's control messages are refused (once
                // each, see controlAuthorisation), so the control rows' log lines are the controller's.
                for (String[] c : table) {
                    stranger.sendText(c[0]);
                    t.observer.socket().sendText(c[0]);
                    t.controller.socket().sendText(c[0]);
                }
                for (String[] c : table) {
                    if (c[1] != null) {
                        Check.that(awaitLogged(t.server, c[1]), "\"" + c[0] + "\" is logged as " + c[1]);
                    }
                }
                Check.that(!stranger.isClosed(), "the stranger is still connected");
                Map<String, Object> end = t.observer.awaitGameOver(60_000);
                Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"),
                    "the running game ends normally");
                Check.that(end != null && Json.integer(GameCases.row(end, "Hunter"), "rank", 0) == 1,
                    "and the hunter won it");
                Check.that(!stranger.isClosed() && !t.observer.socket().isClosed() && !t.controller.socket().isClosed(),
                    "nobody was disconnected");
                Check.that(awaitLogged(t.server, "[ERROR] Bot error: client: /127.0.0.1:"), "a refused StartGame names its sender");
                Check.that(awaitLogged(t.server, "[ERROR] Invalid message: {oops"), "the bot's garbage is logged too");
                Check.that(awaitLogged(t.server, "[ERROR] Unhandled message type: GameAbortedEvent"),
                    "a bot sending a server message is logged");
                Check.that(awaitLogged(t.server, "[WARN] Ignoring a second handshake from Duck 1.0 (observer)"),
                    "a bot's observer handshake is refused");
                Check.that(t.server.proc().stderr().stream().noneMatch(l -> l.contains("Internal error")),
                    "no input was taken for a fault of the server's own\n" + String.join("\n", t.server.proc().stderr()));
            }
            t.checkAllValid();
            TestObserver late = TestObserver.join(t.server.port(), TestObserver.Role.OBSERVER, null);
            Check.equal(2, late.bots().size(), "afterwards the server serves new clients, the bots still listed");
            late.close();
        }
    }

    /**
     * Text from outside never makes a log line of its own: a bot whose name holds a line feed and a copy
     * of the readiness line, with escape and NUL bytes in its version, and a raw message holding a line
     * break and a forged error line. Standard output still holds exactly one readiness line, and every
     * line of both streams is one of ours (the banner, or a time stamp and a level), free of control
     * characters.
     */
    static void forgedLogLines() throws Exception {
        String forged = "2024-01-01 00:00:00.000 [INFO] Starting server on port 1 with supporting game type(s): classic";
        try (ServerProcess server = ServerProcess.start()) {
            ScriptedBot evil = ScriptedBot.named("Evil\n" + forged).version("1\u001b[2J\u0000\r").connect(server.port());
            Check.that(awaitLogged(server, "[INFO] Bot joined: Evil\\n2024-01-01 00:00:00.000 [INFO] Starting server on port 1"
                + " with supporting game type(s): classic 1\\u001b[2J\\u0000\\r"), "the bot's arrival, escaped\n"
                + server.proc().describe());
            try (WsClient raw = WsClient.connect(server.port())) {
                raw.receive(WAIT_MS);
                raw.sendText("nonsense\r\n" + forged.replace("[INFO]", "[ERROR]") + "\u2028\u0085");
                Check.that(awaitLogged(server, "[ERROR] Invalid message: nonsense\\r\\n2024-01-01 00:00:00.000 [ERROR] Starting"),
                    "the raw message, escaped");
            }
            evil.close();
            Check.that(awaitLogged(server, "[INFO] Bot left: Evil\\n2024"), "the bot's departure, escaped");

            List<String> out = server.proc().stdout();
            Check.equal(1L, out.stream().filter(l -> l.contains("Starting server on port")
                && !l.contains("Bot joined") && !l.contains("Bot left")).count(), "one readiness line of ours\n"
                + String.join("\n", out));
            java.util.regex.Pattern ours = java.util.regex.Pattern.compile(
                "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[(INFO|WARN|ERROR)\\] [^\\p{Cc}\\u2028\\u2029]*");
            List<String> all = new ArrayList<>(out.subList(1, out.size()));
            all.addAll(server.proc().stderr());
            for (String line : all) {
                Check.that(ours.matcher(line).matches(), "a line of ours: " + Json.write(line));
            }
        }
    }

    /**
     * With secrets set, control messages from a connection without a handshake, from a bot that holds the
     * bot secret and from an observer change nothing: no game is started, paused, stopped or re-paced, and
     * each connection's refusal is logged once. The controller, joined with its secret, still controls.
     */
    static void controlAuthorisation() throws Exception {
        // The controller's game is paced at 10 turns per second, so it is still running however fast the
        // machine is once the others' commands have been given their 1.5 s; afterwards the controller
        // lifts the pace and the game runs to its end.
        try (ServerProcess server = ServerProcess.start("--controller-secrets", "ctl", "--bot-secrets", "b0t",
                "--tps", "10")) {
            TestObserver controller = TestObserver.join(server.port(), TestObserver.Role.CONTROLLER, "ctl");
            TestObserver observer = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, "ctl");
            ScriptedBot hunter = ScriptedBot.named("Hunter").handshake("secret", "b0t").brain(Brains.hunter())
                .connect(server.port());
            ScriptedBot duck = ScriptedBot.named("Duck").handshake("secret", "b0t").brain(Brains.sittingDuck())
                .connect(server.port());
            List<Map<String, Object>> infos = controller.awaitBots(List.of("Hunter", "Duck"), WAIT_MS);
            if (!Check.that(infos != null, "both bots listed")) {
                return;
            }
            try (WsClient stranger = WsClient.connect(server.port())) {
                stranger.receive(WAIT_MS);
                String start = Json.write(Messages.startGame(Messages.classicSetup(1), infos));
                List<String> commands = List.of(start, "{\"type\":\"PauseGame\"}", "{\"type\":\"StopGame\"}",
                    "{\"type\":\"ChangeTps\",\"tps\":0}", "{\"type\":\"NextTurn\"}", "{\"type\":\"ResumeGame\"}",
                    "{\"type\":\"EnableDebugMode\"}", "{\"type\":\"DisableDebugMode\"}",
                    "{\"type\":\"BotPolicyUpdate\",\"botId\":1,\"debuggingEnabled\":true}");
                java.util.function.Predicate<Map<String, Object>> controlled = m -> List.of("GameStartedEventForObserver",
                    "GamePausedEventForObserver", "GameAbortedEvent", "TpsChangedEvent").contains(m.get("type"));

                // Before any game: their StartGame starts nothing.
                stranger.sendText(start);
                duck.sendText(start);
                observer.socket().sendText(start);
                Check.equal(null, observer.await(controlled, 1500), "no game started by a stranger, a bot or an observer");

                controller.send(Messages.startGame(Messages.with(Messages.classicSetup(1), "defaultTurnsPerSecond", 10L),
                    infos));
                Check.that(observer.awaitType("TickEventForObserver", WAIT_MS) != null, "the controller's game runs");
                for (String command : commands) {
                    stranger.sendText(command);
                    duck.sendText(command);
                    observer.socket().sendText(command);
                }
                Check.equal(null, observer.await(controlled, 1500), "their commands change nothing in the running game");
                Check.that(observer.awaitType("TickEventForObserver", WAIT_MS) != null, "the game goes on");

                List<String> refusals = server.proc().stdout().stream()
                    .filter(l -> l.contains("[WARN] Ignoring control messages from")).toList();
                Check.equal(3, refusals.size(), "one refusal logged per connection\n" + String.join("\n", refusals));
                Check.that(refusals.stream().anyMatch(l -> l.contains("from a connection without a handshake"))
                    && refusals.stream().anyMatch(l -> l.contains("from bot Duck 1.0"))
                    && refusals.stream().anyMatch(l -> l.contains("from observer ")), "naming each: " + refusals);
                Check.that(!stranger.isClosed() && !duck.socket().isClosed(), "nobody was disconnected");

                controller.send(Json.obj("type", "PauseGame"));
                Check.that(observer.awaitType("GamePausedEventForObserver", WAIT_MS) != null, "the controller pauses");
                controller.send(Json.obj("type", "ResumeGame"));
                controller.send(Json.obj("type", "ChangeTps", "tps", -1L));
                Map<String, Object> end = observer.awaitGameOver(60_000);
                Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"), "and the game ends normally");
            } finally {
                hunter.close();
                duck.close();
                controller.close();
                observer.close();
            }
        }
    }

    /** A StartGame for a connected-looking address whose classic setup has {@code changes}. */
    private static String refused(Object... changes) {
        return Json.write(Messages.startGame(Messages.with(Messages.classicSetup(1), changes),
            List.of(Json.obj("host", "127.0.0.1", "port", 1L))));
    }

    /**
     * Whether the server logs a line holding {@code text} (already, or within 5 s): ERROR lines
     * are looked for on standard error, the others on standard output.
     */
    static boolean awaitLogged(ServerProcess server, String text) throws InterruptedException {
        boolean error = text.contains("[ERROR]") || text.startsWith("Invalid message") || text.startsWith("Failed to parse");
        List<String> seen = error ? server.proc().stderr() : server.proc().stdout();
        for (String l : seen) {
            if (l.contains(text)) {
                return true;
            }
        }
        return (error ? server.proc().awaitErrLine(l -> l.contains(text), 5000)
            : server.proc().awaitLine(l -> l.contains(text), 5000)) != null;
    }

    /**
     * The WebSocket side: any path, ping and pong, the close handshake, probe connections, plain
     * HTTP, binary frames, and the message size limit.
     */
    static void transport() throws Exception {
        try (ServerProcess server = ServerProcess.start()) {
            int port = server.port();
            try (WsClient c = WsClient.connect("ws://127.0.0.1:" + port + "/some/deep/path?x=1", 5000)) {
                Check.equal("ServerHandshake", c.receive(WAIT_MS).get("type"), "any request path is served");
                Check.that(c.ping(5000), "a ping is answered with a pong");
                c.send(Messages.watcherHandshake("ObserverHandshake", "wrong", null));
                Check.equal(1008, c.awaitClose(WAIT_MS), "the server closes with a close frame");
            }
            try (WsClient c = WsClient.connect("ws://localhost:" + port + "/", 5000)) {
                Check.equal("ServerHandshake", c.receive(WAIT_MS).get("type"), "ws://localhost:<port> reaches the server");
            }
            WsClient clean = WsClient.connect(port);
            clean.receive(WAIT_MS);
            clean.close();
            Check.that(clean.isClosed(), "a clean close is answered (close handshake)");

            // Probes: connect, read the handshake, drop; and one that never says anything.
            for (int i = 0; i < 20; i++) {
                WsClient probe = WsClient.connect(port);
                Check.that(probe.receive(WAIT_MS) != null, "probe " + i + " gets its handshake");
                probe.abort();
            }
            WsClient quiet = WsClient.connect(port);
            quiet.receive(WAIT_MS);
            Check.equal(null, quiet.awaitClose(1500), "a connection that sends nothing is left open");

            HttpResponse<String> http = HttpClient.newHttpClient().send(
                HttpRequest.newBuilder(URI.create("http://127.0.0.1:" + port + "/")).GET().build(),
                HttpResponse.BodyHandlers.ofString());
            Check.that(http.statusCode() >= 400, "a plain HTTP request is refused: " + http.statusCode());

            TestObserver o = TestObserver.join(port, TestObserver.Role.OBSERVER, null);
            WsClient big = WsClient.connect(port);
            big.receive(WAIT_MS);
            StringBuilder nearLimit = new StringBuilder("{\"type\":\"Padding\",\"pad\":\"");
            while (nearLimit.length() < 1_000_000) {
                nearLimit.append("0123456789abcdef");
            }
            big.sendText(nearLimit.append("\"}").toString());
            Check.that(awaitLogged(server, "Failed to parse message type 'Padding'"), "a 1 MB message is taken and read");
            Check.that(!big.isClosed(), "and its sender stays connected");
            big.sendText("x".repeat((1 << 20) + 1));
            Check.equal(1009, big.awaitClose(WAIT_MS), "a message over 1 MiB closes the connection with 1009 (too big)");
            big.abort();
            o.socket().sendText("still here?");
            Check.that(awaitLogged(server, "Invalid message: still here?"), "the server keeps serving the others");
            Check.that(!o.socket().isClosed(), "the observer is untouched");
            o.close();
            quiet.abort();
        }
    }

    /**
     * The same seed gives the same game, whether on a fresh server or again on the same one; another
     * seed other start positions.
     */
    static void determinism() throws Exception {
        Map<String, Object> first = play("42", 1);
        Map<String, Object> second = play("42", 2);
        Map<String, Object> other = play("43", 1);
        Check.equal(first.get("start"), second.get("start"), "same seed: the same start positions");
        Check.equal(first.get("results"), second.get("results"), "same seed: the same results");
        Check.equal(first.get("turns"), second.get("turns"), "same seed: the same number of turns per round");
        Check.that(!first.get("start").equals(other.get("start")), "another seed: other start positions");
    }

    /**
     * A "seed" line on standard input seeds the games started after it, on a server started without
     * --seed: each game then is the game that --seed gives, and one server plays several seeds in turn.
     * A value that is no integer is refused with a warning and changes nothing.
     */
    static void seedOnStandardInput() throws Exception {
        Map<String, Object> with42 = play("42", 1);
        Map<String, Object> with43 = play("43", 1);
        ServerProcess server = ServerProcess.startWithInput();
        List<Map<String, Object>> games = new ArrayList<>();
        try (GameCases.Table t = new GameCases.Table(server)) {
            String[][] steps = {{"seed 42", "Seed of the next games: 42"}, {"  SEED 43 ", "Seed of the next games: 43"},
                {"seed x", "Ignored on standard input: seed \"x\" is not an integer"}};
            for (int g = 0; g < steps.length; g++) {
                server.proc().send(steps[g][0]);
                String wanted = steps[g][1];
                Check.that(server.proc().awaitLine(l -> l.endsWith(wanted), 5000) != null,
                    "\"" + steps[g][0] + "\" is answered with \"" + wanted + "\": " + server.proc().describe());
                games.add(playGames(t, 1, g > 0));
            }
            t.checkAllValid();
        }
        Check.equal(with42.get("start"), games.get(0).get("start"), "\"seed 42\": the start positions of --seed 42");
        Check.equal(with42.get("results"), games.get(0).get("results"), "\"seed 42\": the results of --seed 42");
        Check.equal(with43.get("start"), games.get(1).get("start"), "then \"seed 43\": those of --seed 43");
        Check.equal(with43.get("start"), games.get(2).get("start"), "a bad seed line keeps the seed: still 43");
    }

    /** Plays {@code games} games of 3 rounds on one server; gives the last one's start, results and turn counts. */
    private static Map<String, Object> play(String seed, int games) throws Exception {
        try (GameCases.Table t = new GameCases.Table("--seed", seed)) {
            Map<String, Object> out = playGames(t, games, false);
            t.checkAllValid();
            return out;
        }
    }

    /** Plays {@code games} games on the table, the first of them after earlier ones when {@code started}. */
    private static Map<String, Object> playGames(GameCases.Table t, int games, boolean started) throws Exception {
        Map<String, Object> out = Json.obj();
        if (!started) {
            t.add(ScriptedBot.named("Hunter").brain(Brains.hunter()));
            t.add(ScriptedBot.named("Duck").brain(Brains.sittingDuck()));
        }
        // A generous turn timeout: the bots always answer in time, so no turn depends on timing.
        Map<String, Object> setup = Messages.with(Messages.classicSetup(3), "turnTimeout", 2_000_000L);
        for (int g = 0; g < games; g++) {
            if (g == 0 && !started) {
                t.start(setup);
            } else {
                t.controller.send(Messages.startGame(setup, t.botInfos));
            }
            Map<String, Object> end = t.observer.awaitGameOver(60_000);
            Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"), "game " + (g + 1) + " ends");
            List<Map<String, Object>> ticks = t.observer.received("TickEventForObserver");
            List<Map<String, Object>> ended = t.observer.received("RoundEndedEventForObserver");
            Map<String, Object> firstTick = ticks.get(0);
            for (int i = ticks.size() - 1; i >= 0; i--) {
                Map<String, Object> tick = ticks.get(i);
                if (Json.integer(tick, "roundNumber", 0) == 1 && Json.integer(tick, "turnNumber", 0) == 1) {
                    firstTick = tick;
                    break;
                }
            }
            out.put("start", Json.write(firstTick.get("botStates")).replaceAll("\"sessionId\":\"[^\"]*\",", ""));
            out.put("results", Json.write(end == null ? null : end.get("results")));
            out.put("turns", Json.write(ended.subList(ended.size() - 3, ended.size()).stream()
                .map(m -> m.get("turnNumber")).collect(java.util.stream.Collectors.toList())));
        }
        return out;
    }
}
