package tankarena.testing;

import java.io.ByteArrayOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The server side of a WebSocket, for test peers that play a server by hand: the upgrade request
 * read and answered, frames built byte by byte (any first byte, any mask, so also frames a
 * well-behaved server never sends) and the client's frames read and unmasked. Written from the
 * WebSocket standard, independently of the clients under test, so each can catch the other's faults.
 * Time limits are the caller's (a socket time-out on the stream).
 */
public final class WebSocketFrames {
    private WebSocketFrames() {}

    public static final String GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

    public static final int CONTINUATION = 0x0;
    public static final int TEXT = 0x1;
    public static final int BINARY = 0x2;
    public static final int CLOSE = 0x8;
    public static final int PING = 0x9;
    public static final int PONG = 0xA;

    /** Client frames larger than this are refused: a test never sends one, a broken client might claim one. */
    public static final long MAX_CLIENT_FRAME = 1 << 24;

    /** An upgrade request as the client sent it: request line and headers (names in lower case). */
    public record Request(String line, Map<String, String> headers) {
        public String header(String name) {
            return headers.get(name);
        }
    }

    /** A frame read from the client, its payload unmasked. */
    public record Frame(boolean fin, int rsv, int opcode, boolean masked, byte[] payload) {
        public String text() {
            return new String(payload, StandardCharsets.UTF_8);
        }

        /** The status code of a close frame; -1 when it has none. */
        public int closeCode() {
            return payload.length >= 2 ? ((payload[0] & 0xFF) << 8) | (payload[1] & 0xFF) : -1;
        }
    }

    /** The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key. */
    public static String acceptFor(String key) {
        try {
            byte[] sha = MessageDigest.getInstance("SHA-1").digest((key + GUID).getBytes(StandardCharsets.US_ASCII));
            return Base64.getEncoder().encodeToString(sha);
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);
        }
    }

    /**
     * Reads an upgrade request's head, up to and including the blank line, byte by byte (nothing after
     * it is consumed). Null when the stream ends first or the head grows beyond {@code maxBytes}.
     */
    public static Request readRequest(InputStream in, int maxBytes) throws IOException {
        ByteArrayOutputStream head = new ByteArrayOutputStream();
        int last4 = 0;
        while (head.size() < maxBytes) {
            int c = in.read();
            if (c < 0) {
                return null;
            }
            head.write(c);
            last4 = (last4 << 8) | c;
            if (last4 == 0x0D0A0D0A) {
                String s = head.toString(StandardCharsets.ISO_8859_1);
                String[] lines = s.substring(0, s.length() - 4).split("\r\n");
                Map<String, String> headers = new LinkedHashMap<>();
                for (int i = 1; i < lines.length; i++) {
                    int colon = lines[i].indexOf(':');
                    if (colon > 0) {
                        headers.put(lines[i].substring(0, colon).trim().toLowerCase(), lines[i].substring(colon + 1).trim());
                    }
                }
                return new Request(lines[0], headers);
            }
        }
        return null;
    }

    /** A 101 reply with the given accept value and extra header lines (each ending in CRLF). */
    public static String upgradeReply(String accept, String extraHeaders) {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            + "Sec-WebSocket-Accept: " + accept + "\r\n" + extraHeaders + "\r\n";
    }

    /** The correct 101 reply to {@code request}. */
    public static byte[] acceptingReply(Request request) {
        return utf8(upgradeReply(acceptFor(String.valueOf(request.header("sec-websocket-key"))), ""));
    }

    /** One frame as given: {@code firstByte} (FIN, RSV bits, opcode) as it is, masked only when {@code mask} is given. */
    public static byte[] frame(int firstByte, byte[] payload, byte[] mask) {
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

    /** One unmasked frame, as a server sends it. */
    public static byte[] frame(boolean fin, int opcode, byte[] payload) {
        return frame((fin ? 0x80 : 0) | opcode, payload, null);
    }

    /** A close frame's body: the status code, then the reason in UTF-8. */
    public static byte[] closeBody(int code, String reason) {
        byte[] r = utf8(reason);
        byte[] body = new byte[2 + r.length];
        body[0] = (byte) (code >> 8);
        body[1] = (byte) code;
        System.arraycopy(r, 0, body, 2, r.length);
        return body;
    }

    public static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    public static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        for (byte[] p : parts) {
            b.write(p, 0, p.length);
        }
        return b.toByteArray();
    }

    /**
     * Reads the client's next frame and unmasks it. {@link EOFException} when the stream ends
     * before the frame is whole; an {@link IOException} for a frame beyond {@link #MAX_CLIENT_FRAME}.
     */
    public static Frame readFrame(InputStream in) throws IOException {
        int b0 = readByte(in);
        int b1 = readByte(in);
        long len = b1 & 0x7F;
        if (len == 126) {
            len = ((long) readByte(in) << 8) | readByte(in);
        } else if (len == 127) {
            len = 0;
            for (int i = 0; i < 8; i++) {
                len = (len << 8) | readByte(in);
            }
        }
        if (len < 0 || len > MAX_CLIENT_FRAME) {
            throw new IOException("client frame of " + len + " bytes");
        }
        boolean masked = (b1 & 0x80) != 0;
        byte[] mask = new byte[4];
        if (masked) {
            for (int i = 0; i < 4; i++) {
                mask[i] = (byte) readByte(in);
            }
        }
        byte[] payload = in.readNBytes((int) len);
        if (payload.length < len) {
            throw new EOFException();
        }
        for (int i = 0; i < payload.length; i++) {
            payload[i] ^= mask[i & 3];
        }
        return new Frame((b0 & 0x80) != 0, (b0 >> 4) & 7, b0 & 0x0F, masked, payload);
    }

    private static int readByte(InputStream in) throws IOException {
        int c = in.read();
        if (c < 0) {
            throw new EOFException();
        }
        return c;
    }
}
