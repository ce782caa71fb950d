package tankarena.runner;

import java.nio.file.Path;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.TimeUnit;

import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;
import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Battles on the runner's embedded server: started with the first battle, reused by the next, gone
 * after close, and gone when the JVM that started it ends by SIGTERM or SIGKILL.
 */
final class EmbeddedCases {
    private EmbeddedCases() {}

    private static final long LIMIT_MS = 90_000;

    static Path caseDir(String name) throws Exception {
        return FileTrees.fresh(Cases.setting("platform.buildDir").resolve("runner/cases").resolve(name));
    }

    /**
     * Waits (up to 15 s) until a just-started external server answers a WebSocket with its handshake:
     * its readiness line comes before its WebSocket library is loaded, which on a loaded machine can take
     * longer than the runner's 5 s probe allows.
     */
    static void awaitAnswering(tankarena.protocol.ServerProcess server) throws Exception {
        try (tankarena.protocol.WsClient c = tankarena.protocol.WsClient.connect(server.port())) {
            Check.that(c.awaitType("ServerHandshake", 15_000) != null, "the server answers a WebSocket");
        }
    }

    /** The embedded server among {@code parent}'s children: the one process running the server guard. */
    static Optional<ProcessHandle> serverOf(ProcessHandle parent) {
        return parent.children().filter(h -> h.info().arguments()
            .map(a -> List.of(a).contains(ServerGuard.class.getName())).orElse(false)).findFirst();
    }

    private static boolean gone(ProcessHandle h, long ms) throws InterruptedException {
        try {
            h.onExit().get(ms, TimeUnit.MILLISECONDS);
        } catch (java.util.concurrent.ExecutionException | java.util.concurrent.TimeoutException e) {
            return !h.isAlive();
        }
        return true;
    }

    static void battles() throws Exception {
        Path dir = caseDir("embedded_battles");
        List<BotEntry> bots = List.of(BotEntry.of(NimBots.copyFor(NimBots.VIREO, dir)),
            BotEntry.of(NimBots.copyFor(NimBots.SITTING_DUCK, dir)));
        BattleRunner runner = BattleRunner.create(b -> b.suppressServerOutput());
        Check.equal(Optional.empty(), serverOf(ProcessHandle.current()), "creating the runner starts no server");
        ProcessHandle server;
        try {
            BattleResults first = runner.runBattle(BattleSetup.classic(s -> s.setNumberOfRounds(1)), bots);
            checkVireoWins(first, 1);
            Optional<ProcessHandle> found = serverOf(ProcessHandle.current());
            Check.that(found.isPresent(), "the first battle started the embedded server");
            if (found.isEmpty()) {
                return;
            }
            server = found.get();
            List<String> args = List.of(server.info().arguments().orElse(new String[0]));
            Check.that(args.contains("--tps=-1") && args.stream().anyMatch(a -> a.startsWith("--port="))
                && args.stream().anyMatch(a -> a.startsWith("--controller-secrets="))
                && args.stream().anyMatch(a -> a.startsWith("--bot-secrets=")), "its options: " + args);
            Path copied = Path.of(args.get(args.indexOf("-cp") + 1).split(":")[0]);
            Check.that(!copied.toFile().exists(), "the server JAR's temporary copy is gone once the server runs: " + copied);

            BattleResults second = runner.runBattle(BattleSetup.oneVsOne(s -> s.setNumberOfRounds(2)), bots);
            checkVireoWins(second, 2);
            Check.equal(Optional.of(server.pid()), serverOf(ProcessHandle.current()).map(ProcessHandle::pid),
                "the second battle reuses the server");
        } finally {
            runner.close();
        }
        Check.that(gone(server, 5_000), "the server ends with close()");
        Check.equal(List.of(), Proc.awaitNoneUnder(dir, 3_000), "no bot left");
    }

    /** A team of Vireo and SittingDuck against a lone SittingDuck: one result row per side, the team's marked. */
    static void teamBattle() throws Exception {
        Path dir = caseDir("team_battle");
        Path vireo = NimBots.copyFor(NimBots.VIREO, dir);
        Path duck = NimBots.copyFor(NimBots.SITTING_DUCK, dir);
        Path lone = NimBots.copyFor(NimBots.SITTING_DUCK, dir.resolve("alone"));
        Path duo = TeamTests.team(dir, "Duo", "Duo", List.of(vireo.getFileName().toString(), duck.getFileName().toString()));
        try (BattleRunner runner = BattleRunner.create(b -> b.suppressServerOutput())) {
            BattleResults r = runner.runBattle(BattleSetup.classic(s -> s.setNumberOfRounds(1)),
                List.of(BotEntry.of(duo), BotEntry.of(lone)));
            Check.equal(2, r.getResults().size(), "one row per side: " + r);
            BotResult team = r.getResults().stream().filter(BotResult::isTeam).findFirst().orElse(null);
            Check.that(team != null && team.getName().equals("Duo") && team.getVersion().equals("2.0"),
                "the team's row, named and versioned as the team: " + r);
            Check.that(r.getResults().stream().anyMatch(x -> !x.isTeam() && x.getName().equals("SittingDuck")),
                "the lone bot's row: " + r);
            Check.equal(1, team == null ? 0 : team.getRank(), "the team with Vireo wins: " + r);
        }
        Check.equal(List.of(), Proc.awaitNoneUnder(dir, 3_000), "no bot left");
    }

    /** A server that cannot bind its port ends at once: the battle fails with its exit code, nothing is booted. */
    static void failures() throws Exception {
        Path root = java.nio.file.Files.createTempDirectory("embedded");
        try (java.net.ServerSocket taken = new java.net.ServerSocket(0, 1, java.net.InetAddress.getLoopbackAddress())) {
            Path a = TestFiles.scriptBot(root, "A", "Alpha", "1.0");
            Path b = TestFiles.scriptBot(root, "B", "Beta", "1.0");
            BattleRunner runner = BattleRunner.create(x -> x.embeddedServer(taken.getLocalPort()).suppressServerOutput());
            try {
                dev.robocode.tankroyale.runner.BattleException e = Check.throwsA(
                    dev.robocode.tankroyale.runner.BattleException.class,
                    () -> runner.runBattle(BattleSetup.classic(), List.of(BotEntry.of(a), BotEntry.of(b))),
                    "a battle whose server cannot start");
                String message = e == null ? "" : e.getMessage();
                Check.that(message.matches("Embedded server process exited unexpectedly with code \\d+"),
                    "the server's exit in the message: " + message);
                Check.that(!a.resolve("record.txt").toFile().exists() && !b.resolve("record.txt").toFile().exists(),
                    "no bot was booted");
                Check.equal(Optional.empty(), serverOf(ProcessHandle.current()), "no server process is left");
            } finally {
                runner.close();
            }
        } finally {
            FileTrees.delete(root);
        }
    }

    private static void checkVireoWins(BattleResults r, int rounds) {
        Check.equal(rounds, r.getNumberOfRounds(), "rounds");
        Check.equal(List.of("Vireo", "SittingDuck"), r.getResults().stream().map(BotResult::getName).toList(),
            "both bots, Vireo first");
        Check.equal(rounds, r.getResults().get(0).getFirstPlaces(), "Vireo wins every round");
    }

    /**
     * A JVM with an embedded server in a long battle ends by {@code signal}: the server and the bots
     * are gone soon after, SIGKILL included, where no shutdown hook runs.
     */
    private static void killed(String name, String signal) throws Exception {
        Path dir = caseDir(name);
        Path vireo = NimBots.copyFor(NimBots.VIREO, dir);
        Path duck = NimBots.copyFor(NimBots.SITTING_DUCK, dir);
        Proc holder = Proc.start(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-cp",
            System.getProperty("java.class.path"), EmbeddedHolder.class.getName(), vireo.toString(), duck.toString()),
            dir, null);
        String started = holder.awaitLine(l -> l.startsWith("server "), LIMIT_MS);
        Check.that(started != null, "the battle started\n" + holder.describe());
        if (started == null) {
            return;
        }
        Optional<ProcessHandle> server = ProcessHandle.of(Long.parseLong(started.substring("server ".length())));
        Check.that(server.isPresent() && server.get().isAlive(), "the server runs mid-battle");
        Check.equal(2, Proc.runningUnder(dir).size(), "both bots run mid-battle");
        ProcessHandle jvm = ProcessHandle.of(holder.pid()).orElseThrow();
        if (signal.equals("KILL")) {
            jvm.destroyForcibly();
        } else {
            jvm.destroy();
        }
        Check.that(gone(jvm, 15_000), "the JVM ends by SIG" + signal);
        Check.that(server.isEmpty() || gone(server.get(), 10_000), "the embedded server is gone after SIG" + signal);
        Check.equal(List.of(), Proc.awaitNoneUnder(dir, 10_000), "the bots are gone after SIG" + signal);
    }

    static void sigterm() throws Exception {
        killed("embedded_sigterm", "TERM");
    }

    static void sigkill() throws Exception {
        killed("embedded_sigkill", "KILL");
    }
}
