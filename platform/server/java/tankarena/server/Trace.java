package tankarena.server;

import java.io.BufferedWriter;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

import tankarena.json.Json;

/**
 * The message trace of --trace-messages: one JSON object per line for every message the server
 * takes from or sends to a connection, {"dir":"in"|"out","session":...,"role":...,"name":...,
 * "text":<the message as sent>}. For looking at what a bot or tool really says; off by default.
 * Written on the game thread; a failing write turns the trace off, never the server.
 */
final class Trace {
    private final Path file;
    private BufferedWriter out;

    private Trace(Path file, BufferedWriter out) {
        this.file = file;
        this.out = out;
    }

    static Trace open(String path) throws IOException {
        Path p = Path.of(path);
        return new Trace(p, Files.newBufferedWriter(p, StandardCharsets.UTF_8));
    }

    void record(boolean incoming, Client c, String text) {
        if (out == null) {
            return;
        }
        try {
            out.write(Json.write(Json.obj("dir", incoming ? "in" : "out", "session", c.sessionId,
                "role", c.role.name().toLowerCase(java.util.Locale.ROOT), "name", c.name == null ? "" : c.name,
                "text", text)));
            out.newLine();
            out.flush();
        } catch (IOException e) {
            Log.error("Message trace " + file + " stopped: " + e.getMessage());
            out = null;
        }
    }
}
