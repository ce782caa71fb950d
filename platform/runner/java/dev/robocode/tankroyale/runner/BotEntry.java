package dev.robocode.tankroyale.runner;

import java.nio.file.Files;
import java.nio.file.Path;

/**
 * A bot to put into a battle: its directory, which holds {@code <Dir>.json} (name, version,
 * authors, ...) and a launch script such as {@code <Dir>.sh}.
 */
public final class BotEntry {
    private final Path path;

    /** @throws IllegalArgumentException when {@code path} is not a directory */
    public BotEntry(Path path) {
        if (!Files.isDirectory(path)) {
            throw new IllegalArgumentException("Bot path must be a directory: " + path);
        }
        this.path = path;
    }

    public static BotEntry of(String path) {
        return new BotEntry(Path.of(path));
    }

    public static BotEntry of(Path path) {
        return new BotEntry(path);
    }

    public Path getPath() {
        return path;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof BotEntry && path.equals(((BotEntry) other).path);
    }

    @Override
    public int hashCode() {
        return path.hashCode();
    }

    @Override
    public String toString() {
        return "BotEntry(path=" + path + ")";
    }
}
