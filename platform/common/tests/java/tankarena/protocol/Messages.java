package tankarena.protocol;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/** Builders for the messages tests send, with the values a real controller uses. */
public final class Messages {
    private Messages() {}

    /**
     * A classic game setup as the runner sends it: 800x600, at least 2 bots, gun cooling 0.1,
     * 450 inactivity turns, turn timeout 30 ms, ready timeout 1 s, no pacing, nothing locked.
     */
    public static Map<String, Object> classicSetup(int rounds) {
        return Json.obj(
            "gameType", "classic",
            "arenaWidth", 800L, "isArenaWidthLocked", false,
            "arenaHeight", 600L, "isArenaHeightLocked", false,
            "minNumberOfParticipants", 2L, "isMinNumberOfParticipantsLocked", false,
            "isMaxNumberOfParticipantsLocked", false,
            "numberOfRounds", (long) rounds, "isNumberOfRoundsLocked", false,
            "gunCoolingRate", 0.1, "isGunCoolingRateLocked", false,
            "maxInactivityTurns", 450L, "isMaxInactivityTurnsLocked", false,
            "turnTimeout", 30_000L, "isTurnTimeoutLocked", false,
            "readyTimeout", 1_000_000L, "isReadyTimeoutLocked", false,
            "defaultTurnsPerSecond", -1L);
    }

    /** A copy of {@code setup} with some members replaced: with(setup, "turnTimeout", 5000L). */
    public static Map<String, Object> with(Map<String, Object> setup, Object... keysAndValues) {
        Map<String, Object> m = Json.obj();
        m.putAll(setup);
        m.putAll(Json.obj(keysAndValues));
        return m;
    }

    /** StartGame for the bots listed (BotInfo objects from a BotListUpdate: their host and port). */
    public static Map<String, Object> startGame(Map<String, Object> setup, List<Map<String, Object>> bots) {
        List<Object> addresses = new ArrayList<>();
        for (Map<String, Object> b : bots) {
            addresses.add(Json.obj("host", b.get("host"), "port", b.get("port")));
        }
        return Json.obj("type", "StartGame", "gameSetup", setup, "botAddresses", addresses);
    }

    /** A bot handshake with the required fields; add optional ones with {@link #with}. */
    public static Map<String, Object> botHandshake(String sessionId, String name, String version) {
        List<Object> authors = new ArrayList<>();
        authors.add("Test Author");
        return Json.obj("type", "BotHandshake", "sessionId", sessionId, "name", name, "version", version,
            "authors", authors);
    }

    /** An ObserverHandshake or ControllerHandshake ({@code type}); {@code secret} may be null. */
    public static Map<String, Object> watcherHandshake(String type, String sessionId, String secret) {
        Map<String, Object> m = Json.obj("type", type, "sessionId", sessionId, "name", "Protocol test " + type,
            "version", "1.0");
        if (secret != null) {
            m.put("secret", secret);
        }
        return m;
    }

    /** A BotIntent with the given members: intent("targetSpeed", 5.0, "firepower", 1.0). */
    public static Map<String, Object> intent(Object... keysAndValues) {
        Map<String, Object> m = Json.obj(keysAndValues);
        m.put("type", "BotIntent");
        return m;
    }
}
