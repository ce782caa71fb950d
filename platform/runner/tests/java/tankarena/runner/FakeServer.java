package tankarena.runner;

import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.function.BiConsumer;
import java.util.function.Predicate;

import tankarena.json.Json;
import tankarena.testing.Waits;
import tankarena.testing.WebSocketFrames;

/**
 * A scripted game server for the runner's tests: a WebSocket server on loopback that greets every
 * connection with a ServerHandshake, accepts observer and controller handshakes (answering with the
 * current bot list), records every message it receives, and leaves the rest to the test: the test
 * sets the bot list, sends game events, and reacts to messages through a responder. Written from the
 * WebSocket standard ({@link WebSocketFrames}), independently of the runner's client, so each can
 * catch the other's faults.
 */
final class FakeServer implements AutoCloseable {
    /** One message a client sent. */
    static final class Received {
        final Conn from;
        final Map<String, Object> message;
        final String type;

        Received(Conn from, Map<String, Object> message) {
            this.from = from;
            this.message = message;
            this.type = Json.str(message, "type", "");
        }

        @Override
        public String toString() {
            return from.index + ":" + Json.write(message);
        }
    }

    /** A client connection. */
    final class Conn {
        final int index;
        final Socket socket;
        final String sessionId;
        volatile String role = "none"; // "observer" or "controller" after the handshake
        volatile boolean unmaskedFrame;
        /** Counted down when the connection has ended. */
        final java.util.concurrent.CountDownLatch ended = new java.util.concurrent.CountDownLatch(1);
        private final OutputStream out;

        Conn(int index, Socket socket) throws IOException {
            this.index = index;
            this.socket = socket;
            this.sessionId = "session-" + index + "+/x";
            this.out = socket.getOutputStream();
        }

        void send(Map<String, Object> m) {
            sendFrame(true, WebSocketFrames.TEXT, WebSocketFrames.utf8(Json.write(m)));
        }

        void sendFrame(boolean fin, int opcode, byte[] payload) {
            byte[] f = WebSocketFrames.frame(fin, opcode, payload);
            synchronized (out) {
                try {
                    out.write(f);
                    out.flush();
                } catch (IOException e) {
                    // The client is gone; tests look at what was received.
                }
            }
        }

        void closeAbruptly() {
            try {
                socket.close();
            } catch (IOException e) {
                // Already closed.
            }
        }
    }

    private final ServerSocket listener;
    private final List<Conn> conns = new ArrayList<>();
    private final LinkedBlockingQueue<Received> received = new LinkedBlockingQueue<>();
    private final List<Received> all = new ArrayList<>();
    private volatile List<Object> bots = new ArrayList<>();
    private volatile boolean greet = true;
    private volatile String handshakeAnswer = "list";
    private volatile BiConsumer<Conn, Map<String, Object>> responder = (c, m) -> { };

    FakeServer() throws IOException {
        listener = new ServerSocket(0, 50, InetAddress.getLoopbackAddress());
        Thread t = new Thread(this::acceptLoop, "fake-server-accept");
        t.setDaemon(true);
        t.start();
    }

    String url() {
        return "ws://localhost:" + listener.getLocalPort();
    }

    /** Whether new connections get a ServerHandshake (false: a server that never answers). */
    void greet(boolean on) {
        greet = on;
    }

    /**
     * How observer and controller handshakes are answered: "list" (the bot list, joining the client),
     * "reject" (a close frame 1008 "Invalid secret"), "none" (no answer at all).
     */
    void answerHandshakes(String how) {
        handshakeAnswer = how;
    }

    /** Called with every message received after the ones the server handles itself. */
    void respond(BiConsumer<Conn, Map<String, Object>> r) {
        responder = r;
    }

    /** Sets the bot list and sends it to every observer and controller. */
    void setBots(List<Object> list) {
        bots = new ArrayList<>(list);
        broadcast(Json.obj("type", "BotListUpdate", "bots", bots));
    }

    List<Object> currentBots() {
        return new ArrayList<>(bots);
    }

    /** Sends to every joined observer and controller. */
    void broadcast(Map<String, Object> m) {
        for (Conn c : connections()) {
            if (!c.role.equals("none")) {
                c.send(m);
            }
        }
    }

    List<Conn> connections() {
        synchronized (conns) {
            return new ArrayList<>(conns);
        }
    }

    List<Received> receivedSoFar() {
        synchronized (all) {
            return new ArrayList<>(all);
        }
    }

    /** The next received message matching {@code wanted}, or null after {@code timeoutMs}. */
    Received await(Predicate<Received> wanted, long timeoutMs) throws InterruptedException {
        return Waits.first(received, wanted, timeoutMs);
    }

    Received awaitType(String type, long timeoutMs) throws InterruptedException {
        return await(r -> r.type.equals(type), timeoutMs);
    }

    /** A bot list entry as the server writes one, by the author of {@link TestFiles#scriptBot}. */
    static Map<String, Object> bot(String name, String version, int port) {
        return bot(name, version, List.of("Tester"), port);
    }

    static Map<String, Object> bot(String name, String version, List<String> authors, int port) {
        return Json.obj("name", name, "version", version, "authors", authors, "countryCodes", List.of(),
            "gameTypes", List.of("classic"), "host", "127.0.0.1", "port", (long) port, "sessionId", "s" + port);
    }

    @Override
    public void close() throws IOException {
        listener.close();
        for (Conn c : connections()) {
            c.closeAbruptly();
        }
    }

    private void acceptLoop() {
        int n = 0;
        while (true) {
            Socket s;
            try {
                s = listener.accept();
            } catch (IOException e) {
                return;
            }
            try {
                Conn c = new Conn(n++, s);
                synchronized (conns) {
                    conns.add(c);
                }
                Thread t = new Thread(() -> serve(c), "fake-server-conn-" + c.index);
                t.setDaemon(true);
                t.start();
            } catch (IOException e) {
                // A connection that broke at once.
            }
        }
    }

    private void serve(Conn c) {
        try {
            InputStream in = new BufferedInputStream(c.socket.getInputStream());
            WebSocketFrames.Request request = WebSocketFrames.readRequest(in, 16384);
            if (request != null) {
                OutputStream o = c.socket.getOutputStream();
                o.write(WebSocketFrames.acceptingReply(request));
                o.flush();
                if (greet) {
                    c.send(Json.obj("sessionId", c.sessionId, "name", "Fake server", "variant", "Tank Royale",
                        "version", "0.0.1", "gameTypes", List.of("classic"), "type", "ServerHandshake",
                        "features", Json.obj("debugMode", true, "breakpointMode", false)));
                }
                readFrames(c, in);
            }
        } catch (IOException e) {
            // The client went away.
        }
        c.ended.countDown();
    }

    /** Takes the client's frames until a close frame or the end of the stream. */
    private void readFrames(Conn c, InputStream in) throws IOException {
        ByteArrayOutputStream message = new ByteArrayOutputStream();
        while (true) {
            WebSocketFrames.Frame f = WebSocketFrames.readFrame(in);
            if (!f.masked()) {
                c.unmaskedFrame = true;
            }
            if (f.opcode() == WebSocketFrames.CLOSE) {
                return;
            }
            if (f.opcode() == WebSocketFrames.PONG) {
                received.add(new Received(c, Json.obj("type", "(pong)", "payload", f.text())));
                continue;
            }
            message.writeBytes(f.payload());
            if (!f.fin()) {
                continue;
            }
            Map<String, Object> m;
            try {
                m = Json.parseObject(message.toString(StandardCharsets.UTF_8));
            } catch (Json.ParseException e) {
                m = Json.obj("type", "(not JSON)", "text", message.toString(StandardCharsets.UTF_8));
            }
            message.reset();
            handle(c, m);
        }
    }

    private void handle(Conn c, Map<String, Object> m) {
        Received r = new Received(c, m);
        synchronized (all) {
            all.add(r);
        }
        if ((r.type.equals("ObserverHandshake") || r.type.equals("ControllerHandshake"))
                && c.sessionId.equals(m.get("sessionId"))) {
            if (handshakeAnswer.equals("list")) {
                c.role = r.type.equals("ObserverHandshake") ? "observer" : "controller";
                c.send(Json.obj("type", "BotListUpdate", "bots", bots));
            } else if (handshakeAnswer.equals("reject")) {
                c.sendFrame(true, WebSocketFrames.CLOSE, WebSocketFrames.closeBody(1008, "Invalid secret"));
                c.closeAbruptly();
            }
        }
        received.add(r);
        responder.accept(c, m);
    }
}
