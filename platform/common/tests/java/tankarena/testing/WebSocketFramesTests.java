package tankarena.testing;

import java.io.ByteArrayInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Map;

/** The scripted peers' WebSocket framing, against the examples of the WebSocket standard. */
final class WebSocketFramesTests {
    private WebSocketFramesTests() {}

    private static byte[] hex(String s) {
        return HexFormat.of().parseHex(s.replace(" ", ""));
    }

    static void run() throws Exception {
        Check.equal("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", WebSocketFrames.acceptFor("dGhlIHNhbXBsZSBub25jZQ=="),
            "the accept value of the standard's example key");

        // Frames as built: the standard's examples, and each length form at its edges.
        byte[] mask = hex("37fa213d");
        Object[][] built = {
            {WebSocketFrames.frame(true, WebSocketFrames.TEXT, WebSocketFrames.utf8("Hello")), "81 05 48656c6c6f"},
            {WebSocketFrames.frame(0x81, WebSocketFrames.utf8("Hello"), mask), "81 85 37fa213d 7f9f4d5158"},
            {WebSocketFrames.frame(false, WebSocketFrames.TEXT, WebSocketFrames.utf8("Hel")), "01 03 48656c"},
            {WebSocketFrames.frame(true, WebSocketFrames.CONTINUATION, WebSocketFrames.utf8("lo")), "80 02 6c6f"},
            {WebSocketFrames.frame(true, WebSocketFrames.PING, WebSocketFrames.utf8("Hello")), "89 05 48656c6c6f"},
            {WebSocketFrames.frame(0xC1, new byte[0], null), "c1 00"},
            {WebSocketFrames.frame(true, WebSocketFrames.CLOSE, WebSocketFrames.closeBody(1008, "no")), "88 04 03f0 6e6f"},
        };
        for (Object[] c : built) {
            Check.equal(c[1].toString().replace(" ", ""), HexFormat.of().formatHex((byte[]) c[0]), "frame " + c[1]);
        }
        Object[][] heads = {{125, "8a 7d"}, {126, "8a 7e 007e"}, {65535, "8a 7e ffff"}, {65536, "8a 7f 0000000000010000"}};
        for (Object[] c : heads) {
            int n = (Integer) c[0];
            byte[] f = WebSocketFrames.frame(true, WebSocketFrames.PONG, new byte[n]);
            String head = c[1].toString().replace(" ", "");
            Check.equal(head, HexFormat.of().formatHex(f, 0, head.length() / 2), "head of a " + n + "-byte frame");
            Check.equal(head.length() / 2 + n, f.length, "length of a " + n + "-byte frame");
        }

        // Frames as read: unmasked, flags and opcode taken apart, both one after the other from one stream.
        byte[] twoFrames = WebSocketFrames.concat(hex("81 85 37fa213d 7f9f4d5158"), hex("b2 00"));
        ByteArrayInputStream in = new ByteArrayInputStream(twoFrames);
        WebSocketFrames.Frame a = WebSocketFrames.readFrame(in);
        Check.that(a.fin() && a.masked() && a.rsv() == 0 && a.opcode() == WebSocketFrames.TEXT, "first frame's flags: " + a);
        Check.equal("Hello", a.text(), "first frame's payload unmasked");
        WebSocketFrames.Frame b = WebSocketFrames.readFrame(in);
        Check.that(b.fin() && !b.masked() && b.rsv() == 3 && b.opcode() == WebSocketFrames.BINARY && b.payload().length == 0,
            "second frame: FIN, RSV bits 3, binary, unmasked, empty: " + b);
        Check.throwsA(EOFException.class, () -> WebSocketFrames.readFrame(in), "no third frame");
        byte[] big = new byte[70_000];
        Arrays.fill(big, (byte) 'q');
        WebSocketFrames.Frame back = WebSocketFrames.readFrame(new ByteArrayInputStream(WebSocketFrames.frame(0x82, big, mask)));
        Check.that(Arrays.equals(big, back.payload()), "a masked 64-bit-length frame reads back whole");
        Check.throwsA(EOFException.class, () -> WebSocketFrames.readFrame(new ByteArrayInputStream(hex("81 05 4865"))),
            "a frame cut short");
        IOException huge = Check.throwsA(IOException.class,
            () -> WebSocketFrames.readFrame(new ByteArrayInputStream(hex("81 7f 0000000100000000"))), "a frame claiming 4 GiB");
        Check.equal("client frame of 4294967296 bytes", huge == null ? null : huge.getMessage(), "refused for its length");
        Check.equal(1008, WebSocketFrames.readFrame(new ByteArrayInputStream(hex("88 04 03f0 6e6f"))).closeCode(), "close code");
        Check.equal(-1, WebSocketFrames.readFrame(new ByteArrayInputStream(hex("88 00"))).closeCode(), "close without code");

        // The upgrade request: read up to the blank line and no further; answered with the standard's accept value.
        String request = "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
            + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version:13\r\n\r\n";
        ByteArrayInputStream req = new ByteArrayInputStream((request + "\u0081").getBytes(StandardCharsets.ISO_8859_1));
        WebSocketFrames.Request r = WebSocketFrames.readRequest(req, 16384);
        Check.equal("GET /chat HTTP/1.1", r == null ? null : r.line(), "request line");
        Check.equal(Map.of("host", "server.example.com", "upgrade", "websocket", "sec-websocket-key",
            "dGhlIHNhbXBsZSBub25jZQ==", "sec-websocket-version", "13"), r == null ? null : r.headers(), "headers, names in lower case");
        Check.equal(0x81, req.read(), "the byte after the head is left unread");
        Check.equal("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
            r == null ? null : new String(WebSocketFrames.acceptingReply(r), StandardCharsets.US_ASCII), "the 101 reply");
        Check.equal(null, WebSocketFrames.readRequest(new ByteArrayInputStream(request.substring(0, 40).getBytes(
            StandardCharsets.ISO_8859_1)), 16384), "a head cut short");
        Check.equal(null, WebSocketFrames.readRequest(new ByteArrayInputStream(request.getBytes(StandardCharsets.ISO_8859_1)), 40),
            "a head over the limit");
    }
}
