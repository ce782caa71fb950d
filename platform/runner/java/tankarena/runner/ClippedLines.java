package tankarena.runner;

import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.nio.charset.StandardCharsets;

/**
 * The lines of a child's output (UTF-8), each kept to its first {@code limit} characters while it is
 * read: a bot or server that writes without line ends can't make us hold more than that, where a
 * {@code BufferedReader.readLine} would keep the whole unfinished line. A line ends at "\n", "\r" or
 * "\r\n", as for {@code readLine}. Not thread-safe: one reader thread per stream.
 */
final class ClippedLines {
    /** Put after the kept part of a longer line. */
    static final String MARK = " [...]";

    private final Reader in;
    private final int limit;
    private final char[] buffer = new char[8192];
    private int next;
    private int end;
    private boolean afterCr;

    ClippedLines(InputStream in, int limit) {
        if (limit < 1) {
            throw new IllegalArgumentException("limit " + limit);
        }
        this.in = new InputStreamReader(in, StandardCharsets.UTF_8);
        this.limit = limit;
    }

    /**
     * The next line without its line end, its first {@code limit} characters followed by {@link #MARK}
     * when it was longer; null at the end of the stream (a last line without a line end counts).
     */
    String next() throws IOException {
        StringBuilder line = new StringBuilder();
        boolean clipped = false;
        boolean any = false;
        while (true) {
            if (next == end) {
                end = in.read(buffer, 0, buffer.length);
                next = 0;
                if (end < 0) {
                    end = 0;
                    return any ? finish(line, clipped) : null;
                }
            }
            if (afterCr) {
                afterCr = false;
                if (buffer[next] == '\n') {
                    next++; // the "\n" of a "\r\n" that straddled two reads
                    continue;
                }
            }
            any = true;
            int start = next;
            while (next < end && buffer[next] != '\n' && buffer[next] != '\r') {
                next++;
            }
            int room = limit - line.length();
            int take = Math.min(room, next - start);
            line.append(buffer, start, take);
            clipped |= take < next - start;
            if (next < end) {
                afterCr = buffer[next] == '\r';
                next++;
                return finish(line, clipped);
            }
        }
    }

    void close() throws IOException {
        in.close();
    }

    private static String finish(StringBuilder line, boolean clipped) {
        return clipped ? line.append(MARK).toString() : line.toString();
    }
}
