package tankarena.server;

import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.protocol.Brains;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
import tankarena.protocol.TestObserver;
import tankarena.testing.Check;

/** Debug mode (a pause after every turn, stepped by NextTurn) and breakpoint mode (a turn held for a late bot). */
final class DebugCases {
    private DebugCases() {}

    static final long WAIT_MS = 15_000;
    /** How long "nothing more comes" is watched for. */
    static final long QUIET_MS = 400;

    /** The next message of the observer that is a tick or a pause or resume event; null if none came in time. */
    static Map<String, Object> nextEvent(TestObserver o, long timeoutMs) throws InterruptedException {
        return o.await(m -> List.of("TickEventForObserver", "GamePausedEventForObserver", "GameResumedEventForObserver")
            .contains(m.get("type")), timeoutMs);
    }

    static String describe(Map<String, Object> m) {
        if (m == null) {
            return "nothing";
        }
        Object type = m.get("type");
        if ("TickEventForObserver".equals(type)) {
            return "tick " + m.get("turnNumber");
        }
        return "GamePausedEventForObserver".equals(type) ? "paused " + m.get("pauseCause") : "resumed";
    }

    /**
     * A game started in debug mode pauses after turn 1 and after every turn NextTurn plays, telling
     * observers "debug_step" each time; the bots are told nothing. DisableDebugMode leaves the game
     * paused and makes steps pause silently; EnableDebugMode brings the told pauses back; ResumeGame
     * ends debug mode and the game runs on. A bot that never answers gets a SkippedTurnEvent for every
     * turn stepped, none of which waited for its one-minute turn timeout.
     */
    static void debugMode() throws Exception {
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot duck = t.add(ScriptedBot.named("Duck").brain(Brains.sittingDuck()));
            // Answers nothing after turn 1, so only the turn timeout (or a step) ends a turn.
            ScriptedBot quiet = t.add(ScriptedBot.named("Quiet")
                .brain(tick -> Json.integer(tick, "turnNumber", 0) == 1 ? Json.obj() : null));
            Map<String, Object> start = Messages.startGame(Messages.with(Messages.classicSetup(1), "turnTimeout", 60_000_000L),
                t.controller.awaitBots(List.of("Duck", "Quiet"), WAIT_MS));
            start.put("debugMode", true);
            t.controller.send(start);
            // Turn 1 comes at the first intent (no bot has a tick to answer yet) or after the timeout.
            Check.that(t.observer.awaitType("GameStartedEventForObserver", WAIT_MS) != null, "the game starts");
            duck.send(Messages.intent());

            // {command sent before (null: none), what the observer sees next, then nothing more}
            Object[][] steps = {
                {null, List.of("tick 1", "paused debug_step")},
                {"NextTurn", List.of("tick 2", "paused debug_step")},
                {"NextTurn", List.of("tick 3", "paused debug_step")},
                {"DisableDebugMode", List.of()},
                {"NextTurn", List.of("tick 4")},
                {"EnableDebugMode", List.of()},
                {"NextTurn", List.of("tick 5", "paused debug_step")},
                {"PauseGame", List.of("paused pause")},
                {"NextTurn", List.of("tick 6", "paused debug_step")},
            };
            for (Object[] step : steps) {
                if (step[0] != null) {
                    t.controller.send(Json.obj("type", step[0]));
                }
                @SuppressWarnings("unchecked")
                List<String> expected = (List<String>) step[1];
                for (String e : expected) {
                    Map<String, Object> m = nextEvent(t.observer, WAIT_MS);
                    Check.equal(e, describe(m), "after " + step[0] + ": " + e);
                }
                Check.equal("nothing", describe(nextEvent(t.observer, QUIET_MS)), "after " + step[0] + ": nothing more");
            }
            Check.equal(List.of(2L, 3L, 4L, 5L), ProtocolCases.turns(quiet.received("SkippedTurnEvent")),
                "the quiet bot skipped every stepped turn, at once");
            t.controller.send(Json.obj("type", "ResumeGame"));
            Check.equal("resumed", describe(nextEvent(t.observer, WAIT_MS)), "ResumeGame resumes");
            t.controller.send(Json.obj("type", "StopGame"));
            Check.that(t.observer.awaitType("GameAbortedEvent", WAIT_MS) != null, "the game is stopped");
            for (ScriptedBot b : List.of(duck, quiet)) {
                for (String type : List.of("GamePausedEventForObserver", "GameResumedEventForObserver")) {
                    Check.equal(List.of(), b.received(type), b.name() + " gets no " + type);
                }
            }
            Check.that(RobustnessCases.awaitLogged(t.server, "[INFO] Enabling debug mode"), "EnableDebugMode is logged");
            Check.that(RobustnessCases.awaitLogged(t.server, "[INFO] Disabling debug mode"), "DisableDebugMode is logged");
            t.checkAllValid();
        }

        // A pace leaving 0 resumes without ending debug mode; ResumeGame ends it: turns go on without pauses.
        try (GameCases.Table t = new GameCases.Table()) {
            t.add(ScriptedBot.named("A").brain(Brains.sittingDuck()));
            t.add(ScriptedBot.named("B").brain(Brains.sittingDuck()));
            Map<String, Object> start = Messages.startGame(Messages.classicSetup(1),
                t.controller.awaitBots(List.of("A", "B"), WAIT_MS));
            start.put("debugMode", true);
            t.controller.send(start);
            Check.equal("paused debug_step", describe(t.observer.awaitType("GamePausedEventForObserver", WAIT_MS)),
                "the game pauses after turn 1");
            // A pace of 0 pauses; leaving 0 resumes, but debug mode stays: the next turn pauses again.
            t.controller.send(Json.obj("type", "ChangeTps", "tps", 0L));
            Check.equal("paused pause", describe(nextEvent(t.observer, WAIT_MS)), "ChangeTps 0 pauses");
            t.controller.send(Json.obj("type", "ChangeTps", "tps", 50L));
            for (String e : List.of("resumed", "tick 2", "paused debug_step")) {
                Check.equal(e, describe(nextEvent(t.observer, WAIT_MS)), "after ChangeTps 50: " + e);
            }
            t.controller.send(Json.obj("type", "ResumeGame"));
            Check.that(t.observer.await(m -> ProtocolCases.isTick(m, 20), WAIT_MS) != null, "after ResumeGame turn 20 comes");
            Check.equal(3, t.observer.received("GamePausedEventForObserver").size(), "with no further pause");
            t.controller.send(Json.obj("type", "StopGame"));
            t.checkAllValid();
        }
    }

    /**
     * A bot whose handshake says a debugger is attached is in breakpoint mode: when it misses the turn
     * timeout, the turn is held (observers told "breakpoint", no SkippedTurnEvent) until its intent
     * comes, then the game resumes and the turn is played with it. Switched off for a bot being waited
     * for, that bot gets a SkippedTurnEvent and the game goes on. Without the server's breakpoint
     * support (--no-breakpoint-mode) such a bot is skipped as any other.
     */
    static void breakpointMode() throws Exception {
        ScriptedBot.Brain late = tick -> {
            long turn = Json.integer(tick, "turnNumber", 0);
            return turn == 3 || turn >= 6 ? null : Json.obj("targetSpeed", 2.0);
        };
        try (GameCases.Table t = new GameCases.Table()) {
            ScriptedBot debugged = t.add(ScriptedBot.named("Debugged").handshake("debuggerAttached", true).brain(late));
            ScriptedBot duck = t.add(ScriptedBot.named("Duck").brain(Brains.sittingDuck()));
            t.start(Messages.with(Messages.classicSetup(1), "turnTimeout", 200_000L));
            Map<String, Object> started = t.observer.awaitType("GameStartedEventForObserver", WAIT_MS);
            Map<String, Object> p1 = started == null ? null : Json.object(GameCases.list(started, "participants").get(0));
            Check.equal(true, p1 == null ? null : p1.get("debuggerAttached"), "the participant shows debuggerAttached");
            Check.equal(true, t.botInfos.get(0).get("debuggerAttached"), "so does its BotInfo");

            Check.equal("tick 3", describe(t.observer.await(m -> ProtocolCases.isTick(m, 3), WAIT_MS)), "turn 3 is played");
            Check.equal("paused breakpoint", describe(nextEvent(t.observer, WAIT_MS)),
                "the bot misses turn 3's timeout: the turn is held");
            Check.equal("nothing", describe(nextEvent(t.observer, 3 * 200 + QUIET_MS)), "and stays held past several timeouts");
            debugged.send(Messages.intent("targetSpeed", 3.0));
            Check.equal("resumed", describe(nextEvent(t.observer, WAIT_MS)), "its late intent releases the turn");
            Map<String, Object> tick4 = nextEvent(t.observer, WAIT_MS);
            Check.equal("tick 4", describe(tick4), "and turn 4 is played");
            Check.near(3.0, speedOf(tick4, debugged.myId()), 1e-9, "with the late intent (speed 2 up to 3, not 2 kept)");
            Check.equal(List.of(), debugged.received("SkippedTurnEvent"), "no SkippedTurnEvent for the held turn");

            // Turn 6 waits again; breakpoint mode switched off: skipped (told as turn 7), and on we go.
            Check.that(t.observer.await(m -> ProtocolCases.isTick(m, 6), WAIT_MS) != null, "turn 6 is played");
            Check.equal("paused breakpoint", describe(nextEvent(t.observer, WAIT_MS)), "turn 7 is held");
            t.controller.send(Json.obj("type", "BotPolicyUpdate", "botId", (long) debugged.myId(), "breakpointEnabled", false));
            Check.equal("resumed", describe(nextEvent(t.observer, WAIT_MS)), "switched off, the bot is no longer waited for");
            Check.equal("tick 7", describe(nextEvent(t.observer, WAIT_MS)), "turn 7 is played");
            Check.that(t.observer.await(m -> ProtocolCases.isTick(m, 10), WAIT_MS) != null, "turns go on at the timeout");
            List<Long> skipped = ProtocolCases.turns(debugged.received("SkippedTurnEvent"));
            Check.that(skipped.size() >= 3 && skipped.subList(0, 3).equals(List.of(7L, 6L, 7L)),
                "told it skipped the held turn (numbered 7), then the ordinary skips of ticks 6, 7...: " + skipped);
            Check.equal(List.of(), duck.received("SkippedTurnEvent"), "the duck skipped nothing");
            t.controller.send(Json.obj("type", "StopGame"));
            t.checkAllValid();
        }
        try (GameCases.Table t = new GameCases.Table("--no-breakpoint-mode")) {
            ScriptedBot debugged = t.add(ScriptedBot.named("Debugged").handshake("debuggerAttached", true).brain(late));
            t.add(ScriptedBot.named("Duck").brain(Brains.sittingDuck()));
            t.start(Messages.with(Messages.classicSetup(1), "turnTimeout", 200_000L));
            Check.that(t.observer.await(m -> ProtocolCases.isTick(m, 5), WAIT_MS) != null, "turn 5 comes");
            t.controller.send(Json.obj("type", "StopGame"));
            Check.equal(List.of(), t.observer.received("GamePausedEventForObserver"),
                "without breakpoint support nothing is held");
            Check.equal(List.of(3L), ProtocolCases.turns(debugged.received("SkippedTurnEvent")), "the bot skipped turn 3");
            t.checkAllValid();
        }
    }

    static double speedOf(Map<String, Object> tick, int id) {
        if (tick != null) {
            for (Object o : GameCases.list(tick, "botStates")) {
                Map<String, Object> b = Json.object(o);
                if (Json.integer(b, "id", 0) == id) {
                    return Json.number(b, "speed", Double.NaN);
                }
            }
        }
        return Double.NaN;
    }
}
