package tankarena.bots;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketException;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/**
 * A WebSocket server of the simplest kind, driven step by step by a test: it accepts one
 * connection at a time, does the HTTP upgrade (or a deliberately wrong one), writes hand-made
 * frames, including ones no well-behaved server sends, and reads the client's frames as they
 * arrive. Every read has a time-out.
 */
final class ScriptedPeer implements AutoCloseable {
    static final String GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

    static final int CONTINUATION = 0x0;
    static final int TEXT = 0x1;
    static final int BINARY = 0x2;
    static final int CLOSE = 0x8;
    static final int PING = 0x9;
    static final int PONG = 0xA;

    private final ServerSocket server;

    ScriptedPeer() throws IOException {
        server = new ServerSocket();
        server.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0));
    }

    int port() {
        return server.getLocalPort();
    }

    String url() {
        return "ws://127.0.0.1:" + port();
    }

    /** The next connection, or null when none came within {@code timeoutMs}. */
    Conn accept(long timeoutMs) throws IOException {
        server.setSoTimeout((int) timeoutMs);
        try {
            return new Conn(server.accept());
        } catch (SocketTimeoutException e) {
            return null;
        }
    }

    @Override
    public void close() throws IOException {
        server.close();
    }

    static String acceptFor(String key) {
        try {
            byte[] sha = MessageDigest.getInstance("SHA-1").digest((key + GUID).getBytes(StandardCharsets.US_ASCII));
            return Base64.getEncoder().encodeToString(sha);
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);
        }
    }

    /** An upgrade request as the client sent it: request line and headers (names in lower case). */
    record Request(String line, Map<String, String> headers) {
        String header(String name) {
            return headers.get(name);
        }
    }

    /** A frame read from the client, its payload unmasked. */
    record Frame(boolean fin, int rsv, int opcode, boolean masked, byte[] payload) {
        String text() {
            return new String(payload, StandardCharsets.UTF_8);
        }

        /** The status code of a close frame; -1 when it has none. */
        int closeCode() {
            return payload.length >= 2 ? ((payload[0] & 0xFF) << 8) | (payload[1] & 0xFF) : -1;
        }
    }

    /** Builds one frame from the server side: unmasked unless {@code mask} is given. */
    static byte[] frame(int firstByte, byte[] payload, byte[] mask) {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        b.write(firstByte);
        int maskBit = mask == null ? 0 : 0x80;
        int n = payload.length;
        if (n < 126) {
            b.write(maskBit | n);
        } else if (n < 65536) {
            b.write(maskBit | 126);
            b.write(n >> 8);
            b.write(n);
        } else {
            b.write(maskBit | 127);
            for (int shift = 56; shift >= 0; shift -= 8) {
                b.write((int) ((long) n >> shift));
            }
        }
        if (mask != null) {
            b.write(mask, 0, 4);
        }
        for (int i = 0; i < n; i++) {
            b.write(mask == null ? payload[i] : payload[i] ^ mask[i & 3]);
        }
        return b.toByteArray();
    }

    static byte[] frame(boolean fin, int opcode, byte[] payload) {
        return frame((fin ? 0x80 : 0) | opcode, payload, null);
    }

    static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    static byte[] closeBody(int code, String reason) {
        byte[] r = utf8(reason);
        byte[] body = new byte[2 + r.length];
        body[0] = (byte) (code >> 8);
        body[1] = (byte) code;
        System.arraycopy(r, 0, body, 2, r.length);
        return body;
    }

    static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        for (byte[] p : parts) {
            b.write(p, 0, p.length);
        }
        return b.toByteArray();
    }

    /** One accepted connection. */
    static final class Conn implements AutoCloseable {
        final Socket socket;
        private final InputStream in;
        private final OutputStream out;
        /** Control frames (ping, pong, close) read by {@link #readMessage}, in order. */
        final List<Frame> controls = new ArrayList<>();
        /** Why the last read gave nothing: "eof", "timeout" or the error. */
        String lastEnd = "";

        Conn(Socket socket) throws IOException {
            this.socket = socket;
            socket.setTcpNoDelay(true);
            this.in = socket.getInputStream();
            this.out = socket.getOutputStream();
        }

        /** The client's upgrade request, or null when it did not come within {@code timeoutMs}. */
        Request readRequest(long timeoutMs) throws IOException {
            socket.setSoTimeout((int) timeoutMs);
            ByteArrayOutputStream head = new ByteArrayOutputStream();
            try {
                while (head.size() < 16384) {
                    int c = in.read();
                    if (c < 0) {
                        lastEnd = "eof";
                        return null;
                    }
                    head.write(c);
                    String s = head.toString(StandardCharsets.ISO_8859_1);
                    if (s.endsWith("\r\n\r\n")) {
                        String[] lines = s.substring(0, s.length() - 4).split("\r\n");
                        Map<String, String> headers = new LinkedHashMap<>();
                        for (int i = 1; i < lines.length; i++) {
                            int colon = lines[i].indexOf(':');
                            if (colon > 0) {
                                headers.put(lines[i].substring(0, colon).trim().toLowerCase(),
                                    lines[i].substring(colon + 1).trim());
                            }
                        }
                        return new Request(lines[0], headers);
                    }
                }
            } catch (SocketTimeoutException e) {
                lastEnd = "timeout";
            }
            return null;
        }

        /** Reads the request and answers with a correct 101 reply; the request, or null. */
        Request upgrade(long timeoutMs) throws IOException {
            Request r = readRequest(timeoutMs);
            if (r != null) {
                write(utf8(upgradeReply(acceptFor(String.valueOf(r.header("sec-websocket-key"))), "")));
            }
            return r;
        }

        static String upgradeReply(String accept, String extraHeaders) {
            return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                + "Sec-WebSocket-Accept: " + accept + "\r\n" + extraHeaders + "\r\n";
        }

        void write(byte[]... parts) throws IOException {
            out.write(concat(parts));
            out.flush();
        }

        /** One unfragmented text message. */
        void text(String message) throws IOException {
            write(frame(true, TEXT, utf8(message)));
        }

        void json(Map<String, Object> message) throws IOException {
            text(Json.write(message));
        }

        private int readByte() throws IOException {
            int c = in.read();
            if (c < 0) {
                throw new java.io.EOFException();
            }
            return c;
        }

        /** The client's next frame, or null (see {@link #lastEnd}) when none came in time. */
        Frame readFrame(long timeoutMs) throws IOException {
            socket.setSoTimeout((int) timeoutMs);
            try {
                int b0 = readByte();
                int b1 = readByte();
                long len = b1 & 0x7F;
                if (len == 126) {
                    len = ((long) readByte() << 8) | readByte();
                } else if (len == 127) {
                    len = 0;
                    for (int i = 0; i < 8; i++) {
                        len = (len << 8) | readByte();
                    }
                }
                if (len > (1 << 24)) {
                    throw new IOException("client frame of " + len + " bytes");
                }
                boolean masked = (b1 & 0x80) != 0;
                byte[] mask = new byte[4];
                if (masked) {
                    for (int i = 0; i < 4; i++) {
                        mask[i] = (byte) readByte();
                    }
                }
                byte[] payload = in.readNBytes((int) len);
                if (payload.length < len) {
                    throw new java.io.EOFException();
                }
                for (int i = 0; i < payload.length; i++) {
                    payload[i] ^= mask[i & 3];
                }
                return new Frame((b0 & 0x80) != 0, (b0 >> 4) & 7, b0 & 0x0F, masked, payload);
            } catch (java.io.EOFException e) {
                lastEnd = "eof";
            } catch (SocketTimeoutException e) {
                lastEnd = "timeout";
            } catch (SocketException e) {
                lastEnd = e.toString();
            }
            return null;
        }

        /**
         * The client's next text message parsed as a JSON object; control frames met on the way go
         * to {@link #controls}. Null when the stream ended, a close came or nothing came in time.
         */
        Map<String, Object> readMessage(long timeoutMs) throws IOException {
            long deadline = System.currentTimeMillis() + timeoutMs;
            ByteArrayOutputStream message = new ByteArrayOutputStream();
            while (true) {
                long left = Math.max(1, deadline - System.currentTimeMillis());
                Frame f = readFrame(left);
                if (f == null) {
                    return null;
                }
                if (f.opcode() >= 8) {
                    controls.add(f);
                    if (f.opcode() == CLOSE) {
                        lastEnd = "close";
                        return null;
                    }
                    continue;
                }
                message.write(f.payload(), 0, f.payload().length);
                if (f.fin()) {
                    try {
                        return Json.parseObject(message.toString(StandardCharsets.UTF_8));
                    } catch (Json.ParseException e) {
                        lastEnd = "not JSON: " + message.toString(StandardCharsets.UTF_8);
                        return null;
                    }
                }
            }
        }

        /** Whether the client closes the TCP connection within {@code timeoutMs}; data is dropped. */
        boolean awaitEof(long timeoutMs) throws IOException {
            long deadline = System.currentTimeMillis() + timeoutMs;
            byte[] sink = new byte[4096];
            try {
                while (true) {
                    long left = deadline - System.currentTimeMillis();
                    if (left <= 0) {
                        return false;
                    }
                    socket.setSoTimeout((int) left);
                    if (in.read(sink) < 0) {
                        return true;
                    }
                }
            } catch (SocketTimeoutException e) {
                return false;
            } catch (SocketException e) {
                return true; // reset: gone as well
            }
        }

        @Override
        public void close() throws IOException {
            socket.close();
        }
    }
}
