package dev.robocode.tankroyale.client.model;

import java.util.List;
import java.util.Set;

import tankarena.runner.Data;

/** A bot connected to the server, as listed in a bot list update; host and port are its address as the server sees it. */
public final class BotInfo extends Data {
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
    private final String host;
    private final int port;
    private final String sessionId;
    private final Boolean debuggerAttached;

    public BotInfo(String name, String version, List<String> authors, String description, String homepage, List<String> countryCodes, Set<String> gameTypes, String platform, String programmingLang, InitialPosition initialPosition, Integer teamId, String teamName, String teamVersion, String host, int port, String sessionId, Boolean debuggerAttached) {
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
        this.host = host;
        this.port = port;
        this.sessionId = sessionId;
        this.debuggerAttached = debuggerAttached;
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

    public String getHost() {
        return host;
    }

    public int getPort() {
        return port;
    }

    public String getSessionId() {
        return sessionId;
    }

    /** Whether the bot said in its handshake that a debugger is attached to it; null when it said nothing. */
    public Boolean getDebuggerAttached() {
        return debuggerAttached;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"name", name, "version", version, "authors", authors, "description", description,
            "homepage", homepage, "countryCodes", countryCodes, "gameTypes", gameTypes, "platform", platform,
            "programmingLang", programmingLang, "initialPosition", initialPosition, "teamId", teamId,
            "teamName", teamName, "teamVersion", teamVersion, "host", host, "port", port, "sessionId", sessionId,
            "debuggerAttached", debuggerAttached};
    }
}
