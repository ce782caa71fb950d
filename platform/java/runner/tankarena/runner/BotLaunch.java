package tankarena.runner;

import java.nio.file.Files;
import java.nio.file.Path;

/** Where a bot directory keeps its executable: {@code <dir>/out/<name>}, the name coming from the directory. */
public final class BotLaunch {
    private BotLaunch() {}

    /** The directory's last component less a trailing "_garage": Vireo_garage holds the bot Vireo. */
    public static String botName(Path dir) {
        Path last = dir.toAbsolutePath().normalize().getFileName();
        String name = last == null ? "" : last.toString();
        return name.endsWith("_garage") ? name.substring(0, name.length() - "_garage".length()) : name;
    }

    public static Path executable(Path dir) {
        Path abs = dir.toAbsolutePath().normalize();
        return abs.resolve("out").resolve(botName(abs));
    }

    /** Why the bot in {@code dir} can't be started, or null when it can. */
    static String problem(Path dir) {
        Path abs = dir.toAbsolutePath().normalize();
        if (!Files.isDirectory(abs)) {
            return "has no bot directory: " + abs + " does not exist";
        }
        Path exe = executable(abs);
        if (!Files.isRegularFile(exe)) {
            return "has no executable at " + exe + " (compile the bot first)";
        }
        if (!Files.isExecutable(exe)) {
            return "has a non-executable file at " + exe;
        }
        return null;
    }
}
