package tankarena.tests;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * Timings for the platform's README, run by hand ("ninja platform_measure"), never as a test:
 * server start to readiness line, cold and warm "nim c" of each bot, and a one-round battle.
 */
final class Measure {
    private Measure() {}

    private static String summary(List<Double> values, String unit, String format) {
        List<Double> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        return String.format("min " + format + " %s, median " + format + " %s, max " + format + " %s (%d runs)",
            sorted.get(0), unit, sorted.get(sorted.size() / 2), unit, sorted.get(sorted.size() - 1), unit, sorted.size());
    }

    static void run() throws Exception {
        List<Double> ready = new ArrayList<>();
        for (int i = 0; i < 10; i++) {
            long t0 = System.nanoTime();
            PlatformTests.Server s = PlatformTests.startServer();
            ready.add((System.nanoTime() - t0) / 1e6);
            s.proc.terminate();
            s.proc.awaitExit(5_000);
        }
        System.out.println("server start to readiness line: " + summary(ready, "ms", "%.0f"));

        Path stage = PlatformTests.caseDir("measure_stage");
        PlatformTestsAccess.copyTree(PlatformTests.sourceRoot.resolve("common_libs/bot_client"),
            stage.resolve("common_libs/bot_client"));
        for (String[] bot : PlatformTests.BOTS) {
            Path from = PlatformTests.sourceRoot.resolve(bot[0]);
            Path dir = stage.resolve(bot[0]);
            PlatformTestsAccess.copyTree(from.resolve("src"), dir.resolve("src"));
            Files.copy(from.resolve("nim.cfg"), dir.resolve("nim.cfg"), StandardCopyOption.REPLACE_EXISTING);
            StringBuilder line = new StringBuilder("nim c src/" + bot[1] + ".nim:");
            for (String kind : List.of("cold", "warm")) {
                long t0 = System.nanoTime();
                Proc nim = Proc.start(List.of("nim", "c", "src/" + bot[1] + ".nim"), dir, null);
                Integer code = nim.awaitExit(120_000);
                if (code == null || code != 0) {
                    throw new IllegalStateException("nim failed\n" + nim.describe());
                }
                line.append(String.format(" %s %.2f s", kind, (System.nanoTime() - t0) / 1e9));
            }
            System.out.println(line);
        }

        Path dir = PlatformTests.caseDir("measure_battle");
        Path vireo = copyBuilt(stage, dir, "Vireo_garage", "Vireo");
        Path duck = copyBuilt(stage, dir, "common_libs/test_framework/adversaries/SittingDuck", "SittingDuck");
        PlatformTests.Server s = PlatformTests.startServer();
        List<Double> battles = new ArrayList<>();
        for (int i = 0; i < 5; i++) {
            long t0 = System.nanoTime();
            Proc r = PlatformTests.startBattle(s.url(), 1, List.of(vireo, duck), null);
            Integer code = r.awaitExit(120_000);
            if (code == null || code != 0) {
                throw new IllegalStateException("battle failed\n" + r.describe());
            }
            battles.add((System.nanoTime() - t0) / 1e9);
        }
        System.out.println("one-round battle, TestBattleRunner start to exit: " + summary(battles, "s", "%.2f"));
    }

    private static Path copyBuilt(Path stage, Path caseDir, String rel, String name) throws Exception {
        Path to = caseDir.resolve(Path.of(rel).getFileName().toString());
        Files.createDirectories(to.resolve("out"));
        Files.copy(stage.resolve(rel).resolve("out").resolve(name), to.resolve("out").resolve(name),
            StandardCopyOption.COPY_ATTRIBUTES, StandardCopyOption.REPLACE_EXISTING);
        return to;
    }
}
