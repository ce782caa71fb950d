package tankarena.runner;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;

/**
 * CampaignBattleRunner's request lines: every bad line is answered by a "Bad request" line and its
 * end line with status 2, a battle that cannot start by its "Battle failed" line and status 1, the
 * process serves on after each, and the end of its input ends it with status 0. No server is needed:
 * nothing here gets as far as connecting.
 */
final class CampaignToolTests {
    private CampaignToolTests() {}

    private static final long LIMIT_SECONDS = 60;

    /** Runs the tool with {@code input} as its standard input; its exit status, and its output in {@code out}. */
    private static int runTool(Path root, List<String> args, String input, List<String> out) throws Exception {
        List<String> cmd = new ArrayList<>(List.of("java", "-cp", Cases.setting("platform.runnerDir") + ":"
            + Cases.setting("platform.runnerJar"), "CampaignBattleRunner"));
        cmd.addAll(args);
        Path in = root.resolve("in.txt");
        Path output = root.resolve("out.txt");
        Files.writeString(in, input, StandardCharsets.UTF_8);
        Process p = new ProcessBuilder(cmd).redirectInput(in.toFile()).redirectOutput(output.toFile())
            .redirectError(new File("/dev/null")).start();
        if (!p.waitFor(LIMIT_SECONDS, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new AssertionError("CampaignBattleRunner did not end within " + LIMIT_SECONDS + " s");
        }
        out.clear();
        out.addAll(Files.readAllLines(output, StandardCharsets.UTF_8));
        return p.exitValue();
    }

    static void requests() throws Exception {
        Path root = Files.createTempDirectory("campaign_tool");
        try {
            List<String> out = new ArrayList<>();
            for (List<String> args : List.of(List.<String>of(), List.of("--server-url"), List.of("--server-url", "http://x:1"),
                     List.of("--server-url", "ws://localhost"), List.of("--server-url", "ws://localhost:1", "--rounds", "1"))) {
                Check.equal(2, runTool(root, args, "", out), "bad arguments " + args + ": exit status");
                Check.equal(List.of(), out, "bad arguments " + args + ": nothing on stdout");
            }

            Path gone = root.resolve("Gone");
            String[][] cases = {
                // request line, the lines expected in answer
                {"not json", "Bad request: not JSON: not a value at offset 0", "End of battle ?: 2"},
                {"", "Bad request: not JSON: the text ends before a value at offset 0", "End of battle ?: 2"},
                {"[1]", "Bad request: a request is a JSON object {\"id\":N,\"rounds\":N,\"botDirs\":[...]}",
                    "End of battle ?: 2"},
                {"{\"rounds\":1,\"botDirs\":[\"a\"]}", "Bad request: \"id\" must be a whole number of at most 18 digits",
                    "End of battle ?: 2"},
                {"{\"id\":\"3\",\"rounds\":1,\"botDirs\":[\"a\"]}",
                    "Bad request: \"id\" must be a whole number of at most 18 digits", "End of battle ?: 2"},
                {"{\"id\":4,\"rounds\":0,\"botDirs\":[\"a\"]}", "Bad request: \"rounds\" must be a whole number from 1 to 1000",
                    "End of battle 4: 2"},
                {"{\"id\":5,\"rounds\":1.5,\"botDirs\":[\"a\"]}",
                    "Bad request: \"rounds\" must be a whole number from 1 to 1000", "End of battle 5: 2"},
                {"{\"id\":6,\"rounds\":1,\"botDirs\":[]}", "Bad request: \"botDirs\" must be an array of bot directories",
                    "End of battle 6: 2"},
                {"{\"id\":7,\"rounds\":1,\"botDirs\":[\"a\",1]}",
                    "Bad request: \"botDirs\" holds something other than a directory name", "End of battle 7: 2"},
                {"{\"id\":8,\"rounds\":1,\"botDirs\":[\"a\"],\"x\":1}", "Bad request: unknown member \"x\"",
                    "End of battle 8: 2"},
                {"{\"id\":9,\"rounds\":1,\"botDirs\":[\"a\"]}\u0001", "Bad request: not JSON: data after the value at offset 35",
                    "End of battle ?: 2"},
                {"{\"id\":10,\"rounds\":1,\"botDirs\":[\"a\"]}" + " ".repeat(1 << 20),
                    "Bad request: longer than 1048576 characters", "End of battle ?: 2"},
                {"{\"id\":11,\"rounds\":2,\"botDirs\":[\"" + gone + "\",\"" + gone + "\"]}",
                    "Battle failed: Bot path must be a directory: " + gone, "End of battle 11: 1"},
                // The last line has no line end; the end of the input follows.
                {"{\"id\":12,\"rounds\":1,\"botDirs\":[\"" + gone + "\"]}", "Battle failed: Bot path must be a directory: " + gone,
                    "End of battle 12: 1"},
            };
            StringBuilder input = new StringBuilder();
            List<String> expected = new ArrayList<>();
            for (int i = 0; i < cases.length; i++) {
                input.append(cases[i][0]).append(i + 1 < cases.length ? "\n" : "");
                expected.add(cases[i][1]);
                expected.add(cases[i][2]);
            }
            Check.equal(0, runTool(root, List.of("--server-url", "ws://localhost:1"), input.toString(), out),
                "exit status at the end of the input");
            Check.equal(expected, out, "the answers, in order");

            Check.equal(0, runTool(root, List.of("--server-url", "ws://localhost:1"), "", out), "no request at all");
            Check.equal(List.of(), out, "no request, no answer");
        } finally {
            FileTrees.delete(root);
        }
    }
}
