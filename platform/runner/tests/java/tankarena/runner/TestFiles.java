package tankarena.runner;

import java.io.IOException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardWatchEventKinds;
import java.nio.file.WatchKey;
import java.nio.file.WatchService;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.concurrent.TimeUnit;

import tankarena.json.Json;

/** Files for the runner's tests: bot directories made of shell scripts, and waiting for a file to appear. */
final class TestFiles {
    private TestFiles() {}

    static Path write(Path file, String text, boolean executable) throws IOException {
        Files.createDirectories(file.getParent());
        Files.writeString(file, text);
        Files.setPosixFilePermissions(file, PosixFilePermissions.fromString(executable ? "rwxr-xr-x" : "rw-r--r--"));
        return file;
    }

    /**
     * A bot directory {@code root/dir} whose launch script records the bot's environment, working
     * directory and process ids in {@code record.txt} (written whole, by a rename), then sleeps with a
     * child process until it is stopped. The bot never connects anywhere: tests that need it on a
     * server's list put it there themselves.
     */
    static Path scriptBot(Path root, String dir, String name, String version) throws IOException {
        Path d = root.resolve(dir);
        write(d.resolve(dir + ".json"), Json.write(Json.obj("name", name, "version", version,
            "authors", List.of("Tester"))), false);
        write(d.resolve(dir + ".sh"), "#!/bin/bash\n"
            + "echo \"$BOT_NAME starting\" >&2\n"
            + "sleep 600 &\n"
            + "{ env; echo \"CWD=$(pwd)\"; echo \"SELF_PID=$$\"; echo \"CHILD_PID=$!\"; } > record.tmp\n"
            + "mv record.tmp record.txt\n"
            + "wait\n", true);
        return d;
    }

    /** Waits, without polling, for {@code file} to exist; false after {@code timeoutMs}. */
    static boolean awaitFile(Path file, long timeoutMs) throws IOException, InterruptedException {
        Path dir = file.getParent();
        Files.createDirectories(dir);
        try (WatchService watcher = FileSystems.getDefault().newWatchService()) {
            dir.register(watcher, StandardWatchEventKinds.ENTRY_CREATE, StandardWatchEventKinds.ENTRY_MODIFY);
            long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
            while (!Files.exists(file)) {
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    return false;
                }
                WatchKey key = watcher.poll(left, TimeUnit.NANOSECONDS);
                if (key != null) {
                    key.pollEvents();
                    key.reset();
                }
            }
            return true;
        }
    }

    /** The value of {@code KEY=} in a record file, or null. */
    static String recorded(Path record, String key) throws IOException {
        for (String line : Files.readAllLines(record)) {
            if (line.startsWith(key + "=")) {
                return line.substring(key.length() + 1);
            }
        }
        return null;
    }

    static boolean alive(String pid) {
        return pid != null && ProcessHandle.of(Long.parseLong(pid)).map(ProcessHandle::isAlive).orElse(false);
    }
}
