package tankarena.server;

import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.Closeable;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.Map;

import tankarena.json.Json;

/** One client socket speaking JSON lines: a bot or a battle controller. */
final class Connection implements Closeable {
    /** A longer line is a broken or hostile client, not a message. */
    static final int MAX_LINE_BYTES = 1 << 20;

    final String peer;
    private final Socket socket;
    private final InputStream in;
    private final OutputStream out;
    private final ByteArrayOutputStream line = new ByteArrayOutputStream(256);

    Connection(Socket socket) throws IOException {
        this.socket = socket;
        this.peer = socket.getRemoteSocketAddress().toString();
        socket.setTcpNoDelay(true); // one small message per turn each way: Nagle would stall every turn
        this.in = new BufferedInputStream(socket.getInputStream());
        this.out = socket.getOutputStream();
    }

    void setReadTimeout(int ms) throws IOException {
        socket.setSoTimeout(ms);
    }

    /** The next line without its end (a trailing CR is dropped too), or null at end of stream. */
    String readLine() throws IOException {
        line.reset();
        while (true) {
            int b = in.read();
            if (b < 0) {
                return line.size() == 0 ? null : decode();
            }
            if (b == '\n') {
                return decode();
            }
            if (line.size() >= MAX_LINE_BYTES) {
                throw new IOException("line longer than " + MAX_LINE_BYTES + " bytes");
            }
            line.write(b);
        }
    }

    private String decode() {
        String s = line.toString(StandardCharsets.UTF_8);
        return s.endsWith("\r") ? s.substring(0, s.length() - 1) : s;
    }

    synchronized void send(Map<String, Object> message) throws IOException {
        byte[] bytes = (Json.write(message) + "\n").getBytes(StandardCharsets.UTF_8);
        out.write(bytes);
        out.flush();
    }

    /** Sends, and reports instead of throwing: for messages whose loss the caller notices anyway. */
    boolean trySend(Map<String, Object> message) {
        try {
            send(message);
            return true;
        } catch (IOException e) {
            return false;
        }
    }

    @Override
    public void close() {
        try {
            socket.close();
        } catch (IOException ignored) {
            // Closing is best effort; the peer sees end of stream either way.
        }
    }
}
