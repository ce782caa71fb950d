package tankarena.testing;

import java.util.Objects;

/** Non-fatal checks: every failure is printed with its values and counted; the run goes on. */
public final class Check {
    private static int passed;
    private static int failed;

    private Check() {}

    public static boolean that(boolean condition, String what) {
        if (condition) {
            passed++;
        } else {
            failed++;
            System.out.println("FAILED: " + what);
        }
        return condition;
    }

    public static boolean equal(Object expected, Object actual, String what) {
        return that(Objects.equals(expected, actual),
            what + "\n    expected: " + expected + "\n    actual:   " + actual);
    }

    public static boolean near(double expected, double actual, double tolerance, String what) {
        return that(Math.abs(expected - actual) <= tolerance,
            what + "\n    expected: " + expected + " (within " + tolerance + ")\n    actual:   " + actual);
    }

    /** Checks that running {@code body} throws {@code type}; gives the exception or null. */
    public static <T extends Throwable> T throwsA(Class<T> type, ThrowingRunnable body, String what) {
        try {
            body.run();
        } catch (Throwable t) {
            if (type.isInstance(t)) {
                passed++;
                return type.cast(t);
            }
            that(false, what + ": threw " + t + " instead of " + type.getSimpleName());
            return null;
        }
        that(false, what + ": did not throw " + type.getSimpleName());
        return null;
    }

    public interface ThrowingRunnable {
        void run() throws Exception;
    }

    public static int passed() {
        return passed;
    }

    public static int failed() {
        return failed;
    }
}
