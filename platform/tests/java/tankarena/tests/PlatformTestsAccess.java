package tankarena.tests;

import java.io.IOException;
import java.nio.file.Path;

/** The harness's helpers for test classes in other packages. */
public final class PlatformTestsAccess {
    private PlatformTestsAccess() {}

    public static void deleteTree(Path dir) throws IOException {
        PlatformTests.deleteTree(dir);
    }

    public static void copyTree(Path from, Path to) throws IOException {
        PlatformTests.copyTree(from, to);
    }
}
