package tankarena.runner;

import java.io.IOException;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

import tankarena.json.Json;

/**
 * One WebSocket connection to a game server in one role. A probe only waits for the server's
 * handshake; an observer or a controller answers it with its own handshake and counts as joined once
 * the server has sent it the bot list. Every message after that goes to the handler, on the
 * connection's reader thread.
 */
public final class ServerSession implements WebSocketClient.Listener {
    public static final String RUNNER_NAME = "Robocode Tank Royale Battle Runner";
    public static final String RUNNER_VERSION = "1.1.0";
    /** The observers' tick, the one message that comes every turn. */
    public static final String TICK = "TickEventForObserver";

    /** The roles a connection can have. */
    public enum Role {
        PROBE(null),
        OBSERVER("ObserverHandshake"),
        CONTROLLER("ControllerHandshake");

        final String handshakeType;

        Role(String handshakeType) {
            this.handshakeType = handshakeType;
        }
    }

    /** Receives the server's messages after the handshake, and the end of the connection. */
    public interface Handler {
        void onMessage(String type, Map<String, Object> message);

        /**
         * A tick after the handshake, instead of {@link #onMessage}: its text (checked to be well-formed
         * JSON) and its top-level members other than objects and arrays (from {@link Json#parseMembers}),
         * so that the handler decodes only what it reads. By default the whole message goes to onMessage.
         */
        default void onTick(String text, Map<String, Object> members) {
            try {
                onMessage(TICK, Json.parseObject(text));
            } catch (Json.ParseException e) {
                throw new IllegalStateException("a checked message did not parse", e);
            }
        }

        /** The text of a message after the handshake, exactly as it came, just before {@link #onMessage}. */
        default void onText(String type, String text) {}

        /**
         * Whether {@link #onMessage} is to be called once the connection has joined. A connection whose
         * handler answers false leaves the messages unparsed: every tick costs nothing but its reading.
         */
        default boolean wantsMessages() {
            return true;
        }

        void onClosed(String why);
    }

    /** Why a connection could not be set up: it did not open, it was closed, or the handshake took too long. */
    public static final class SetupException extends Exception {
        private static final long serialVersionUID = 1L;
        public final boolean timedOut;

        SetupException(String message, boolean timedOut, Throwable cause) {
            super(message, cause);
            this.timedOut = timedOut;
        }
    }

    private final Role role;
    private final String secret;
    private final Handler handler;
    private final CountDownLatch joined = new CountDownLatch(1);
    private volatile WebSocketClient socket;
    private volatile String closedWhy;
    private volatile String sessionId;
    private volatile Map<String, Object> serverHandshake;
    private volatile boolean accepted;

    private ServerSession(Role role, String secret, Handler handler) {
        this.role = role;
        this.secret = secret;
        this.handler = handler;
    }

    /**
     * Connects in {@code role} and waits up to {@code timeoutMs} for the handshake to finish. A probe
     * is aborted as soon as the server's handshake has arrived.
     */
    public static ServerSession open(String url, Role role, String secret, int timeoutMs, Handler handler)
            throws SetupException, InterruptedException {
        ServerSession s = new ServerSession(role, secret, handler);
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        try {
            s.socket = WebSocketClient.connect(url, timeoutMs, s, "server-" + role.name().toLowerCase(java.util.Locale.ROOT));
            s.socket.start();
        } catch (IOException e) {
            throw new SetupException(e.getMessage(), e instanceof java.net.SocketTimeoutException, e);
        }
        boolean done = s.joined.await(Math.max(0, deadline - System.nanoTime()), TimeUnit.NANOSECONDS);
        if (role == Role.PROBE) {
            s.socket.abort();
        }
        if (!s.accepted) {
            s.socket.abort();
            boolean closed = done && s.closedWhy != null;
            throw new SetupException(closed ? s.closedWhy : "no handshake within " + timeoutMs + " ms", !closed, null);
        }
        return s;
    }

    /** Like {@link #open}, on a thread of its own, so that several connections are set up at once. */
    public static Opening openAsync(String url, Role role, String secret, int timeoutMs, Handler handler) {
        return new Opening(url, role, secret, timeoutMs, handler);
    }

    /** A connection being set up on its own thread. */
    public static final class Opening {
        private final CountDownLatch done = new CountDownLatch(1);
        private ServerSession session;   // guarded by this
        private SetupException failure;  // guarded by this
        private boolean abandoned;       // guarded by this

        private Opening(String url, Role role, String secret, int timeoutMs, Handler handler) {
            Thread t = new Thread(() -> {
                ServerSession s = null;
                SetupException e = null;
                try {
                    s = open(url, role, secret, timeoutMs, handler);
                } catch (SetupException x) {
                    e = x;
                } catch (InterruptedException x) {
                    e = new SetupException("interrupted", false, x);
                }
                synchronized (this) {
                    if (abandoned && s != null) {
                        s.abort();
                    }
                    session = s;
                    failure = e;
                }
                done.countDown();
            }, "server-open-" + role.name().toLowerCase(java.util.Locale.ROOT));
            t.setDaemon(true);
            t.start();
        }

        /** Waits for the connection to be set up. */
        public ServerSession await() throws SetupException, InterruptedException {
            done.await();
            synchronized (this) {
                if (failure != null) {
                    throw failure;
                }
                return session;
            }
        }

        /** The connection is not wanted after all: it is ended as soon as it exists. */
        public void abandon() {
            synchronized (this) {
                abandoned = true;
                if (session != null) {
                    session.abort();
                }
            }
        }
    }

    public void send(Map<String, Object> message) throws IOException {
        WebSocketClient ws = socket;
        if (ws == null || !ws.isOpen()) {
            throw new IOException("the connection to the server is closed");
        }
        ws.send(Json.write(message));
    }

    /** The server's handshake on this connection, null before it arrived. */
    public Map<String, Object> serverHandshake() {
        return serverHandshake;
    }

    public boolean isOpen() {
        WebSocketClient ws = socket;
        return ws != null && ws.isOpen();
    }

    /** Ends the connection without a closing handshake, as the server treats every close alike. */
    public void abort() {
        WebSocketClient ws = socket;
        if (ws != null) {
            ws.abort();
        }
    }

    @Override
    public void onText(String text) {
        if (accepted && (handler == null || !handler.wantsMessages())) {
            return;
        }
        Map<String, Object> m;
        try {
            // After the handshake the grammar of every message is checked, but a tick's nested values
            // are not built here: the handler decodes what it needs of them.
            m = accepted ? Json.parseMembers(text) : Json.parseObject(text);
        } catch (Json.ParseException e) {
            Log.warning("Ignoring a message from the server that is not a JSON object (" + e.getMessage() + "): "
                + Log.clip(text));
            return;
        }
        String type = Json.str(m, "type", "");
        if (accepted) {
            handler.onText(type, text);
            if (type.equals(TICK)) {
                handler.onTick(text, m);
                return;
            }
            try {
                m = Json.parseObject(text);
            } catch (Json.ParseException e) {
                throw new IllegalStateException("a checked message did not parse", e);
            }
            handler.onMessage(type, m);
            return;
        }
        if (type.equals("ServerHandshake") && sessionId == null) {
            serverHandshake = m;
            sessionId = Json.str(m, "sessionId", "");
            if (role == Role.PROBE) {
                join();
                return;
            }
            try {
                socket.send(Json.write(Json.obj("type", role.handshakeType, "sessionId", sessionId,
                    "name", RUNNER_NAME, "version", RUNNER_VERSION, "author", null, "secret", secret)));
            } catch (IOException e) {
                // The reader sees the broken connection next and reports it.
            }
        } else if (type.equals("BotListUpdate") && sessionId != null) {
            // The bot list at joining goes to the handler before the opener goes on, so that it is known then.
            if (handler != null) {
                handler.onMessage(type, m);
            }
            join();
        }
    }

    private void join() {
        accepted = true;
        joined.countDown();
    }

    @Override
    public void onClosed(String why) {
        closedWhy = why;
        joined.countDown();
        if (accepted && handler != null) {
            handler.onClosed(why);
        }
    }
}
