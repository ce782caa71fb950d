package tankarena.runner;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import tankarena.json.Json;
import tankarena.protocol.ServerProcess;
import tankarena.protocol.TestObserver;
import tankarena.testing.Cases;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Throughput figures, run by hand ("ninja throughput_measure"), never as a test: 20-round battles
 * played by TestBattleRunner with the Nim bots on one warm server, Vireo vs SittingDuck and a 4-bot
 * battle (Vireo, SittingDuck, two Rovers). Per battle and per turn: the server's processor time, the
 * runner's (its JVM from start to exit), the bots', their sum, and the wall time from starting the
 * runner to its exit.
 *
 * Processor time is utime + stime from /proc: the server's from its stat before and after a battle;
 * the runner's and its children's as the shell that starts it reports them once it has exited (the
 * runner reaps the bots it boots, so that sum holds theirs); the bots' from their own stat, sampled
 * every few milliseconds while they run. Those figures hold while other programs load the machine;
 * wall time does not.
 *
 * The turn count comes from a first, unmeasured battle watched by an extra observer: every game on one
 * server starts from the same seed, so the measured battles (without the observer, whose messages
 * would cost the server) play the same turns. A last watched battle checks that they did.
 *
 * Before the measured battles the server plays warm-up battles (the watched one among them), so that
 * the measured ones find its hot code compiled: a fresh server's JIT compiler takes more processor time
 * than the game itself in its first few battles of this size.
 *
 * Arguments: [battles per kind (default 3)] [rounds (default 20)] [warm-up battles (default 3)].
 */
public final class ThroughputMeasure {
    private ThroughputMeasure() {}

    private static final long TICKS_PER_SECOND = 100; // USER_HZ, the unit of /proc/<pid>/stat times

    public static void main(String[] args) throws Exception {
        int battles = args.length > 0 ? Integer.parseInt(args[0]) : 3;
        int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 20;
        int warmUps = Math.max(1, args.length > 2 ? Integer.parseInt(args[2]) : 3);
        if (!Files.isExecutable(NimBots.VIREO.exe()) || !Files.isExecutable(NimBots.SITTING_DUCK.exe())
                || !Files.isExecutable(NimBots.ROVER.exe())) {
            NimBots.build();
        }
        Path vireo = NimBots.VIREO.staged();
        Path duck = NimBots.SITTING_DUCK.staged();
        Path rover = NimBots.ROVER.staged();
        System.out.printf("load average at start: %s%n", loadAverage());
        try {
            measure("Vireo vs SittingDuck", List.of(vireo, duck), battles, rounds, warmUps);
            measure("Vireo, SittingDuck, Rover, Rover", List.of(vireo, duck, rover, rover), battles, rounds, warmUps);
        } finally {
            Proc.killAll();
        }
        System.out.printf("load average at end: %s%n", loadAverage());
        System.exit(0);
    }

    private static void measure(String title, List<Path> bots, int battles, int rounds, int warmUps) throws Exception {
        try (ServerProcess server = ServerProcess.start()) {
            long turns = watchedBattle(server, bots, rounds);
            for (int i = 1; i < warmUps; i++) {
                battle(server, bots, rounds);
            }
            List<double[]> runs = new ArrayList<>();
            for (int i = 0; i < battles; i++) {
                runs.add(battle(server, bots, rounds));
            }
            long again = watchedBattle(server, bots, rounds);
            System.out.printf("%n%s, %d rounds, %d turns per battle%s, %d battles on one server after %d warm-up "
                + "battles:%n", title, rounds, turns,
                again == turns ? "" : " (a later battle played " + again + ": figures per turn approximate)", battles,
                warmUps);
            String[] names = {"server CPU", "runner CPU", "bots CPU", "all CPU", "wall", "game wall"};
            System.out.printf("  %-11s %12s %12s %12s%n", "", "per battle", "per turn", "(min-max)");
            for (int k = 0; k < names.length; k++) {
                List<Double> v = new ArrayList<>();
                for (double[] r : runs) {
                    v.add(r[k]);
                }
                Collections.sort(v);
                double median = v.get(v.size() / 2);
                System.out.printf("  %-11s %10.3f s %9.3f ms (%.3f-%.3f)%n", names[k], median, median * 1000 / turns,
                    v.get(0) * 1000 / turns, v.get(v.size() - 1) * 1000 / turns);
            }
            List<Double> wall = new ArrayList<>();
            for (double[] r : runs) {
                wall.add(r[4]);
            }
            Collections.sort(wall);
            System.out.printf("  turns per second (wall, runner start included): %.0f%n", turns / wall.get(wall.size() / 2));
        }
    }

    /** A battle watched by an extra observer, not measured; returns the turns it played. */
    private static long watchedBattle(ServerProcess server, List<Path> bots, int rounds) throws Exception {
        try (TestObserver watcher = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null)) {
            battle(server, bots, rounds);
            if (watcher.awaitType("GameEndedEventForObserver", 60_000) == null) {
                throw new IllegalStateException("the watcher saw no end of the game");
            }
            long turns = 0;
            for (Map<String, Object> m : watcher.received("RoundEndedEventForObserver")) {
                turns += Json.integer(m, "turnNumber", 0);
            }
            return turns;
        }
    }

    /** One battle: {server CPU, runner CPU, bots CPU, all CPU, wall, game wall}, in seconds. */
    private static double[] battle(ServerProcess server, List<Path> bots, int rounds) throws Exception {
        StringBuilder dirs = new StringBuilder();
        for (Path b : bots) {
            dirs.append(dirs.length() == 0 ? "" : ",").append(b);
        }
        // The shell's "times" prints its children's processor time (the runner and what it reaped).
        String java = "java -cp '" + Cases.setting("platform.runnerDir") + ":" + Cases.setting("platform.runnerJar")
            + "' TestBattleRunner --server-url " + server.url() + " --rounds " + rounds + " --bot-dirs '" + dirs
            + "'; status=$?; times; exit $status";
        long serverBefore = cpuTicks(server.proc().pid());
        ProcessBuilder pb = new ProcessBuilder("bash", "-c", java).redirectErrorStream(true);
        long t0 = System.nanoTime();
        Process p = pb.start();
        Map<Long, Long> botTicks = new HashMap<>();
        Thread sampler = new Thread(() -> sampleBots(p.toHandle(), botTicks));
        sampler.setDaemon(true);
        sampler.start();
        long gameStart = 0;
        long gameEnd = 0;
        List<String> lines = new ArrayList<>();
        try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            String line;
            while ((line = r.readLine()) != null) {
                lines.add(line);
                if (line.startsWith("INFO: Starting game...")) {
                    gameStart = System.nanoTime();
                } else if (line.startsWith("{\"event\":\"battle_ended\"")) {
                    gameEnd = System.nanoTime();
                }
            }
        }
        if (!p.waitFor(120, TimeUnit.SECONDS) || p.exitValue() != 0 || gameEnd == 0) {
            throw new IllegalStateException("the battle did not complete:\n" + String.join("\n", lines));
        }
        long t1 = System.nanoTime();
        sampler.interrupt();
        sampler.join();
        long serverAfter = cpuTicks(server.proc().pid());
        // The last line of "times": the children's user and system time, "0m1.234s 0m0.123s".
        String[] times = lines.get(lines.size() - 1).trim().split("\\s+");
        double children = shellSeconds(times[0]) + shellSeconds(times[1]);
        double botsCpu = 0;
        synchronized (botTicks) {
            for (long t : botTicks.values()) {
                botsCpu += (double) t / TICKS_PER_SECOND;
            }
        }
        double serverCpu = (double) (serverAfter - serverBefore) / TICKS_PER_SECOND;
        double runnerCpu = children - botsCpu;
        return new double[] {serverCpu, runnerCpu, botsCpu, serverCpu + children, (t1 - t0) / 1e9,
            (gameEnd - gameStart) / 1e9};
    }

    /** Until interrupted: the latest processor time of every process below the runner, by pid. */
    private static void sampleBots(ProcessHandle shell, Map<Long, Long> ticks) {
        while (!Thread.currentThread().isInterrupted()) {
            shell.descendants().forEach(h -> {
                // The runner's JVM is the shell's only child; the bots are below it.
                if (h.parent().map(parent -> parent.pid() != shell.pid()).orElse(false)) {
                    long t = cpuTicks(h.pid());
                    if (t >= 0) {
                        synchronized (ticks) {
                            ticks.merge(h.pid(), t, Math::max);
                        }
                    }
                }
            });
            try {
                Thread.sleep(5);
            } catch (InterruptedException e) {
                return;
            }
        }
    }

    /** utime + stime of a process (all its threads), in clock ticks; -1 when it is gone. */
    static long cpuTicks(long pid) {
        try {
            String stat = Files.readString(Path.of("/proc/" + pid + "/stat"));
            // The command name in parentheses may hold blanks: fields are counted after its ")".
            String[] f = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
            return Long.parseLong(f[11]) + Long.parseLong(f[12]);
        } catch (IOException | RuntimeException e) {
            return -1;
        }
    }

    private static double shellSeconds(String t) {
        int m = t.indexOf('m');
        return Integer.parseInt(t.substring(0, m)) * 60 + Double.parseDouble(t.substring(m + 1, t.length() - 1));
    }

    private static String loadAverage() throws IOException {
        return Files.readString(Path.of("/proc/loadavg")).trim();
    }
}
