package tankarena.runner;

import java.util.List;

import tankarena.text.LogText;

/**
 * The runner's log: one line per record on standard error, "LEVEL: message", like the second line
 * of a java.util.logging record, without loading the logging framework at start-up. Control
 * characters in messages (names, paths, reasons and output from outside) are escaped, so one line is
 * always one record.
 */
public final class Log {
    private Log() {}

    private static final int CLIP = 300;

    public static void info(String message) {
        System.err.println("INFO: " + LogText.escape(message));
    }

    public static void warning(String message) {
        System.err.println("WARNING: " + LogText.escape(message));
    }

    /**
     * Lines of a child process's output, each one log line with its control characters escaped, in one
     * write, so that they are never split by other lines.
     */
    public static void relay(List<String> lines) {
        StringBuilder sb = new StringBuilder();
        for (String l : lines) {
            sb.append(sb.length() == 0 ? "" : "\n").append(LogText.escape(l));
        }
        System.err.println(sb);
    }

    /** {@code text} cut to a length that fits a log line. */
    public static String clip(String text) {
        return text.length() <= CLIP ? text : text.substring(0, CLIP) + "...";
    }
}
