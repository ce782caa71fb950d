package tankarena.protocol;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

import tankarena.json.Json;
import tankarena.testing.Waits;

/**
 * A test observer or controller: joins with its handshake, then takes the server's messages one
 * at a time, checking each with {@link Checker#check} and keeping them all.
 *
 * <pre>
 *   try (TestObserver ctl = TestObserver.join(port, TestObserver.Role.CONTROLLER, null)) {
 *       List&lt;Map&lt;String, Object&gt;&gt; bots = ctl.awaitBots(List.of("A", "B"), 5000);
 *       ctl.send(Messages.startGame(Messages.classicSetup(1), bots));
 *       Map&lt;String, Object&gt; end = ctl.awaitType("GameEndedEventForObserver", 10_000);
 *       Check.that(ctl.problems().isEmpty(), "every message valid: " + ctl.problems());
 *   }
 * </pre>
 *
 * The server sends a controller everything an observer gets, so one class serves both; commands
 * go out with {@link #send}.
 */
public final class TestObserver implements AutoCloseable {
    public enum Role {
        OBSERVER("ObserverHandshake"), CONTROLLER("ControllerHandshake");

        final String handshake;

        Role(String handshake) {
            this.handshake = handshake;
        }
    }

    private final WsClient ws;
    private final String sessionId;
    private final Map<String, Object> serverHandshake;
    private final List<Map<String, Object>> received = new ArrayList<>();
    private final List<String> problems = new ArrayList<>();
    private List<Map<String, Object>> bots = new ArrayList<>();

    private TestObserver(WsClient ws, Map<String, Object> serverHandshake) {
        this.ws = ws;
        this.serverHandshake = serverHandshake;
        this.sessionId = (String) serverHandshake.get("sessionId");
    }

    /**
     * Connects to 127.0.0.1:{port}, answers the ServerHandshake with the role's handshake (with
     * {@code secret} unless null) and waits for the first BotListUpdate.
     */
    public static TestObserver join(int port, Role role, String secret) throws IOException, InterruptedException {
        WsClient ws = WsClient.connect(port);
        Map<String, Object> hs = ws.receive(5000);
        if (hs == null || !"ServerHandshake".equals(hs.get("type"))) {
            ws.abort();
            throw new IOException("no ServerHandshake from port " + port + ", got " + hs);
        }
        TestObserver o = new TestObserver(ws, hs);
        o.record(hs);
        ws.send(Messages.watcherHandshake(role.handshake, o.sessionId, secret));
        if (o.awaitType("BotListUpdate", 5000) == null) {
            o.close();
            throw new IOException(role + " handshake not answered with BotListUpdate");
        }
        return o;
    }

    private void record(Map<String, Object> m) {
        received.add(m);
        for (String p : Checker.check(m)) {
            problems.add(p);
        }
        if ("BotListUpdate".equals(m.get("type"))) {
            List<Map<String, Object>> list = new ArrayList<>();
            List<Object> raw = Json.array(m.get("bots"));
            if (raw != null) {
                for (Object b : raw) {
                    list.add(Json.object(b));
                }
            }
            bots = list;
        }
    }

    /** The next message, checked and kept; null when none came in time. */
    public Map<String, Object> next(long timeoutMs) throws InterruptedException {
        Map<String, Object> m = ws.receive(timeoutMs);
        if (m != null) {
            record(m);
        }
        return m;
    }

    /** The first message of type {@code type} (earlier ones are kept too); null when none came in time. */
    public Map<String, Object> awaitType(String type, long timeoutMs) throws InterruptedException {
        return await(m -> type.equals(m.get("type")), timeoutMs);
    }

    /** The first message {@code wanted} accepts (earlier ones are kept too); null when none came in time. */
    public Map<String, Object> await(Predicate<Map<String, Object>> wanted, long timeoutMs) throws InterruptedException {
        return Waits.first(this::next, wanted, timeoutMs);
    }

    /**
     * Waits until the bot list holds a bot for each name in {@code names} (a name listed twice needs
     * two bots) and gives those BotInfo objects in the order of {@code names}; null on timeout.
     */
    public List<Map<String, Object>> awaitBots(Collection<String> names, long timeoutMs) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        while (true) {
            List<Map<String, Object>> found = pick(names);
            if (found != null) {
                return found;
            }
            long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
            if (left <= 0 || awaitType("BotListUpdate", left) == null) {
                return pick(names);
            }
        }
    }

    private List<Map<String, Object>> pick(Collection<String> names) {
        List<Map<String, Object>> left = new ArrayList<>(bots);
        List<Map<String, Object>> found = new ArrayList<>();
        for (String n : names) {
            Map<String, Object> hit = null;
            for (Map<String, Object> b : left) {
                if (n.equals(b.get("name"))) {
                    hit = b;
                    break;
                }
            }
            if (hit == null) {
                return null;
            }
            left.remove(hit);
            found.add(hit);
        }
        return found;
    }

    /** Takes messages until the game ends or is aborted; gives that last message, or null on timeout. */
    public Map<String, Object> awaitGameOver(long timeoutMs) throws InterruptedException {
        return await(m -> "GameEndedEventForObserver".equals(m.get("type")) || "GameAbortedEvent".equals(m.get("type")),
            timeoutMs);
    }

    public void send(Map<String, Object> message) throws IOException {
        ws.send(message);
    }

    /** The latest bot list. */
    public List<Map<String, Object>> bots() {
        return new ArrayList<>(bots);
    }

    /** Every message taken so far, ServerHandshake first. */
    public List<Map<String, Object>> received() {
        return new ArrayList<>(received);
    }

    /** The messages taken so far of one type. */
    public List<Map<String, Object>> received(String type) {
        List<Map<String, Object>> out = new ArrayList<>();
        for (Map<String, Object> m : received) {
            if (type.equals(m.get("type"))) {
                out.add(m);
            }
        }
        return out;
    }

    /** Checker problems of every message taken so far; empty when all were valid. */
    public List<String> problems() {
        return new ArrayList<>(problems);
    }

    public String sessionId() {
        return sessionId;
    }

    public Map<String, Object> serverHandshake() {
        return serverHandshake;
    }

    public WsClient socket() {
        return ws;
    }

    @Override
    public void close() {
        ws.close();
    }
}
