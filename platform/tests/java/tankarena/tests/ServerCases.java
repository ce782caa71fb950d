package tankarena.tests;

import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/** The server process: start-up, where it listens, how it ends, its argument checks and its protocol. */
final class ServerCases {
    private ServerCases() {}

    /** LISTEN sockets on {@code port} from /proc/net/tcp and tcp6, as "address:port" in kernel hex. */
    static List<String> listeners(int port) throws IOException {
        List<String> found = new ArrayList<>();
        String hexPort = String.format("%04X", port);
        for (String table : List.of("/proc/net/tcp", "/proc/net/tcp6")) {
            Path p = Path.of(table);
            if (!Files.exists(p)) {
                continue;
            }
            for (String line : Files.readAllLines(p)) {
                String[] f = line.trim().split("\\s+");
                // f[1] is the local address "ADDR:PORT", f[3] the state; 0A is LISTEN.
                if (f.length > 3 && f[3].equals("0A") && f[1].endsWith(":" + hexPort)) {
                    found.add(f[1]);
                }
            }
        }
        return found;
    }

    static void readyOnLoopback() throws Exception {
        PlatformTests.Server s = PlatformTests.startServer();
        Check.that(s.readyLine.contains("Starting server on port " + s.port),
            "readiness line names the port: " + s.readyLine);
        // 0100007F is 127.0.0.1 as the kernel prints it; a wildcard bind would show 00000000 (or :: in tcp6).
        String hexPort = String.format("%04X", s.port);
        Check.equal(List.of("0100007F:" + hexPort), listeners(s.port), "listening sockets on the server's port");
        // And it serves there: a client that says nothing useful is answered, not ignored.
        try (PlatformTests.Client c = new PlatformTests.Client(s.port)) {
            c.sendLine("{\"type\":\"hello\"}");
            Map<String, Object> answer = c.read();
            Check.equal("rejected", answer == null ? null : Json.str(answer, "type", ""), "answer to an unknown hello");
        }
    }

    static void sigterm() throws Exception {
        PlatformTests.Server s = PlatformTests.startServer();
        try (PlatformTests.Client idle = new PlatformTests.Client(s.port)) {
            // An open client connection must not keep the server alive.
            s.proc.terminate();
            Integer code = s.proc.awaitExit(5_000);
            Check.equal(143, code, "exit status after SIGTERM (128 + 15)\n" + s.proc.describe());
            Check.that(idle.closedByServer(), "client connection closed when the server stopped");
        }
        Check.equal(List.of(), listeners(s.port), "no listener left on the port");
    }

    static void portInUse() throws Exception {
        try (ServerSocket taken = new ServerSocket()) {
            taken.bind(new InetSocketAddress(InetAddress.getByName("127.0.0.1"), 0));
            int port = taken.getLocalPort();
            Proc p = PlatformTests.startServerProcess(List.of("--port", String.valueOf(port)));
            Integer code = p.awaitExit(15_000);
            Check.that(code != null && code != 0, "non-zero exit when the port is taken, got " + code);
            String err = String.join("\n", p.stderr());
            Check.that(err.contains("port " + port + " is already in use"), "clear error on stderr:\n" + err);
            Check.that(p.stdout().stream().noneMatch(l -> l.contains("Starting server on port")),
                "no readiness line when the port is taken");
        }
    }

    /**
     * The server's parent may stop reading its output after the readiness line. The server must go
     * on serving battles once that pipe is full (64 KiB; a few hundred small battles' worth of log).
     */
    static void unreadOutput() throws Exception {
        java.util.function.Predicate<String> ready = l -> l.contains("Starting server on port");
        int port = PlatformTests.freePort();
        Proc p = PlatformTests.startServerProcess(List.of("--port", String.valueOf(port)), ready);
        if (!Check.that(p.awaitLine(ready, 15_000) != null, "readiness line\n" + p.describe())) {
            return;
        }
        String name = "Bot_with_a_long_name_to_fill_the_log_faster_" + "x".repeat(150);
        int completed = 0;
        for (int i = 0; i < 400; i++) {
            try (PlatformTests.Client controller = new PlatformTests.Client(port);
                 PlatformTests.Client bot = new PlatformTests.Client(port)) {
                controller.send(Json.obj("type", "start_battle", "rounds", 1L, "bots", List.of(name)));
                if (!"battle_accepted".equals(Json.str(controller.read(), "type", ""))) {
                    break;
                }
                bot.send(Json.obj("type", "join", "name", name));
                Map<String, Object> last = null;
                for (int k = 0; k < 4; k++) {
                    last = controller.read();
                }
                if (last == null || !"battle_ended".equals(Json.str(last, "type", ""))) {
                    break;
                }
                completed++;
            } catch (java.net.SocketTimeoutException e) {
                break; // a server stuck on its output answers nothing
            }
        }
        Check.equal(400, completed, "battles completed while nobody reads the server's output");
    }

    static void badArguments() throws Exception {
        String[][] cases = {
            {},
            {"--port"},
            {"--port", "abc"},
            {"--port", "0"},
            {"--port", "65536"},
            {"--port", "-5"},
            {"--port", "7654", "--bogus"},
            {"--enable-initial-position"},
        };
        List<Proc> procs = new ArrayList<>();
        for (String[] args : cases) {
            procs.add(PlatformTests.startServerProcess(List.of(args)));
        }
        for (int i = 0; i < cases.length; i++) {
            Proc p = procs.get(i);
            String what = "server " + String.join(" ", cases[i]);
            Check.equal(2, p.awaitExit(15_000), what + ": exit status\n" + p.describe());
            Check.that(String.join("\n", p.stderr()).contains("usage:"), what + ": usage on stderr");
        }
    }

    /** The line protocol, spoken by hand: refusals, one battle at a time, a full battle, a bot leaving. */
    static void protocol() throws Exception {
        PlatformTests.Server s = PlatformTests.startServer();
        int port = s.port;
        String[][] refused = {
            {"not json", "not a JSON object"},
            {"{\"type\":\"hello\"}", "expected a \"start_battle\" or \"join\""},
            {"{\"type\":\"join\",\"name\":\"Vireo\"}", "no battle is waiting"},
            {"{\"type\":\"start_battle\",\"rounds\":0,\"bots\":[\"A\"]}", "\"rounds\""},
            {"{\"type\":\"start_battle\",\"rounds\":1,\"bots\":[]}", "\"bots\""},
            {"{\"type\":\"start_battle\",\"rounds\":1,\"bots\":[\"A\",\"A\"]}", "listed twice"},
        };
        for (String[] c : refused) {
            try (PlatformTests.Client client = new PlatformTests.Client(port)) {
                client.sendLine(c[0]);
                Map<String, Object> m = client.read();
                Check.that(m != null && Json.str(m, "type", "").equals("rejected")
                        && Json.str(m, "reason", "").contains(c[1]),
                    "refusal of " + c[0] + " mentions " + c[1] + ": " + m);
                Check.that(client.closedByServer(), "connection closed after refusing " + c[0]);
            }
        }

        // A battle of one bot has nothing to fight over: every round ends at once, and the events flow.
        try (PlatformTests.Client controller = new PlatformTests.Client(port)) {
            controller.send(Json.obj("type", "start_battle", "rounds", 2L, "bots", List.of("Solo")));
            Check.equal("battle_accepted", Json.str(controller.read(), "type", ""), "start accepted");
            try (PlatformTests.Client second = new PlatformTests.Client(port)) {
                second.send(Json.obj("type", "start_battle", "rounds", 1L, "bots", List.of("X")));
                Map<String, Object> m = second.read();
                Check.that(m != null && Json.str(m, "reason", "").contains("already running"),
                    "second battle refused while one runs: " + m);
            }
            try (PlatformTests.Client stranger = new PlatformTests.Client(port)) {
                stranger.send(Json.obj("type", "join", "name", "Other"));
                Check.equal("rejected", Json.str(stranger.read(), "type", ""), "unexpected bot name refused");
            }
            try (PlatformTests.Client bot = new PlatformTests.Client(port)) {
                bot.send(Json.obj("type", "join", "name", "Solo"));
                List<String> expected = List.of(
                    "{\"type\":\"bot_joined\",\"name\":\"Solo\"}",
                    "{\"type\":\"game_started\",\"bots\":[\"Solo\"]}",
                    "{\"type\":\"round_ended\",\"round\":1,\"results\":[{\"name\":\"Solo\",\"score\":0,\"rank\":1,\"survived\":true}]}",
                    "{\"type\":\"round_ended\",\"round\":2,\"results\":[{\"name\":\"Solo\",\"score\":0,\"rank\":1,\"survived\":true}]}",
                    "{\"type\":\"battle_ended\",\"results\":[{\"name\":\"Solo\",\"totalScore\":0,\"rank\":1,\"firstPlaces\":2,\"survivalCount\":2}]}");
                List<String> got = new ArrayList<>();
                for (int i = 0; i < expected.size(); i++) {
                    Map<String, Object> m = controller.read();
                    got.add(m == null ? "(end of stream)" : Json.write(m));
                }
                Check.equal(expected, got, "controller's messages for a one-bot, two-round battle");
                Check.that(controller.closedByServer(), "controller connection closed after the battle");
                List<String> botTypes = new ArrayList<>();
                Map<String, Object> m;
                while ((m = bot.read()) != null) {
                    botTypes.add(Json.str(m, "type", ""));
                }
                Check.equal(List.of("joined", "round_started", "round_ended", "round_started", "round_ended",
                    "battle_ended"), botTypes, "bot's messages, then end of stream");
            }
        }

        // Two bots played by hand: ticks carry the turn, and a bot that leaves fails the battle by name.
        try (PlatformTests.Client controller = new PlatformTests.Client(port);
             PlatformTests.Client a = new PlatformTests.Client(port);
             PlatformTests.Client b = new PlatformTests.Client(port)) {
            controller.send(Json.obj("type", "start_battle", "rounds", 1L, "bots", List.of("A", "B")));
            Check.equal("battle_accepted", Json.str(controller.read(), "type", ""), "next battle accepted");
            a.send(Json.obj("type", "join", "name", "A"));
            b.send(Json.obj("type", "join", "name", "B"));
            for (PlatformTests.Client bot : List.of(a, b)) {
                Check.equal("joined", Json.str(bot.read(), "type", ""), "join acknowledged");
                Check.equal("round_started", Json.str(bot.read(), "type", ""), "round starts");
            }
            for (long turn = 0; turn < 3; turn++) {
                for (PlatformTests.Client bot : List.of(a, b)) {
                    Map<String, Object> tick = bot.read();
                    Check.that(tick != null && Json.str(tick, "type", "").equals("tick")
                        && Json.integer(tick, "turn", -1) == turn
                        && Json.object(tick.get("me")) != null
                        && Json.number(Json.object(tick.get("me")), "energy", -1) == 100.0,
                        "tick for turn " + turn + ": " + tick);
                    bot.send(Json.obj("type", "intent", "turn", turn, "targetSpeed", 0L));
                }
            }
            Check.equal("tick", Json.str(a.read(), "type", ""), "A gets turn 3");
            b.disconnect();
            List<String> types = new ArrayList<>();
            Map<String, Object> failure = null;
            Map<String, Object> m;
            while ((m = controller.read()) != null) {
                types.add(Json.str(m, "type", ""));
                if (Json.str(m, "type", "").equals("battle_failed")) {
                    failure = m;
                }
            }
            Check.equal(List.of("bot_joined", "bot_joined", "game_started", "battle_failed"), types,
                "controller's messages when a bot leaves mid-round");
            Check.that(failure != null && Json.str(failure, "bot", "").equals("B")
                    && Json.str(failure, "reason", "").contains("disconnected during round 1"),
                "failure names bot B and why: " + failure);
            Check.that(a.closedByServer(), "the other bot's connection is closed");
        }

        // The failed battle is gone: a new one can start.
        try (PlatformTests.Client controller = new PlatformTests.Client(port)) {
            controller.send(Json.obj("type", "start_battle", "rounds", 1L, "bots", List.of("C")));
            Check.equal("battle_accepted", Json.str(controller.read(), "type", ""), "a battle after a failed one");
        }
    }
}
