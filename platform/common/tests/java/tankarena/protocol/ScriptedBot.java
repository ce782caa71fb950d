package tankarena.protocol;

import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

import tankarena.json.Json;

/**
 * A bot for tests, driven by a {@link Brain}: it joins with a BotHandshake, answers
 * GameStartedEventForBot with BotReady and every TickEventForBot with the intent its brain gives.
 * Runs on its own thread; every message it receives is checked with {@link Checker#check} and kept.
 *
 * <pre>
 *   ScriptedBot duck = ScriptedBot.named("Duck").brain(tick -&gt; Json.obj()).connect(port);
 *   ...
 *   Map&lt;String, Object&gt; end = duck.awaitReceived("GameEndedEventForBot", 10_000);
 * </pre>
 */
public final class ScriptedBot implements AutoCloseable {
    /** Decides the bot's answer to each tick. */
    public interface Brain {
        /** The intent's members for this tick ("type" is added), or null to send no intent. */
        Map<String, Object> onTick(Map<String, Object> tick);
    }

    /** How a ScriptedBot joins; {@link #connect} starts it. */
    public static final class Builder {
        private final String name;
        private String version = "1.0";
        private final Map<String, Object> extra = Json.obj();
        private boolean ready = true;
        private Brain brain = tick -> Json.obj();

        private Builder(String name) {
            this.name = name;
        }

        public Builder version(String v) {
            version = v;
            return this;
        }

        /** An extra handshake member, e.g. ("initialPosition", obj("x", 100.0, ...)) or ("secret", "s"). */
        public Builder handshake(String key, Object value) {
            extra.put(key, value);
            return this;
        }

        /** Never sends BotReady. */
        public Builder noReady() {
            ready = false;
            return this;
        }

        public Builder brain(Brain b) {
            brain = b;
            return this;
        }

        /** Connects to 127.0.0.1:{port} and starts answering on its own thread. */
        public ScriptedBot connect(int port) throws IOException {
            ScriptedBot bot = new ScriptedBot(this, WsClient.connect(port));
            bot.thread.start();
            return bot;
        }
    }

    private final Builder options;
    private final WsClient ws;
    private final Thread thread;
    private final List<Map<String, Object>> received = new ArrayList<>();
    private final List<Map<String, Object>> sent = new ArrayList<>();
    private final List<String> problems = new ArrayList<>();
    private volatile String sessionId;
    private volatile int myId = -1;

    public static Builder named(String name) {
        return new Builder(name);
    }

    private ScriptedBot(Builder options, WsClient ws) {
        this.options = options;
        this.ws = ws;
        this.thread = new Thread(this::loop, "bot " + options.name);
        this.thread.setDaemon(true);
    }

    private void loop() {
        try {
            while (true) {
                String text = ws.receiveText(60_000);
                if (text == null) {
                    if (ws.isClosed()) {
                        return;
                    }
                    continue;
                }
                Map<String, Object> m;
                try {
                    m = WsClient.parse(text);
                } catch (AssertionError e) {
                    synchronized (this) {
                        problems.add(e.getMessage());
                        notifyAll();
                    }
                    continue;
                }
                synchronized (this) {
                    received.add(m);
                    problems.addAll(Checker.check(m));
                    notifyAll();
                }
                answer(m);
            }
        } catch (InterruptedException | IOException e) {
            // Closed under us: the test is over with this bot.
        }
    }

    private void answer(Map<String, Object> m) throws IOException {
        String type = String.valueOf(m.get("type"));
        switch (type) {
            case "ServerHandshake":
                sessionId = (String) m.get("sessionId");
                Map<String, Object> hs = Messages.botHandshake(sessionId, options.name, options.version);
                hs.putAll(options.extra);
                send(hs);
                break;
            case "GameStartedEventForBot":
                myId = (int) Json.integer(m, "myId", -1);
                if (options.ready) {
                    send(Json.obj("type", "BotReady"));
                }
                break;
            case "TickEventForBot":
                Map<String, Object> intent = options.brain.onTick(m);
                if (intent != null && !ws.isClosed()) {
                    Map<String, Object> msg = Json.obj();
                    msg.putAll(intent);
                    msg.put("type", "BotIntent");
                    send(msg);
                }
                break;
            default:
        }
    }

    /** Sends a message of our own choosing on the bot's connection. */
    public void send(Map<String, Object> message) throws IOException {
        synchronized (this) {
            sent.add(message);
        }
        ws.send(message);
    }

    /** Sends raw text on the bot's connection. */
    public void sendText(String text) throws IOException {
        ws.sendText(text);
    }

    /** The first received message of {@code type} (looking at all received so far), or null on timeout. */
    public Map<String, Object> awaitReceived(String type, long timeoutMs) throws InterruptedException {
        return awaitReceived(m -> type.equals(m.get("type")), timeoutMs);
    }

    /** The first received message {@code wanted} accepts, or null on timeout. */
    public synchronized Map<String, Object> awaitReceived(Predicate<Map<String, Object>> wanted, long timeoutMs)
            throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        while (true) {
            for (Map<String, Object> m : received) {
                if (wanted.test(m)) {
                    return m;
                }
            }
            long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
            if (left <= 0) {
                return null;
            }
            wait(left);
        }
    }

    public synchronized List<Map<String, Object>> received() {
        return new ArrayList<>(received);
    }

    public synchronized List<Map<String, Object>> received(String type) {
        List<Map<String, Object>> out = new ArrayList<>();
        for (Map<String, Object> m : received) {
            if (type.equals(m.get("type"))) {
                out.add(m);
            }
        }
        return out;
    }

    /** Every message this bot sent, handshake included. */
    public synchronized List<Map<String, Object>> sent() {
        return new ArrayList<>(sent);
    }

    /** Checker problems of every received message; empty when all were valid. */
    public synchronized List<String> problems() {
        return new ArrayList<>(problems);
    }

    public String name() {
        return options.name;
    }

    public String sessionId() {
        return sessionId;
    }

    /** The participant id from GameStartedEventForBot, -1 before. */
    public int myId() {
        return myId;
    }

    public WsClient socket() {
        return ws;
    }

    /** Drops the connection without a close frame, like a crashing bot. */
    public void abort() {
        ws.abort();
    }

    @Override
    public void close() {
        ws.close();
    }
}
