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
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.testing.WebSocketFrames;
import tankarena.testing.WebSocketFrames.Frame;
import tankarena.testing.WebSocketFrames.Request;

import static tankarena.testing.WebSocketFrames.CLOSE;
import static tankarena.testing.WebSocketFrames.TEXT;
import static tankarena.testing.WebSocketFrames.concat;
import static tankarena.testing.WebSocketFrames.frame;
import static tankarena.testing.WebSocketFrames.utf8;

/**
 * A WebSocket server of the simplest kind, driven step by step by a test: it accepts one
 * connection at a time, does the HTTP upgrade (or a deliberately wrong one), writes hand-made
 * frames ({@link WebSocketFrames}), including ones no well-behaved server sends, and reads the
 * client's frames as they arrive. Every read has a time-out.
 */
final class ScriptedPeer implements AutoCloseable {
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

        /** The client's upgrade request, or null (see {@link #lastEnd}) when it did not come within {@code timeoutMs}. */
        Request readRequest(long timeoutMs) throws IOException {
            socket.setSoTimeout((int) timeoutMs);
            try {
                Request r = WebSocketFrames.readRequest(in, 16384);
                if (r == null) {
                    lastEnd = "eof or a head over 16 KiB";
                }
                return r;
            } catch (SocketTimeoutException e) {
                lastEnd = "timeout";
            }
            return null;
        }

        /** Reads the request and answers with a correct 101 reply; the request, or null. */
        Request upgrade(long timeoutMs) throws IOException {
            Request r = readRequest(timeoutMs);
            if (r != null) {
                write(WebSocketFrames.acceptingReply(r));
            }
            return r;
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

        /** The client's next frame, or null (see {@link #lastEnd}) when none came in time. */
        Frame readFrame(long timeoutMs) throws IOException {
            socket.setSoTimeout((int) timeoutMs);
            try {
                return WebSocketFrames.readFrame(in);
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
