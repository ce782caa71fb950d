package tankarena.bots;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.protocol.Messages;
import tankarena.protocol.ServerProcess;
import tankarena.protocol.TestObserver;
import tankarena.protocol.WsClient;
import tankarena.testing.Check;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Whole games on our server: the bots booted from copies of their directories by the booter's
 * rules, a controller of ours that starts the game, an observer of ours that follows it, every
 * message either of them receives checked against our message definitions.
 */
final class GameCases {
    private GameCases() {}

    /** One game as the observer saw it. */
    record Game(Map<String, Object> end, List<Map<String, Object>> rounds, List<String> problems, double seconds,
                int turns) {
        /** The final results row of the bot named {@code name}, or an empty map. */
        Map<String, Object> result(String name) {
            if (end != null) {
                for (Object o : Json.array(end.get("results"))) {
                    Map<String, Object> r = Json.object(o);
                    if (name.equals(r.get("name"))) {
                        return r;
                    }
                }
            }
            return Map.of();
        }

        long value(String name, String key) {
            return Json.integer(result(name), key, -1);
        }
    }

    /**
     * Boots the bots in {@code dirs} against {@code server}, each with {@code env} added, once the
     * server answers WebSocket upgrades: it prints its readiness line before its WebSocket library has
     * loaded, which on a loaded machine takes longer than a bot's 5-second limit for the upgrade.
     */
    static List<Proc> boot(ServerProcess server, List<Path> dirs, Map<String, String> env) throws Exception {
        try (WsClient probe = WsClient.connect(server.port())) {
            probe.receive(15_000);
        }
        List<Proc> procs = new ArrayList<>();
        for (Path dir : dirs) {
            procs.add(BotLaunch.boot(dir, server.url(), env));
        }
        return procs;
    }

    /**
     * Waits until the bot list holds {@code names}, starts a classic game of {@code rounds} rounds
     * for them and follows it to its end (or {@code timeoutMs}).
     */
    static Game play(ServerProcess server, List<String> names, int rounds, long timeoutMs) throws Exception {
        try (TestObserver ctl = TestObserver.join(server.port(), TestObserver.Role.CONTROLLER, null);
             TestObserver obs = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null)) {
            List<Map<String, Object>> bots = ctl.awaitBots(names, 10_000);
            if (bots == null) {
                throw new IllegalStateException("bots " + names + " not all listed within 10 s: " + ctl.bots());
            }
            long start = System.nanoTime();
            ctl.send(Messages.startGame(Messages.classicSetup(rounds), bots));
            Map<String, Object> end = obs.awaitGameOver(timeoutMs);
            double seconds = (System.nanoTime() - start) / 1e9;
            List<String> problems = new ArrayList<>(obs.problems());
            problems.addAll(ctl.problems());
            int turns = obs.received("TickEventForObserver").size();
            return new Game(end, obs.received("RoundEndedEventForObserver"), problems, seconds, turns);
        }
    }

    static void checkEnded(Game g, String what) {
        Check.that(g.end() != null && "GameEndedEventForObserver".equals(g.end().get("type")),
            what + ": the game ended, got " + (g.end() == null ? "nothing" : g.end().get("type")));
        Check.equal(List.of(), g.problems(), what + ": every message to the controller and observer valid");
    }

    /** Every booted process of the case has left, with status 0 and nothing on stderr. */
    static void checkLeftCleanly(List<Proc> procs, List<String> names, String what) throws Exception {
        for (int i = 0; i < procs.size(); i++) {
            Proc p = procs.get(i);
            Check.equal(0, p.awaitExit(5000), what + ": " + names.get(i) + " leaves with status 0\n" + p.describe());
            Check.equal(List.of(), p.stderr(), what + ": " + names.get(i) + " wrote nothing on stderr");
        }
    }

    /**
     * Vireo against {@code other} on a fresh server: both booted from copies of their directories
     * for the case, the game followed to its end, both bots gone afterwards with status 0.
     */
    static Game vireoAgainst(NimBots.Bot other, int rounds, long timeoutMs) throws Exception {
        String what = "Vireo vs " + other.name();
        Path caseDir = BotLaunch.caseDir("game_vireo_vs_" + other.name());
        List<Path> dirs = List.of(NimBots.copyFor(NimBots.VIREO, caseDir), NimBots.copyFor(other, caseDir));
        List<String> names = List.of("Vireo", other.name());
        try (ServerProcess server = ServerProcess.start("--enable-initial-position")) {
            List<Proc> procs = boot(server, dirs, Map.of());
            Game g = play(server, names, rounds, timeoutMs);
            checkEnded(g, what);
            checkLeftCleanly(procs, names, what);
            Check.equal(List.of(), Proc.awaitNoneUnder(caseDir, 5000), what + ": no bot left running");
            System.out.printf("%s: Vireo won %d of %d rounds; %d turns in %.2f s; Vireo %s; %s %s%n", what,
                g.value("Vireo", "firstPlaces"), rounds, g.turns(), g.seconds(), g.result("Vireo"), other.name(),
                g.result(other.name()));
            Check.equal(1L, g.value("Vireo", "rank"), what + ": Vireo ranked first");
            return g;
        }
    }

    /** Vireo against SittingDuck: every round won at about 180 points, no ramming. */
    static void vireoVsSittingDuck() throws Exception {
        int rounds = 3;
        Game g = vireoAgainst(NimBots.SITTING_DUCK, rounds, 60_000);
        String what = "Vireo vs SittingDuck";
        Check.equal((long) rounds, g.value("Vireo", "firstPlaces"), what + ": Vireo won every round");
        Check.equal(0L, g.value("SittingDuck", "totalScore"), what + ": SittingDuck scored nothing");
        // Per round: 100 bullet damage, 20 kill bonus, 50 survival, 10 last survivor.
        Check.that(g.value("Vireo", "totalScore") >= 175L * rounds,
            what + ": Vireo's total is about 180 a round, got " + g.value("Vireo", "totalScore"));
        Check.equal(0L, g.value("Vireo", "ramDamage"), what + ": Vireo kept off the sitting bot");
    }

    /** Vireo against Rover, the moving and firing sample opponent, over ten rounds. */
    static void vireoVsRover() throws Exception {
        Game g = vireoAgainst(NimBots.ROVER, 10, 100_000);
        long won = g.value("Vireo", "firstPlaces");
        Check.that(won >= 7, "Vireo vs Rover: Vireo wins most rounds (at least 7 of 10), won " + won);
        Check.that(g.value("Rover", "bulletDamage") > 0, "Vireo vs Rover: Rover's bullets hit sometimes (it does fight)");
    }

    /**
     * Crasher's modes on the real protocol, each against Vireo in a one-round game: "exit" leaves
     * with status 3 at turn 4 and the game still ends, "hang" stops answering at turn 4 but stays
     * connected until the end, "slow" answers every turn late and leaves cleanly, "nojoin" never
     * shows up in the bot list.
     */
    static void crasherModes() throws Exception {
        record Row(String mode, Integer exit, String stderr) {}
        for (Row row : List.of(
                new Row("exit", 3, "Crasher: exiting at turn 4"),
                new Row("hang", null, "Crasher: going silent at turn 4"),
                new Row("slow", 0, null))) {
            String what = "Crasher mode " + row.mode();
            Path caseDir = BotLaunch.caseDir("game_crasher_" + row.mode());
            Path vireo = NimBots.copyFor(NimBots.VIREO, caseDir);
            Path crasher = NimBots.copyFor(NimBots.CRASHER, caseDir);
            try (ServerProcess server = ServerProcess.start()) {
                List<Proc> procs = boot(server, List.of(vireo, crasher), Map.of("CRASHER_MODE", row.mode()));
                Game g = play(server, List.of("Vireo", "Crasher"), 1, 60_000);
                checkEnded(g, what);
                System.out.printf("%s: %d turns in %.2f s%n", what, g.turns(), g.seconds());
                Check.equal(1L, g.value("Vireo", "firstPlaces"), what + ": Vireo won the round");
                Check.equal(0, procs.get(0).awaitExit(5000), what + ": Vireo leaves with status 0");
                Proc c = procs.get(1);
                Integer code = c.awaitExit(row.exit() == null ? 500 : 5000);
                Check.equal(row.exit(), code, what + ": Crasher's exit (null: still running)\n" + c.describe());
                Check.equal(row.stderr() == null ? List.of() : List.of(row.stderr()), c.stderr(), what + ": Crasher's stderr");
                if (row.mode().equals("hang")) {
                    Check.that(g.turns() > 4, what + ": the game went on past the silence");
                }
            }
        }
        // nojoin: started, never connects.
        Path caseDir = BotLaunch.caseDir("game_crasher_nojoin");
        Path crasher = NimBots.copyFor(NimBots.CRASHER, caseDir);
        try (ServerProcess server = ServerProcess.start();
             TestObserver obs = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null)) {
            Proc c = BotLaunch.boot(crasher, server.url(), Map.of("CRASHER_MODE", "nojoin"));
            Check.equal(null, obs.awaitBots(List.of("Crasher"), 1500), "Crasher mode nojoin: never in the bot list");
            Check.equal(null, c.awaitExit(10), "Crasher mode nojoin: still running");
            Check.equal(List.of("Crasher: not joining"), c.stderr(), "Crasher mode nojoin: its one line");
        }
    }
}
