package tankarena.runner;

import java.io.IOException;
import java.io.OutputStream;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;
import java.util.Set;
import java.util.zip.GZIPOutputStream;

/**
 * Writes the games an observer sees into {@code <dir>/game-<yyyy-MM-dd-HH-mm-ss>.battle.gz} (local
 * time when the game started): one gzip stream of text lines, each an observer message exactly as the
 * server sent it, from {@code GameStartedEventForObserver} through the ticks and round ends to
 * {@code GameEndedEventForObserver} or {@code GameAbortedEvent}. A file whose name is taken already
 * gets "-2", "-3", ... before its extension rather than replacing the earlier game. Not thread-safe:
 * fed from the observer connection's reader thread, closed once that has ended.
 */
public final class GameRecorder implements AutoCloseable {
    private static final Set<String> RECORDED = Set.of("GameStartedEventForObserver", "TickEventForObserver",
        "RoundStartedEventForObserver", "RoundEndedEventForObserver", "GameEndedEventForObserver", "GameAbortedEvent");
    private static final DateTimeFormatter STAMP = DateTimeFormatter.ofPattern("yyyy-MM-dd-HH-mm-ss");

    private final Path dir;
    private Writer out;
    private Path file;

    public GameRecorder(Path dir) {
        this.dir = dir;
    }

    /** Whether messages of {@code type} are written. */
    public static boolean records(String type) {
        return RECORDED.contains(type);
    }

    /**
     * Takes one observer message: a game start opens a new file (closing one still open), a recorded
     * message is written to the open file, a game end or abort closes it.
     *
     * @throws IOException when the file can't be made or written; recording of that game stops
     */
    public void message(String type, String text) throws IOException {
        if (!records(type)) {
            return;
        }
        try {
            if (type.equals("GameStartedEventForObserver")) {
                close();
                open();
            }
            if (out == null) {
                return;
            }
            out.write(text);
            out.write('\n');
            if (type.equals("GameEndedEventForObserver") || type.equals("GameAbortedEvent")) {
                close();
            }
        } catch (IOException e) {
            abandon();
            throw e;
        }
    }

    /** The file of the game being recorded, or of the last one; null before the first. */
    public Path file() {
        return file;
    }

    private void open() throws IOException {
        String base = "game-" + LocalDateTime.now().format(STAMP);
        Path f = dir.resolve(base + ".battle.gz");
        OutputStream raw = null;
        for (int n = 2; raw == null; n++) {
            try {
                raw = Files.newOutputStream(f, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
            } catch (java.nio.file.FileAlreadyExistsException e) {
                f = dir.resolve(base + "-" + n + ".battle.gz");
            }
        }
        file = f;
        out = new OutputStreamWriter(new GZIPOutputStream(raw, 1 << 16), StandardCharsets.UTF_8);
    }

    /** Finishes the file being written, if any. */
    @Override
    public void close() throws IOException {
        Writer w = out;
        out = null;
        if (w != null) {
            w.close();
        }
    }

    private void abandon() {
        try {
            close();
        } catch (IOException e) {
            // The first failure is the one reported.
        }
    }
}
