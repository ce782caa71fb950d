package dev.robocode.tankroyale.runner;

import tankarena.runner.Data;

/**
 * A bot as the runner recognises it on the server: the name, version and authors (joined with ", ")
 * of its configuration file.
 */
public final class BotIdentity extends Data {
    private final String name;
    private final String version;
    private final String authors;

    public BotIdentity(String name, String version, String authors) {
        this.name = name;
        this.version = version;
        this.authors = authors;
    }

    public String getName() {
        return name;
    }

    public String getVersion() {
        return version;
    }

    public String getAuthors() {
        return authors;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"name", name, "version", version, "authors", authors};
    }

    /** "name version (authors)". */
    @Override
    protected String text() {
        return name + " " + version + " (" + authors + ")";
    }
}
