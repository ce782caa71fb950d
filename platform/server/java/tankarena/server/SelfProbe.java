package tankarena.server;

import java.io.BufferedInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Proxy;
import java.net.Socket;
import java.nio.charset.StandardCharsets;

/**
 * Right after start-up the server connects to itself once, as a runner's probe does: a WebSocket
 * upgrade over loopback, the ServerHandshake read, and the connection dropped. The first connection
 * of a fresh JVM is slow (the WebSocket classes load, the session-id generator seeds itself, the
 * handshake is written for the first time); the probe pays that while the server would otherwise be
 * idle, so that the first real client does not.
 *
 * The probe never joins: it is not in any bot list and logs nothing, like any connection that leaves
 * before its handshake. It runs on a daemon thread at the lowest priority and gives up quietly on any
 * failure. It is skipped when messages are traced, so that a trace holds the real clients alone.
 */
final class SelfProbe {
    private static final int TIMEOUT_MS = 5_000;
    /** Any key does: the probe does not check the server's answer, it only waits for it. */
    private static final String REQUEST = "GET /self-probe HTTP/1.1\r\n"
        + "Host: 127.0.0.1\r\n"
        + "Upgrade: websocket\r\n"
        + "Connection: Upgrade\r\n"
        + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        + "Sec-WebSocket-Version: 13\r\n\r\n";
    /** The text the first frame begins with, after the upgrade response's head. */
    private static final byte[] HANDSHAKE_START = "{\"type\":\"ServerHandshake\"".getBytes(StandardCharsets.US_ASCII);

    private SelfProbe() {}

    static void start(int port) {
        Thread t = new Thread(() -> run(port), "self-probe");
        t.setDaemon(true);
        t.setPriority(Thread.MIN_PRIORITY);
        t.start();
    }

    private static void run(int port) {
        try (Socket s = new Socket(Proxy.NO_PROXY)) {
            s.setTcpNoDelay(true);
            s.setSoTimeout(TIMEOUT_MS);
            s.connect(new InetSocketAddress(InetAddress.getByAddress(new byte[] {127, 0, 0, 1}), port), TIMEOUT_MS);
            OutputStream out = s.getOutputStream();
            out.write(REQUEST.getBytes(StandardCharsets.US_ASCII));
            out.flush();
            awaitHandshake(new BufferedInputStream(s.getInputStream()));
        } catch (IOException e) {
            // Nothing was warmed; the first real client pays instead.
        }
    }

    /** Reads until the ServerHandshake's first bytes have come, or the stream ends. */
    private static void awaitHandshake(InputStream in) throws IOException {
        int matched = 0;
        int b;
        while (matched < HANDSHAKE_START.length && (b = in.read()) >= 0) {
            matched = b == HANDSHAKE_START[matched] ? matched + 1 : (b == HANDSHAKE_START[0] ? 1 : 0);
        }
    }
}
