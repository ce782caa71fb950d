package tankarena.testing;

import java.nio.file.Path;
import java.util.Map;

/**
 * The entry point shared by the platform's test programs: "java -Dplatform.*=... -jar X.jar CASE"
 * runs one named case (one CTest test per case), ends every process the case started, prints the
 * count of passed and failed checks and exits 0 only when at least one check ran and none failed.
 */
public final class Cases {
    private Cases() {}

    /** Runs the case named by the one argument, then exits the JVM. */
    public static void main(String[] args, Map<String, Check.ThrowingRunnable> cases) {
        if (args.length != 1 || !cases.containsKey(args[0])) {
            System.err.println("usage: java -Dplatform.*=... -jar <tests>.jar CASE, CASE one of "
                + new java.util.TreeSet<>(cases.keySet()));
            System.exit(2);
        }
        String name = args[0];
        try {
            cases.get(name).run();
        } catch (Throwable t) {
            Check.that(false, "case " + name + " ended with " + t);
            t.printStackTrace(System.out);
        } finally {
            Proc.killAll();
        }
        System.out.println(Check.passed() + " passed, " + Check.failed() + " failed");
        System.exit(Check.failed() == 0 && Check.passed() > 0 ? 0 : 1);
    }

    /** A path handed in by CMake as the system property {@code key}, absolute and normalised. */
    public static Path setting(String key) {
        String v = System.getProperty(key);
        if (v == null || v.isEmpty()) {
            throw new IllegalStateException("system property " + key + " is not set");
        }
        return Path.of(v).toAbsolutePath().normalize();
    }
}
