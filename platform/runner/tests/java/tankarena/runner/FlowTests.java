package tankarena.runner;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.Supplier;

import dev.robocode.tankroyale.client.model.BotDeathEvent;
import dev.robocode.tankroyale.client.model.BotHitBotEvent;
import dev.robocode.tankroyale.client.model.BotState;
import dev.robocode.tankroyale.client.model.BulletHitBotEvent;
import dev.robocode.tankroyale.client.model.BulletHitBulletEvent;
import dev.robocode.tankroyale.client.model.Features;
import dev.robocode.tankroyale.client.model.GamePausedEvent;
import dev.robocode.tankroyale.client.model.ScannedBotEvent;
import dev.robocode.tankroyale.client.model.TickEvent;
import dev.robocode.tankroyale.runner.BattleException;
import dev.robocode.tankroyale.runner.BattleHandle;
import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;
import tankarena.json.Json;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;
import tankarena.testing.WebSocketFrames;

/**
 * Battles through the runner API against the scripted server: what the runner says on the wire,
 * which bots it picks, how it turns the server's messages into events and results, and every way a
 * start or a battle can fail. The bots are shell scripts that never connect; the test puts them on the
 * server's bot list itself once their scripts have run.
 */
final class FlowTests {
    private FlowTests() {}

    private static final long WAIT_MS = 10_000;

    /** startBattleAsync on a thread of its own: the handle, or what it threw. */
    static final class Start {
        private final java.util.concurrent.CountDownLatch done = new java.util.concurrent.CountDownLatch(1);
        private volatile Object outcome;

        Start(Supplier<BattleHandle> start) {
            Thread t = new Thread(() -> {
                try {
                    outcome = start.get();
                } catch (RuntimeException e) {
                    outcome = e;
                }
                done.countDown();
            }, "test-start");
            t.setDaemon(true);
            t.start();
        }

        /** The handle or the exception, once there within {@code ms}; null before. */
        Object await(long ms) throws InterruptedException {
            return done.await(ms, TimeUnit.MILLISECONDS) ? outcome : null;
        }
    }

    static Map<String, Object> gameSetupJson(int rounds) {
        return Json.obj("gameType", "classic", "arenaWidth", 800L, "arenaHeight", 600L, "minNumberOfParticipants", 2L,
            "numberOfRounds", (long) rounds, "gunCoolingRate", 0.1, "maxInactivityTurns", 450L, "turnTimeout", 30000L,
            "readyTimeout", 10000000L, "defaultTurnsPerSecond", -1L, "isArenaWidthLocked", false,
            "isArenaHeightLocked", false, "isMinNumberOfParticipantsLocked", false,
            "isMaxNumberOfParticipantsLocked", false, "isNumberOfRoundsLocked", false, "isGunCoolingRateLocked", false,
            "isMaxInactivityTurnsLocked", false, "isTurnTimeoutLocked", false, "isReadyTimeoutLocked", false);
    }

    static Map<String, Object> gameStarted(int rounds) {
        return Json.obj("type", "GameStartedEventForObserver", "gameSetup", gameSetupJson(rounds), "participants", List.of(
            Json.obj("id", 1L, "sessionId", "s1", "name", "Alpha", "version", "1.0", "authors", List.of("T"),
                "countryCodes", List.of()),
            Json.obj("id", 2L, "sessionId", "s2", "name", "Beta", "version", "2.0", "authors", List.of("T"),
                "countryCodes", List.of())));
    }

    /** A results row whose fields all differ, so that a swapped field shows. */
    static Map<String, Object> resultRow(long id, String name, String version, long base) {
        return Json.obj("id", id, "name", name, "version", version, "rank", base, "survival", base + 1,
            "lastSurvivorBonus", base + 2, "bulletDamage", base + 3, "bulletKillBonus", base + 4, "ramDamage", base + 5,
            "ramKillBonus", base + 6, "totalScore", base + 7, "firstPlaces", base + 8, "secondPlaces", base + 9,
            "thirdPlaces", base + 10);
    }

    static Map<String, Object> botState(long id, double energy) {
        return Json.obj("id", id, "sessionId", "s" + id, "isDroid", false, "energy", energy, "x", 100.5, "y", 2.0E2,
            "direction", 90, "gunDirection", 91.0, "radarDirection", 92.0, "radarSweep", 45.0, "speed", 8.0,
            "turnRate", 1.0, "gunTurnRate", 2.0, "radarTurnRate", 3.0, "gunHeat", 0.3, "enemyCount", 1L,
            "bodyColor", "#FF0000", "isDebuggingEnabled", false);
    }

    static Map<String, Object> bullet(long id, long owner) {
        return Json.obj("bulletId", id, "ownerId", owner, "power", 3.0, "x", 1.0, "y", 2.0, "direction", 45.0);
    }

    static void waitForRecords(List<Path> dirs) throws Exception {
        for (Path d : dirs) {
            Check.that(TestFiles.awaitFile(d.resolve("record.txt"), WAIT_MS), "bot in " + d + " was booted");
        }
    }

    static void checkStopped(List<Path> dirs, String what) throws Exception {
        for (Path d : dirs) {
            Path record = d.resolve("record.txt");
            if (Files.exists(record)) {
                Check.that(!TestFiles.alive(TestFiles.recorded(record, "SELF_PID"))
                    && !TestFiles.alive(TestFiles.recorded(record, "CHILD_PID")), what + ": bot in " + d + " stopped");
                Files.delete(record);
            }
        }
    }

    // ------------------------------------------------------------------ a whole battle, twice

    static void battle() throws Exception {
        Path root = Files.createTempDirectory("flow");
        try (FakeServer server = new FakeServer()) {
            Path alpha = TestFiles.scriptBot(root, "AlphaDir", "Alpha", "1.0");
            Path beta = TestFiles.scriptBot(root, "BetaDir", "Beta", "2.0");
            List<Path> dirs = List.of(alpha, beta);
            // A bot like ours that was there before the battle: it must not be picked.
            server.setBots(List.of(FakeServer.bot("Alpha", "1.0", 999)));
            BattleRunner runner = BattleRunner.create(b -> b.externalServer(server.url()).botConnectTimeout(Duration.ofSeconds(20)));
            List<Object> progress = Collections.synchronizedList(new ArrayList<>());
            Start start = new Start(() -> runner.startBattleAsync(BattleSetup.classic(s -> s.setNumberOfRounds(2)),
                List.of(BotEntry.of(alpha), BotEntry.of(beta.toString()))));
            waitForRecords(dirs);
            checkHandshakes(server);

            server.setBots(List.of(FakeServer.bot("Alpha", "1.0", 999), FakeServer.bot("Beta", "2.0", 5002),
                FakeServer.bot("Alpha", "1.0", List.of("Tester", "Other"), 5007)));
            Check.equal(null, server.awaitType("StartGame", 300),
                "no StartGame while Alpha is missing (neither the old one nor one by other authors counts)");
            server.setBots(List.of(FakeServer.bot("Alpha", "1.0", 999), FakeServer.bot("Beta", "2.0", 5002),
                FakeServer.bot("Alpha", "1.0", 5001)));
            FakeServer.Received startGame = server.awaitType("StartGame", WAIT_MS);
            Check.that(startGame != null, "StartGame once both are listed");
            if (startGame == null) {
                return;
            }
            Check.equal("controller", startGame.from.role, "StartGame comes on the controller connection");
            Check.equal(gameSetupJson(2), startGame.message.get("gameSetup"), "the classic setup with 2 rounds, exactly");
            Check.equal(List.of(Json.obj("host", "127.0.0.1", "port", 5001L), Json.obj("host", "127.0.0.1", "port", 5002L)),
                startGame.message.get("botAddresses"), "the new bots' addresses, in entry order");
            Check.equal(null, start.await(200), "startBattleAsync waits for the game to start");

            server.broadcast(gameStarted(2));
            Object got = start.await(WAIT_MS);
            Check.that(got instanceof BattleHandle, "the handle once the game started: " + got);
            if (!(got instanceof BattleHandle)) {
                return;
            }
            BattleHandle handle = (BattleHandle) got;
            List<String> seen = Collections.synchronizedList(new ArrayList<>());
            LinkedBlockingQueue<TickEvent> ticks = new LinkedBlockingQueue<>();
            Object owner = new Object();
            handle.getOnRoundStarted().on(owner, e -> seen.add("round " + e.getRoundNumber()));
            handle.getOnTickEvent().on(owner, ticks::add);
            handle.getOnRoundEnded().on(owner, e -> seen.add("ended " + e.getRoundNumber() + " " + e.getTurnNumber()
                + " " + e.getResults().size()));
            handle.getOnGameEnded().on(owner, e -> seen.add("game " + e.getNumberOfRounds()));
            handle.getOnGameAborted().on(owner, e -> seen.add("aborted"));
            handle.getOnBotListUpdate().on(owner, e -> seen.add("bots " + e.getBots().size()));
            handle.getOnBootProgress().on(owner, progress::add);

            server.broadcast(Json.obj("type", "RoundStartedEvent", "roundNumber", 1L));
            server.broadcast(tick(1, 7, List.of(Json.obj("type", "WonRoundEvent", "turnNumber", 7L))));
            // Text that is not JSON, and a tick without a turn, are dropped by the runner as before.
            for (FakeServer.Conn c : server.connections()) {
                if (c.role.equals("observer")) {
                    c.sendFrame(true, WebSocketFrames.TEXT, WebSocketFrames.utf8(
                        "{\"type\":\"TickEventForObserver\",\"roundNumber\":1,\"turnNumber\":9,\"botStates\":[{]}"));
                }
            }
            Map<String, Object> noTurn = tick(1, 9, allEvents());
            noTurn.put("turnNumber", "nine");
            server.broadcast(noTurn);
            server.broadcast(tick(1, 8, allEvents()));
            // A tick holding an event observers never get arrives with its round and turn; its contents,
            // decoded when read, can't be had: every read names the tick.
            TickEvent bad = ticks.poll(WAIT_MS, TimeUnit.MILLISECONDS);
            Check.that(bad != null, "the tick with an unknown event arrives");
            if (bad != null) {
                Check.equal(List.of(1, 7), List.of(bad.getRoundNumber(), bad.getTurnNumber()), "its round and turn");
                for (Supplier<Object> read : List.<Supplier<Object>>of(bad::getEvents, bad::getBotStates, bad::toString)) {
                    String why = LazyTickTests.failure(read);
                    Check.that(why.startsWith("Malformed TickEventForObserver from the server (round 1, turn 7): ")
                        && why.contains("WonRoundEvent"), "reading the bad tick fails naming it: " + why);
                }
            }
            TickEvent t = ticks.poll(WAIT_MS, TimeUnit.MILLISECONDS);
            checkTick(t);
            Check.equal(null, ticks.poll(100, TimeUnit.MILLISECONDS), "malformed text and a tick without a turn are dropped");
            server.broadcast(Json.obj("type", "RoundEndedEventForObserver", "roundNumber", 1L, "turnNumber", 8L,
                "results", List.of(resultRow(2, "Beta", "2.0", 100), resultRow(1, "Alpha", "1.0", 200))));
            server.setBots(List.of(FakeServer.bot("Alpha", "1.0", 999), FakeServer.bot("Beta", "2.0", 5002),
                FakeServer.bot("Alpha", "1.0", 5001), FakeServer.bot("Gamma", "3", 5009)));
            server.broadcast(Json.obj("type", "RoundStartedEvent", "roundNumber", 2L));
            Map<String, Object> team = resultRow(1, "Alpha", "1.0", 10);
            team.put("isTeam", true);
            server.broadcast(Json.obj("type", "GameEndedEventForObserver", "numberOfRounds", 2L,
                "results", List.of(resultRow(2, "Beta", "2.0", 30), team)));
            BattleResults results = handle.awaitResults();
            Check.equal(new BattleResults(2, List.of(
                new BotResult(2, "Beta", "2.0", false, 30, 37, 31, 32, 33, 34, 35, 36, 38, 39, 40),
                new BotResult(1, "Alpha", "1.0", true, 10, 17, 11, 12, 13, 14, 15, 16, 18, 19, 20))), results,
                "results field by field, in the server's order");
            Check.equal(List.of("round 1", "ended 1 8 2", "bots 4", "round 2", "game 2"), seen, "events in order");
            Check.equal(List.of(), progress, "boot progress fires before the handle is returned");
            Check.throwsA(IllegalStateException.class, () -> runner.startBattleAsync(BattleSetup.classic(),
                List.of(BotEntry.of(alpha), BotEntry.of(beta))), "a second battle before the first is closed");
            handle.close();
            checkStopped(dirs, "first battle closed");

            // The second battle reuses both connections; the first battle's bots are still listed and are skipped.
            int connections = server.connections().size();
            Start again = new Start(() -> runner.startBattleAsync(BattleSetup.classic(s -> s.setNumberOfRounds(1)),
                List.of(BotEntry.of(alpha), BotEntry.of(beta))));
            waitForRecords(dirs);
            server.setBots(List.of(FakeServer.bot("Beta", "2.0", 5002), FakeServer.bot("Alpha", "1.0", 5001),
                FakeServer.bot("Alpha", "1.0", 5003)));
            Check.equal(null, server.awaitType("StartGame", 300), "bots listed before the second battle are not picked");
            server.setBots(List.of(FakeServer.bot("Beta", "2.0", 5002), FakeServer.bot("Alpha", "1.0", 5001),
                FakeServer.bot("Alpha", "1.0", 5003), FakeServer.bot("Beta", "2.0", 5004)));
            FakeServer.Received second = server.awaitType("StartGame", WAIT_MS);
            Check.equal(List.of(Json.obj("host", "127.0.0.1", "port", 5003L), Json.obj("host", "127.0.0.1", "port", 5004L)),
                second == null ? null : second.message.get("botAddresses"), "the second battle's own bots");
            server.broadcast(gameStarted(1));
            Object h2 = again.await(WAIT_MS);
            Check.that(h2 instanceof BattleHandle, "the second battle started: " + h2);
            Check.equal(connections, server.connections().size(), "no new connection for the second battle");
            if (h2 instanceof BattleHandle) {
                controls((BattleHandle) h2, server);
                server.broadcast(Json.obj("type", "GameAbortedEvent"));
                BattleException e = Check.throwsA(BattleException.class, ((BattleHandle) h2)::awaitResults, "an aborted game");
                Check.equal("Battle was aborted", e == null ? null : e.getMessage(), "the abort's message");
            }
            runner.close();
            checkStopped(dirs, "runner closed");
            Check.that(server.awaitType("StopGame", WAIT_MS) != null, "closing the runner stops the game");
            for (FakeServer.Conn c : server.connections()) {
                Check.that(c.ended.await(5, TimeUnit.SECONDS), "connection " + c.index + " ended by close");
            }
            IllegalStateException closed = Check.throwsA(IllegalStateException.class, () -> runner.startBattleAsync(
                BattleSetup.classic(), List.of(BotEntry.of(alpha), BotEntry.of(beta))), "a battle after close");
            Check.equal("BattleRunner has been closed", closed == null ? null : closed.getMessage(), "the message after close");
        } finally {
            FileTrees.delete(root);
        }
    }

    /** The control calls send their commands on the controller connection; pauses carry their cause. */
    private static void controls(BattleHandle h, FakeServer server) throws Exception {
        Check.equal(new Features(true, false), h.getServerFeatures(), "the features of the server's handshake");
        LinkedBlockingQueue<GamePausedEvent> pauses = new LinkedBlockingQueue<>();
        Object owner = new Object();
        h.getOnGamePaused().on(owner, pauses::add);
        server.broadcast(Json.obj("type", "GamePausedEventForObserver", "pauseCause", "debug_step"));
        server.broadcast(Json.obj("type", "GamePausedEventForObserver"));
        Check.equal(new GamePausedEvent("debug_step"), pauses.poll(WAIT_MS, TimeUnit.MILLISECONDS), "a pause's cause");
        Check.equal(new GamePausedEvent(null), pauses.poll(WAIT_MS, TimeUnit.MILLISECONDS), "a pause without a cause");

        h.pause();
        h.resume();
        h.nextTurn();
        h.setBotPolicy(2, true, null);
        h.setBotPolicy(1, null, false);
        h.setBotPolicy(3, false, true);
        h.enableDebugMode();
        h.disableDebugMode();
        List<Map<String, Object>> expected = List.of(Json.obj("type", "PauseGame"), Json.obj("type", "ResumeGame"),
            Json.obj("type", "NextTurn"), Json.obj("type", "BotPolicyUpdate", "botId", 2L, "breakpointEnabled", true),
            Json.obj("type", "BotPolicyUpdate", "botId", 1L, "debuggingEnabled", false),
            Json.obj("type", "BotPolicyUpdate", "botId", 3L, "breakpointEnabled", false, "debuggingEnabled", true),
            Json.obj("type", "EnableDebugMode"), Json.obj("type", "DisableDebugMode"));
        List<Map<String, Object>> got = new ArrayList<>();
        for (int i = 0; i < expected.size(); i++) {
            FakeServer.Received r = server.await(x -> !x.type.endsWith("Handshake"), WAIT_MS);
            if (r == null) {
                break;
            }
            Check.equal("controller", r.from.role, r.type + " goes on the controller connection");
            got.add(r.message);
        }
        Check.equal(expected, got, "the control commands, in order, each with only the flags given");
    }

    private static void checkHandshakes(FakeServer server) throws Exception {
        List<FakeServer.Conn> conns = server.connections();
        Check.equal(3, conns.size(), "a probe, an observer and a controller connection");
        Map<Integer, Map<String, Object>> firstByConn = new java.util.HashMap<>();
        for (FakeServer.Received r : server.receivedSoFar()) {
            firstByConn.putIfAbsent(r.from.index, r.message);
        }
        List<String> kinds = new ArrayList<>();
        Map<String, Object> secrets = new java.util.HashMap<>();
        for (FakeServer.Conn c : conns) {
            Map<String, Object> h = firstByConn.get(c.index);
            if (h == null) {
                kinds.add("probe");
                Check.that(c.ended.await(5, TimeUnit.SECONDS), "the probe connection is closed after the server's handshake");
                continue;
            }
            String type = String.valueOf(h.get("type"));
            kinds.add(type);
            Check.equal(List.of("type", "sessionId", "name", "version", "author", "secret"), new ArrayList<>(h.keySet()),
                type + " members, author written as null");
            Check.equal(c.sessionId, h.get("sessionId"), type + " returns its own connection's session id");
            Check.equal("Robocode Tank Royale Battle Runner", h.get("name"), type + " name");
            Check.equal("1.1.0", h.get("version"), type + " version");
            Check.that(h.get("secret") instanceof String && ((String) h.get("secret")).length() >= 16, type + " secret");
            secrets.put(type, h.get("secret"));
        }
        java.util.Collections.sort(kinds);
        Check.equal(List.of("ControllerHandshake", "ObserverHandshake", "probe"), kinds,
            "one connection of each kind; the probe sends nothing");
        Check.equal(secrets.get("ObserverHandshake"), secrets.get("ControllerHandshake"),
            "observer and controller use the controller secret");
    }

    static Map<String, Object> tick(long round, long turn, List<Object> events) {
        return Json.obj("type", "TickEventForObserver", "roundNumber", round, "turnNumber", turn,
            "botStates", List.of(botState(1, 50.25), botState(2, -0.5)), "bulletStates", List.of(bullet(7, 1)),
            "events", events);
    }

    static List<Object> allEvents() {
        return List.of(
            Json.obj("type", "BotDeathEvent", "turnNumber", 8L, "victimId", 2L),
            Json.obj("type", "BotHitBotEvent", "turnNumber", 8L, "botId", 1L, "victimId", 2L, "energy", 3.5, "x", 4.0,
                "y", 5.0, "rammed", true),
            Json.obj("type", "BotHitWallEvent", "turnNumber", 8L, "victimId", 1L),
            Json.obj("type", "BulletFiredEvent", "turnNumber", 8L, "bullet", bullet(8, 1)),
            Json.obj("type", "BulletHitBotEvent", "turnNumber", 8L, "victimId", 2L, "bullet", bullet(7, 1),
                "damage", 16.0, "energy", 1.0E-4),
            Json.obj("type", "BulletHitBulletEvent", "turnNumber", 8L, "bullet", bullet(7, 1), "hitBullet", bullet(9, 2)),
            Json.obj("type", "BulletHitWallEvent", "turnNumber", 8L, "bullet", bullet(10, 2)),
            Json.obj("type", "ScannedBotEvent", "turnNumber", 8L, "scannedByBotId", 1L, "scannedBotId", 2L,
                "energy", 6.0, "x", 7.0, "y", 8.0, "direction", 9.0, "speed", -2.0));
    }

    private static void checkTick(TickEvent t) {
        Check.that(t != null, "a tick arrives");
        if (t == null) {
            return;
        }
        Check.equal(List.of(1, 8), List.of(t.getRoundNumber(), t.getTurnNumber()), "round and turn of the tick");
        List<BotState> bots = new ArrayList<>(t.getBotStates());
        Check.equal(2, bots.size(), "bot states");
        BotState b = bots.get(0);
        Check.equal(List.of(1, 50.25, 100.5, 200.0, 90.0, 91.0, 92.0, 45.0, 8.0, 1.0, 2.0, 3.0, 0.3, 1, "#FF0000", "s1"),
            List.of(b.getId(), b.getEnergy(), b.getX(), b.getY(), b.getDirection(), b.getGunDirection(),
                b.getRadarDirection(), b.getRadarSweep(), b.getSpeed(), b.getTurnRate(), b.getGunTurnRate(),
                b.getRadarTurnRate(), b.getGunHeat(), b.getEnemyCount(), b.getBodyColor(), b.getSessionId()),
            "a bot state's values");
        Check.equal(-0.5, bots.get(1).getEnergy(), "the second bot's energy");
        Check.equal(1, t.getBulletStates().size(), "bullets");
        List<String> kinds = new ArrayList<>();
        for (dev.robocode.tankroyale.client.model.Event e : t.getEvents()) {
            kinds.add(e.getClass().getSimpleName() + "@" + e.getTurnNumber());
            if (e instanceof BotDeathEvent) {
                Check.equal(2, ((BotDeathEvent) e).getVictimId(), "death victim");
            } else if (e instanceof BotHitBotEvent) {
                BotHitBotEvent h = (BotHitBotEvent) e;
                Check.equal(List.of(1, 2, 3.5, 4.0, 5.0, true), List.of(h.getBotId(), h.getVictimId(), h.getEnergy(), h.getX(),
                    h.getY(), h.getRammed()), "bot hit bot");
            } else if (e instanceof BulletHitBotEvent) {
                BulletHitBotEvent h = (BulletHitBotEvent) e;
                Check.equal(List.of(2, 16.0, 1.0E-4, 7, 1), List.of(h.getVictimId(), h.getDamage(), h.getEnergy(),
                    h.getBullet().getBulletId(), h.getBullet().getOwnerId()), "bullet hit bot");
            } else if (e instanceof BulletHitBulletEvent) {
                Check.equal(9, ((BulletHitBulletEvent) e).getHitBullet().getBulletId(), "the bullet hit");
            } else if (e instanceof ScannedBotEvent) {
                ScannedBotEvent s = (ScannedBotEvent) e;
                Check.equal(List.of(1, 2, 6.0, 7.0, 8.0, 9.0, -2.0), List.of(s.getScannedByBotId(), s.getScannedBotId(),
                    s.getEnergy(), s.getX(), s.getY(), s.getDirection(), s.getSpeed()), "scanned bot");
            }
        }
        Check.equal(List.of("BotDeathEvent@8", "BotHitBotEvent@8", "BotHitWallEvent@8", "BulletFiredEvent@8",
            "BulletHitBotEvent@8", "BulletHitBulletEvent@8", "BulletHitWallEvent@8", "ScannedBotEvent@8"), kinds,
            "the eight kinds of tick event");
    }
}
