package tankarena.tests;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.stream.Collectors;
import java.util.stream.Stream;

import tankarena.json.Json;

/**
 * The platform's tests: "java -jar platform_tests.jar CASE", one CTest test per case. Paths come in
 * as system properties set by CMake (platform.serverJar, platform.runnerJar, platform.runnerDir,
 * platform.sourceRoot, platform.stageDir, platform.scratchDir); "java" and "nim" come from PATH.
 *
 * The battle cases run bots compiled by the bots_build case into a staged copy of the bot
 * directories, and copy the executables into a directory of their own, so that the bot processes
 * of one case can be told apart from everything else on the machine by their executable's path.
 */
public final class PlatformTests {
    private PlatformTests() {}

    static Path serverJar;
    static Path runnerJar;
    static Path runnerDir;
    static Path sourceRoot;
    static Path stageDir;
    static Path scratchDir;

    /** The bots: directory relative to the workspace root, and the bot's name. */
    static final String[][] BOTS = {
        {"Vireo_garage", "Vireo"},
        {"common_libs/test_framework/adversaries/SittingDuck", "SittingDuck"},
        {"platform/tests/bots/Crasher", "Crasher"},
    };

    public static void main(String[] args) {
        if (args.length != 1) {
            System.err.println("usage: java -Dplatform.*=... -jar platform_tests.jar CASE");
            System.exit(2);
        }
        String name = args[0];
        try {
            serverJar = setting("platform.serverJar");
            runnerJar = setting("platform.runnerJar");
            runnerDir = setting("platform.runnerDir");
            sourceRoot = setting("platform.sourceRoot");
            stageDir = setting("platform.stageDir");
            scratchDir = setting("platform.scratchDir");
            if (name.equals("measure")) {
                // Timings, not a test: no checks, no pass/fail line.
                Measure.run();
                Proc.killAll();
                System.exit(0);
            }
            run(name);
        } catch (Throwable t) {
            Check.that(false, "case " + name + " ended with " + t);
            t.printStackTrace(System.out);
        } finally {
            Proc.killAll();
        }
        System.out.println(Check.passed() + " passed, " + Check.failed() + " failed");
        System.exit(Check.failed() == 0 && Check.passed() > 0 ? 0 : 1);
    }

    private static Path setting(String key) {
        String v = System.getProperty(key);
        if (v == null || v.isEmpty()) {
            throw new IllegalStateException("system property " + key + " is not set");
        }
        return Path.of(v).toAbsolutePath().normalize();
    }

    private static void run(String name) throws Exception {
        switch (name) {
            case "json": JsonTests.run(); break;
            case "standings": tankarena.server.ServerUnitTests.standings(); break;
            case "simulation": tankarena.server.ServerUnitTests.simulation(); break;
            case "bot_launch": tankarena.runner.RunnerUnitTests.botLaunch(); break;
            case "server_url": tankarena.runner.RunnerUnitTests.serverUrl(); break;
            case "server_ready_on_loopback": ServerCases.readyOnLoopback(); break;
            case "server_sigterm": ServerCases.sigterm(); break;
            case "server_port_in_use": ServerCases.portInUse(); break;
            case "server_bad_arguments": ServerCases.badArguments(); break;
            case "server_protocol": ServerCases.protocol(); break;
            case "server_unread_output": ServerCases.unreadOutput(); break;
            case "bots_build": botsBuild(); break;
            case "battle_vireo_vs_sitting_duck": BattleCases.vireoVsSittingDuck(); break;
            case "battle_deterministic": BattleCases.deterministic(); break;
            case "battle_crasher": BattleCases.crasher(); break;
            case "battle_silent_bot": BattleCases.silentBot(); break;
            case "battle_bot_never_joins": BattleCases.botNeverJoins(); break;
            case "battle_missing_executable": BattleCases.missingExecutable(); break;
            case "runner_sigterm": BattleCases.runnerSigterm(); break;
            case "runner_bad_arguments": BattleCases.runnerBadArguments(); break;
            case "bot_client": BattleCases.botClient(); break;
            default: throw new IllegalArgumentException("no test case named " + name);
        }
    }

    // ------------------------------------------------------------------------------- bots

    /**
     * Copies the bots' sources, their compiler settings and the shared client module into the
     * stage (same layout as the workspace), then runs "nim c src/NAME.nim" in each bot directory,
     * exactly as the battle tests of the project do, and checks where the build went.
     */
    static void botsBuild() throws Exception {
        copyTree(sourceRoot.resolve("common_libs/bot_client"), stageDir.resolve("common_libs/bot_client"));
        for (String[] bot : BOTS) {
            Path from = sourceRoot.resolve(bot[0]);
            Path to = stageDir.resolve(bot[0]);
            Files.createDirectories(to);
            copyTree(from.resolve("src"), to.resolve("src"));
            Files.copy(from.resolve("nim.cfg"), to.resolve("nim.cfg"), StandardCopyOption.REPLACE_EXISTING);
        }
        for (String[] bot : BOTS) {
            Path dir = stageDir.resolve(bot[0]);
            List<String> srcBefore = listing(dir.resolve("src"));
            long start = System.nanoTime();
            Proc nim = Proc.start(List.of("nim", "c", "src/" + bot[1] + ".nim"), dir, null);
            Integer code = nim.awaitExit(90_000);
            System.out.printf("nim c src/%s.nim: %.2f s%n", bot[1], (System.nanoTime() - start) / 1e9);
            if (!Check.equal(0, code, "nim c src/" + bot[1] + ".nim in " + dir + "\n" + nim.describe())) {
                continue;
            }
            Path exe = dir.resolve("out").resolve(bot[1]);
            Check.that(Files.isRegularFile(exe) && Files.isExecutable(exe), "executable at " + exe);
            Check.equal(srcBefore, listing(dir.resolve("src")), "src/ of " + bot[1] + " unchanged by the build");
            List<String> top;
            try (Stream<Path> s = Files.list(dir)) {
                top = s.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
            }
            Check.equal(List.of("nim.cfg", "out", "src"), top, "entries of the bot directory after the build");
            Check.that(Files.isDirectory(dir.resolve("out/nimcache")), "nimcache kept under out/ for " + bot[1]);
        }
    }

    static void copyTree(Path from, Path to) throws IOException {
        if (Files.exists(to)) {
            deleteTree(to);
        }
        try (Stream<Path> s = Files.walk(from)) {
            for (Path p : (Iterable<Path>) s::iterator) {
                Path target = to.resolve(from.relativize(p).toString());
                if (Files.isDirectory(p)) {
                    Files.createDirectories(target);
                } else {
                    Files.copy(p, target, StandardCopyOption.REPLACE_EXISTING);
                }
            }
        }
    }

    static void deleteTree(Path dir) throws IOException {
        if (!Files.exists(dir)) {
            return;
        }
        try (Stream<Path> s = Files.walk(dir)) {
            for (Path p : s.sorted(Comparator.reverseOrder()).collect(Collectors.toList())) {
                Files.delete(p);
            }
        }
    }

    private static List<String> listing(Path dir) throws IOException {
        try (Stream<Path> s = Files.walk(dir)) {
            return s.map(p -> dir.relativize(p).toString()).sorted().collect(Collectors.toList());
        }
    }

    /** A fresh, empty scratch directory for one case. */
    static Path caseDir(String name) throws IOException {
        Path d = scratchDir.resolve(name);
        deleteTree(d);
        Files.createDirectories(d);
        return d;
    }

    /**
     * A bot directory of its own for one case: {@code caseDir/dirName/out/botName}, a copy of the
     * staged build of the bot from the workspace directory {@code stagedDir}.
     */
    static Path botDir(Path caseDir, String dirName, String botName, String stagedDir) throws IOException {
        Path built = stageDir.resolve(stagedDir).resolve("out").resolve(botName);
        if (!Files.isExecutable(built)) {
            throw new IllegalStateException("no staged build at " + built + " (run the bots_build case first)");
        }
        Path dir = caseDir.resolve(dirName);
        Files.createDirectories(dir.resolve("out"));
        Path exe = dir.resolve("out").resolve(botName);
        Files.copy(built, exe, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.COPY_ATTRIBUTES);
        return dir;
    }

    static Path vireo(Path caseDir) throws IOException {
        return botDir(caseDir, "Vireo_garage", "Vireo", BOTS[0][0]);
    }

    static Path sittingDuck(Path caseDir) throws IOException {
        return botDir(caseDir, "SittingDuck", "SittingDuck", BOTS[1][0]);
    }

    static Path crasher(Path caseDir) throws IOException {
        return botDir(caseDir, "Crasher", "Crasher", BOTS[2][0]);
    }

    // ------------------------------------------------------------------------------- server

    static final class Server {
        final Proc proc;
        final int port;
        final String readyLine;

        Server(Proc proc, int port, String readyLine) {
            this.proc = proc;
            this.port = port;
            this.readyLine = readyLine;
        }

        String url() {
            return "ws://localhost:" + port;
        }
    }

    static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket()) {
            s.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0));
            return s.getLocalPort();
        }
    }

    static Proc startServerProcess(List<String> args) throws IOException {
        return startServerProcess(args, null);
    }

    /** With {@code lastLineRead} set, the server's stdout is read up to that line only. */
    static Proc startServerProcess(List<String> args, java.util.function.Predicate<String> lastLineRead)
            throws IOException {
        List<String> cmd = new ArrayList<>(List.of("java", "-jar", serverJar.toString()));
        cmd.addAll(args);
        return Proc.start(cmd, null, null, lastLineRead);
    }

    /** Starts the server on a free port; another taker of the port between our probe and the bind is retried. */
    static Server startServer() throws Exception {
        for (int attempt = 0; attempt < 5; attempt++) {
            int port = freePort();
            Proc p = startServerProcess(List.of("--port", String.valueOf(port), "--enable-initial-position"));
            String ready = p.awaitLine(l -> l.contains("Starting server on port"), 15_000);
            if (ready != null) {
                return new Server(p, port, ready);
            }
            Integer code = p.awaitExit(2_000);
            if (code != null && String.join("\n", p.stderr()).contains("already in use")) {
                continue;
            }
            throw new IllegalStateException("the server did not become ready\n" + p.describe());
        }
        throw new IllegalStateException("no free port found for the server");
    }

    // ------------------------------------------------------------------------------- runner

    static Proc startRunner(List<String> args, Map<String, String> env) throws IOException {
        List<String> cmd = new ArrayList<>(List.of("java", "-cp", runnerDir + ":" + runnerJar, "TestBattleRunner"));
        cmd.addAll(args);
        return Proc.start(cmd, null, env);
    }

    static Proc startBattle(String url, int rounds, List<Path> dirs, Map<String, String> env) throws IOException {
        String joined = dirs.stream().map(Path::toString).collect(Collectors.joining(","));
        return startRunner(List.of("--server-url", url, "--rounds", String.valueOf(rounds), "--bot-dirs", joined), env);
    }

    /** The lines that are events: those whose first non-blank character is "{". */
    static List<String> eventLines(List<String> output) {
        List<String> events = new ArrayList<>();
        for (String line : output) {
            if (line.strip().startsWith("{")) {
                events.add(line);
            }
        }
        return events;
    }

    static List<String> failureLines(List<String> output) {
        return output.stream().filter(l -> l.startsWith("Battle failed:")).collect(Collectors.toList());
    }

    // ------------------------------------------------------------------------------- raw protocol client

    /** A hand-driven protocol client, for checking the server without any bot or runner. */
    static final class Client implements AutoCloseable {
        private final Socket socket;
        private final BufferedReader in;
        private final OutputStream out;

        Client(int port) throws IOException {
            socket = new Socket();
            socket.connect(new InetSocketAddress("127.0.0.1", port), 5000);
            socket.setSoTimeout(10_000);
            in = new BufferedReader(new InputStreamReader(socket.getInputStream(), StandardCharsets.UTF_8));
            out = socket.getOutputStream();
        }

        void sendLine(String line) throws IOException {
            out.write((line + "\n").getBytes(StandardCharsets.UTF_8));
            out.flush();
        }

        void send(Map<String, Object> m) throws IOException {
            sendLine(Json.write(m));
        }

        /** The next message; null at end of stream. Waits 10 s at most. */
        Map<String, Object> read() throws IOException, Json.ParseException {
            String line = in.readLine();
            return line == null ? null : Json.parseObject(line);
        }

        /** True when the server closed the connection (within 10 s). */
        boolean closedByServer() throws IOException {
            try {
                while (true) {
                    if (in.readLine() == null) {
                        return true;
                    }
                }
            } catch (SocketTimeoutException e) {
                return false;
            }
        }

        /** Hangs up, as a bot that crashes would. */
        void disconnect() throws IOException {
            socket.close();
        }

        @Override
        public void close() throws IOException {
            socket.close();
        }
    }
}
