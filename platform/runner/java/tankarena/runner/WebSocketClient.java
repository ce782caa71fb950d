package tankarena.runner;

import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Proxy;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.net.URI;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.util.Base64;
import java.util.Locale;
import java.util.SplittableRandom;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * A WebSocket client for text messages over plain TCP (ws:// only), written on java.net.Socket so that
 * a runner starts in a few milliseconds: the JDK's HTTP client sets up TLS and a few thousand classes
 * before its first connection. Incoming messages are read on a daemon thread of their own and handed
 * to the listener in order; pings are answered; binary messages are ignored. Sending is thread-safe.
 */
public final class WebSocketClient {
    /** Receives what arrives; both methods run on the client's reader thread. */
    public interface Listener {
        void onText(String message);

        /** Called exactly once, when the connection has ended for any reason. */
        void onClosed(String why);
    }

    /** A message larger than this ends the connection rather than the memory. */
    public static final int MAX_MESSAGE_BYTES = 64 << 20;
    private static final int MAX_HEADER_BYTES = 16 << 10;
    private static final String ACCEPT_MAGIC = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

    private static final SplittableRandom SEED = new SplittableRandom();

    private final Socket socket;
    private final InputStream in;
    private final OutputStream out;
    private final Listener listener;
    private final SplittableRandom random;   // null on the accepting side, whose frames are not masked
    private final AtomicBoolean closed = new AtomicBoolean();
    private volatile boolean aborted;

    private final String threadName;

    private WebSocketClient(Socket socket, InputStream in, Listener listener, SplittableRandom random,
                            String threadName) throws IOException {
        this.socket = socket;
        this.in = in;
        this.out = socket.getOutputStream();
        this.listener = listener;
        this.random = random;
        this.threadName = threadName;
    }

    /** Starts handing incoming messages to the listener, on a daemon thread of the client's own. */
    public void start() {
        Thread reader = new Thread(this::readLoop, threadName);
        reader.setDaemon(true);
        reader.start();
    }

    /**
     * Opens a connection and completes the opening handshake within {@code timeoutMs}. Nothing is read
     * until {@link #start}, which reads on a daemon thread named {@code threadName}.
     *
     * @throws IOException when the URL is not ws://, the server can't be reached or refuses the upgrade
     */
    public static WebSocketClient connect(String url, int timeoutMs, Listener listener, String threadName)
            throws IOException {
        URI uri;
        try {
            uri = new URI(url);
        } catch (URISyntaxException e) {
            throw new IOException("not a URL: " + url, e);
        }
        if (!"ws".equalsIgnoreCase(uri.getScheme()) || uri.getHost() == null) {
            throw new IOException("not a ws://host[:port] URL: " + url);
        }
        String host = uri.getHost();
        int port = uri.getPort() < 0 ? 80 : uri.getPort();
        String path = uri.getRawPath() == null || uri.getRawPath().isEmpty() ? "/" : uri.getRawPath();
        if (uri.getRawQuery() != null) {
            path += "?" + uri.getRawQuery();
        }
        long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
        Socket socket = open(host, port, deadline);
        try {
            socket.setTcpNoDelay(true);
            SplittableRandom random;
            synchronized (SEED) {
                random = SEED.split();
            }
            byte[] nonce = new byte[16];
            random.nextBytes(nonce);
            String key = Base64.getEncoder().encodeToString(nonce);
            String hostHeader = (host.indexOf(':') >= 0 ? "[" + host + "]" : host) + (uri.getPort() < 0 ? "" : ":" + port);
            String request = "GET " + path + " HTTP/1.1\r\n"
                + "Host: " + hostHeader + "\r\n"
                + "Upgrade: websocket\r\n"
                + "Connection: Upgrade\r\n"
                + "Sec-WebSocket-Key: " + key + "\r\n"
                + "Sec-WebSocket-Version: 13\r\n\r\n";
            OutputStream o = socket.getOutputStream();
            o.write(request.getBytes(StandardCharsets.ISO_8859_1));
            o.flush();
            InputStream in = new BufferedInputStream(socket.getInputStream(), 1 << 16);
            readUpgradeResponse(socket, in, key, deadline);
            socket.setSoTimeout(0);
            return new WebSocketClient(socket, in, listener, random, threadName);
        } catch (IOException | RuntimeException e) {
            socket.close();
            throw e;
        }
    }

    private static Socket open(String host, int port, long deadline) throws IOException {
        IOException last = null;
        // "localhost" is the loopback interface; naming it saves starting up the name resolver.
        InetAddress[] addresses = host.equalsIgnoreCase("localhost")
            ? new InetAddress[] {InetAddress.getByAddress(host, new byte[] {127, 0, 0, 1}),
                InetAddress.getByAddress(host, new byte[] {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})}
            : InetAddress.getAllByName(host);
        for (InetAddress address : addresses) {
            long left = (deadline - System.nanoTime()) / 1_000_000L;
            if (left <= 0) {
                break;
            }
            // A direct connection: no proxy look-up, which would load the proxy selector and its patterns.
            Socket s = new Socket(Proxy.NO_PROXY);
            try {
                s.connect(new InetSocketAddress(address, port), (int) Math.min(left, Integer.MAX_VALUE));
                return s;
            } catch (IOException e) {
                s.close();
                last = e;
            }
        }
        throw last != null ? last : new SocketTimeoutException("connect timed out");
    }

    /** The lines of an HTTP head, read byte by byte up to its blank line so that nothing after it is taken. */
    private static String[] readHead(Socket socket, InputStream in, long deadline, String what) throws IOException {
        ByteArrayOutputStream head = new ByteArrayOutputStream(256);
        int matched = 0; // of "\r\n\r\n"
        while (matched < 4) {
            long left = (deadline - System.nanoTime()) / 1_000_000L;
            if (left <= 0) {
                throw new SocketTimeoutException("no " + what + " in time");
            }
            socket.setSoTimeout((int) Math.min(left, Integer.MAX_VALUE));
            int b;
            try {
                b = in.read();
            } catch (SocketTimeoutException e) {
                throw new SocketTimeoutException("no " + what + " in time");
            }
            if (b < 0) {
                throw new EOFException("the peer closed the connection during the WebSocket upgrade");
            }
            head.write(b);
            if (head.size() > MAX_HEADER_BYTES) {
                throw new IOException("the " + what + " is too long");
            }
            matched = (b == (matched % 2 == 0 ? '\r' : '\n')) ? matched + 1 : (b == '\r' ? 1 : 0);
        }
        return head.toString(StandardCharsets.ISO_8859_1).split("\r\n");
    }

    /** The value of the header {@code lowerName} among an HTTP head's lines; null when absent. */
    private static String header(String[] lines, String lowerName) {
        String value = null;
        for (int i = 1; i < lines.length; i++) {
            int colon = lines[i].indexOf(':');
            if (colon > 0 && lines[i].substring(0, colon).trim().toLowerCase(Locale.ROOT).equals(lowerName)) {
                value = lines[i].substring(colon + 1).trim();
            }
        }
        return value;
    }

    private static void readUpgradeResponse(Socket socket, InputStream in, String key, long deadline)
            throws IOException {
        String[] lines = readHead(socket, in, deadline, "answer to the WebSocket upgrade");
        String[] status = lines[0].split(" ", 3);
        if (status.length < 2 || !status[0].startsWith("HTTP/") || !status[1].equals("101")) {
            throw new IOException("the server refused the WebSocket upgrade: " + lines[0]);
        }
        String accept = header(lines, "sec-websocket-accept");
        if (!expectedAccept(key).equals(accept)) {
            throw new IOException("the server's WebSocket upgrade has a wrong Sec-WebSocket-Accept: " + accept);
        }
    }

    /** The Sec-WebSocket-Accept value a server must answer to {@code key}. */
    static String expectedAccept(String key) {
        return Base64.getEncoder().encodeToString(sha1((key + ACCEPT_MAGIC).getBytes(StandardCharsets.ISO_8859_1)));
    }

    /**
     * SHA-1 of {@code data}. Written out because the JDK's MessageDigest first sets up the security
     * providers, which costs a runner more start-up time than everything else it does.
     */
    static byte[] sha1(byte[] data) {
        int[] h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        long bits = (long) data.length * 8;
        int padded = ((data.length + 8) / 64 + 1) * 64;
        byte[] msg = new byte[padded];
        System.arraycopy(data, 0, msg, 0, data.length);
        msg[data.length] = (byte) 0x80;
        for (int i = 0; i < 8; i++) {
            msg[padded - 1 - i] = (byte) (bits >>> (8 * i));
        }
        int[] w = new int[80];
        for (int block = 0; block < padded; block += 64) {
            for (int i = 0; i < 16; i++) {
                int at = block + 4 * i;
                w[i] = (msg[at] & 0xFF) << 24 | (msg[at + 1] & 0xFF) << 16 | (msg[at + 2] & 0xFF) << 8 | (msg[at + 3] & 0xFF);
            }
            for (int i = 16; i < 80; i++) {
                w[i] = Integer.rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
            }
            int a = h[0];
            int b = h[1];
            int c = h[2];
            int d = h[3];
            int e = h[4];
            for (int i = 0; i < 80; i++) {
                int f;
                int k;
                if (i < 20) {
                    f = (b & c) | (~b & d);
                    k = 0x5A827999;
                } else if (i < 40) {
                    f = b ^ c ^ d;
                    k = 0x6ED9EBA1;
                } else if (i < 60) {
                    f = (b & c) | (b & d) | (c & d);
                    k = 0x8F1BBCDC;
                } else {
                    f = b ^ c ^ d;
                    k = 0xCA62C1D6;
                }
                int t = Integer.rotateLeft(a, 5) + f + e + k + w[i];
                e = d;
                d = c;
                c = Integer.rotateLeft(b, 30);
                b = a;
                a = t;
            }
            h[0] += a;
            h[1] += b;
            h[2] += c;
            h[3] += d;
            h[4] += e;
        }
        byte[] out = new byte[20];
        for (int i = 0; i < 20; i++) {
            out[i] = (byte) (h[i / 4] >>> (24 - 8 * (i % 4)));
        }
        return out;
    }

    /**
     * The accepting side of a connection that {@code socket} brought in: reads the client's upgrade
     * request within {@code timeoutMs} and answers it. Frames sent from this side are not masked, as
     * a server's are not.
     *
     * @throws IOException when the request is not a WebSocket upgrade or does not come in time
     */
    public static WebSocketClient accept(Socket socket, int timeoutMs, Listener listener, String threadName)
            throws IOException {
        long deadline = System.nanoTime() + timeoutMs * 1_000_000L;
        socket.setTcpNoDelay(true);
        InputStream in = new BufferedInputStream(socket.getInputStream(), 1 << 16);
        String[] lines = readHead(socket, in, deadline, "WebSocket upgrade request");
        String key = header(lines, "sec-websocket-key");
        if (!lines[0].startsWith("GET ") || key == null) {
            socket.getOutputStream().write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"
                .getBytes(StandardCharsets.ISO_8859_1));
            throw new IOException("not a WebSocket upgrade request: " + lines[0]);
        }
        String reply = "HTTP/1.1 101 Switching Protocols\r\n"
            + "Upgrade: websocket\r\n"
            + "Connection: Upgrade\r\n"
            + "Sec-WebSocket-Accept: " + expectedAccept(key) + "\r\n\r\n";
        OutputStream o = socket.getOutputStream();
        o.write(reply.getBytes(StandardCharsets.ISO_8859_1));
        o.flush();
        socket.setSoTimeout(0);
        return new WebSocketClient(socket, in, listener, null, threadName);
    }

    /** Sends one text message. */
    public void send(String text) throws IOException {
        byte[] payload = text.getBytes(StandardCharsets.UTF_8);
        sendFrame(0x1, payload);
    }

    /** Ends the connection at once, without a closing handshake. */
    public void abort() {
        aborted = true;
        try {
            socket.close();
        } catch (IOException e) {
            // Closing a socket only fails when it is closed already.
        }
    }

    public boolean isOpen() {
        return !closed.get();
    }

    /** Sends a close frame with {@code code}, then ends the connection without waiting for the answer. */
    public void close(int code) {
        try {
            sendFrame(0x8, new byte[] {(byte) (code >>> 8), (byte) code});
        } catch (IOException e) {
            // Gone already; ended below either way.
        }
        abort();
    }

    private void sendFrame(int opcode, byte[] payload) throws IOException {
        int n = payload.length;
        int maskBit = random == null ? 0 : 0x80;
        int headerLength = 2 + (n < 126 ? 0 : n <= 0xFFFF ? 2 : 8) + (random == null ? 0 : 4);
        byte[] frame = new byte[headerLength + n];
        frame[0] = (byte) (0x80 | opcode);
        int at;
        if (n < 126) {
            frame[1] = (byte) (maskBit | n);
            at = 2;
        } else if (n <= 0xFFFF) {
            frame[1] = (byte) (maskBit | 126);
            frame[2] = (byte) (n >>> 8);
            frame[3] = (byte) n;
            at = 4;
        } else {
            frame[1] = (byte) (maskBit | 127);
            long len = n;
            for (int i = 0; i < 8; i++) {
                frame[2 + i] = (byte) (len >>> (56 - 8 * i));
            }
            at = 10;
        }
        if (random == null) {
            System.arraycopy(payload, 0, frame, at, n);
            synchronized (out) {
                out.write(frame);
                out.flush();
            }
            return;
        }
        // Every frame from a client is masked with a fresh key.
        int mask;
        synchronized (random) {
            mask = random.nextInt();
        }
        byte[] key = {(byte) (mask >>> 24), (byte) (mask >>> 16), (byte) (mask >>> 8), (byte) mask};
        System.arraycopy(key, 0, frame, at, 4);
        at += 4;
        for (int i = 0; i < n; i++) {
            frame[at + i] = (byte) (payload[i] ^ key[i & 3]);
        }
        synchronized (out) {
            out.write(frame);
            out.flush();
        }
    }

    /**
     * The reader thread's one way out: whatever ends the reading, a close, a broken stream, or anything
     * thrown by the listener's {@code onText} or by the reading itself, the socket is closed and the
     * listener hears of it exactly once, so nobody waits on a connection whose reader has gone.
     */
    private void readLoop() {
        String why = "the connection's reader stopped";
        try {
            why = readFrames();
        } catch (EOFException e) {
            why = "the server closed the connection";
        } catch (IOException e) {
            why = aborted ? "the connection was closed by this side" : "the connection broke: " + e.getMessage();
        } catch (RuntimeException | Error e) {
            why = "the connection's reader failed: " + e;
        } finally {
            abort();
            if (closed.compareAndSet(false, true)) {
                listener.onClosed(why);
            }
        }
    }

    /** Reads frames until a close frame; gives the reason for the end. */
    private String readFrames() throws IOException {
        ByteArrayOutputStream message = new ByteArrayOutputStream();
        boolean inText = false;
        boolean inBinary = false;
        while (true) {
            int b0 = readByte();
            int b1 = readByte();
            boolean fin = (b0 & 0x80) != 0;
            int opcode = b0 & 0x0F;
            if ((b0 & 0x70) != 0) {
                throw new IOException("a frame uses an extension that was not negotiated");
            }
            long length = b1 & 0x7F;
            if (length == 126) {
                length = ((long) readByte() << 8) | readByte();
            } else if (length == 127) {
                length = 0;
                for (int i = 0; i < 8; i++) {
                    length = (length << 8) | readByte();
                }
            }
            boolean masked = (b1 & 0x80) != 0;
            byte[] key = masked ? readBytes(4) : null;
            if (length < 0 || length + message.size() > MAX_MESSAGE_BYTES) {
                throw new IOException("a message is larger than " + MAX_MESSAGE_BYTES + " bytes");
            }
            byte[] payload = readBytes((int) length);
            if (key != null) {
                for (int i = 0; i < payload.length; i++) {
                    payload[i] ^= key[i & 3];
                }
            }
            switch (opcode) {
                case 0x0: // continuation
                    if (!inText && !inBinary) {
                        throw new IOException("a continuation frame without a message to continue");
                    }
                    if (inText) {
                        message.write(payload);
                    }
                    break;
                case 0x1:
                    if (inText || inBinary) {
                        throw new IOException("a new message began before the last one ended");
                    }
                    inText = true;
                    message.write(payload);
                    break;
                case 0x2:
                    if (inText || inBinary) {
                        throw new IOException("a new message began before the last one ended");
                    }
                    inBinary = true;
                    break;
                case 0x8: {
                    String detail = "";
                    if (payload.length >= 2) {
                        int code = ((payload[0] & 0xFF) << 8) | (payload[1] & 0xFF);
                        String reason = new String(payload, 2, payload.length - 2, StandardCharsets.UTF_8);
                        detail = " (" + code + (reason.isEmpty() ? "" : " " + reason) + ")";
                        payload = new byte[] {payload[0], payload[1]};
                    }
                    try {
                        sendFrame(0x8, payload);
                    } catch (IOException e) {
                        // The server may be gone already; the connection ends either way.
                    }
                    return "the server closed the connection" + detail;
                }
                case 0x9:
                    sendFrame(0xA, payload);
                    continue;
                case 0xA:
                    continue;
                default:
                    throw new IOException("a frame with the unknown opcode " + opcode);
            }
            if (fin) {
                if (inText) {
                    listener.onText(message.toString(StandardCharsets.UTF_8));
                }
                message.reset();
                inText = false;
                inBinary = false;
            }
        }
    }

    private int readByte() throws IOException {
        int b = in.read();
        if (b < 0) {
            throw new EOFException();
        }
        return b;
    }

    private byte[] readBytes(int n) throws IOException {
        byte[] bytes = in.readNBytes(n);
        if (bytes.length != n) {
            throw new EOFException();
        }
        return bytes;
    }
}
