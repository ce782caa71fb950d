package tankarena.runner;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;

import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * The example programs of platform/runner/examples, each as its users run it: compiled against the
 * runner JAR alone, then started from source with the runner JAR as the only class path entry and
 * BOTS_DIR naming a folder of our bots; it must run its battle on the embedded server to its end and
 * print its results. Without BOTS_DIR it must refuse with its message and status 1.
 */
final class ExampleCases {
    private ExampleCases() {}

    private static final long LIMIT_MS = 100_000;
    private static final Pattern RESULT = Pattern.compile(" {2}#\\d+ {2}.{20} {2}-?\\d+ pts");

    private static String java(String tool) {
        return Path.of(System.getProperty("java.home"), "bin", tool).toString();
    }

    /** Runs the example {@code name} (compiled first); gives its output lines after checking it ended well. */
    private static List<String> run(String name, int resultRows) throws Exception {
        Path dir = EmbeddedCases.caseDir("example_" + name);
        Path source = Cases.setting("platform.sourceRoot").resolve("platform/runner/examples").resolve(name + ".java");
        String jar = Cases.setting("platform.runnerJar").toString();

        Proc javac = Proc.start(List.of(java("javac"), "--release", "17", "-Xlint:all", "-Werror", "-cp", jar, "-d",
            dir.resolve("classes").toString(), source.toString()), dir, null);
        Check.equal(0, javac.awaitExit(LIMIT_MS), name + " compiles against the runner JAR alone\n" + javac.describe());

        Proc refused = Proc.start(List.of(java("java"), "-cp", jar, source.toString()), dir, null);
        Check.equal(1, refused.awaitExit(LIMIT_MS), name + " without BOTS_DIR\n" + refused.describe());
        Check.that(!refused.stderr().isEmpty() && refused.stderr().get(0).equals("Error: BOTS_DIR environment variable is not set."),
            name + ": the message without BOTS_DIR\n" + refused.describe());

        Path bots = Files.createDirectories(dir.resolve("bots"));
        Path vireo = NimBots.copyFor(NimBots.VIREO, bots);
        Path duck = NimBots.copyFor(NimBots.SITTING_DUCK, bots);
        NimBots.copyFor(NimBots.ROVER, bots);
        NimBots.copyFor(NimBots.MIRROR, bots);
        TeamTests.team(bots, "Duo", "Duo", List.of(vireo.getFileName().toString(), duck.getFileName().toString()));
        Proc p = Proc.start(List.of(java("java"), "-cp", jar, source.toString()), dir, Map.of("BOTS_DIR", bots.toString()));
        Check.equal(0, p.awaitExit(LIMIT_MS), name + " runs to its end\n" + p.describe());
        List<String> out = p.stdout();
        Check.equal((long) resultRows, out.stream().filter(l -> RESULT.matcher(l).matches()).count(),
            name + ": its result rows\n" + p.describe());
        Check.that(out.stream().filter(l -> RESULT.matcher(l).matches()).findFirst().map(l -> l.startsWith("  #1  "))
            .orElse(false), name + ": the winner first\n" + p.describe());
        Check.equal(List.of(), Proc.awaitNoneUnder(bots, 5_000), name + ": no bot left");
        return out;
    }

    private static void contains(List<String> out, String line, String what) {
        Check.that(out.contains(line), what + ": \"" + line + "\" in\n  " + String.join("\n  ", out));
    }

    static void runBattle() throws Exception {
        contains(run("RunBattle", 2), "Battle over after 5 rounds:", "RunBattle");
    }

    static void asyncBattle() throws Exception {
        List<String> out = run("AsyncBattle", 2);
        contains(out, "Round 3 started", "AsyncBattle");
        Check.that(out.stream().anyMatch(l -> l.matches("Round 3 ended after \\d+ turns")), "AsyncBattle: round 3's end");
        Check.that(!out.contains("Game started"), "AsyncBattle: a game-started handler attached after the start never runs");
    }

    static void recordBattle() throws Exception {
        List<String> out = run("RecordBattle", 2);
        contains(out, "Recordings:", "RecordBattle");
        Check.equal(1L, out.stream().filter(l -> l.matches("  game-[-0-9]+\\.battle\\.gz \\(\\d+ bytes\\)")).count(),
            "RecordBattle lists the one recording");
    }

    static void intentDiagnosticsBattle() throws Exception {
        List<String> out = run("IntentDiagnosticsBattle", 2);
        for (String bot : List.of("Vireo", "SittingDuck")) {
            Check.that(out.stream().anyMatch(l -> l.matches(bot + ": [1-9]\\d* intents")), "intents of " + bot + ":\n" + out);
        }
        Check.that(out.stream().filter(l -> l.matches("  round 1 turn \\d+: speed \\S+, turn \\S+, gun \\S+, fire \\S+")).count()
            >= 10, "IntentDiagnosticsBattle: the first intents of each bot");
    }

    static void controlBattle() throws Exception {
        List<String> out = run("ControlBattle", 2);
        for (String line : List.of("Pausing at turn 5", "Paused; stepping three turns", "Resuming")) {
            contains(out, line, "ControlBattle");
        }
    }

    static void bootProgressBattle() throws Exception {
        run("BootProgressBattle", 2);
    }

    static void teamBattle() throws Exception {
        List<String> out = run("TeamBattle", 3);
        Check.that(out.stream().anyMatch(l -> RESULT.matcher(l).matches() && l.contains("  Duo  ")),
            "TeamBattle: the team's row\n" + out);
    }
}
