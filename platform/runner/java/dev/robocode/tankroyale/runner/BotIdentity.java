package dev.robocode.tankroyale.runner;

import java.util.Objects;

/** A bot as the runner recognises it on the server: the name and version of its configuration file. */
public final class BotIdentity {
    private final String name;
    private final String version;

    public BotIdentity(String name, String version) {
        this.name = name;
        this.version = version;
    }

    public String getName() {
        return name;
    }

    public String getVersion() {
        return version;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof BotIdentity && name.equals(((BotIdentity) other).name)
            && version.equals(((BotIdentity) other).version);
    }

    @Override
    public int hashCode() {
        return Objects.hash(name, version);
    }

    /** "name version". */
    @Override
    public String toString() {
        return name + " " + version;
    }
}
