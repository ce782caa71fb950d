package tankarena.server;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.protocol.Brains;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
import tankarena.protocol.TestObserver;
import tankarena.testing.Check;

/** The game protocol seen from bots and observers: intents, timeouts, leaving, stopping, readiness. */
final class ProtocolCases {
    private ProtocolCases() {}

    static final long WAIT_MS = 15_000;

    static Map<String, Object> position(double x, double y, double direction) {
        return Json.obj("x", x, "y", y, "direction", direction);
    }

    /** Each bot tick's botState by turn number (round 1). */
    static Map<Long, Map<String, Object>> statesByTurn(ScriptedBot bot) {
        Map<Long, Map<String, Object>> out = new HashMap<>();
        for (Map<String, Object> t : bot.received("TickEventForBot")) {
            if (Json.integer(t, "roundNumber", 0) == 1) {
                out.put(Json.integer(t, "turnNumber", 0), Json.object(t.get("botState")));
            }
        }
        return out;
    }

    static double num(Map<String, Object> m, String key) {
        return m == null ? Double.NaN : Json.number(m, key, Double.NaN);
    }

    /**
     * The first intent after a tick starts from the defaults, later ones in the same turn change only
     * what they carry, null means "not carried", a skipped turn keeps the whole previous intent (and
     * brings a SkippedTurnEvent), colours persist and bad ones are ignored. Read back from the bot's
     * own state in the following ticks.
     */
    static void intentRules() throws Exception {
        String pretty = "{\n  \"type\" : \"BotIntent\",\n  \"targetSpeed\" : null,\n  \"turnRate\" : null,\n"
            + "  \"gunTurnRate\" : null,\n  \"firepower\" : null,\n  \"bodyColor\" : null,\n  \"teamMessages\" : [ ],\n"
            + "  \"somethingNew\" : { \"a\" : 1 }\n}";
        ScriptedBot[] self = new ScriptedBot[1];
        ScriptedBot.Brain brain = tick -> {
            long turn = Json.integer(tick, "turnNumber", 0);
            try {
                switch ((int) turn) {
                    case 1:
                        self[0].send(Messages.intent("targetSpeed", 1.0, "turnRate", 5.0));
                        return Json.obj("turnRate", null, "gunTurnRate", 10.0);
                    case 2:
                        return Json.obj("gunTurnRate", 10.0, "bodyColor", "#FF0000");
                    case 3:
                        return Json.obj("targetSpeed", 1L, "turnRate", 4.0, "bodyColor", "red");
                    case 4:
                        return null; // skipped
                    case 5:
                        self[0].sendText(pretty);
                        return null;
                    default:
                        return Json.obj();
                }
            } catch (java.io.IOException e) {
                throw new IllegalStateException(e);
            }
        };
        try (GameCases.Table t = new GameCases.Table("--enable-initial-position")) {
            self[0] = t.add(ScriptedBot.named("Driver").handshake("initialPosition", position(400, 300, 0)).brain(brain));
            // The duck skips turn 1, so that turn waits for the timeout and both of the driver's
            // intents reach the server before it is played.
            t.add(ScriptedBot.named("Duck").handshake("initialPosition", position(100, 100, 90))
                .brain(tick -> Json.integer(tick, "turnNumber", 0) == 1 ? null : Json.obj()));
            t.start(Messages.with(Messages.classicSetup(1), "turnTimeout", 500_000L));
            ScriptedBot driver = self[0];
            Check.that(driver.awaitReceived(m -> "TickEventForBot".equals(m.get("type"))
                && Json.integer(m, "turnNumber", 0) == 7, WAIT_MS) != null, "the driver reaches turn 7");
            t.controller.send(Json.obj("type", "StopGame"));
            Map<Long, Map<String, Object>> s = statesByTurn(driver);
            // {turn, speed, direction, gun direction}
            double[][] table = {
                {1, 0, 0, 0},      // turn 1 runs with the defaults: the bot has not seen a tick yet
                {2, 1, 5, 15},     // target 1, turn 5 from the first intent; the second added gun 10, its null kept turn 5
                {3, 0, 5, 25},     // a new turn: only gun 10 was sent, so target speed 0 (stops at once) and no body turn
                {4, 1, 9, 29},     // target 1, turn 4
                {5, 1, 13, 33},    // no intent for turn 5: the previous one again
                {6, 0, 13, 33},    // nulls everywhere: the defaults
            };
            for (double[] c : table) {
                Map<String, Object> st = s.get((long) c[0]);
                String what = "after turn " + (long) c[0];
                Check.near(c[1], num(st, "speed"), 1e-9, what + ": speed");
                Check.near(c[2], num(st, "direction"), 1e-9, what + ": direction");
                Check.near(c[3], num(st, "gunDirection"), 1e-9, what + ": gun direction");
            }
            Check.near(400 + 1 + 1 * Rules.cos(5) + 1 * Rules.cos(9), num(s.get(5L), "x"), 1e-9,
                "x after moving 1 along 0, then 5 and 9 degrees");
            Check.equal(null, s.get(2L).get("bodyColor"), "no colour before one is set");
            Check.equal("#FF0000", s.get(3L).get("bodyColor"), "the colour set in turn 3");
            Check.equal("#FF0000", s.get(4L).get("bodyColor"), "an invalid colour is ignored, the old one stays");
            Check.equal("#FF0000", s.get(6L).get("bodyColor"), "colours persist through intents without them");

            List<String> seq = new ArrayList<>();
            for (Map<String, Object> m : driver.received()) {
                if ("SkippedTurnEvent".equals(m.get("type")) || "TickEventForBot".equals(m.get("type"))) {
                    seq.add(m.get("type") + "@" + m.get("turnNumber"));
                }
            }
            Check.equal(List.of(4L), turns(driver.received("SkippedTurnEvent")), "one SkippedTurnEvent, for turn 4");
            int skip = seq.indexOf("SkippedTurnEvent@4");
            Check.that(skip > 0 && seq.get(skip - 1).equals("TickEventForBot@4") && seq.get(skip + 1).equals("TickEventForBot@5"),
                "it comes between the ticks of turns 4 and 5: " + seq);
            Check.equal(List.of(1L), turns(t.bots.get(1).received("SkippedTurnEvent")), "the duck skipped turn 1 only");
            t.checkAllValid();
        }
    }

    static List<Long> turns(List<Map<String, Object>> messages) {
        List<Long> out = new ArrayList<>();
        for (Map<String, Object> m : messages) {
            out.add(Json.integer(m, "turnNumber", -1));
        }
        return out;
    }

    /**
     * A bot that never answers: each turn waits the turn timeout, then goes on and the bot gets a
     * SkippedTurnEvent for the turn it missed. When everyone answers, turns do not wait.
     */
    static void turnTimeout() throws Exception {
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot silent = t.add(ScriptedBot.named("Silent").brain(Brains.silent()));
            ScriptedBot duck = t.add(ScriptedBot.named("Duck").brain(Brains.sittingDuck()));
            t.start(Messages.with(Messages.classicSetup(1), "turnTimeout", 100_000L));
            Check.that(silent.awaitReceived(m -> "TickEventForBot".equals(m.get("type"))
                && Json.integer(m, "turnNumber", 0) == 2, WAIT_MS) != null, "turn 2 comes");
            long start = System.nanoTime();
            Check.that(silent.awaitReceived(m -> "TickEventForBot".equals(m.get("type"))
                && Json.integer(m, "turnNumber", 0) == 12, WAIT_MS) != null, "turn 12 comes though the bot never answers");
            long elapsedMs = (System.nanoTime() - start) / 1_000_000;
            t.controller.send(Json.obj("type", "StopGame"));
            Check.that(elapsedMs >= 10 * 100 * 9 / 10, "10 turns waited for the 100 ms timeout each: " + elapsedMs + " ms");
            List<Long> skipped = turns(silent.received("SkippedTurnEvent"));
            Check.that(skipped.size() >= 11 && skipped.subList(0, 11).equals(List.of(1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L)),
                "a SkippedTurnEvent for every turn missed, in order: " + skipped);
            Check.equal(List.of(), turns(duck.received("SkippedTurnEvent")), "the answering bot skips nothing");
            Map<String, Object> tick = t.observer.await(m -> "TickEventForObserver".equals(m.get("type"))
                && Json.integer(m, "turnNumber", 0) == 12, WAIT_MS);
            Check.equal(2, tick == null ? 0 : GameCases.list(tick, "botStates").size(), "the silent bot is still in the game");
            t.checkAllValid();
        }
        // Everyone answers: 40 turns with a 1 s timeout take far less than 40 s.
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot a = t.add(ScriptedBot.named("A").brain(Brains.sittingDuck()));
            t.add(ScriptedBot.named("B").brain(Brains.sittingDuck()));
            t.start(Messages.with(Messages.classicSetup(1), "turnTimeout", 1_000_000L));
            Check.that(a.awaitReceived(m -> "TickEventForBot".equals(m.get("type"))
                && Json.integer(m, "turnNumber", 0) == 41, 10_000) != null,
                "40 turns within 10 s: turns do not wait for the timeout when every bot has answered");
            t.controller.send(Json.obj("type", "StopGame"));
        }
    }

    /**
     * A bot leaving mid-game stays in the game: listed no more, but its tank keeps executing its last
     * intent (the one it sent for the turn it left in, if it did: never zeroed), and can be shot; the
     * game ends normally with it in the results. When every participant has left, the game is aborted.
     */
    static void botLeavesMidGame() throws Exception {
        // {answers the tick before leaving, its tank keeps moving}
        boolean[][] table = {{false, true}, {true, true}};
        for (boolean[] c : table) {
            boolean answersFirst = c[0];
            ScriptedBot[] self = new ScriptedBot[1];
            ScriptedBot.Brain leaver = tick -> {
                if (Json.integer(tick, "turnNumber", 0) < 10) {
                    return Json.obj("targetSpeed", 3.0); // east, until the wall stops it
                }
                if (answersFirst) {
                    try {
                        self[0].send(Messages.intent("targetSpeed", 3.0));
                    } catch (java.io.IOException e) {
                        throw new IllegalStateException(e);
                    }
                }
                self[0].abort();
                return null;
            };
            // The hunter skips turn 10, so that turn waits for the timeout and the leave reaches the
            // server before the turn is played.
            ScriptedBot.Brain hunter = Brains.hunter();
            ScriptedBot.Brain skips10 = tick -> {
                Map<String, Object> intent = hunter.onTick(tick);
                return Json.integer(tick, "turnNumber", 0) == 10 ? null : intent;
            };
            String what = answersFirst ? "leaving after answering the turn" : "leaving without answering";
            try (GameCases.Table t = new GameCases.Table("--enable-initial-position")) {
                t.add(ScriptedBot.named("Hunter").handshake("initialPosition", position(100, 100, 0)).brain(skips10));
                self[0] = t.add(ScriptedBot.named("Leaver").handshake("initialPosition", position(500, 400, 0)).brain(leaver));
                // A turn timeout long enough that only the deliberate skip ever times out.
                t.start(Messages.with(Messages.classicSetup(1), "turnTimeout", 300_000L));
                Map<String, Object> list = t.observer.await(m -> "BotListUpdate".equals(m.get("type"))
                    && GameCases.list(m, "bots").size() == 1, WAIT_MS);
                Check.that(list != null, what + ": observers get a bot list without the leaver");
                Map<String, Object> end = t.observer.awaitGameOver(60_000);
                Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"), what + ": the game ends normally");
                List<double[]> positions = new ArrayList<>();
                for (Map<String, Object> tick : t.observer.received("TickEventForObserver")) {
                    long turn = Json.integer(tick, "turnNumber", 0);
                    for (Object o : GameCases.list(tick, "botStates")) {
                        Map<String, Object> b = Json.object(o);
                        if ("Leaver".equals(b.get("name")) && turn >= 12 && turn <= 16) {
                            positions.add(new double[] {num(b, "x"), num(b, "y")});
                        }
                    }
                }
                boolean moved = positions.size() == 5 && (positions.get(0)[0] != positions.get(4)[0]
                    || positions.get(0)[1] != positions.get(4)[1]);
                Check.that(positions.size() == 5, what + ": the leaver's tank is still in the observer ticks");
                Check.equal(c[1], moved, what + ": its tank keeps moving");
                Check.that(end != null && GameCases.row(end, "Leaver") != null, what + ": the leaver is in the results");
                boolean leaverHit = false;
                for (Map<String, Object> tick : t.observer.received("TickEventForObserver")) {
                    for (Object o : GameCases.list(tick, "events")) {
                        Map<String, Object> e = Json.object(o);
                        leaverHit |= "BulletHitBotEvent".equals(e.get("type")) && Json.integer(e, "victimId", 0) == 2;
                    }
                }
                Check.that(leaverHit, what + ": the leaver's tank can still be hit");
                t.checkAllValid();
            }
        }
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot a = t.add(ScriptedBot.named("A").brain(Brains.sittingDuck()));
            ScriptedBot b = t.add(ScriptedBot.named("B").brain(Brains.sittingDuck()));
            t.start(Messages.classicSetup(1));
            Check.that(t.observer.awaitType("TickEventForObserver", WAIT_MS) != null, "the game runs");
            a.abort();
            b.abort();
            Map<String, Object> over = t.observer.awaitGameOver(WAIT_MS);
            Check.equal("GameAbortedEvent", over == null ? null : over.get("type"),
                "when the last participant has left, the game is aborted");
            t.checkAllValid();
        }
    }

    /**
     * StopGame aborts the game: observers and controllers are told, bots are not (they simply get no
     * more ticks); a new StartGame then plays a new game with the same bots.
     */
    static void stopGame() throws Exception {
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot hunter = t.add(ScriptedBot.named("Hunter").brain(Brains.hunter()));
            ScriptedBot duck = t.add(ScriptedBot.named("Duck").brain(Brains.sittingDuck()));
            t.start(Messages.classicSetup(10));
            Check.that(t.observer.await(m -> "TickEventForObserver".equals(m.get("type"))
                && Json.integer(m, "turnNumber", 0) == 5, WAIT_MS) != null, "the game reaches turn 5");
            t.controller.send(Json.obj("type", "StopGame"));
            Check.that(t.observer.awaitType("GameAbortedEvent", WAIT_MS) != null, "the observer is told");
            Check.that(t.controller.awaitType("GameAbortedEvent", WAIT_MS) != null, "the controller is told");
            Check.equal(null, hunter.awaitReceived("GameAbortedEvent", 300), "the hunter is not told");
            Check.equal(List.of(), duck.received("GameAbortedEvent"), "nor is the duck");
            Map<String, Object> later = t.observer.await(m -> "TickEventForObserver".equals(m.get("type")), 500);
            Check.equal(null, later, "no tick after the abort");
            Check.equal(List.of(), t.observer.received("GameEndedEventForObserver"), "and no results");

            t.controller.send(Messages.startGame(Messages.classicSetup(1), t.botInfos));
            Map<String, Object> again = t.observer.awaitGameOver(60_000);
            Check.equal("GameEndedEventForObserver", again == null ? null : again.get("type"),
                "a new game with the same bots plays to its end");
            Check.equal(2, t.observer.received("GameStartedEventForObserver").size(), "two games started");
            t.checkAllValid();
        }
    }

    /**
     * The controller's other commands: PauseGame stops the turns, NextTurn plays exactly one,
     * ResumeGame goes on; ChangeTps is answered (0 pauses, anything else resumes); BotPolicyUpdate
     * shows in the bot states; a StartGame during a game aborts it before starting the new one.
     */
    static void controllerCommands() throws Exception {
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot a = t.add(ScriptedBot.named("A").brain(Brains.sittingDuck()));
            t.add(ScriptedBot.named("B").brain(Brains.sittingDuck()));
            t.start(Messages.classicSetup(1));
            Check.that(t.observer.await(m -> isTick(m, 3), WAIT_MS) != null, "the game reaches turn 3");
            t.controller.send(Json.obj("type", "PauseGame"));
            Check.that(t.observer.awaitType("GamePausedEventForObserver", WAIT_MS) != null, "the observer hears of the pause");
            int ticks = lastTurn(t.observer.received("TickEventForObserver"));
            Check.equal(null, t.observer.await(m -> "TickEventForObserver".equals(m.get("type")), 400),
                "no tick while paused");
            t.controller.send(Json.obj("type", "NextTurn"));
            Map<String, Object> step = t.observer.awaitType("TickEventForObserver", WAIT_MS);
            Check.equal((long) ticks + 1, step == null ? null : step.get("turnNumber"), "NextTurn plays the next turn");
            Check.equal(null, t.observer.await(m -> "TickEventForObserver".equals(m.get("type")), 400),
                "and only that one");

            t.controller.send(Json.obj("type", "BotPolicyUpdate", "botId", 1L, "debuggingEnabled", true));
            // ChangeTps while paused: to 0 tells of the pause again, from 0 to another pace resumes.
            t.controller.send(Json.obj("type", "ChangeTps", "tps", 0L));
            Map<String, Object> tps = t.observer.awaitType("TpsChangedEvent", WAIT_MS);
            Check.equal(0L, tps == null ? null : tps.get("tps"), "ChangeTps is answered with the new value");
            Map<String, Object> paused = t.observer.awaitType("GamePausedEventForObserver", WAIT_MS);
            Check.equal("pause", paused == null ? null : paused.get("pauseCause"), "TPS 0 pauses, cause \"pause\"");
            t.controller.send(Json.obj("type", "ChangeTps", "tps", 25L));
            tps = t.observer.awaitType("TpsChangedEvent", WAIT_MS);
            Check.equal(25L, tps == null ? null : tps.get("tps"), "the second ChangeTps is answered too");
            Check.that(t.observer.awaitType("GameResumedEventForObserver", WAIT_MS) != null, "leaving TPS 0 resumes");
            Map<String, Object> later = t.observer.await(m -> isTick(m, ticks + 5), WAIT_MS);
            Check.that(later != null, "turns go on after resuming");
            Check.equal(true, debugging(later, 1), "bot 1's debugging flag is on");
            Check.equal(false, debugging(later, 2), "bot 2's is not");
            Map<String, Object> own = a.awaitReceived(m -> isTick(m, ticks + 5), WAIT_MS);
            Check.equal(true, own == null ? null : Json.object(own.get("botState")).get("isDebuggingEnabled"),
                "the bot sees its flag too");
            t.controller.send(Json.obj("type", "ChangeTps", "tps", 25L));
            t.controller.send(Json.obj("type", "ChangeTps", "tps", 40L));
            tps = t.observer.awaitType("TpsChangedEvent", WAIT_MS);
            Check.equal(40L, tps == null ? null : tps.get("tps"), "a ChangeTps to the pace in force changes nothing");
            Check.equal(1, t.observer.received("GameResumedEventForObserver").size(),
                "a pace changed while running neither pauses nor resumes");

            t.controller.send(Json.obj("type", "PauseGame"));
            Check.that(t.observer.awaitType("GamePausedEventForObserver", WAIT_MS) != null, "PauseGame pauses");
            t.controller.send(Json.obj("type", "PauseGame"));
            paused = t.observer.awaitType("GamePausedEventForObserver", WAIT_MS);
            Check.equal("pause", paused == null ? null : paused.get("pauseCause"),
                "a PauseGame while paused is told again");
            t.controller.send(Json.obj("type", "ResumeGame"));
            Check.that(t.observer.awaitType("GameResumedEventForObserver", WAIT_MS) != null, "ResumeGame resumes");

            t.controller.send(Messages.startGame(Messages.classicSetup(1), t.botInfos));
            Map<String, Object> next = t.observer.await(m -> "GameAbortedEvent".equals(m.get("type"))
                || "GameStartedEventForObserver".equals(m.get("type")), WAIT_MS);
            Check.equal("GameAbortedEvent", next == null ? null : next.get("type"),
                "a StartGame during a game first aborts it");
            Check.that(t.observer.awaitType("GameStartedEventForObserver", WAIT_MS) != null, "then the new game starts");
            Check.that(t.observer.awaitGameOver(60_000) != null, "and runs");
            t.checkAllValid();
        }
    }

    /**
     * Pacing: with a pace, turns follow each other no faster than it even when the bots answer at
     * once; it comes from --tps (30 by default), ChangeTps changes it for the turns to come. (A setup
     * with defaultTurnsPerSecond -1, as every other case here sends, is never paced.)
     */
    static void pacing() throws Exception {
        // {server arguments, turns timed, at least (ms): the pace's interval each, less delivery jitter}
        Object[][] table = {
            {new String[] {"--tps", "100"}, 50, 490},
            {new String[] {}, 15, 490},
        };
        for (Object[] c : table) {
            String[] args = (String[]) c[0];
            int turns = (Integer) c[1];
            String what = args.length == 0 ? "default pace" : String.join(" ", args);
            try (GameCases.Table t = new GameCases.Table(args)) {
                ScriptedBot a = t.add(ScriptedBot.named("A").brain(Brains.sittingDuck()));
                t.add(ScriptedBot.named("B").brain(Brains.sittingDuck()));
                t.start(Messages.with(Messages.classicSetup(1), "defaultTurnsPerSecond", 30L));
                Check.that(a.awaitReceived(m -> isTick(m, 2), WAIT_MS) != null, what + ": turn 2 comes");
                long start = System.nanoTime();
                Check.that(a.awaitReceived(m -> isTick(m, 2 + turns), WAIT_MS) != null, what + ": " + turns + " turns more");
                long ms = (System.nanoTime() - start) / 1_000_000;
                Check.that(ms >= (Integer) c[2], what + ": " + turns + " turns take at least " + c[2] + " ms: " + ms);
                if (args.length == 0) {
                    // Slower for the turns to come: 10 turns at 20 per second.
                    t.controller.send(Json.obj("type", "ChangeTps", "tps", 20L));
                    Map<String, Object> changed = t.observer.awaitType("TpsChangedEvent", WAIT_MS);
                    int from = lastTurn(a.received("TickEventForBot")) + 2;
                    Check.that(a.awaitReceived(m -> isTick(m, from), WAIT_MS) != null, "turn " + from + " comes");
                    start = System.nanoTime();
                    Check.that(a.awaitReceived(m -> isTick(m, from + 10), WAIT_MS) != null, "10 turns more");
                    ms = (System.nanoTime() - start) / 1_000_000;
                    Check.that(changed != null && ms >= 490, "after ChangeTps 20, 10 turns take at least 490 ms: " + ms);
                }
                t.controller.send(Json.obj("type", "StopGame"));
                t.checkAllValid();
            }
        }
    }

    static boolean isTick(Map<String, Object> m, int turn) {
        return ("TickEventForObserver".equals(m.get("type")) || "TickEventForBot".equals(m.get("type")))
            && Json.integer(m, "turnNumber", 0) == turn;
    }

    static int lastTurn(List<Map<String, Object>> ticks) {
        return ticks.isEmpty() ? 0 : (int) Json.integer(ticks.get(ticks.size() - 1), "turnNumber", 0);
    }

    static Object debugging(Map<String, Object> tick, int id) {
        if (tick != null) {
            for (Object o : GameCases.list(tick, "botStates")) {
                Map<String, Object> b = Json.object(o);
                if (Json.integer(b, "id", 0) == id) {
                    return b.get("isDebuggingEnabled");
                }
            }
        }
        return null;
    }

    /**
     * A bot that never says BotReady: after the ready timeout the game is aborted when too few are
     * ready, or starts with the ready ones when they are enough.
     */
    static void readyTimeout() throws Exception {
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot ready = t.add(ScriptedBot.named("Ready").brain(Brains.sittingDuck()));
            ScriptedBot sleepy = t.add(ScriptedBot.named("Sleepy").noReady());
            t.start(Messages.with(Messages.classicSetup(1), "readyTimeout", 1_000_000L));
            Map<String, Object> over = t.observer.await(m -> "GameAbortedEvent".equals(m.get("type"))
                || "GameStartedEventForObserver".equals(m.get("type")), WAIT_MS);
            Check.equal("GameAbortedEvent", over == null ? null : over.get("type"),
                "1 of 2 ready, 2 needed: aborted after the ready timeout");
            Check.that(t.controller.awaitType("GameAbortedEvent", WAIT_MS) != null, "the controller is told");
            Check.equal(null, ready.awaitReceived("GameAbortedEvent", 300), "the ready bot is not told");
            Check.equal(List.of(), sleepy.received("GameAbortedEvent"), "nor is the sleepy bot");
            Check.that(t.server.proc().awaitLine(l -> l.contains("[WARN] Aborting the game as only 1/2 participants are ready"),
                WAIT_MS) != null, "the server says why");
            t.checkAllValid();
        }
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot ready = t.add(ScriptedBot.named("Ready").brain(Brains.sittingDuck()));
            ScriptedBot sleepy = t.add(ScriptedBot.named("Sleepy").noReady());
            t.start(Messages.with(Messages.classicSetup(1), "readyTimeout", 1_000_000L, "minNumberOfParticipants", 1L));
            Map<String, Object> started = t.observer.awaitType("GameStartedEventForObserver", WAIT_MS);
            Check.that(started != null, "1 of 2 ready, 1 needed: the game starts after the ready timeout");
            List<Object> participants = started == null ? List.of() : GameCases.list(started, "participants");
            Check.equal(1, participants.size(), "with the ready bot only");
            Check.equal("Ready", participants.isEmpty() ? null : Json.object(participants.get(0)).get("name"), "which is Ready");
            Map<String, Object> end = t.observer.awaitGameOver(WAIT_MS);
            Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"), "a lone bot's game ends");
            Check.that(ready.awaitReceived("GameEndedEventForBot", WAIT_MS) != null, "the ready bot played");
            Check.equal(1, sleepy.received("GameStartedEventForBot").size(), "the sleepy bot was invited");
            Check.equal(List.of(), sleepy.received("RoundStartedEvent"), "but hears nothing of the game");
            t.checkAllValid();
        }
    }
}
