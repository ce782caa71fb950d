package tankarena.runner;

import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

import dev.robocode.tankroyale.client.model.BotDeathEvent;
import dev.robocode.tankroyale.client.model.BotHitBotEvent;
import dev.robocode.tankroyale.client.model.BotHitWallEvent;
import dev.robocode.tankroyale.client.model.BotInfo;
import dev.robocode.tankroyale.client.model.BotListUpdate;
import dev.robocode.tankroyale.client.model.BotState;
import dev.robocode.tankroyale.client.model.BulletFiredEvent;
import dev.robocode.tankroyale.client.model.BulletHitBotEvent;
import dev.robocode.tankroyale.client.model.BulletHitBulletEvent;
import dev.robocode.tankroyale.client.model.BulletHitWallEvent;
import dev.robocode.tankroyale.client.model.BulletState;
import dev.robocode.tankroyale.client.model.Event;
import dev.robocode.tankroyale.client.model.Features;
import dev.robocode.tankroyale.client.model.GameEndedEvent;
import dev.robocode.tankroyale.client.model.GamePausedEvent;
import dev.robocode.tankroyale.client.model.GameSetup;
import dev.robocode.tankroyale.client.model.GameStartedEvent;
import dev.robocode.tankroyale.client.model.InitialPosition;
import dev.robocode.tankroyale.client.model.Participant;
import dev.robocode.tankroyale.client.model.Results;
import dev.robocode.tankroyale.client.model.RoundEndedEvent;
import dev.robocode.tankroyale.client.model.RoundStartedEvent;
import dev.robocode.tankroyale.client.model.ScannedBotEvent;
import dev.robocode.tankroyale.client.model.TickEvent;
import dev.robocode.tankroyale.runner.BattleSetup;
import tankarena.json.Json;

/**
 * The server's messages to observers, decoded into the runner's event classes, and the StartGame
 * message built from a battle setup. Decoding is strict where the event classes need a value: a
 * missing or mistyped required member, an integer member holding a fraction, or an event kind that
 * observers never get makes the whole message undecodable. Members it does not know are ignored,
 * and JSON null counts as absent.
 */
public final class Wire {
    private Wire() {}

    /** A message that can't be decoded; the message names the member. */
    public static final class DecodeException extends Exception {
        private static final long serialVersionUID = 1L;

        DecodeException(String message) {
            super(message);
        }
    }

    // ------------------------------------------------------------------ members

    private static Object required(Map<String, Object> m, String key) throws DecodeException {
        Object v = m.get(key);
        if (v == null) {
            throw new DecodeException("missing member '" + key + "'");
        }
        return v;
    }

    static int integer(Map<String, Object> m, String key) throws DecodeException {
        return toInt(required(m, key), key);
    }

    private static int toInt(Object v, String key) throws DecodeException {
        if (!(v instanceof Long) || (Long) v < Integer.MIN_VALUE || (Long) v > Integer.MAX_VALUE) {
            throw new DecodeException("member '" + key + "' is not a 32-bit integer: " + v);
        }
        return (int) (long) (Long) v;
    }

    static Integer optInteger(Map<String, Object> m, String key) throws DecodeException {
        Object v = m.get(key);
        return v == null ? null : toInt(v, key);
    }

    static double number(Map<String, Object> m, String key) throws DecodeException {
        return toDouble(required(m, key), key);
    }

    private static double toDouble(Object v, String key) throws DecodeException {
        if (v instanceof Long) {
            return (double) (Long) v;
        }
        if (v instanceof Double) {
            return (Double) v;
        }
        throw new DecodeException("member '" + key + "' is not a number: " + v);
    }

    static Double optNumber(Map<String, Object> m, String key) throws DecodeException {
        Object v = m.get(key);
        return v == null ? null : toDouble(v, key);
    }

    static boolean bool(Map<String, Object> m, String key, Boolean fallback) throws DecodeException {
        Object v = m.get(key);
        if (v == null && fallback != null) {
            return fallback;
        }
        if (!(v instanceof Boolean)) {
            throw new DecodeException("member '" + key + "' is not a boolean: " + v);
        }
        return (Boolean) v;
    }

    static Boolean optBool(Map<String, Object> m, String key) throws DecodeException {
        return m.get(key) == null ? null : bool(m, key, null);
    }

    static String string(Map<String, Object> m, String key) throws DecodeException {
        Object v = required(m, key);
        if (!(v instanceof String)) {
            throw new DecodeException("member '" + key + "' is not a string: " + v);
        }
        return (String) v;
    }

    static String optString(Map<String, Object> m, String key) throws DecodeException {
        return m.get(key) == null ? null : string(m, key);
    }

    private static List<Object> array(Map<String, Object> m, String key, boolean needed) throws DecodeException {
        Object v = m.get(key);
        if (v == null && !needed) {
            return List.of();
        }
        List<Object> list = Json.array(required(m, key));
        if (list == null) {
            throw new DecodeException("member '" + key + "' is not an array");
        }
        return list;
    }

    private static List<String> strings(Map<String, Object> m, String key, boolean needed) throws DecodeException {
        List<String> out = new ArrayList<>();
        for (Object o : array(m, key, needed)) {
            if (!(o instanceof String)) {
                throw new DecodeException("member '" + key + "' holds a non-string: " + o);
            }
            out.add((String) o);
        }
        return out;
    }

    private static Map<String, Object> object(Object v, String key) throws DecodeException {
        Map<String, Object> o = Json.object(v);
        if (o == null) {
            throw new DecodeException("member '" + key + "' is not an object");
        }
        return o;
    }

    private static List<Map<String, Object>> objects(Map<String, Object> m, String key) throws DecodeException {
        List<Map<String, Object>> out = new ArrayList<>();
        for (Object o : array(m, key, true)) {
            out.add(object(o, key));
        }
        return out;
    }

    // ------------------------------------------------------------------ messages

    public static BotListUpdate botListUpdate(Map<String, Object> m) throws DecodeException {
        Set<BotInfo> bots = new LinkedHashSet<>();
        for (Map<String, Object> b : objects(m, "bots")) {
            bots.add(botInfo(b));
        }
        return new BotListUpdate(bots);
    }

    static BotInfo botInfo(Map<String, Object> b) throws DecodeException {
        Integer port = optInteger(b, "port");
        return new BotInfo(string(b, "name"), string(b, "version"), strings(b, "authors", true),
            optString(b, "description"), optString(b, "homepage"), strings(b, "countryCodes", true),
            new LinkedHashSet<>(strings(b, "gameTypes", true)), optString(b, "platform"),
            optString(b, "programmingLang"), initialPosition(b), optInteger(b, "teamId"), optString(b, "teamName"),
            optString(b, "teamVersion"), string(b, "host"), port == null ? -1 : port, optString(b, "sessionId"),
            optBool(b, "debuggerAttached"));
    }

    private static InitialPosition initialPosition(Map<String, Object> m) throws DecodeException {
        Object v = m.get("initialPosition");
        if (v == null) {
            return null;
        }
        Map<String, Object> p = object(v, "initialPosition");
        return new InitialPosition(optNumber(p, "x"), optNumber(p, "y"), optNumber(p, "direction"));
    }

    public static GameStartedEvent gameStarted(Map<String, Object> m) throws DecodeException {
        List<Participant> participants = new ArrayList<>();
        for (Map<String, Object> p : objects(m, "participants")) {
            participants.add(new Participant(integer(p, "id"), string(p, "sessionId"), string(p, "name"),
                string(p, "version"), strings(p, "authors", true), optString(p, "description"),
                optString(p, "homepage"), strings(p, "countryCodes", true),
                new LinkedHashSet<>(strings(p, "gameTypes", false)), optString(p, "platform"),
                optString(p, "programmingLang"), initialPosition(p), optInteger(p, "teamId"),
                optString(p, "teamName"), optString(p, "teamVersion"), bool(p, "isDroid", false),
                optBool(p, "debuggerAttached")));
        }
        return new GameStartedEvent(gameSetup(object(required(m, "gameSetup"), "gameSetup")), participants);
    }

    static GameSetup gameSetup(Map<String, Object> s) throws DecodeException {
        return new GameSetup(string(s, "gameType"),
            integer(s, "arenaWidth"), bool(s, "isArenaWidthLocked", null),
            integer(s, "arenaHeight"), bool(s, "isArenaHeightLocked", null),
            integer(s, "minNumberOfParticipants"), bool(s, "isMinNumberOfParticipantsLocked", null),
            optInteger(s, "maxNumberOfParticipants"), bool(s, "isMaxNumberOfParticipantsLocked", null),
            integer(s, "numberOfRounds"), bool(s, "isNumberOfRoundsLocked", null),
            number(s, "gunCoolingRate"), bool(s, "isGunCoolingRateLocked", null),
            integer(s, "maxInactivityTurns"), bool(s, "isMaxInactivityTurnsLocked", null),
            integer(s, "turnTimeout"), bool(s, "isTurnTimeoutLocked", null),
            integer(s, "readyTimeout"), bool(s, "isReadyTimeoutLocked", null),
            integer(s, "defaultTurnsPerSecond"));
    }

    /** A pause, with its cause when the server names one. */
    public static GamePausedEvent gamePaused(Map<String, Object> m) throws DecodeException {
        return new GamePausedEvent(optString(m, "pauseCause"));
    }

    /** The features a server handshake announces; null when it announces none. */
    public static Features features(Map<String, Object> handshake) throws DecodeException {
        Object v = handshake.get("features");
        if (v == null) {
            return null;
        }
        Map<String, Object> f = object(v, "features");
        return new Features(bool(f, "debugMode", false), bool(f, "breakpointMode", false));
    }

    public static RoundStartedEvent roundStarted(Map<String, Object> m) throws DecodeException {
        return new RoundStartedEvent(integer(m, "roundNumber"));
    }

    public static RoundEndedEvent roundEnded(Map<String, Object> m) throws DecodeException {
        return new RoundEndedEvent(integer(m, "roundNumber"), integer(m, "turnNumber"), results(m));
    }

    public static GameEndedEvent gameEnded(Map<String, Object> m) throws DecodeException {
        return new GameEndedEvent(integer(m, "numberOfRounds"), results(m));
    }

    private static List<Results> results(Map<String, Object> m) throws DecodeException {
        List<Results> out = new ArrayList<>();
        for (Map<String, Object> r : objects(m, "results")) {
            Object team = r.get("isTeam");
            out.add(new Results(integer(r, "id"), string(r, "name"), string(r, "version"),
                team == null ? null : bool(r, "isTeam", null), integer(r, "rank"), integer(r, "survival"),
                integer(r, "lastSurvivorBonus"), integer(r, "bulletDamage"), integer(r, "bulletKillBonus"),
                integer(r, "ramDamage"), integer(r, "ramKillBonus"), integer(r, "totalScore"),
                integer(r, "firstPlaces"), integer(r, "secondPlaces"), integer(r, "thirdPlaces")));
        }
        return out;
    }

    /** A tick decoded at once, from the whole message. */
    public static TickEvent tick(Map<String, Object> m) throws DecodeException {
        int turn = integer(m, "turnNumber");
        int round = integer(m, "roundNumber");
        TickEvent.Contents c = tickContents(m);
        return new TickEvent(turn, round, c.botStates(), c.bulletStates(), c.events());
    }

    /**
     * A tick from its text (well-formed JSON, checked by the reader) and its top-level members (from
     * {@link Json#parseMembers}): round and turn are read now, the states and events when first asked
     * for. Contents that can't be read then throw {@link MalformedTickException}.
     */
    public static TickEvent lazyTick(Map<String, Object> members, String text) throws DecodeException {
        int turn = integer(members, "turnNumber");
        int round = integer(members, "roundNumber");
        return new TickEvent(turn, round, text, t -> {
            try {
                return tickContents(Json.parseObject(t));
            } catch (DecodeException | Json.ParseException e) {
                MalformedTickException x = new MalformedTickException("Malformed TickEventForObserver from the server "
                    + "(round " + round + ", turn " + turn + "): " + e.getMessage(), e);
                Log.warning(x.getMessage());
                throw x;
            }
        });
    }

    /** Thrown on reading the states or events of a tick from the server that can't be decoded. */
    public static final class MalformedTickException extends IllegalStateException {
        private static final long serialVersionUID = 1L;

        MalformedTickException(String message, Throwable cause) {
            super(message, cause);
        }
    }

    static TickEvent.Contents tickContents(Map<String, Object> m) throws DecodeException {
        Set<BotState> bots = new LinkedHashSet<>();
        for (Map<String, Object> b : objects(m, "botStates")) {
            bots.add(botState(b));
        }
        Set<BulletState> bullets = new LinkedHashSet<>();
        for (Map<String, Object> b : objects(m, "bulletStates")) {
            bullets.add(bulletState(b));
        }
        Set<Event> events = new LinkedHashSet<>();
        for (Map<String, Object> e : objects(m, "events")) {
            events.add(event(e));
        }
        return new TickEvent.Contents(bots, bullets, events);
    }

    static BotState botState(Map<String, Object> b) throws DecodeException {
        return new BotState(bool(b, "isDroid", null), integer(b, "id"), string(b, "sessionId"),
            optString(b, "name"), optString(b, "version"), number(b, "energy"), number(b, "x"), number(b, "y"),
            number(b, "direction"), number(b, "gunDirection"), number(b, "radarDirection"),
            number(b, "radarSweep"), number(b, "speed"), number(b, "turnRate"), number(b, "gunTurnRate"),
            number(b, "radarTurnRate"), number(b, "gunHeat"), integer(b, "enemyCount"),
            optString(b, "bodyColor"), optString(b, "turretColor"), optString(b, "radarColor"),
            optString(b, "bulletColor"), optString(b, "scanColor"), optString(b, "tracksColor"),
            optString(b, "gunColor"), bool(b, "isDebuggingEnabled", false), optString(b, "stdOut"),
            optString(b, "stdErr"), optString(b, "debugGraphics"));
    }

    static BulletState bulletState(Map<String, Object> b) throws DecodeException {
        return new BulletState(integer(b, "bulletId"), integer(b, "ownerId"), number(b, "power"), number(b, "x"),
            number(b, "y"), number(b, "direction"), optString(b, "color"));
    }

    private static BulletState bullet(Map<String, Object> e, String key) throws DecodeException {
        return bulletState(object(required(e, key), key));
    }

    /** One event of an observer's tick; the eight kinds observers get, nothing else. */
    static Event event(Map<String, Object> e) throws DecodeException {
        String type = string(e, "type");
        int turn = integer(e, "turnNumber");
        switch (type) {
            case "BotDeathEvent":
                return new BotDeathEvent(turn, integer(e, "victimId"));
            case "BotHitBotEvent":
                return new BotHitBotEvent(turn, integer(e, "botId"), integer(e, "victimId"), number(e, "energy"),
                    number(e, "x"), number(e, "y"), bool(e, "rammed", null));
            case "BotHitWallEvent":
                return new BotHitWallEvent(turn, integer(e, "victimId"));
            case "BulletFiredEvent":
                return new BulletFiredEvent(turn, bullet(e, "bullet"));
            case "BulletHitBotEvent":
                return new BulletHitBotEvent(turn, integer(e, "victimId"), bullet(e, "bullet"), number(e, "damage"),
                    number(e, "energy"));
            case "BulletHitBulletEvent":
                return new BulletHitBulletEvent(turn, bullet(e, "bullet"), bullet(e, "hitBullet"));
            case "BulletHitWallEvent":
                return new BulletHitWallEvent(turn, bullet(e, "bullet"));
            case "ScannedBotEvent":
                return new ScannedBotEvent(turn, integer(e, "scannedByBotId"), integer(e, "scannedBotId"),
                    number(e, "energy"), number(e, "x"), number(e, "y"), number(e, "direction"), number(e, "speed"));
            default:
                throw new DecodeException("an event of a kind observers do not get: " + type);
        }
    }

    // ------------------------------------------------------------------ outgoing

    /** The game setup sent with StartGame: the battle setup's values (its pace included), no locks. */
    public static Map<String, Object> gameSetup(BattleSetup s) {
        Map<String, Object> m = Json.obj(
            "gameType", s.getGameType().getDisplayName(),
            "arenaWidth", s.getArenaWidth(),
            "isArenaWidthLocked", false,
            "arenaHeight", s.getArenaHeight(),
            "isArenaHeightLocked", false,
            "minNumberOfParticipants", s.getMinNumberOfParticipants(),
            "isMinNumberOfParticipantsLocked", false);
        if (s.getMaxNumberOfParticipants() != null) {
            m.put("maxNumberOfParticipants", s.getMaxNumberOfParticipants());
        }
        m.put("isMaxNumberOfParticipantsLocked", false);
        m.put("numberOfRounds", s.getNumberOfRounds());
        m.put("isNumberOfRoundsLocked", false);
        m.put("gunCoolingRate", s.getGunCoolingRate());
        m.put("isGunCoolingRateLocked", false);
        m.put("maxInactivityTurns", s.getMaxInactivityTurns());
        m.put("isMaxInactivityTurnsLocked", false);
        m.put("turnTimeout", s.getTurnTimeoutMicros());
        m.put("isTurnTimeoutLocked", false);
        m.put("readyTimeout", s.getReadyTimeoutMicros());
        m.put("isReadyTimeoutLocked", false);
        m.put("defaultTurnsPerSecond", s.getDefaultTurnsPerSecond());
        return m;
    }

    /** StartGame for the bots at {@code addresses} ({host, port} of each, from the bot list). */
    public static Map<String, Object> startGame(BattleSetup s, List<BotInfo> bots) {
        List<Object> addresses = new ArrayList<>();
        for (BotInfo b : bots) {
            addresses.add(Json.obj("host", b.getHost(), "port", b.getPort()));
        }
        return Json.obj("type", "StartGame", "gameSetup", gameSetup(s), "botAddresses", addresses);
    }
}
