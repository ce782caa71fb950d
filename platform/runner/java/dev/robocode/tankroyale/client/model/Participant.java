package dev.robocode.tankroyale.client.model;

import java.util.List;
import java.util.Set;

import tankarena.runner.Data;

/** A bot taking part in a game, with the id it has in the game's events and results. */
public final class Participant extends Data {
    private final int id;
    private final String sessionId;
    private final String name;
    private final String version;
    private final List<String> authors;
    private final String description;
    private final String homepage;
    private final List<String> countryCodes;
    private final Set<String> gameTypes;
    private final String platform;
    private final String programmingLang;
    private final InitialPosition initialPosition;
    private final Integer teamId;
    private final String teamName;
    private final String teamVersion;
    private final boolean isDroid;
    private final Boolean debuggerAttached;

    public Participant(int id, String sessionId, String name, String version, List<String> authors, String description, String homepage, List<String> countryCodes, Set<String> gameTypes, String platform, String programmingLang, InitialPosition initialPosition, Integer teamId, String teamName, String teamVersion, boolean isDroid, Boolean debuggerAttached) {
        this.id = id;
        this.sessionId = sessionId;
        this.name = name;
        this.version = version;
        this.authors = authors;
        this.description = description;
        this.homepage = homepage;
        this.countryCodes = countryCodes;
        this.gameTypes = gameTypes;
        this.platform = platform;
        this.programmingLang = programmingLang;
        this.initialPosition = initialPosition;
        this.teamId = teamId;
        this.teamName = teamName;
        this.teamVersion = teamVersion;
        this.isDroid = isDroid;
        this.debuggerAttached = debuggerAttached;
    }

    public int getId() {
        return id;
    }

    public String getSessionId() {
        return sessionId;
    }

    public String getName() {
        return name;
    }

    public String getVersion() {
        return version;
    }

    public List<String> getAuthors() {
        return authors;
    }

    public String getDescription() {
        return description;
    }

    public String getHomepage() {
        return homepage;
    }

    public List<String> getCountryCodes() {
        return countryCodes;
    }

    public Set<String> getGameTypes() {
        return gameTypes;
    }

    public String getPlatform() {
        return platform;
    }

    public String getProgrammingLang() {
        return programmingLang;
    }

    public InitialPosition getInitialPosition() {
        return initialPosition;
    }

    public Integer getTeamId() {
        return teamId;
    }

    public String getTeamName() {
        return teamName;
    }

    public String getTeamVersion() {
        return teamVersion;
    }

    public boolean isDroid() {
        return isDroid;
    }

    /** Whether the bot said in its handshake that a debugger is attached to it; null when it said nothing. */
    public Boolean getDebuggerAttached() {
        return debuggerAttached;
    }

    /** The bot's name and version, as shown to people, marked when a debugger is attached to it. */
    public String getDisplayName() {
        return name + " " + version + (Boolean.TRUE.equals(debuggerAttached) ? " \uD83D\uDC1B" : "");
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"id", id, "sessionId", sessionId, "name", name, "version", version, "authors", authors,
            "description", description, "homepage", homepage, "countryCodes", countryCodes, "gameTypes", gameTypes,
            "platform", platform, "programmingLang", programmingLang, "initialPosition", initialPosition,
            "teamId", teamId, "teamName", teamName, "teamVersion", teamVersion, "isDroid", isDroid, "debuggerAttached", debuggerAttached};
    }
}
