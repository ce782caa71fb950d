package tankarena.server;

import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.NetworkInterface;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import tankarena.json.Json;
import tankarena.protocol.Brains;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
import tankarena.protocol.ServerProcess;
import tankarena.protocol.TestObserver;
import tankarena.protocol.WsClient;
import tankarena.testing.Check;
import tankarena.testing.Proc;

/** The server as a process: command line, readiness line, where it listens, how it stops, its output. */
final class ProcessCases {
    private ProcessCases() {}

    static final String STAMP = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}";

    static List<String> command(String... args) {
        List<String> c = new ArrayList<>(List.of("java", "-jar", ServerProcess.serverJar().toString()));
        Collections.addAll(c, args);
        return c;
    }

    /** A port nobody listens on right now. */
    static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            return s.getLocalPort();
        }
    }

    static void readiness() throws Exception {
        // The port in each of its spellings.
        String[][] forms = {{"--port", null}, {"--port=", null}, {"-p", null}, {"-p", ""}};
        for (String[] f : forms) {
            int port = freePort();
            List<String> args = new ArrayList<>();
            if (f[0].endsWith("=") || f[1] != null) {
                args.add(f[0] + port);
            } else {
                args.add(f[0]);
                args.add(Integer.toString(port));
            }
            args.add("--games=classic,1v1");
            try (ServerProcess server = ServerProcess.startExactly(args)) {
                String what = "port given as " + args.get(0) + (args.size() > 2 ? " " + args.get(1) : "");
                Check.equal(port, server.port(), what + ": the readiness line names the port");
                String line = server.proc().stdout().stream().filter(l -> l.contains("Starting server on port")).findFirst().orElse("");
                Check.that(line.matches(STAMP + " \\[INFO\\] Starting server on port " + port
                    + " with supporting game type\\(s\\): classic, 1v1"), what + ": the readiness line: " + line);
                // The port takes a WebSocket at once: the upgrade answered, the handshake sent.
                try (WsClient c = WsClient.connect(port)) {
                    Map<String, Object> hello = c.receive(5000);
                    Check.equal("ServerHandshake", hello == null ? null : hello.get("type"),
                        what + ": a client connecting right after the line is upgraded and handshaken");
                }
            }
        }
        // Nothing but our lines on standard output, nothing at all on standard error.
        try (ServerProcess server = ServerProcess.start()) {
            TestObserver o = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null);
            o.close();
            server.proc().awaitLine(l -> l.contains("Observer left"), 5000);
            List<String> out = server.proc().stdout();
            Check.that(out.get(0).startsWith("Robocode Tank Royale Server 1.1.0"), "the first line names the server: " + out.get(0));
            for (String l : out.subList(1, out.size())) {
                Check.that(l.matches(STAMP + " \\[(INFO|WARN)\\] .*"), "a log line of ours: " + l);
            }
            Check.equal(List.of(), server.proc().stderr(), "nothing on standard error");
        }
    }

    /**
     * The connection the server makes to itself after start-up leaves no trace a user or client sees:
     * no log line, nothing on standard error, no bot in the list, and (when messages are traced, which
     * skips it) no session in the trace but the real clients'.
     */
    static void selfProbeUnseen() throws Exception {
        try (ServerProcess server = ServerProcess.start()) {
            // Time for the probe to come and go, long before any real client would.
            Thread.sleep(1500);
            TestObserver o = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null);
            Check.equal(List.of(), o.bots(), "the first observer sees no bot");
            o.close();
            server.proc().awaitLine(l -> l.contains("Observer left"), 5000);
            List<String> out = server.proc().stdout();
            Check.equal(5, out.size(), "banner, secrets, readiness, the observer's join and leave: " + out);
            Check.that(out.size() > 3 && out.get(3).contains("[INFO] Observer joined"), "the next line is the observer's: " + out);
            Check.equal(List.of(), server.proc().stderr(), "nothing on standard error");
        }
        Path trace = Files.createTempFile("trace", ".jsonl");
        try (ServerProcess server = ServerProcess.start("--trace-messages=" + trace)) {
            Thread.sleep(1500);
            TestObserver o = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null);
            o.close();
            server.proc().awaitLine(l -> l.contains("Observer left"), 5000);
            Check.equal(List.of(o.sessionId()), new ArrayList<>(NimBotCases.traceBySession(trace).keySet()),
                "the trace holds the observer's session alone");
        } finally {
            Files.deleteIfExists(trace);
        }
    }

    /** The listener is bound to 127.0.0.1 only. */
    static void loopbackOnly() throws Exception {
        try (ServerProcess server = ServerProcess.start()) {
            String hexPort = String.format("%04X", server.port());
            List<String> listening = new ArrayList<>();
            for (String file : new String[] {"/proc/net/tcp", "/proc/net/tcp6"}) {
                Path p = Path.of(file);
                if (!Files.exists(p)) {
                    continue;
                }
                for (String l : Files.readAllLines(p)) {
                    String[] f = l.trim().split("\\s+");
                    // local address, remote, state 0A = LISTEN
                    if (f.length > 3 && f[1].endsWith(":" + hexPort) && f[3].equals("0A")) {
                        listening.add(f[1]);
                    }
                }
            }
            Check.equal(List.of("0100007F:" + hexPort), listening, "one listening socket, on 127.0.0.1");
            for (InetAddress a : Collections.list(NetworkInterface.getNetworkInterfaces()).stream()
                    .flatMap(i -> Collections.list(i.getInetAddresses()).stream()).toArray(InetAddress[]::new)) {
                if (a.isLoopbackAddress() || a.isLinkLocalAddress()) {
                    continue;
                }
                boolean refused;
                try (Socket s = new Socket()) {
                    s.connect(new InetSocketAddress(a, server.port()), 1000);
                    refused = false;
                } catch (IOException expected) {
                    refused = true;
                }
                Check.that(refused, "a connection to " + a + " is refused");
            }
        }
    }

    static void stopping() throws Exception {
        // SIGTERM, in the lobby and in a running game.
        for (boolean inGame : new boolean[] {false, true}) {
            ServerProcess server = ServerProcess.start();
            List<ScriptedBot> bots = new ArrayList<>();
            if (inGame) {
                TestObserver ctl = TestObserver.join(server.port(), TestObserver.Role.CONTROLLER, null);
                bots.add(ScriptedBot.named("A").brain(Brains.sittingDuck()).connect(server.port()));
                bots.add(ScriptedBot.named("B").brain(Brains.sittingDuck()).connect(server.port()));
                ctl.send(Messages.startGame(Messages.classicSetup(100), ctl.awaitBots(List.of("A", "B"), 5000)));
                Check.that(ctl.awaitType("TickEventForObserver", 5000) != null, "a game runs");
            }
            server.proc().terminate();
            Integer code = server.proc().awaitExit(5000);
            Check.equal(143, code, (inGame ? "in a game" : "idle") + ": SIGTERM ends the server (128 + 15)");
            for (ScriptedBot b : bots) {
                Check.that(b.socket().awaitClose(5000) != null, "the bots' connections end with it");
            }
        }

        // "quit" on standard input (any case, blanks around it); end of input alone does nothing.
        ProcessBuilder pb = new ProcessBuilder(command("--port", "0"));
        Process p = pb.start();
        try {
            java.io.BufferedReader r = new java.io.BufferedReader(new java.io.InputStreamReader(p.getInputStream(),
                StandardCharsets.UTF_8));
            String line;
            do {
                line = r.readLine();
            } while (line != null && !line.contains("Starting server on port"));
            Check.that(line != null, "the server starts");
            OutputStream in = p.getOutputStream();
            in.write("hello\n".getBytes(StandardCharsets.UTF_8));
            in.flush();
            Check.that(!p.waitFor(500, TimeUnit.MILLISECONDS), "another line on standard input does nothing");
            in.write("  QUIT \n".getBytes(StandardCharsets.UTF_8));
            in.flush();
            Check.that(p.waitFor(5, TimeUnit.SECONDS), "\"quit\" stops the server");
            Check.equal(1, p.exitValue(), "with exit code 1, as the reference server");
            String rest = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            Check.that(rest.contains("[INFO] Stopping server"), "saying so: " + rest);
        } finally {
            p.destroyForcibly();
            p.waitFor(5, TimeUnit.SECONDS);
        }
        try (ServerProcess server = ServerProcess.start()) {
            // Proc gives the server /dev/null as standard input: end of input at once.
            Check.equal(null, server.proc().awaitExit(500), "end of standard input does not stop the server");
        }
    }

    static void badArguments() throws Exception {
        // {args..., expected exit code, text expected on stdout (code 0) or stderr}
        String[][] table = {
            {"--nope", "1", "no such option: --nope"},
            {"extra", "1", "no such option: extra"},
            {"--port", "1", "option --port requires a value"},
            {"--port", "abc", "1", "Port must be a number between 1000 and 65535"},
            {"--port", "80", "1", "Port must be a number between 1000 and 65535"},
            {"--port=70000", "1", "Port must be a number between 1000 and 65535"},
            {"--tps", "fast", "1", "option --tps needs an integer, got \"fast\""},
            {"--announce-version=", "1", "option --announce-version needs a version"},
            {"--no-debug-mode=x", "1", "does not take a value"},
            {"--seed", "x", "1", "option --seed needs an integer"},
            {"--games", " , ", "1", "--games needs at least one game type"},
            {"--enable-initial-position=yes", "1", "does not take a value"},
            {"--help", "0", "--enable-initial-position"},
            {"-h", "0", "Listens on 127.0.0.1 only"},
            {"--version", "0", "Robocode Tank Royale Server 1.1.0"},
            {"--announce-version", "1.4.2", "-v", "0", "Robocode Tank Royale Server 1.4.2"},
        };
        for (String[] c : table) {
            String[] args = java.util.Arrays.copyOf(c, c.length - 2);
            int code = Integer.parseInt(c[c.length - 2]);
            String text = c[c.length - 1];
            Proc p = Proc.start(command(args), null, null);
            Integer exit = p.awaitExit(10_000);
            String what = String.join(" ", args);
            Check.equal(code, exit, what + ": exit code");
            String shown = String.join("\n", code == 0 ? p.stdout() : p.stderr());
            Check.that(shown.contains(text), what + ": says \"" + text + "\":\n" + shown);
            if (code != 0) {
                Check.that(shown.contains("Usage: java -jar"), what + ": shows the usage");
                Check.that(p.stdout().isEmpty(), what + ": nothing on standard output");
            }
        }
    }

    static void portInUse() throws Exception {
        try (ServerSocket taken = new ServerSocket(0, 1, InetAddress.getByName("127.0.0.1"))) {
            int port = taken.getLocalPort();
            Proc p = Proc.start(command("--port", Integer.toString(port)), null, null);
            Integer exit = p.awaitExit(10_000);
            Check.equal(1, exit, "a port in use: exit code 1");
            Check.that(String.join("\n", p.stderr()).contains("port " + port + " is already in use"),
                "says the port is in use: " + p.describe());
            Check.that(p.stdout().stream().noneMatch(l -> l.contains("Starting server")), "and never claims to be ready");
        }
    }

    /**
     * A caller that stops reading the server's output after the readiness line: the server keeps
     * logging into a full pipe, drops lines, and the game still runs to its end.
     */
    static void unreadOutput() throws Exception {
        List<String> args = command("--port", "0");
        Proc p = Proc.start(args, null, null, l -> l.contains("Starting server on port"));
        String ready = p.awaitLine(l -> l.contains("Starting server on port"), 10_000);
        Check.that(ready != null, "the server starts");
        int port = Integer.parseInt(ready.replaceAll(".*on port (\\d+) .*", "$1"));
        TestObserver ctl = TestObserver.join(port, TestObserver.Role.CONTROLLER, null);
        // Each of these logs a WARN line on standard output: 3000 x ~100 bytes fills any pipe.
        Map<String, Object> nobody = Messages.startGame(Messages.classicSetup(1), List.of(Json.obj("host", "127.0.0.1", "port", 1L)));
        for (int i = 0; i < 3000; i++) {
            ctl.send(nobody);
        }
        ScriptedBot hunter = ScriptedBot.named("Hunter").brain(Brains.hunter()).connect(port);
        ScriptedBot duck = ScriptedBot.named("Duck").brain(Brains.sittingDuck()).connect(port);
        ctl.send(Messages.startGame(Messages.classicSetup(2), ctl.awaitBots(List.of("Hunter", "Duck"), 10_000)));
        Map<String, Object> end = ctl.awaitGameOver(60_000);
        Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"),
            "the game ends though nobody reads the server's output");
        Check.that(hunter.awaitReceived("GameEndedEventForBot", 5000) != null, "the bots get their results too");
        Check.equal(null, p.awaitExit(100), "the server still runs");
        ctl.close();
        hunter.close();
        duck.close();
    }
}
