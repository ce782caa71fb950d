package tankarena.tests;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/** Whole battles through TestBattleRunner, with real bots, as the project's battle test runs them. */
final class BattleCases {
    private BattleCases() {}

    private static final long BATTLE_LIMIT_MS = 60_000;

    static Map<String, Object> parse(String line) {
        try {
            return Json.parseObject(line);
        } catch (Json.ParseException e) {
            Check.that(false, "event line is not a JSON object: " + line + " (" + e.getMessage() + ")");
            return Map.of();
        }
    }

    static List<String> keys(Map<String, Object> m) {
        return new ArrayList<>(m.keySet());
    }

    /** The entry of {@code results} named {@code name}, or an empty map. */
    static Map<String, Object> entry(List<Object> results, String name) {
        for (Object o : results) {
            Map<String, Object> m = Json.object(o);
            if (m != null && name.equals(m.get("name"))) {
                return m;
            }
        }
        Check.that(false, "no result entry for " + name + " in " + results);
        return Map.of();
    }

    static void checkNoBotsLeft(Path caseDir) throws InterruptedException {
        List<ProcessHandle> left = Proc.awaitNoneUnder(caseDir, 3_000);
        Check.that(left.isEmpty(), "no bot process outlives the runner; still running: "
            + left.stream().map(h -> h.pid() + " " + h.info().command().orElse("?")).toList());
    }

    static void vireoVsSittingDuck() throws Exception {
        Path dir = PlatformTests.caseDir("battle_vireo_vs_sitting_duck");
        PlatformTests.Server s = PlatformTests.startServer();
        Proc r = PlatformTests.startBattle(s.url(), 1, List.of(PlatformTests.vireo(dir), PlatformTests.sittingDuck(dir)), null);
        Integer code = r.awaitExit(BATTLE_LIMIT_MS);
        Check.equal(0, code, "TestBattleRunner exit status\n" + r.describe());
        List<String> lines = PlatformTests.eventLines(r.stdout());
        List<String> kinds = new ArrayList<>();
        for (String line : lines) {
            Map<String, Object> e = parse(line);
            kinds.add(Json.str(e, "event", "?"));
            Check.equal(Json.write(e), line, "event line is compact JSON");
        }
        Check.equal(List.of("game_started", "round_ended", "battle_ended"), kinds, "event kinds in order\n" + r.describe());
        if (kinds.size() != 3) {
            return;
        }
        Map<String, Object> started = parse(lines.get(0));
        Check.equal(List.of("Vireo", "SittingDuck"), started.get("bots"), "bots of game_started");

        Map<String, Object> round = parse(lines.get(1));
        Check.equal(List.of("event", "round", "results"), keys(round), "members of round_ended");
        Check.equal(1L, round.get("round"), "round number");
        List<Object> roundResults = Json.array(round.get("results"));
        Check.equal(2, roundResults == null ? -1 : roundResults.size(), "round results");
        if (roundResults == null) {
            return;
        }
        for (Object o : roundResults) {
            Map<String, Object> m = Json.object(o);
            Check.equal(List.of("name", "score", "rank", "survived"), keys(m), "members of a round result");
            Check.that(m.get("score") instanceof Long && (Long) m.get("score") >= 0, "round score >= 0: " + m);
            Check.that(m.get("rank") instanceof Long && m.get("survived") instanceof Boolean, "member kinds: " + m);
        }
        Map<String, Object> vRound = entry(roundResults, "Vireo");
        Map<String, Object> dRound = entry(roundResults, "SittingDuck");
        Check.equal(1L, vRound.get("rank"), "Vireo's rank in the round");
        Check.equal(true, vRound.get("survived"), "Vireo survived");
        Check.equal(false, dRound.get("survived"), "SittingDuck was destroyed");

        Map<String, Object> battle = parse(lines.get(2));
        List<Object> totals = Json.array(battle.get("results"));
        Check.equal(2, totals == null ? -1 : totals.size(), "battle results");
        if (totals == null) {
            return;
        }
        for (Object o : totals) {
            Map<String, Object> m = Json.object(o);
            Check.equal(List.of("name", "totalScore", "rank", "firstPlaces", "survivalCount"), keys(m),
                "members of a battle result");
            Check.that(m.get("totalScore") instanceof Long && (Long) m.get("totalScore") >= 0, "total score >= 0: " + m);
        }
        Map<String, Object> v = entry(totals, "Vireo");
        Map<String, Object> d = entry(totals, "SittingDuck");
        Check.equal(1L, v.get("rank"), "Vireo wins the battle");
        Check.equal(1L, v.get("firstPlaces"), "Vireo's first places");
        Check.equal(1L, v.get("survivalCount"), "Vireo's survivals");
        Check.equal(2L, d.get("rank"), "SittingDuck's rank");
        Check.equal(0L, d.get("survivalCount"), "SittingDuck's survivals");
        Check.that(v.get("totalScore") instanceof Long && (Long) v.get("totalScore") > 0, "Vireo scored: " + v);
        Check.equal(vRound.get("score"), v.get("totalScore"), "one round: Vireo's total is its round score");
        Check.equal(List.of(), PlatformTests.failureLines(r.stdout()), "no failure line");
        checkNoBotsLeft(dir);
    }

    static void deterministic() throws Exception {
        Path dir = PlatformTests.caseDir("battle_deterministic");
        PlatformTests.Server s = PlatformTests.startServer();
        List<Path> bots = List.of(PlatformTests.vireo(dir), PlatformTests.sittingDuck(dir));
        List<List<String>> runs = new ArrayList<>();
        for (int i = 0; i < 2; i++) {
            // Two rounds, so the second round's own start positions and the totals take part too.
            Proc r = PlatformTests.startBattle(s.url(), 2, bots, null);
            Check.equal(0, r.awaitExit(BATTLE_LIMIT_MS), "battle " + (i + 1) + " exit status\n" + r.describe());
            runs.add(PlatformTests.eventLines(r.stdout()));
        }
        Check.equal(4, runs.get(0).size(), "events of a two-round battle: " + runs.get(0));
        Check.equal(runs.get(0), runs.get(1), "the same battle twice gives the same event lines");
        checkNoBotsLeft(dir);
    }

    /** Runs Crasher (in the given mode) against SittingDuck; the battle must fail, naming Crasher. */
    private static void failingCrasher(String caseName, String mode, String... reasonParts) throws Exception {
        Path dir = PlatformTests.caseDir(caseName);
        PlatformTests.Server s = PlatformTests.startServer();
        Proc r = PlatformTests.startBattle(s.url(), 1, List.of(PlatformTests.crasher(dir), PlatformTests.sittingDuck(dir)),
            Map.of("CRASHER_MODE", mode));
        Integer code = r.awaitExit(BATTLE_LIMIT_MS);
        Check.equal(1, code, "TestBattleRunner exit status\n" + r.describe());
        List<String> failures = PlatformTests.failureLines(r.stdout());
        Check.that(failures.size() == 1 && failures.get(0).contains("bot Crasher ")
                && java.util.Arrays.stream(reasonParts).anyMatch(failures.get(0)::contains),
            "one failure line naming Crasher and one of " + java.util.Arrays.toString(reasonParts) + ": " + failures);
        Check.that(PlatformTests.eventLines(r.stdout()).stream().noneMatch(l -> l.contains("battle_ended")),
            "no battle_ended event for a failed battle");
        checkNoBotsLeft(dir);
    }

    static void crasher() throws Exception {
        // Whoever notices first tells: the server (the connection dropped) or the runner (the process ended).
        failingCrasher("battle_crasher", "exit", "disconnected during round 1", "exited with code 3");
    }

    static void silentBot() throws Exception {
        failingCrasher("battle_silent_bot", "hang", "did not answer turn 4");
    }

    static void botNeverJoins() throws Exception {
        failingCrasher("battle_bot_never_joins", "nojoin", "did not join within 10 s");
    }

    static void missingExecutable() throws Exception {
        Path dir = PlatformTests.caseDir("battle_missing_executable");
        Path empty = dir.resolve("Nobody_garage");
        java.nio.file.Files.createDirectories(empty.resolve("src"));
        String[][] cases = {
            {empty.toString(), "bot Nobody has no executable at " + empty.resolve("out/Nobody")},
            {dir.resolve("Gone").toString(), "bot Gone has no bot directory"},
        };
        for (String[] c : cases) {
            // No server is needed: the directories are checked before the server is contacted.
            Proc r = PlatformTests.startRunner(List.of("--bot-dirs", c[0] + "," + PlatformTests.sittingDuck(dir),
                "--rounds", "1", "--server-url", "ws://localhost:" + PlatformTests.freePort()), null);
            Check.equal(1, r.awaitExit(BATTLE_LIMIT_MS), "exit status for " + c[0] + "\n" + r.describe());
            List<String> failures = PlatformTests.failureLines(r.stdout());
            Check.that(failures.size() == 1 && failures.get(0).contains(c[1]),
                "failure line \"" + c[1] + "\": " + failures);
        }
        checkNoBotsLeft(dir);
    }

    static void runnerSigterm() throws Exception {
        Path dir = PlatformTests.caseDir("runner_sigterm");
        PlatformTests.Server s = PlatformTests.startServer();
        // The slow Crasher answers every turn late, so the battle is surely still running below.
        Proc r = PlatformTests.startBattle(s.url(), 1, List.of(PlatformTests.crasher(dir), PlatformTests.sittingDuck(dir)),
            Map.of("CRASHER_MODE", "slow"));
        String started = r.awaitLine(l -> l.contains("\"game_started\""), 30_000);
        Check.that(started != null, "battle started\n" + r.describe());
        Check.equal(2, Proc.runningUnder(dir).size(), "both bots run mid-battle");
        r.terminate();
        Integer code = r.awaitExit(15_000);
        Check.equal(143, code, "runner's exit status after SIGTERM\n" + r.describe());
        checkNoBotsLeft(dir);

        // The server noticed its controller leave and is free for the next battle.
        Path dir2 = PlatformTests.caseDir("runner_sigterm_next");
        Proc next = PlatformTests.startBattle(s.url(), 1, List.of(PlatformTests.vireo(dir2), PlatformTests.sittingDuck(dir2)), null);
        Check.equal(0, next.awaitExit(BATTLE_LIMIT_MS), "a battle after the terminated one\n" + next.describe());
        checkNoBotsLeft(dir2);
    }

    /** The Nim client on its own: it leaves when the server closes, and says why it can't start. */
    static void botClient() throws Exception {
        Path dir = PlatformTests.caseDir("bot_client");
        Path duckExe = PlatformTests.sittingDuck(dir).resolve("out/SittingDuck");
        PlatformTests.Server s = PlatformTests.startServer();
        try (PlatformTests.Client controller = new PlatformTests.Client(s.port)) {
            controller.send(Json.obj("type", "start_battle", "rounds", 3L, "bots", List.of("SittingDuck")));
            Check.equal("battle_accepted", Json.str(controller.read(), "type", ""), "battle accepted");
            Proc bot = Proc.start(List.of(duckExe.toString()), dir, Map.of("SERVER_URL", s.url()));
            List<String> types = new ArrayList<>();
            Map<String, Object> m;
            while ((m = controller.read()) != null) {
                types.add(Json.str(m, "type", ""));
            }
            Check.equal(List.of("bot_joined", "game_started", "round_ended", "round_ended", "round_ended",
                "battle_ended"), types, "a battle of the bot alone, joined through SERVER_URL=ws://localhost:N");
            Check.equal(0, bot.awaitExit(10_000), "the bot exits by itself once the server closes\n" + bot.describe());
        }
        String[][] cases = {
            {null, "SERVER_URL is not set"},
            {"http://localhost:1", "server URL must start with ws://"},
            {"ws://localhost", "server URL needs a host and a port"},
            {"ws://localhost:99999", "bad port"},
            {"ws://localhost:" + PlatformTests.freePort(), "cannot reach the server"},
        };
        for (String[] c : cases) {
            Map<String, String> env = new java.util.HashMap<>();
            env.put("SERVER_URL", c[0] == null ? "" : c[0]);
            Proc bot = Proc.start(List.of(duckExe.toString()), dir, env);
            Check.equal(1, bot.awaitExit(10_000), "exit status with SERVER_URL=" + c[0] + "\n" + bot.describe());
            Check.that(String.join("\n", bot.stderr()).contains(c[1]), "message \"" + c[1] + "\"\n" + bot.describe());
        }
        checkNoBotsLeft(dir);
    }

    static void runnerBadArguments() throws Exception {
        String[][] cases = {
            {},
            {"--rounds", "1"},
            {"--server-url", "ws://localhost:1", "--rounds", "1"},
            {"--server-url", "ws://localhost:1", "--rounds", "x", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost:1", "--rounds", "0", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost:1", "--rounds", "1", "--bot-dirs", "a,,b"},
            {"--server-url", "http://localhost:1", "--rounds", "1", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost", "--rounds", "1", "--bot-dirs", "a"},
            {"--server-url", "ws://localhost:1", "--rounds", "1", "--bot-dirs", "a", "--verbose"},
            {"--server-url", "ws://localhost:1", "--rounds", "1", "--bot-dirs"},
        };
        List<Proc> procs = new ArrayList<>();
        for (String[] args : cases) {
            procs.add(PlatformTests.startRunner(List.of(args), null));
        }
        for (int i = 0; i < cases.length; i++) {
            Proc p = procs.get(i);
            String what = "TestBattleRunner " + String.join(" ", cases[i]);
            Check.equal(2, p.awaitExit(BATTLE_LIMIT_MS), what + ": exit status\n" + p.describe());
            Check.that(String.join("\n", p.stderr()).contains("usage:"), what + ": usage on stderr");
        }
    }
}
