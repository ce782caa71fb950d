package tankarena.runner;

/**
 * The runner's log: one line per record on standard error, "LEVEL: message", like the second line
 * of a java.util.logging record, without loading the logging framework at start-up.
 */
public final class Log {
    private Log() {}

    private static final int CLIP = 300;

    public static void info(String message) {
        System.err.println("INFO: " + message);
    }

    public static void warning(String message) {
        System.err.println("WARNING: " + message);
    }

    /** Output of a child process, passed on as it is (one write, so it is never split by other lines). */
    public static void relay(String lines) {
        System.err.println(lines);
    }

    /** {@code text} cut to a length that fits a log line. */
    public static String clip(String text) {
        return text.length() <= CLIP ? text : text.substring(0, CLIP) + "...";
    }
}
