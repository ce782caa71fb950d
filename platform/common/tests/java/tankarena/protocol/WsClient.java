package tankarena.protocol;

import java.io.IOException;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.WebSocket;
import java.nio.ByteBuffer;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionStage;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Predicate;

import tankarena.json.Json;
import tankarena.testing.Waits;

/**
 * A WebSocket client for tests, on the JDK's {@code java.net.http.WebSocket}: one JSON message per
 * text frame, received into a queue and taken with a deadline.
 *
 * <pre>
 *   try (WsClient c = WsClient.connect(port)) {
 *       Map&lt;String, Object&gt; hs = c.receive(5000);         // ServerHandshake
 *       c.send(Json.obj("type", "ObserverHandshake", ...));
 *       Map&lt;String, Object&gt; list = c.awaitType("BotListUpdate", 5000);
 *   }
 * </pre>
 *
 * Every received text is kept ({@link #history()}), parsed or not. {@link #receive} gives the next
 * message as an object (null on timeout; {@link AssertionError} for text that is not a JSON object);
 * {@link #awaitType} skips to the first message of a type. After the peer closes,
 * {@link #awaitClose} gives its close code and {@link #closeReason()} its reason. {@link #close}
 * does a clean close handshake, {@link #abort} drops the TCP connection without one.
 */
public final class WsClient implements AutoCloseable {
    /** Put into the queue when the connection has closed; never handed out. */
    private static final String CLOSED = new String("<closed>");

    private final WebSocket socket;
    private final LinkedBlockingQueue<String> inbox;
    private final List<String> history;
    private final CountDownLatch closed;
    private final int[] closeCode;
    private final String[] closeReason;
    private final long[] pongs;

    private WsClient(WebSocket socket, Listener listener) {
        this.socket = socket;
        this.inbox = listener.inbox;
        this.history = listener.history;
        this.closed = listener.closed;
        this.closeCode = listener.closeCode;
        this.closeReason = listener.closeReason;
        this.pongs = listener.pongs;
    }

    /**
     * Connects to ws://127.0.0.1:{port}/. The server prints its readiness line before its WebSocket
     * library is loaded, so a connection right after it waits for that: half a second on an idle
     * machine, several on a loaded one, hence the generous limit.
     */
    public static WsClient connect(int port) throws IOException {
        return connect("ws://127.0.0.1:" + port + "/", 15_000);
    }

    /** Connects to {@code url}, waiting at most {@code timeoutMs} for the upgrade. */
    public static WsClient connect(String url, long timeoutMs) throws IOException {
        Listener listener = new Listener();
        HttpClient http = HttpClient.newBuilder().connectTimeout(Duration.ofMillis(timeoutMs)).build();
        try {
            WebSocket ws = http.newWebSocketBuilder().connectTimeout(Duration.ofMillis(timeoutMs))
                .buildAsync(URI.create(url), listener).get(timeoutMs, TimeUnit.MILLISECONDS);
            return new WsClient(ws, listener);
        } catch (ExecutionException e) {
            throw new IOException("cannot connect to " + url + ": " + e.getCause(), e.getCause());
        } catch (TimeoutException e) {
            throw new IOException("no WebSocket upgrade from " + url + " within " + timeoutMs + " ms");
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IOException("interrupted");
        }
    }

    private static final class Listener implements WebSocket.Listener {
        final LinkedBlockingQueue<String> inbox = new LinkedBlockingQueue<>();
        final List<String> history = new ArrayList<>();
        final CountDownLatch closed = new CountDownLatch(1);
        final int[] closeCode = {-1};
        final String[] closeReason = {null};
        final long[] pongs = {0};
        private final StringBuilder partial = new StringBuilder();

        @Override
        public CompletionStage<?> onText(WebSocket ws, CharSequence data, boolean last) {
            partial.append(data);
            if (last) {
                String text = partial.toString();
                partial.setLength(0);
                synchronized (history) {
                    history.add(text);
                }
                inbox.add(text);
            }
            ws.request(1);
            return null;
        }

        @Override
        public CompletionStage<?> onPong(WebSocket ws, ByteBuffer message) {
            synchronized (pongs) {
                pongs[0]++;
                pongs.notifyAll();
            }
            ws.request(1);
            return null;
        }

        @Override
        public CompletionStage<?> onBinary(WebSocket ws, ByteBuffer data, boolean last) {
            ws.request(1);
            return null;
        }

        @Override
        public CompletionStage<?> onClose(WebSocket ws, int statusCode, String reason) {
            closeCode[0] = statusCode;
            closeReason[0] = reason;
            finish();
            return null;
        }

        @Override
        public void onError(WebSocket ws, Throwable error) {
            finish();
        }

        private void finish() {
            synchronized (closed) {
                if (closed.getCount() > 0) {
                    closed.countDown();
                    inbox.add(CLOSED);
                }
            }
        }
    }

    /** Sends {@code message} as JSON in one text frame. */
    public void send(Map<String, Object> message) throws IOException {
        sendText(Json.write(message));
    }

    /** Sends {@code text} as it is, in one text frame. */
    public synchronized void sendText(String text) throws IOException {
        await(socket.sendText(text, true), "send");
    }

    /** Sends a ping and waits for the matching pong; false when none came in time. */
    public boolean ping(long timeoutMs) throws IOException, InterruptedException {
        long before;
        synchronized (pongs) {
            before = pongs[0];
        }
        synchronized (this) {
            await(socket.sendPing(ByteBuffer.wrap(new byte[] {1, 2, 3})), "ping");
        }
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        synchronized (pongs) {
            while (pongs[0] == before) {
                long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
                if (left <= 0) {
                    return false;
                }
                pongs.wait(left);
            }
        }
        return true;
    }

    private static void await(CompletableFuture<WebSocket> f, String what) throws IOException {
        try {
            f.get(10, TimeUnit.SECONDS);
        } catch (ExecutionException e) {
            throw new IOException(what + " failed: " + e.getCause(), e.getCause());
        } catch (TimeoutException e) {
            throw new IOException(what + " did not complete within 10 s");
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IOException("interrupted");
        }
    }

    /** The next text received, or null when none comes within {@code timeoutMs} or the connection closed. */
    public String receiveText(long timeoutMs) throws InterruptedException {
        String s = inbox.poll(timeoutMs, TimeUnit.MILLISECONDS);
        if (s == CLOSED) {
            inbox.add(CLOSED); // stays closed for later calls
            return null;
        }
        return s;
    }

    /** The next message as a JSON object, or null (see {@link #receiveText}). */
    public Map<String, Object> receive(long timeoutMs) throws InterruptedException {
        String s = receiveText(timeoutMs);
        return s == null ? null : parse(s);
    }

    /** The first message of type {@code type}, skipping others; null when none came in time. */
    public Map<String, Object> awaitType(String type, long timeoutMs) throws InterruptedException {
        return await(m -> type.equals(m.get("type")), timeoutMs);
    }

    /** The first message that {@code wanted} accepts, skipping others; null when none came in time. */
    public Map<String, Object> await(Predicate<Map<String, Object>> wanted, long timeoutMs) throws InterruptedException {
        return Waits.first(this::receive, wanted, timeoutMs);
    }

    /** Every text received so far, in order, including those not yet taken. */
    public List<String> history() {
        synchronized (history) {
            return new ArrayList<>(history);
        }
    }

    static Map<String, Object> parse(String text) {
        try {
            Map<String, Object> m = Json.object(Json.parse(text));
            if (m == null) {
                throw new AssertionError("received a JSON value that is not an object: " + text);
            }
            return m;
        } catch (Json.ParseException e) {
            throw new AssertionError("received text that is not JSON (" + e.getMessage() + "): " + text);
        }
    }

    /** Waits for the connection to close; gives the peer's close code, -1 for none (dropped), null on timeout. */
    public Integer awaitClose(long timeoutMs) throws InterruptedException {
        if (!closed.await(timeoutMs, TimeUnit.MILLISECONDS)) {
            return null;
        }
        return closeCode[0];
    }

    /** The reason of the peer's close frame, or null. */
    public String closeReason() {
        return closeReason[0];
    }

    public boolean isClosed() {
        return closed.getCount() == 0;
    }

    /** Clean close (1000) and a short wait for the server's answer; nothing when already closed. */
    @Override
    public void close() {
        if (isClosed()) {
            socket.abort();
            return;
        }
        try {
            if (!socket.isOutputClosed()) {
                socket.sendClose(WebSocket.NORMAL_CLOSURE, "bye").get(2, TimeUnit.SECONDS);
            }
            closed.await(2, TimeUnit.SECONDS);
        } catch (ExecutionException | TimeoutException e) {
            // Already closing or gone.
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        } finally {
            socket.abort();
        }
    }

    /** Drops the connection at once, without a close frame (like a killed process); it counts as closed. */
    public void abort() {
        socket.abort();
        synchronized (closed) {
            if (closed.getCount() > 0) {
                closed.countDown();
                inbox.add(CLOSED);
            }
        }
    }
}
