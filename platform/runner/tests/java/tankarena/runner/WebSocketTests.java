package tankarena.runner;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

import tankarena.json.Json;
import tankarena.testing.Check;
import tankarena.testing.WebSocketFrames;

import static tankarena.testing.WebSocketFrames.BINARY;
import static tankarena.testing.WebSocketFrames.CLOSE;
import static tankarena.testing.WebSocketFrames.CONTINUATION;
import static tankarena.testing.WebSocketFrames.PING;
import static tankarena.testing.WebSocketFrames.TEXT;
import static tankarena.testing.WebSocketFrames.closeBody;
import static tankarena.testing.WebSocketFrames.utf8;

/** The runner's WebSocket client against a server written independently of it. */
final class WebSocketTests {
    private WebSocketTests() {}

    /** Collects what a client hears. */
    static class Heard implements WebSocketClient.Listener {
        final LinkedBlockingQueue<String> texts = new LinkedBlockingQueue<>();
        final LinkedBlockingQueue<String> closes = new LinkedBlockingQueue<>();

        @Override
        public void onText(String message) {
            texts.add(message);
        }

        @Override
        public void onClosed(String why) {
            closes.add(why);
        }

        String next() throws InterruptedException {
            return texts.poll(5, TimeUnit.SECONDS);
        }
    }

    static void run() throws Exception {
        // The example of the WebSocket standard, and SHA-1's own test vectors.
        Check.equal("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", WebSocketClient.expectedAccept("dGhlIHNhbXBsZSBub25jZQ=="),
            "the accept value for the standard's example key");
        String[][] sha1 = {
            {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
            {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
            {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
            {"a".repeat(1000), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
        };
        for (String[] c : sha1) {
            StringBuilder hex = new StringBuilder();
            for (byte b : WebSocketClient.sha1(c[0].getBytes(StandardCharsets.US_ASCII))) {
                hex.append(String.format("%02x", b));
            }
            Check.equal(c[1], hex.toString(), "SHA-1 of " + c[0].length() + " characters");
        }
        try (FakeServer server = new FakeServer()) {
            messages(server);
        }
        closing();
        badUpgrades();
    }

    private static void messages(FakeServer server) throws Exception {
        Heard heard = new Heard();
        WebSocketClient ws = WebSocketClient.connect(server.url() + "/any/path", 5000, heard, "test-ws");
        ws.start();
        String hello = heard.next();
        Check.that(hello != null && hello.contains("\"ServerHandshake\""), "the server's first message arrives: " + hello);
        FakeServer.Conn conn = server.connections().get(0);

        // Sizes on both sides of the 7-bit, 16-bit and 64-bit length forms, and text beyond ASCII.
        String[] payloads = {"", "x".repeat(125), "y".repeat(126), "z".repeat(65535), "w".repeat(65536),
            "v".repeat(300_000), "Zürich \u2014 \uD83D\uDE80 \"quoted\""};
        for (String p : payloads) {
            ws.send(Json.write(Json.obj("type", "Echo", "text", p)));
            FakeServer.Received r = server.awaitType("Echo", 5000);
            Check.equal(p, r == null ? null : r.message.get("text"), "client to server, " + p.length() + " chars");
            conn.send(Json.obj("type", "Echo", "text", p));
            String back = heard.next();
            Check.equal(Json.write(Json.obj("type", "Echo", "text", p)), back, "server to client, " + p.length() + " chars");
        }
        Check.that(!conn.unmaskedFrame, "every frame from the client is masked");

        // A message in three fragments with a ping between them: one message, and the ping answered.
        conn.sendFrame(false, TEXT, utf8("{\"type\":\"Frag\","));
        conn.sendFrame(true, PING, utf8("are you there"));
        conn.sendFrame(false, CONTINUATION, utf8("\"n\":"));
        conn.sendFrame(true, CONTINUATION, utf8("1}"));
        Check.equal("{\"type\":\"Frag\",\"n\":1}", heard.next(), "fragments make one message");
        FakeServer.Received pong = server.awaitType("(pong)", 5000);
        Check.equal("are you there", pong == null ? null : pong.message.get("payload"), "a ping is answered with its payload");

        // A binary message is skipped; the text after it still arrives.
        conn.sendFrame(true, BINARY, new byte[] {1, 2, 3});
        conn.send(Json.obj("type", "AfterBinary"));
        Check.equal("{\"type\":\"AfterBinary\"}", heard.next(), "a binary message is ignored");

        // The server closes with a reason: the listener hears it once, the client answers the close.
        conn.sendFrame(true, CLOSE, closeBody(1008, "Invalid secret"));
        String why = heard.closes.poll(5, TimeUnit.SECONDS);
        Check.that(why != null && why.contains("1008 Invalid secret"), "close code and reason reported: " + why);
        Check.that(!ws.isOpen(), "closed after the server's close");
        Check.that(conn.ended.await(5, TimeUnit.SECONDS), "the client ends the connection after a close frame");
        Check.throwsA(IOException.class, () -> ws.send("{}"), "sending on a closed connection");
        Check.equal(null, heard.closes.poll(200, TimeUnit.MILLISECONDS), "the end is reported once");
    }

    private static void closing() throws Exception {
        try (FakeServer server = new FakeServer()) {
            // Abrupt end by the server, then by the client: one report each, with a reason.
            Heard a = new Heard();
            WebSocketClient.connect(server.url(), 5000, a, "test-ws-a").start();
            a.next();
            server.connections().get(0).closeAbruptly();
            String why = a.closes.poll(5, TimeUnit.SECONDS);
            Check.that(why != null && why.contains("closed") || why != null && why.contains("broke"),
                "an abrupt end is reported: " + why);

            Heard b = new Heard();
            WebSocketClient wb = WebSocketClient.connect(server.url(), 5000, b, "test-ws-b");
            wb.start();
            b.next();
            wb.abort();
            Check.equal("the connection was closed by this side", b.closes.poll(5, TimeUnit.SECONDS),
                "abort is reported as our own doing");
            FakeServer.Conn cb = server.connections().get(1);
            Check.that(cb.ended.await(5, TimeUnit.SECONDS), "the server sees the aborted connection end");

            // Whatever the listener throws, an unchecked exception or an error, ends the connection through
            // the same path: closed at once on both sides, reported once, with what was thrown.
            Throwable[] thrown = {new NumberFormatException("For input string: \"1.\u0663\""), new StackOverflowError()};
            for (int i = 0; i < thrown.length; i++) {
                Throwable t = thrown[i];
                Heard c = new Heard() {
                    @Override
                    public void onText(String message) {
                        super.onText(message);
                        if (message.contains("Explode")) {
                            if (t instanceof RuntimeException) {
                                throw (RuntimeException) t;
                            }
                            throw (Error) t;
                        }
                    }
                };
                WebSocketClient wc = WebSocketClient.connect(server.url(), 5000, c, "test-ws-throwing");
                wc.start();
                c.next();
                FakeServer.Conn cc = server.connections().get(2 + i);
                cc.send(Json.obj("type", "Explode"));
                String reported = c.closes.poll(5, TimeUnit.SECONDS);
                Check.that(reported != null && reported.contains(t.getClass().getName()), "the listener's " + t + " is reported: "
                    + reported);
                Check.that(!wc.isOpen(), "closed after the listener threw " + t);
                Check.that(cc.ended.await(5, TimeUnit.SECONDS), "the server sees the connection end after " + t);
                Check.equal(null, c.closes.poll(200, TimeUnit.MILLISECONDS), "reported once after " + t);
            }
        }
    }

    /** Upgrade answers a client must refuse, each from a one-shot raw TCP server. */
    private static void badUpgrades() throws Exception {
        String[][] cases = {
            {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "refused the WebSocket upgrade: HTTP/1.1 404"},
            {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: d3Jvbmc=\r\n\r\n", "wrong Sec-WebSocket-Accept"},
            {"HTTP/1.1 101 Switching Protocols\r\n\r\n", "wrong Sec-WebSocket-Accept: null"},
            {"HTTP/1.1 101 Swi", "closed the connection during the WebSocket upgrade"},
            {null, "no answer to the WebSocket upgrade in time"},
        };
        for (String[] c : cases) {
            try (ServerSocket raw = new ServerSocket(0, 5, InetAddress.getLoopbackAddress())) {
                Thread t = new Thread(() -> answerOnce(raw, c[0]));
                t.setDaemon(true);
                t.start();
                long t0 = System.nanoTime();
                IOException e = Check.throwsA(IOException.class,
                    () -> WebSocketClient.connect("ws://127.0.0.1:" + raw.getLocalPort(), 3000, new Heard(), "x"),
                    "upgrade answer " + c[0]);
                Check.that(e != null && e.getMessage().contains(c[1]), "reason \"" + c[1] + "\": " + e);
                Check.that(System.nanoTime() - t0 < TimeUnit.SECONDS.toNanos(8), "refused within its deadline");
            }
        }
        // The right answer from the same kind of server is accepted: the cases above fail for their reason only.
        try (ServerSocket raw = new ServerSocket(0, 5, InetAddress.getLoopbackAddress())) {
            Thread t = new Thread(() -> answerOnce(raw, "ACCEPT"));
            t.setDaemon(true);
            t.start();
            WebSocketClient ok = WebSocketClient.connect("ws://127.0.0.1:" + raw.getLocalPort(), 2000, new Heard(), "x");
            Check.that(ok.isOpen(), "a correct upgrade answer is accepted");
            ok.abort();
        }
        int free;
        try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            free = s.getLocalPort();
        }
        Check.throwsA(IOException.class, () -> WebSocketClient.connect("ws://127.0.0.1:" + free, 2000, new Heard(), "x"),
            "nothing listening");
        for (String url : List.of("wss://127.0.0.1:1", "http://127.0.0.1:1", "ws://", "not a url")) {
            Check.throwsA(IOException.class, () -> WebSocketClient.connect(url, 2000, new Heard(), "x"), "URL " + url);
        }
    }

    /** Reads one upgrade request and answers it with {@code answer} ("ACCEPT": correctly; null: never). */
    private static void answerOnce(ServerSocket raw, String answer) {
        try (Socket s = raw.accept()) {
            InputStream in = s.getInputStream();
            WebSocketFrames.Request request = WebSocketFrames.readRequest(in, 16384);
            if (request == null) {
                return;
            }
            if (answer == null) {
                in.read(); // until the client gives up
                return;
            }
            OutputStream out = s.getOutputStream();
            out.write(answer.equals("ACCEPT") ? WebSocketFrames.acceptingReply(request)
                : answer.getBytes(StandardCharsets.US_ASCII));
            out.flush();
            s.shutdownOutput();
            in.read();
        } catch (IOException e) {
            // The client went away.
        }
    }
}
