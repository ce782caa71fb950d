package dev.robocode.tankroyale.client.model;

import java.util.List;
import java.util.Objects;
import java.util.Set;

/** A bot taking part in a game, with the id it has in the game's events and results. */
public final class Participant {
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

    public Participant(int id, String sessionId, String name, String version, List<String> authors, String description, String homepage, List<String> countryCodes, Set<String> gameTypes, String platform, String programmingLang, InitialPosition initialPosition, Integer teamId, String teamName, String teamVersion, boolean isDroid) {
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

    /** The bot's name and version, as shown to people. */
    public String getDisplayName() {
        return name + " " + version;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof Participant)) {
            return false;
        }
        Participant o = (Participant) other;
        return id == o.id
            && Objects.equals(sessionId, o.sessionId)
            && Objects.equals(name, o.name)
            && Objects.equals(version, o.version)
            && Objects.equals(authors, o.authors)
            && Objects.equals(description, o.description)
            && Objects.equals(homepage, o.homepage)
            && Objects.equals(countryCodes, o.countryCodes)
            && Objects.equals(gameTypes, o.gameTypes)
            && Objects.equals(platform, o.platform)
            && Objects.equals(programmingLang, o.programmingLang)
            && Objects.equals(initialPosition, o.initialPosition)
            && Objects.equals(teamId, o.teamId)
            && Objects.equals(teamName, o.teamName)
            && Objects.equals(teamVersion, o.teamVersion)
            && isDroid == o.isDroid;
    }

    @Override
    public int hashCode() {
        return Objects.hash(id, sessionId, name, version, authors, description, homepage, countryCodes, gameTypes, platform, programmingLang, initialPosition, teamId, teamName, teamVersion, isDroid);
    }

    @Override
    public String toString() {
        return "Participant(" + "id=" + id
            + ", sessionId=" + sessionId
            + ", name=" + name
            + ", version=" + version
            + ", authors=" + authors
            + ", description=" + description
            + ", homepage=" + homepage
            + ", countryCodes=" + countryCodes
            + ", gameTypes=" + gameTypes
            + ", platform=" + platform
            + ", programmingLang=" + programmingLang
            + ", initialPosition=" + initialPosition
            + ", teamId=" + teamId
            + ", teamName=" + teamName
            + ", teamVersion=" + teamVersion
            + ", isDroid=" + isDroid + ")";
    }
}
