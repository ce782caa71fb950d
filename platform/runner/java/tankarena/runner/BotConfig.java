package tankarena.runner;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/**
 * A bot directory's configuration file, {@code <Dir>/<Dir>.json}, read strictly: a JSON object with
 * the strings "name" and "version" and "authors" (an array of strings, or one string); the optional members, when
 * present, must have their kinds too ("gameTypes" and "countryCodes" are arrays, "initialPosition" is
 * the text "x,y,direction"). Members it does not know are ignored.
 */
public final class BotConfig {
    /** A bot directory that can't be used; the message says why. */
    public static final class Problem extends Exception {
        private static final long serialVersionUID = 1L;

        Problem(String message, String detail) {
            super(message, detail == null ? null : new IllegalArgumentException(detail));
        }
    }

    public final Path dir;
    public final Path file;
    public final String name;
    public final String version;
    public final List<String> authors;
    public final String description;
    public final String homepage;
    public final List<String> countryCodes;
    public final List<String> gameTypes;
    public final String platform;
    public final String programmingLang;
    public final String initialPosition;
    public final List<String> teamMembers;
    public final String license;
    /** The base name templates start the bot by: "base", else the directory's name. */
    public final String base;
    /** False for a directory without a configuration file, which gets a name, version and author by default. */
    public final boolean configured;
    /** The team this bot is booted as a member of: its id in the battle, name and version; null for none. */
    public final Integer teamId;
    public final String teamName;
    public final String teamVersion;

    private BotConfig(Path dir, Path file, Map<String, Object> m) throws Problem {
        this.dir = dir;
        this.file = file;
        this.name = requiredString(m, "name", file);
        this.version = requiredString(m, "version", file);
        this.authors = authors(m, file);
        this.description = optionalString(m, "description", file);
        this.homepage = optionalString(m, "homepage", file);
        this.countryCodes = strings(m, "countryCodes", file, false);
        this.gameTypes = strings(m, "gameTypes", file, false);
        this.platform = optionalString(m, "platform", file);
        this.programmingLang = optionalString(m, "programmingLang", file);
        this.initialPosition = optionalString(m, "initialPosition", file);
        this.teamMembers = teamMembers(m, file);
        this.license = optionalString(m, "license", file);
        String b = optionalString(m, "base", file);
        this.base = b != null ? b : dirName(dir);
        this.configured = true;
        this.teamId = null;
        this.teamName = null;
        this.teamVersion = null;
    }

    /** A directory without a configuration file: named after the directory, version 0.0.1, author "unknown". */
    private BotConfig(Path dir, Path file) {
        this.dir = dir;
        this.file = file;
        this.name = dirName(dir);
        this.version = DEFAULT_VERSION;
        this.authors = List.of(DEFAULT_AUTHOR);
        this.description = null;
        this.homepage = null;
        this.countryCodes = null;
        this.gameTypes = null;
        this.platform = null;
        this.programmingLang = null;
        this.initialPosition = null;
        this.teamMembers = null;
        this.license = null;
        this.base = name;
        this.configured = false;
        this.teamId = null;
        this.teamName = null;
        this.teamVersion = null;
    }

    private BotConfig(BotConfig c, int teamId, String teamName, String teamVersion) {
        this.dir = c.dir;
        this.file = c.file;
        this.name = c.name;
        this.version = c.version;
        this.authors = c.authors;
        this.description = c.description;
        this.homepage = c.homepage;
        this.countryCodes = c.countryCodes;
        this.gameTypes = c.gameTypes;
        this.platform = c.platform;
        this.programmingLang = c.programmingLang;
        this.initialPosition = c.initialPosition;
        this.teamMembers = c.teamMembers;
        this.license = c.license;
        this.base = c.base;
        this.configured = c.configured;
        this.teamId = teamId;
        this.teamName = teamName;
        this.teamVersion = teamVersion;
    }

    public static final String DEFAULT_VERSION = "0.0.1";
    public static final String DEFAULT_AUTHOR = "unknown";

    /** This bot booted as a member of the team {@code teamId} (its number in the battle), named and versioned so. */
    public BotConfig asTeamMember(int teamId, String teamName, String teamVersion) {
        return new BotConfig(this, teamId, teamName, teamVersion);
    }

    private static String dirName(Path dir) {
        Path last = dir.toAbsolutePath().normalize().getFileName();
        return last == null ? "" : last.toString();
    }

    /** The configuration file of the bot directory {@code dir}: {@code <dir>/<dir name>.json}. */
    public static Path fileOf(Path dir) {
        return dir.resolve(dirName(dir) + ".json");
    }

    /**
     * Reads the configuration of the bot directory {@code dir}, or gives the defaults when it has no
     * configuration file.
     */
    public static BotConfig readOrDefault(Path dir) throws Problem {
        if (Files.isDirectory(dir) && !Files.exists(fileOf(dir))) {
            return new BotConfig(dir, fileOf(dir));
        }
        return read(dir);
    }

    /** The "teamMembers" array: names of sibling directories; null when absent. */
    private static List<String> teamMembers(Map<String, Object> m, Path file) throws Problem {
        Object v = m.get("teamMembers");
        if (v == null) {
            return null;
        }
        List<Object> items = Json.array(v);
        if (items == null) {
            throw malformed(file, "'teamMembers' must be an array of strings");
        }
        List<String> out = new ArrayList<>();
        for (Object o : items) {
            if (!(o instanceof String)) {
                throw new Problem("Malformed teamMembers entry in: " + file, null);
            }
            out.add((String) o);
        }
        return List.copyOf(out);
    }

    /** Reads the configuration of the bot directory {@code dir}. */
    public static BotConfig read(Path dir) throws Problem {
        if (!Files.isDirectory(dir)) {
            throw new Problem("Bot path is not a directory: " + dir, null);
        }
        Path file = fileOf(dir);
        if (!Files.isRegularFile(file)) {
            throw new Problem("Bot directory does not contain a configuration file: " + file, null);
        }
        Map<String, Object> m;
        try {
            m = Json.parseObject(new String(Files.readAllBytes(file), StandardCharsets.UTF_8));
        } catch (IOException | Json.ParseException e) {
            throw new Problem("Malformed bot configuration file: " + file, e.getMessage());
        }
        return new BotConfig(dir, file, m);
    }

    public boolean isTeam() {
        return teamMembers != null;
    }

    private static Problem malformed(Path file, String detail) {
        return new Problem("Malformed bot configuration file: " + file, detail);
    }

    private static String requiredString(Map<String, Object> m, String key, Path file) throws Problem {
        Object v = m.get(key);
        if (v == null || v instanceof String && ((String) v).isBlank()) {
            throw new Problem("Missing '" + key + "' field in bot configuration: " + file, null);
        }
        if (!(v instanceof String)) {
            throw malformed(file, "'" + key + "' must be a string");
        }
        return (String) v;
    }

    private static String optionalString(Map<String, Object> m, String key, Path file) throws Problem {
        Object v = m.get(key);
        if (v != null && !(v instanceof String)) {
            throw malformed(file, "'" + key + "' must be a string");
        }
        return (String) v;
    }

    /** "authors": an array of strings, or one string that names them all. */
    private static List<String> authors(Map<String, Object> m, Path file) throws Problem {
        Object v = m.get("authors");
        if (v == null) {
            throw new Problem("Missing 'authors' field in bot configuration: " + file, null);
        }
        if (v instanceof String) {
            return List.of((String) v);
        }
        return strings(m, "authors", file, true);
    }

    /** An array of strings; null when absent and not required. */
    private static List<String> strings(Map<String, Object> m, String key, Path file, boolean required)
            throws Problem {
        Object v = m.get(key);
        if (v == null) {
            if (required) {
                throw malformed(file, "'" + key + "' is missing");
            }
            return null;
        }
        List<Object> items = Json.array(v);
        if (items == null) {
            throw malformed(file, "'" + key + "' must be an array of strings");
        }
        List<String> out = new ArrayList<>();
        for (Object o : items) {
            if (!(o instanceof String)) {
                throw malformed(file, "'" + key + "' must be an array of strings");
            }
            out.add((String) o);
        }
        return List.copyOf(out);
    }
}
