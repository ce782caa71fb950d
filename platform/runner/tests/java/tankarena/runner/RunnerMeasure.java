package tankarena.runner;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.TimeUnit;

import tankarena.protocol.ServerProcess;
import tankarena.testing.Cases;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Timings for platform/runner/README.md, run by hand ("ninja runner_measure"), never as a test:
 * TestBattleRunner from start to exit for a one-round Vireo vs SittingDuck battle on our server,
 * split at the runner's own log lines into JVM start (to "Starting battle"), connect (to "Booting
 * bots..."), boot (to "Starting game...", the bots started and listed by the server), game (to the
 * battle_ended line) and exit.
 */
public final class RunnerMeasure {
    private RunnerMeasure() {}

    private static final String[] MARKS = {"INFO: Starting battle", "INFO: Booting bots...", "INFO: Starting game...",
        "{\"event\":\"battle_ended\""};
    private static final String[] PARTS = {"JVM start", "connect", "boot", "game", "exit"};

    public static void main(String[] args) throws Exception {
        int runs = args.length > 0 ? Integer.parseInt(args[0]) : 5;
        Path vireo = NimBots.VIREO.staged();
        Path duck = NimBots.SITTING_DUCK.staged();
        if (!Files.isExecutable(NimBots.VIREO.exe()) || !Files.isExecutable(NimBots.SITTING_DUCK.exe())) {
            NimBots.build();
        }
        List<List<Double>> parts = new ArrayList<>();
        for (int i = 0; i <= PARTS.length; i++) {
            parts.add(new ArrayList<>());
        }
        try (ServerProcess server = ServerProcess.start("--enable-initial-position")) {
            for (int run = 0; run < runs + 1; run++) {
                double[] t = once(server.url(), vireo, duck);
                if (run == 0) {
                    continue; // the first run warms the server and the file cache
                }
                for (int i = 0; i < PARTS.length; i++) {
                    parts.get(i).add(t[i + 1] - t[i]);
                }
                parts.get(PARTS.length).add(t[PARTS.length]);
            }
        } finally {
            Proc.killAll();
        }
        // For comparison: the same JVM and class path, the tool ending at once on a usage error.
        List<Double> bare = new ArrayList<>();
        for (int run = 0; run < runs; run++) {
            long t0 = System.nanoTime();
            Process p = new ProcessBuilder("java", "-cp", Cases.setting("platform.runnerDir") + ":"
                + Cases.setting("platform.runnerJar"), "TestBattleRunner").redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
            p.waitFor();
            bare.add((System.nanoTime() - t0) / 1e9);
        }
        System.out.printf("%-10s %s%n", "usage only", summary(bare));
        for (int i = 0; i < PARTS.length; i++) {
            System.out.printf("%-10s %s%n", PARTS[i], summary(parts.get(i)));
        }
        System.out.printf("%-10s %s%n", "total", summary(parts.get(PARTS.length)));
        System.exit(0);
    }

    /** Seconds from the start to each mark and to the exit: {0, mark 1, ..., exit}. */
    private static double[] once(String url, Path vireo, Path duck) throws Exception {
        List<String> cmd = List.of("java", "-cp", Cases.setting("platform.runnerDir") + ":"
            + Cases.setting("platform.runnerJar"), "TestBattleRunner", "--server-url", url, "--rounds", "1",
            "--bot-dirs", vireo + "," + duck);
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectErrorStream(true);
        long t0 = System.nanoTime();
        Process p = pb.start();
        double[] at = new double[MARKS.length + 2];
        int next = 0;
        try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            String line;
            while ((line = r.readLine()) != null) {
                if (next < MARKS.length && line.startsWith(MARKS[next])) {
                    at[++next] = (System.nanoTime() - t0) / 1e9;
                }
            }
        }
        if (!p.waitFor(60, TimeUnit.SECONDS) || p.exitValue() != 0 || next != MARKS.length) {
            throw new IllegalStateException("the battle did not complete (exit " + p.exitValue() + ", marks " + next + ")");
        }
        at[MARKS.length + 1] = (System.nanoTime() - t0) / 1e9;
        return at;
    }

    private static String summary(List<Double> values) {
        List<Double> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        return String.format("median %.3f s (min %.3f, max %.3f, %d runs)", sorted.get(sorted.size() / 2), sorted.get(0),
            sorted.get(sorted.size() - 1), sorted.size());
    }
}
