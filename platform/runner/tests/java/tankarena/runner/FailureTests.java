package tankarena.runner;

import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;

import dev.robocode.tankroyale.runner.BattleException;
import dev.robocode.tankroyale.runner.BattleHandle;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import tankarena.json.Json;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;

/**
 * Every way the runner API reports a battle that can't start or can't finish, each against the
 * scripted server, with the message a caller gets and no bot left running afterwards.
 */
final class FailureTests {
    private FailureTests() {}

    private static final long WAIT_MS = 15_000;

    /** What the server side of a scenario does once the battle is being started. */
    interface ServerSide {
        void play(FakeServer server, List<Path> dirs, FlowTests.Start start) throws Exception;
    }

    /** One failure: bots, setup, the server's part, and the exception expected (a text ending in "..." is a prefix). */
    static final class Scenario {
        final String name;
        final List<String> bots; // "Dir:Name:Version"
        final BattleSetup setup;
        final long connectTimeoutMs;
        final ServerSide serverSide;
        final boolean failsInAwait;
        final String expected;

        Scenario(String name, List<String> bots, BattleSetup setup, long connectTimeoutMs, ServerSide serverSide,
                 boolean failsInAwait, String expected) {
            this.name = name;
            this.bots = bots;
            this.setup = setup;
            this.connectTimeoutMs = connectTimeoutMs;
            this.serverSide = serverSide;
            this.failsInAwait = failsInAwait;
            this.expected = expected;
        }
    }

    private static final List<String> TWO = List.of("A:Alpha:1.0", "B:Beta:2.0");

    /** The bots appear on the server's list and the game is asked for; then {@code then} runs. */
    private static ServerSide listedThen(ServerSide then) {
        return (server, dirs, start) -> {
            FlowTests.waitForRecords(dirs);
            server.setBots(List.of(FakeServer.bot("Alpha", "1.0", 7001), FakeServer.bot("Beta", "2.0", 7002)));
            Check.that(server.awaitType("StartGame", WAIT_MS) != null, "StartGame sent");
            then.play(server, dirs, start);
        };
    }

    private static ServerSide started(ServerSide then) {
        return listedThen((server, dirs, start) -> {
            server.broadcast(FlowTests.gameStarted(1));
            Check.that(start.await(WAIT_MS) instanceof BattleHandle, "the battle started");
            then.play(server, dirs, start);
        });
    }

    static void startFailures() throws Exception {
        ServerSide nothing = (server, dirs, start) -> { };
        run(new Scenario("too few bots", List.of("A:Alpha:1.0"), BattleSetup.classic(), 20_000, nothing, false,
            "Failed to start battle: Need at least 2 bots, but only 1 provided"));
        run(new Scenario("too many bots", List.of("A:Alpha:1.0", "B:Beta:2.0", "C:Gamma:3"), BattleSetup.oneVsOne(),
            20_000, nothing, false, "Failed to start battle: At most 2 bots allowed, but 3 provided"));
        run(new Scenario("no configuration file and nothing to start", List.of("A:Alpha:1.0", "B:-:-"),
            BattleSetup.classic(), 20_000, nothing, false, "Failed to start battle: No launch script in bot directory: %B ..."));
        run(new Scenario("no launch script", List.of("A:Alpha:1.0", "B:Beta:no-script"), BattleSetup.classic(), 20_000,
            nothing, false, "Failed to start battle: No launch script in bot directory: %B ..."));
        run(new Scenario("unreachable server", TWO, BattleSetup.classic(), 20_000, null, false,
            "Could not connect to external server at %U \u2014 server-handshake was not received within 5000ms"));
        run(new Scenario("silent server", TWO, BattleSetup.classic(), 20_000, (s, d, st) -> { }, false,
            "Could not connect to external server at %U \u2014 server-handshake was not received within 5000ms"));
        run(new Scenario("observer refused", TWO, BattleSetup.classic(), 20_000, nothing, false,
            "Failed to connect OBSERVER WebSocket to %U"));
        run(new Scenario("observer not answered", TWO, BattleSetup.classic(), 20_000, nothing, false,
            "Observer handshake with server at %U timed out"));
        run(new Scenario("bots not listed in time", List.of("A:Alpha:1.0", "A:Alpha:1.0", "B:Beta:2.0"),
            BattleSetup.classic(), 4_000, (server, dirs, start) -> {
                FlowTests.waitForRecords(dirs);
                server.setBots(List.of(FakeServer.bot("Beta", "2.0", 7002), FakeServer.bot("Alpha", "1.0", 7003)));
            }, false, "Bot connect timeout (4000ms): connected 2 of 3. Pending: [Alpha 1.0 (Tester)]"));
        run(new Scenario("nobody listed in time", List.of("A:Alpha:1.0", "A:Alpha:1.0", "B:Beta:2.0"),
            BattleSetup.classic(), 1_000, nothing, false,
            "Bot connect timeout (1000ms): connected 0 of 3. Pending: [Alpha 1.0 (Tester) (\u00d72), Beta 2.0 (Tester)]"));
        run(new Scenario("bot exits before joining", List.of("A:Alpha:1.0", "Q:Quitter:1"), BattleSetup.classic(), 20_000,
            nothing, false, "Failed to start battle: bot Quitter 1 (%Q) exited with code 3 before it connected to the server"));
        run(new Scenario("aborted before the start", TWO, BattleSetup.classic(), 20_000,
            listedThen((server, dirs, start) -> server.broadcast(Json.obj("type", "GameAbortedEvent"))), false,
            "Battle was aborted \u2014 not enough bots ready to start"));
        run(new Scenario("game never starts", TWO, BattleSetup.classic(), 20_000, listedThen((s, d, st) -> { }), false,
            "Game did not start within 10000ms"));
    }

    static void battleFailures() throws Exception {
        run(new Scenario("connection lost", TWO, BattleSetup.classic(), 20_000, started((server, dirs, start) -> {
            for (FakeServer.Conn c : server.connections()) {
                if (c.role.equals("observer")) {
                    c.closeAbruptly();
                }
            }
        }), true, "Lost connection to server during battle"));
        run(new Scenario("aborted mid-battle", TWO, BattleSetup.classic(), 20_000, started((server, dirs, start) ->
            server.broadcast(Json.obj("type", "GameAbortedEvent"))), true, "Battle was aborted"));
        run(new Scenario("results unreadable", TWO, BattleSetup.classic(), 20_000, started((server, dirs, start) ->
            server.broadcast(Json.obj("type", "GameEndedEventForObserver", "numberOfRounds", 1L,
                "results", List.of(Json.obj("id", 1L, "name", "Alpha"))))), true, "Battle completed without results"));
        Path nowhere = Path.of("/nonexistent/bot/dir");
        IllegalArgumentException e = Check.throwsA(IllegalArgumentException.class, () -> BotEntry.of(nowhere.toString()),
            "a bot path that is no directory");
        Check.equal("Bot path must be a directory: " + nowhere, e == null ? null : e.getMessage(), "its message");
    }

    private static void run(Scenario sc) throws Exception {
        Path root = Files.createTempDirectory("failure");
        FakeServer server = sc.serverSide == null ? null : new FakeServer();
        try {
            String url;
            if (server == null) {
                try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
                    url = "ws://localhost:" + s.getLocalPort();
                }
            } else {
                url = server.url();
                server.greet(!sc.name.equals("silent server"));
                server.answerHandshakes(sc.name.equals("observer refused") ? "reject"
                    : sc.name.equals("observer not answered") ? "none" : "list");
            }
            List<Path> dirs = new java.util.ArrayList<>();
            List<BotEntry> entries = new java.util.ArrayList<>();
            String expected = sc.expected.replace("%U", url);
            for (String spec : sc.bots) {
                String[] p = spec.split(":");
                Path dir = root.resolve(p[0]);
                if (!Files.exists(dir)) {
                    if (p[1].equals("-")) {
                        Files.createDirectories(dir);
                    } else if (p[1].equals("Quitter")) {
                        TestFiles.write(dir.resolve(p[0] + ".json"), "{\"name\":\"Quitter\",\"version\":\"1\",\"authors\":[\"A\"]}", false);
                        TestFiles.write(dir.resolve(p[0] + ".sh"), "#!/bin/bash\nexit 3\n", true);
                    } else {
                        TestFiles.scriptBot(root, p[0], p[1], p[2]);
                        if (p[2].equals("no-script")) {
                            Files.delete(dir.resolve(p[0] + ".sh"));
                        }
                    }
                    dirs.add(dir);
                }
                entries.add(BotEntry.of(dir));
                expected = expected.replace("%" + p[0], dir.toString());
            }
            BattleRunner runner = BattleRunner.create(b -> b.externalServer(url)
                .botConnectTimeout(Duration.ofMillis(sc.connectTimeoutMs)));
            long t0 = System.nanoTime();
            FlowTests.Start start = new FlowTests.Start(() -> runner.startBattleAsync(sc.setup, entries));
            if (sc.serverSide != null) {
                sc.serverSide.play(server, dirs, start);
            }
            Object outcome = start.await(WAIT_MS + 10_000);
            RuntimeException failure = null;
            if (outcome instanceof BattleHandle) {
                try {
                    ((BattleHandle) outcome).awaitResults();
                } catch (RuntimeException e) {
                    failure = e;
                }
                ((BattleHandle) outcome).close();
            } else if (outcome instanceof RuntimeException) {
                failure = (RuntimeException) outcome;
            }
            Check.equal(sc.failsInAwait, outcome instanceof BattleHandle, sc.name + ": fails while "
                + (sc.failsInAwait ? "awaiting the results" : "starting") + " (" + outcome + ")");
            Check.that(failure instanceof BattleException, sc.name + ": a BattleException, got " + failure);
            String message = failure == null ? null : failure.getMessage();
            if (expected.endsWith(" ...")) {
                String prefix = expected.substring(0, expected.length() - 4);
                Check.that(message != null && message.startsWith(prefix), sc.name + ": message starts with \"" + prefix
                    + "\": " + message);
            } else {
                Check.equal(expected, message, sc.name + ": message");
            }
            System.out.printf("%s: failed after %.2f s%n", sc.name, (System.nanoTime() - t0) / 1e9);
            runner.close();
            FlowTests.checkStopped(dirs, sc.name);
        } finally {
            if (server != null) {
                server.close();
            }
            FileTrees.delete(root);
        }
    }
}
