package tankarena.runner;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.apiuse.ApiUsage;
import tankarena.json.Json;
import tankarena.protocol.ServerProcess;
import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Whole battles of the project's bots on our server, through TestBattleRunner and through the runner
 * API directly. The bots are compiled once for all the platform's tests, by the platform.bots.build
 * case ({@link NimBots}); each case copies the builds into a directory of its own, so that its bot
 * processes can be told apart from everything else on the machine by their executable's path.
 */
final class BattleCases {
    private BattleCases() {}

    private static final long BATTLE_LIMIT_MS = 90_000;

    private static Path caseDir(String name) throws Exception {
        return FileTrees.fresh(Cases.setting("platform.buildDir").resolve("runner/cases").resolve(name));
    }

    /** The bot's boot files and its staged build, copied into {@code caseDir}. */
    private static Path copyBot(String name, Path caseDir) throws Exception {
        return NimBots.copyFor(NimBots.named(name), caseDir);
    }

    private static Proc battle(ServerProcess server, int rounds, List<Path> dirs, Map<String, String> env)
            throws Exception {
        EmbeddedCases.awaitAnswering(server);
        List<String> names = new ArrayList<>();
        for (Path d : dirs) {
            names.add(d.toString());
        }
        return ToolTests.startTool(List.of("--server-url", server.url(), "--rounds", String.valueOf(rounds),
            "--bot-dirs", String.join(",", names)), env);
    }

    private static void checkNoBotsLeft(Path caseDir) throws InterruptedException {
        List<ProcessHandle> left = Proc.awaitNoneUnder(caseDir, 3_000);
        Check.that(left.isEmpty(), "no bot process outlives the battle; still running: "
            + left.stream().map(h -> h.pid() + " " + h.info().command().orElse("?")).toList());
    }

    static List<Map<String, Object>> events(Proc p) throws Exception {
        List<Map<String, Object>> out = new ArrayList<>();
        for (String line : ToolTests.eventLines(p.stdout())) {
            Map<String, Object> e = Json.parseObject(line);
            Check.equal(Json.write(e), line, "an event line is compact JSON");
            out.add(e);
        }
        return out;
    }

    private static List<Map<String, Object>> results(Map<String, Object> event) {
        List<Map<String, Object>> out = new ArrayList<>();
        for (Object o : Json.array(event.get("results"))) {
            out.add(Json.object(o));
        }
        return out;
    }

    private static Map<String, Object> entry(List<Map<String, Object>> results, String name) {
        for (Map<String, Object> m : results) {
            if (name.equals(m.get("name"))) {
                return m;
            }
        }
        Check.that(false, "no result for " + name + " in " + results);
        return Map.of();
    }

    /** Vireo against SittingDuck over {@code rounds} rounds: the event lines, their members and kinds, and what they must add up to. */
    private static void vireoVsSittingDuck(String name, int rounds) throws Exception {
        Path dir = caseDir(name);
        try (ServerProcess server = ServerProcess.start("--enable-initial-position")) {
            Proc r = battle(server, rounds, List.of(copyBot("Vireo", dir), copyBot("SittingDuck", dir)), null);
            Check.equal(0, r.awaitExit(BATTLE_LIMIT_MS), "TestBattleRunner exit status\n" + r.describe());
            List<Map<String, Object>> events = events(r);
            List<Object> kinds = new ArrayList<>();
            for (Map<String, Object> e : events) {
                kinds.add(e.get("event"));
            }
            List<Object> expectedKinds = new ArrayList<>(List.of("game_started"));
            for (int i = 0; i < rounds; i++) {
                expectedKinds.add("round_ended");
            }
            expectedKinds.add("battle_ended");
            Check.equal(expectedKinds, kinds, "event kinds in order\n" + r.describe());
            if (!kinds.equals(expectedKinds)) {
                return;
            }
            Check.equal(Json.obj("event", "game_started", "bots", List.of("Vireo", "SittingDuck")), events.get(0),
                "game_started names the bots in --bot-dirs order");
            Map<String, Long> sums = new java.util.HashMap<>();
            Map<String, Long> survivals = new java.util.HashMap<>();
            for (int i = 1; i <= rounds; i++) {
                Map<String, Object> round = events.get(i);
                Check.equal(List.of("event", "round", "results"), new ArrayList<>(round.keySet()), "members of round_ended");
                Check.equal((long) i, round.get("round"), "round number");
                List<Map<String, Object>> rs = results(round);
                Check.equal(2, rs.size(), "two results per round");
                int survivors = 0;
                long best = Long.MIN_VALUE;
                for (Map<String, Object> m : rs) {
                    Check.equal(List.of("name", "score", "rank", "survived"), new ArrayList<>(m.keySet()), "members of a round result");
                    Check.that(m.get("score") instanceof Long && (Long) m.get("score") >= 0 && m.get("rank") instanceof Long
                        && m.get("survived") instanceof Boolean, "kinds and a score >= 0: " + m);
                    sums.merge((String) m.get("name"), (Long) m.get("score"), Long::sum);
                    if (Boolean.TRUE.equals(m.get("survived"))) {
                        survivors++;
                        survivals.merge((String) m.get("name"), 1L, Long::sum);
                    }
                    best = Math.max(best, (Long) m.get("score"));
                }
                Check.equal(1, survivors, "one survivor in round " + i + ": " + rs);
                Check.equal(1L, rs.get(0).get("rank"), "the first result of a round is ranked 1");
                Check.equal(best, rs.get(0).get("score"), "rank 1 has the round's best score");
                Check.equal(true, entry(rs, "Vireo").get("survived"), "Vireo survives round " + i);
                Check.equal(1L, entry(rs, "Vireo").get("rank"), "Vireo wins round " + i);
            }
            Map<String, Object> end = events.get(rounds + 1);
            List<Map<String, Object>> totals = results(end);
            Check.equal(2, totals.size(), "two battle results");
            for (Map<String, Object> m : totals) {
                Check.equal(List.of("name", "totalScore", "rank", "firstPlaces", "survivalCount"), new ArrayList<>(m.keySet()),
                    "members of a battle result");
                String bot = (String) m.get("name");
                Check.equal(sums.getOrDefault(bot, 0L), m.get("totalScore"), bot + ": the round scores add up to the total");
                Check.equal(survivals.getOrDefault(bot, 0L), m.get("survivalCount"), bot + ": rounds survived");
            }
            Map<String, Object> v = entry(totals, "Vireo");
            Check.equal(1L, v.get("rank"), "Vireo wins the battle");
            Check.equal((long) rounds, v.get("firstPlaces"), "Vireo's first places");
            Check.that((Long) v.get("totalScore") > 0, "Vireo scored: " + v);
            Check.equal(2L, entry(totals, "SittingDuck").get("rank"), "SittingDuck's rank");
            Check.equal(List.of(), ToolTests.failureLines(r.stdout()), "no failure line");
        }
        checkNoBotsLeft(dir);
    }

    static void complete() throws Exception {
        vireoVsSittingDuck("battle_complete", 1);
    }

    static void rounds() throws Exception {
        vireoVsSittingDuck("battle_rounds", 3);
    }

    /** Crasher (in the given mode) against {@code opponent}: the battle fails naming Crasher, or completes as described. */
    private static Proc crasher(String name, String mode, String opponent) throws Exception {
        Path dir = caseDir(name);
        try (ServerProcess server = ServerProcess.start("--enable-initial-position")) {
            Proc r = battle(server, 1, List.of(copyBot("Crasher", dir), copyBot(opponent, dir)), Map.of("CRASHER_MODE", mode));
            r.awaitExit(BATTLE_LIMIT_MS);
            return r;
        } finally {
            checkNoBotsLeft(dir);
        }
    }

    static void crashingBot() throws Exception {
        Proc r = crasher("battle_crasher", "exit", "SittingDuck");
        Check.equal(1, r.awaitExit(1), "exit status\n" + r.describe());
        List<String> failures = ToolTests.failureLines(r.stdout());
        Check.that(failures.size() == 1 && failures.get(0).startsWith("Battle failed: bot Crasher left the battle during round 1"),
            "one failure line naming Crasher: " + failures);
        Check.that(ToolTests.eventLines(r.stdout()).stream().noneMatch(l -> l.contains("battle_ended")), "no battle_ended");
    }

    /**
     * A bot that stops answering but stays connected: nothing in the runner API tells it apart from a
     * bot that stands still, and the server plays on with its last intent, so the battle completes and
     * the silent bot simply loses.
     */
    static void silentBot() throws Exception {
        Proc r = crasher("battle_silent_bot", "hang", "Vireo");
        Check.equal(0, r.awaitExit(1), "the battle completes\n" + r.describe());
        List<String> lines = ToolTests.eventLines(r.stdout());
        Check.equal(3, lines.size(), "three event lines: " + lines);
        if (lines.size() == 3) {
            List<Map<String, Object>> round = results(Json.parseObject(lines.get(1)));
            Check.equal(false, entry(round, "Crasher").get("survived"), "the silent bot is destroyed");
            Check.equal(1L, entry(results(Json.parseObject(lines.get(2))), "Vireo").get("rank"), "Vireo wins");
        }
    }

    static void neverJoins() throws Exception {
        Proc r = crasher("battle_never_joins", "nojoin", "SittingDuck");
        Check.equal(1, r.awaitExit(1), "exit status\n" + r.describe());
        Check.equal(List.of("Battle failed: bot Crasher did not join the battle (Bot connect timeout (10000ms): "
            + "connected 1 of 2. Pending: [Crasher 1.0 (Vireo maintainers)])"), ToolTests.failureLines(r.stdout()), "the failure line");
        Check.equal(List.of(), ToolTests.eventLines(r.stdout()), "no event line");
    }

    static void sigterm() throws Exception {
        Path dir = caseDir("runner_sigterm");
        try (ServerProcess server = ServerProcess.start("--enable-initial-position")) {
            // The slow Crasher answers every turn late and SittingDuck never fires: the battle surely still runs below.
            Proc r = battle(server, 1, List.of(copyBot("Crasher", dir), copyBot("SittingDuck", dir)), Map.of("CRASHER_MODE", "slow"));
            Check.that(r.awaitLine(l -> l.contains("\"game_started\""), 30_000) != null, "battle started\n" + r.describe());
            Check.equal(2, Proc.runningUnder(dir).size(), "both bots run mid-battle");
            r.terminate();
            Check.equal(143, r.awaitExit(15_000), "exit status after SIGTERM\n" + r.describe());
            checkNoBotsLeft(dir);

            // The server saw its observer and controller go and is free for the next battle.
            Path next = caseDir("runner_sigterm_next");
            Proc n = battle(server, 1, List.of(copyBot("Vireo", next), copyBot("SittingDuck", next)), null);
            Check.equal(0, n.awaitExit(BATTLE_LIMIT_MS), "a battle after the terminated one\n" + n.describe());
            checkNoBotsLeft(next);
        }
    }

    /** The runner API as its users call it, two battles on one runner (the compile-time shape check's program). */
    static void apiUsage() throws Exception {
        Path dir = caseDir("api_usage");
        try (ServerProcess server = ServerProcess.start("--enable-initial-position")) {
            EmbeddedCases.awaitAnswering(server);
            List<String> seen = ApiUsage.run(server.url(), copyBot("Vireo", dir), copyBot("SittingDuck", dir), 2);
            String text = String.join("\n", seen);
            List<String> expectedInOrder = List.of("setup classic 2", "first tick seen", "round 1 ended: 2 results",
                "round 2 ended: 2 results", "game ended after 2", "rounds 2", "second battle", "rounds 2");
            int at = -1;
            for (String s : expectedInOrder) {
                int next = seen.subList(at + 1, seen.size()).indexOf(s);
                Check.that(next >= 0, "\"" + s + "\" after the earlier ones in\n" + text);
                at = next < 0 ? at : at + 1 + next;
            }
            Check.equal(2L, seen.stream().filter(s -> s.startsWith("Vireo 1.0 rank 1 ") && s.contains(" firsts 2 team false")).count(),
                "Vireo first in both battles, a bot not a team, two first places:\n" + text);
            Check.equal(2L, seen.stream().filter(s -> s.startsWith("SittingDuck 1.0 rank 2 ")).count(),
                "SittingDuck second in both battles:\n" + text);
            Check.that(seen.stream().noneMatch(s -> s.startsWith("failed") || s.equals("aborted")), "no failure:\n" + text);
        }
        checkNoBotsLeft(dir);
    }
}
