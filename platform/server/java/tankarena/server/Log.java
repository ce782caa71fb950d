package tankarena.server;

import java.io.PrintStream;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

import tankarena.text.LogText;

/**
 * The server's log: INFO and WARN lines on standard output, ERROR lines on standard error, each as
 * "yyyy-MM-dd HH:mm:ss.SSS [LEVEL] message" (UTC), the message's control characters escaped.
 *
 * Whoever starts the server may stop reading its output once the readiness line has come, and a
 * write into a full pipe blocks for good. So the start-up lines are written directly, and
 * everything after goes through a bounded queue drained by one daemon thread: when nobody reads,
 * the queue fills up and further lines are dropped while the game goes on.
 */
final class Log {
    private static final int CAPACITY = 512;
    private static final BlockingQueue<Line> QUEUE = new ArrayBlockingQueue<>(CAPACITY);
    private static volatile boolean background;

    private static final class Line {
        final boolean error;
        final String text;
        /** Set on a flush marker: counted down once every line before it is written. */
        final CountDownLatch written;

        Line(boolean error, String text, CountDownLatch written) {
            this.error = error;
            this.text = text;
            this.written = written;
        }
    }

    private Log() {}

    /** Written at once, before anything could stall the pipe: for the start-up lines. */
    static void direct(String text) {
        PrintStream out = System.out;
        out.println(LogText.escape(text));
        out.flush();
    }

    /** From here on every line is queued; the drain thread writes them. */
    static synchronized void startBackground() {
        if (background) {
            return;
        }
        Thread t = new Thread("log") {
            @Override
            public void run() {
                drain();
            }
        };
        t.setDaemon(true);
        t.start();
        background = true;
    }

    static void info(String message) {
        emit(false, stamp("[INFO]", message));
    }

    static void warn(String message) {
        emit(false, stamp("[WARN]", message));
    }

    static void error(String message) {
        emit(true, stamp("[ERROR]", message));
    }

    private static void emit(boolean error, String text) {
        if (!background) {
            (error ? System.err : System.out).println(text);
            return;
        }
        QUEUE.offer(new Line(error, text, null)); // dropped when full: the caller never waits
    }

    /** Waits up to {@code timeoutMs} for the lines queued so far to be written; before exiting. */
    static void flush(long timeoutMs) {
        if (!background) {
            System.out.flush();
            return;
        }
        CountDownLatch done = new CountDownLatch(1);
        try {
            if (QUEUE.offer(new Line(false, null, done), timeoutMs, TimeUnit.MILLISECONDS)) {
                done.await(timeoutMs, TimeUnit.MILLISECONDS);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static void drain() {
        try {
            while (true) {
                Line l = QUEUE.take();
                if (l.written != null) {
                    System.out.flush();
                    System.err.flush();
                    l.written.countDown();
                    continue;
                }
                PrintStream s = l.error ? System.err : System.out;
                s.println(l.text);
                if (QUEUE.isEmpty()) {
                    s.flush();
                }
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /**
     * "2024-05-01 12:00:00.000 [INFO] message" in UTC; by hand, so no time-zone data is loaded. Control
     * characters in the message (which quotes names, messages and reasons from outside) are escaped, so
     * a line is always one event of ours.
     */
    static String stamp(String level, String message) {
        return timestamp(System.currentTimeMillis()) + " " + level + " " + LogText.escape(message);
    }

    static String timestamp(long epochMillis) {
        long days = Math.floorDiv(epochMillis, 86_400_000L);
        long ms = Math.floorMod(epochMillis, 86_400_000L);
        // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
        long z = days + 719_468;
        long era = Math.floorDiv(z, 146_097);
        long doe = z - era * 146_097;
        long yoe = (doe - doe / 1460 + doe / 36_524 - doe / 146_096) / 365;
        long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        long mp = (5 * doy + 2) / 153;
        long day = doy - (153 * mp + 2) / 5 + 1;
        long month = mp < 10 ? mp + 3 : mp - 9;
        long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        StringBuilder sb = new StringBuilder(23);
        pad(sb, year, 4).append('-');
        pad(sb, month, 2).append('-');
        pad(sb, day, 2).append(' ');
        pad(sb, ms / 3_600_000, 2).append(':');
        pad(sb, ms / 60_000 % 60, 2).append(':');
        pad(sb, ms / 1000 % 60, 2).append('.');
        pad(sb, ms % 1000, 3);
        return sb.toString();
    }

    private static StringBuilder pad(StringBuilder sb, long v, int width) {
        String s = Long.toString(v);
        for (int i = s.length(); i < width; i++) {
            sb.append('0');
        }
        return sb.append(s);
    }
}
