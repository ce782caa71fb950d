package tankarena.server;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.protocol.Brains;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
import tankarena.protocol.ServerProcess;
import tankarena.protocol.TestObserver;
import tankarena.testing.Proc;

/**
 * Timings for platform/server/README.md (not a test): "ninja server_measure".
 * 1. From starting "java -jar <server jar>" to its readiness line, and to the first ServerHandshake
 *    a client receives; median of 10 runs.
 * 2. One-round games between the scripted hunter and sitting duck: wall time from StartGame to
 *    GameEndedEventForObserver, turns played, time per turn; median of 10 games on one server.
 */
public final class Measure {
    private Measure() {}

    public static void main(String[] args) throws Exception {
        try {
            startUp(10);
            games(10);
        } finally {
            Proc.killAll();
        }
        System.exit(0);
    }

    static void startUp(int runs) throws Exception {
        List<Double> ready = new ArrayList<>();
        List<Double> handshake = new ArrayList<>();
        for (int i = 0; i < runs; i++) {
            long t0 = System.nanoTime();
            Proc p = Proc.start(List.of("java", "-jar", ServerProcess.serverJar().toString(), "--port", "0"), null, null);
            String line = p.awaitLine(l -> l.contains("Starting server on port"), 10_000);
            long t1 = System.nanoTime();
            int port = Integer.parseInt(line.replaceAll(".*on port (\\d+) .*", "$1"));
            firstHandshake(port);
            long t2 = System.nanoTime();
            ready.add((t1 - t0) / 1e6);
            handshake.add((t2 - t0) / 1e6);
            p.terminate();
            p.awaitExit(5000);
        }
        System.out.printf("server start to readiness line: median %.0f ms (min %.0f, max %.0f) over %d runs%n",
            median(ready), Collections.min(ready), Collections.max(ready), runs);
        System.out.printf("server start to first ServerHandshake received: median %.0f ms (min %.0f, max %.0f)%n",
            median(handshake), Collections.min(handshake), Collections.max(handshake));
    }

    /**
     * Opens a WebSocket by hand (a raw socket, no client library whose own start-up would be timed)
     * and reads until the ServerHandshake's text has come.
     */
    static void firstHandshake(int port) throws Exception {
        try (java.net.Socket s = new java.net.Socket("127.0.0.1", port)) {
            s.setSoTimeout(10_000);
            s.getOutputStream().write(("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nUpgrade: websocket\r\n"
                + "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                + "Sec-WebSocket-Version: 13\r\n\r\n").getBytes(java.nio.charset.StandardCharsets.US_ASCII));
            java.io.InputStream in = s.getInputStream();
            StringBuilder seen = new StringBuilder();
            byte[] buf = new byte[4096];
            while (seen.indexOf("ServerHandshake") < 0) {
                int n = in.read(buf);
                if (n < 0) {
                    throw new java.io.IOException("closed before the ServerHandshake: " + seen);
                }
                seen.append(new String(buf, 0, n, java.nio.charset.StandardCharsets.ISO_8859_1));
            }
        }
    }

    static void games(int games) throws Exception {
        try (ServerProcess server = ServerProcess.start()) {
            TestObserver ctl = TestObserver.join(server.port(), TestObserver.Role.CONTROLLER, null);
            ScriptedBot.named("Hunter").brain(Brains.hunter()).connect(server.port());
            ScriptedBot.named("Duck").brain(Brains.sittingDuck()).connect(server.port());
            List<Map<String, Object>> bots = ctl.awaitBots(List.of("Hunter", "Duck"), 10_000);
            List<Double> times = new ArrayList<>();
            List<Double> perTurn = new ArrayList<>();
            long turns = 0;
            for (int g = 0; g < games; g++) {
                long t0 = System.nanoTime();
                ctl.send(Messages.startGame(Messages.classicSetup(1), bots));
                Map<String, Object> end = ctl.awaitGameOver(60_000);
                long t1 = System.nanoTime();
                List<Map<String, Object>> rounds = ctl.received("RoundEndedEventForObserver");
                turns = Json.integer(rounds.get(rounds.size() - 1), "turnNumber", 0);
                times.add((t1 - t0) / 1e6);
                perTurn.add((t1 - t0) / 1e6 / turns);
                if (end == null || !"GameEndedEventForObserver".equals(end.get("type"))) {
                    throw new IllegalStateException("game " + g + " did not end");
                }
            }
            System.out.printf("one-round game, scripted hunter vs sitting duck (%d turns): median %.0f ms "
                + "(min %.0f, max %.0f) over %d games, %.2f ms per turn%n",
                turns, median(times), Collections.min(times), Collections.max(times), games, median(perTurn));
        }
    }

    static double median(List<Double> v) {
        List<Double> s = new ArrayList<>(v);
        Collections.sort(s);
        int n = s.size();
        return n % 2 == 1 ? s.get(n / 2) : (s.get(n / 2 - 1) + s.get(n / 2)) / 2;
    }
}
