package tankarena.runner;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import java.util.zip.GZIPInputStream;

import dev.robocode.tankroyale.runner.BattleException;
import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import tankarena.json.Json;
import tankarena.protocol.Checker;
import tankarena.testing.Check;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Recordings read back: one gzip file per game, named by its start time, one observer message per
 * line, each valid by our message definitions, in the order a game has them; and a recording
 * directory that does not exist refused before anything starts.
 */
final class RecordingCases {
    private RecordingCases() {}

    static List<String> readGzipLines(Path file) throws Exception {
        List<String> lines = new ArrayList<>();
        try (BufferedReader r = new BufferedReader(new InputStreamReader(new GZIPInputStream(Files.newInputStream(file)),
                StandardCharsets.UTF_8))) {
            String line;
            while ((line = r.readLine()) != null) {
                lines.add(line);
            }
        }
        return lines;
    }

    private static List<Path> recordings(Path dir) throws Exception {
        try (Stream<Path> s = Files.list(dir)) {
            return s.filter(p -> p.getFileName().toString().endsWith(".battle.gz")).sorted().toList();
        }
    }

    static void readBack() throws Exception {
        Path dir = EmbeddedCases.caseDir("recording");
        Path out = Files.createDirectories(dir.resolve("recordings"));
        List<BotEntry> bots = List.of(BotEntry.of(NimBots.copyFor(NimBots.VIREO, dir)),
            BotEntry.of(NimBots.copyFor(NimBots.SITTING_DUCK, dir)));
        try (BattleRunner runner = BattleRunner.create(b -> b.embeddedServer().enableRecording(out).suppressServerOutput())) {
            BattleResults first = runner.runBattle(BattleSetup.classic(s -> s.setNumberOfRounds(2)), bots);
            Check.equal(2, first.getNumberOfRounds(), "the first battle");
            runner.runBattle(BattleSetup.classic(s -> s.setNumberOfRounds(1)), bots);
        }
        List<Path> files = recordings(out);
        Check.equal(2, files.size(), "one file per game: " + files);
        for (Path f : files) {
            Check.that(f.getFileName().toString().matches("game-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d(-\\d+)?\\.battle\\.gz"),
                "named by the game's start: " + f.getFileName());
        }
        // The two games may have started in the same second: the second file then has a number.
        Path firstGame = files.stream().filter(p -> p.getFileName().toString().split("-").length == 7).findFirst()
            .orElse(files.get(0));
        Path secondGame = files.get(files.get(0).equals(firstGame) ? 1 : 0);
        checkGame(firstGame, 2);
        checkGame(secondGame, 1);
        Check.equal(List.of(), Proc.awaitNoneUnder(dir, 3_000), "no bot left");
    }

    /** One recorded game: every line a valid observer message, in a game's order, every tick of every round. */
    private static void checkGame(Path file, int rounds) throws Exception {
        List<String> lines = readGzipLines(file);
        Check.that(lines.size() > 3, file.getFileName() + ": lines " + lines.size());
        List<String> types = new ArrayList<>();
        List<String> problems = new ArrayList<>();
        int round = 1;
        int expectedTurn = 1;
        int roundsEnded = 0;
        for (String line : lines) {
            Map<String, Object> m = Json.parseObject(line);
            Check.equal(Json.write(m), line, "a line is one compact JSON message, as the server wrote it");
            problems.addAll(Checker.check(m));
            String type = String.valueOf(m.get("type"));
            types.add(type);
            if (type.equals("TickEventForObserver")) {
                if ((long) (Long) m.get("roundNumber") != round || (long) (Long) m.get("turnNumber") != expectedTurn) {
                    problems.add("tick " + m.get("roundNumber") + "/" + m.get("turnNumber") + " where " + round + "/"
                        + expectedTurn + " was due");
                }
                expectedTurn = (int) (long) (Long) m.get("turnNumber") + 1;
                LazyTickTests.checkSame(line, problems);
            } else if (type.equals("RoundEndedEventForObserver")) {
                roundsEnded++;
                round++;
                expectedTurn = 1;
            }
        }
        Check.equal(List.of(), problems, file.getFileName() + ": every message valid, every tick there in order");
        Check.equal("GameStartedEventForObserver", types.get(0), "a game starts its file");
        Check.equal("GameEndedEventForObserver", types.get(types.size() - 1), "and its end closes it");
        Check.equal(rounds, roundsEnded, "every round's end");
        Check.that(types.stream().allMatch(t -> t.equals("GameStartedEventForObserver") || t.equals("TickEventForObserver")
            || t.equals("RoundEndedEventForObserver") || t.equals("GameEndedEventForObserver")),
            "only the game's own messages: " + new java.util.TreeSet<>(types));
    }

    static void missingDirectory() throws Exception {
        Path root = Files.createTempDirectory("recording");
        try {
            Path a = TestFiles.scriptBot(root, "A", "Alpha", "1.0");
            Path b = TestFiles.scriptBot(root, "B", "Beta", "1.0");
            Path missing = root.resolve("no-such-dir");
            try (BattleRunner runner = BattleRunner.create(x -> x.externalServer("ws://localhost:1").enableRecording(missing))) {
                BattleException e = Check.throwsA(BattleException.class,
                    () -> runner.runBattle(BattleSetup.classic(), List.of(BotEntry.of(a), BotEntry.of(b))),
                    "a battle recorded into a directory that does not exist");
                Check.equal("Failed to start battle: the recording directory does not exist: " + missing,
                    e == null ? null : e.getMessage(), "the message names the directory");
            }
            Check.that(!Files.exists(a.resolve("record.txt")) && !Files.exists(missing), "nothing booted, nothing made");
        } finally {
            tankarena.testing.FileTrees.delete(root);
        }
    }
}
