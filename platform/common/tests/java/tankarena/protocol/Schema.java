package tankarena.protocol;

import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.Map;
import java.util.Set;

/**
 * Our own definitions of the Tank Royale messages: for each message type and each nested object,
 * its fields with their JSON kinds and constraints, and which are required. {@link Checker} checks
 * received JSON against them.
 *
 * Three levels of presence: {@link Presence#REQUIRED} (always there), {@link Presence#NEEDED}
 * (optional on paper, but real consumers fail without it, so a server must send it; a client may
 * leave it out) and {@link Presence#OPTIONAL}. "integer" means a JSON number without fraction or
 * exponent; "number" any JSON number.
 *
 * Events inside a tick's "events" array are objects with their own "type"; which event types may
 * appear differs for bot ticks ({@link #BOT_TICK_EVENTS}) and observer ticks
 * ({@link #OBSERVER_TICK_EVENTS}).
 */
public final class Schema {
    private Schema() {}

    public enum Kind { INT, NUM, STR, BOOL, OBJ, ARR }

    public enum Presence { REQUIRED, NEEDED, OPTIONAL }

    /** Who sends a message type. */
    public enum Direction { TO_SERVER, FROM_SERVER, EVENT, NONE }

    /** One field of an object. */
    public static final class Field {
        public final String name;
        public final Kind kind;
        public final Presence presence;
        /** OBJ: the definition's name; ARR: the item definition for OBJ items, or an events set name. */
        public final String ref;
        /** ARR: the items' kind. */
        public final Kind item;
        int minLength = -1;
        int maxLength = -1;
        int minItems = -1;
        int maxItems = -1;
        boolean uniqueItems;
        double min = Double.NEGATIVE_INFINITY;
        double max = Double.POSITIVE_INFINITY;
        boolean maxExclusive;
        /** STR (or ARR of STR): a regular expression the whole string must match. */
        String pattern;

        Field(String name, Kind kind, Presence presence, String ref, Kind item) {
            this.name = name;
            this.kind = kind;
            this.presence = presence;
            this.ref = ref;
            this.item = item;
        }

        Field length(int min, int max) {
            minLength = min;
            maxLength = max;
            return this;
        }

        Field items(int min, int max) {
            minItems = min;
            maxItems = max;
            return this;
        }

        Field unique() {
            uniqueItems = true;
            return this;
        }

        Field range(double min, double max) {
            this.min = min;
            this.max = max;
            return this;
        }

        /** [0, 360). */
        Field angle() {
            min = 0;
            max = 360;
            maxExclusive = true;
            return this;
        }

        Field pattern(String regex) {
            pattern = regex;
            return this;
        }
    }

    /** A message type or nested object type. */
    public static final class Def {
        public final String name;
        public final Direction direction;
        public final Map<String, Field> fields = new LinkedHashMap<>();

        Def(String name, Direction direction, Field... fs) {
            this.name = name;
            this.direction = direction;
            for (Field f : fs) {
                fields.put(f.name, f);
            }
        }
    }

    static final String COLOR = "#[0-9A-Fa-f]{3}|#[0-9A-Fa-f]{6}";
    /** Array-of-event marker for {@link Field#ref}: the items are events from this set. */
    static final String BOT_EVENTS = "events:bot";
    static final String OBSERVER_EVENTS = "events:observer";

    private static final Map<String, Def> DEFS = new LinkedHashMap<>();

    /** Event types that may appear in a TickEventForBot's events. */
    public static final Set<String> BOT_TICK_EVENTS = set("BotDeathEvent", "BotHitBotEvent", "BotHitWallEvent",
        "BulletFiredEvent", "BulletHitBotEvent", "BulletHitBulletEvent", "BulletHitWallEvent", "ScannedBotEvent",
        "WonRoundEvent", "TeamMessageEvent");
    /** Event types that may appear in a TickEventForObserver's events. */
    public static final Set<String> OBSERVER_TICK_EVENTS = set("BotDeathEvent", "BotHitBotEvent", "BotHitWallEvent",
        "BulletFiredEvent", "BulletHitBotEvent", "BulletHitBulletEvent", "BulletHitWallEvent", "ScannedBotEvent");

    private static Set<String> set(String... s) {
        return Collections.unmodifiableSet(new LinkedHashSet<>(Arrays.asList(s)));
    }

    // ------------------------------------------------------------------ field builders

    static Field req(String name, Kind kind) {
        return new Field(name, kind, Presence.REQUIRED, null, null);
    }

    static Field need(String name, Kind kind) {
        return new Field(name, kind, Presence.NEEDED, null, null);
    }

    static Field opt(String name, Kind kind) {
        return new Field(name, kind, Presence.OPTIONAL, null, null);
    }

    static Field obj(String name, Presence p, String ref) {
        return new Field(name, Kind.OBJ, p, ref, null);
    }

    static Field arr(String name, Presence p, Kind item) {
        return new Field(name, Kind.ARR, p, null, item);
    }

    static Field arrOf(String name, Presence p, String ref) {
        return new Field(name, Kind.ARR, p, ref, Kind.OBJ);
    }

    static Field color(String name) {
        return opt(name, Kind.STR).pattern(COLOR);
    }

    private static void def(String name, Direction d, Field... fields) {
        DEFS.put(name, new Def(name, d, fields));
    }

    /** The fields of a message type that every event has on top of its own. */
    private static Field turn() {
        return req("turnNumber", Kind.INT);
    }

    /** Bot description fields shared by BotHandshake, BotInfo and Participant. */
    private static Field[] botFields(Presence lists, Field... extra) {
        Field[] common = {
            req("name", Kind.STR).length(1, 30),
            req("version", Kind.STR).length(1, 20),
            arr("authors", Presence.REQUIRED, Kind.STR).items(0, 20).length(1, 50),
            opt("description", Kind.STR).length(0, 250),
            opt("homepage", Kind.STR).length(0, 150),
            arr("countryCodes", lists, Kind.STR).items(0, 20).pattern("[A-Za-z]{2}"),
            arr("gameTypes", lists, Kind.STR).items(0, 10).length(0, 20),
            opt("platform", Kind.STR).length(0, 30),
            opt("programmingLang", Kind.STR).length(0, 30),
            obj("initialPosition", Presence.OPTIONAL, "InitialPosition"),
            opt("teamId", Kind.INT),
            opt("teamName", Kind.STR).length(1, 30),
            opt("teamVersion", Kind.STR).length(1, 20),
            opt("isDroid", Kind.BOOL),
            opt("debuggerAttached", Kind.BOOL)};
        return concat(extra, common);
    }

    private static Field[] concat(Field[] first, Field[] second) {
        Field[] all = Arrays.copyOf(first, first.length + second.length);
        System.arraycopy(second, 0, all, first.length, second.length);
        return all;
    }

    private static Field[] botStateFields(Field... extra) {
        Field[] common = {
            need("isDroid", Kind.BOOL),
            req("energy", Kind.NUM),
            req("x", Kind.NUM),
            req("y", Kind.NUM),
            req("direction", Kind.NUM).angle(),
            req("gunDirection", Kind.NUM).angle(),
            req("radarDirection", Kind.NUM).angle(),
            req("radarSweep", Kind.NUM),
            req("speed", Kind.NUM).range(-8, 8),
            req("turnRate", Kind.NUM),
            req("gunTurnRate", Kind.NUM),
            req("radarTurnRate", Kind.NUM),
            req("gunHeat", Kind.NUM).range(0, Double.POSITIVE_INFINITY),
            req("enemyCount", Kind.INT).range(0, Double.POSITIVE_INFINITY),
            color("bodyColor"), color("turretColor"), color("radarColor"), color("bulletColor"),
            color("scanColor"), color("tracksColor"), color("gunColor"),
            need("isDebuggingEnabled", Kind.BOOL)};
        return concat(extra, common);
    }

    private static Field[] resultFields(Field... extra) {
        Field[] common = {
            req("rank", Kind.INT).range(1, Double.POSITIVE_INFINITY),
            req("survival", Kind.INT),
            req("lastSurvivorBonus", Kind.INT),
            req("bulletDamage", Kind.INT),
            req("bulletKillBonus", Kind.INT),
            req("ramDamage", Kind.INT),
            req("ramKillBonus", Kind.INT),
            req("totalScore", Kind.INT),
            req("firstPlaces", Kind.INT),
            req("secondPlaces", Kind.INT),
            req("thirdPlaces", Kind.INT)};
        return concat(extra, common);
    }

    static {
        Direction n = Direction.NONE;
        Direction in = Direction.TO_SERVER;
        Direction out = Direction.FROM_SERVER;
        Direction ev = Direction.EVENT;

        // Nested objects
        def("InitialPosition", n, opt("x", Kind.NUM), opt("y", Kind.NUM), opt("direction", Kind.NUM));
        def("BotAddress", n, req("host", Kind.STR), req("port", Kind.INT));
        def("GameSetup", n,
            req("gameType", Kind.STR),
            req("arenaWidth", Kind.INT), req("isArenaWidthLocked", Kind.BOOL),
            req("arenaHeight", Kind.INT), req("isArenaHeightLocked", Kind.BOOL),
            req("minNumberOfParticipants", Kind.INT), req("isMinNumberOfParticipantsLocked", Kind.BOOL),
            opt("maxNumberOfParticipants", Kind.INT), req("isMaxNumberOfParticipantsLocked", Kind.BOOL),
            req("numberOfRounds", Kind.INT), req("isNumberOfRoundsLocked", Kind.BOOL),
            req("gunCoolingRate", Kind.NUM), req("isGunCoolingRateLocked", Kind.BOOL),
            req("maxInactivityTurns", Kind.INT), req("isMaxInactivityTurnsLocked", Kind.BOOL),
            req("turnTimeout", Kind.INT), req("isTurnTimeoutLocked", Kind.BOOL),
            req("readyTimeout", Kind.INT), req("isReadyTimeoutLocked", Kind.BOOL),
            req("defaultTurnsPerSecond", Kind.INT));
        def("BotInfo", n, botFields(Presence.NEEDED,
            req("sessionId", Kind.STR), req("host", Kind.STR), req("port", Kind.INT).range(0, 65535)));
        def("Participant", n, botFields(Presence.NEEDED, req("id", Kind.INT), req("sessionId", Kind.STR)));
        def("BotState", n, botStateFields());
        def("BotStateWithId", n, botStateFields(req("id", Kind.INT), req("sessionId", Kind.STR),
            opt("name", Kind.STR), opt("version", Kind.STR), opt("stdOut", Kind.STR), opt("stdErr", Kind.STR),
            opt("debugGraphics", Kind.STR)));
        def("BulletState", n, req("bulletId", Kind.INT), req("ownerId", Kind.INT),
            req("power", Kind.NUM).range(0.1, 3), req("x", Kind.NUM), req("y", Kind.NUM),
            req("direction", Kind.NUM).angle(), color("color"));
        def("ResultsForBot", n, resultFields());
        def("ResultsForObserver", n, resultFields(req("id", Kind.INT), req("name", Kind.STR),
            req("version", Kind.STR), opt("isTeam", Kind.BOOL)));
        def("TeamMessage", n, req("message", Kind.STR).length(0, 32768), req("messageType", Kind.STR),
            opt("receiverId", Kind.INT));

        // Handshakes and the lobby
        // Servers since 1.1.0 always send behaviorVersion and features; older ones neither.
        def("Features", n, opt("debugMode", Kind.BOOL), opt("breakpointMode", Kind.BOOL));
        def("ServerHandshake", out, req("sessionId", Kind.STR), need("name", Kind.STR), req("variant", Kind.STR),
            req("version", Kind.STR), need("behaviorVersion", Kind.INT).range(1, Double.POSITIVE_INFINITY),
            arr("gameTypes", Presence.REQUIRED, Kind.STR).items(1, -1).unique(),
            obj("gameSetup", Presence.OPTIONAL, "GameSetup"), obj("features", Presence.NEEDED, "Features"));
        def("BotHandshake", in, botFields(Presence.OPTIONAL, req("sessionId", Kind.STR), opt("secret", Kind.STR)));
        def("ObserverHandshake", in, req("sessionId", Kind.STR), req("name", Kind.STR), req("version", Kind.STR),
            opt("author", Kind.STR), opt("secret", Kind.STR));
        def("ControllerHandshake", in, req("sessionId", Kind.STR), req("name", Kind.STR), req("version", Kind.STR),
            opt("author", Kind.STR), opt("secret", Kind.STR));
        def("BotListUpdate", out, arrOf("bots", Presence.REQUIRED, "BotInfo"));

        // Commands
        def("StartGame", in, arrOf("botAddresses", Presence.REQUIRED, "BotAddress"),
            obj("gameSetup", Presence.NEEDED, "GameSetup"), opt("debugMode", Kind.BOOL));
        def("StopGame", in);
        def("PauseGame", in);
        def("ResumeGame", in);
        def("NextTurn", in);
        def("ChangeTps", in, need("tps", Kind.INT));
        def("BotPolicyUpdate", in, req("botId", Kind.INT), opt("debuggingEnabled", Kind.BOOL),
            opt("breakpointEnabled", Kind.BOOL));
        def("EnableDebugMode", in);
        def("DisableDebugMode", in);

        // A game
        def("GameStartedEventForBot", out, req("myId", Kind.INT), obj("gameSetup", Presence.REQUIRED, "GameSetup"),
            opt("startX", Kind.NUM), opt("startY", Kind.NUM), opt("startDirection", Kind.NUM),
            arr("teammateIds", Presence.NEEDED, Kind.INT));
        def("BotReady", in);
        def("GameStartedEventForObserver", out, obj("gameSetup", Presence.REQUIRED, "GameSetup"),
            arrOf("participants", Presence.REQUIRED, "Participant"));
        def("RoundStartedEvent", out, req("roundNumber", Kind.INT).range(1, Double.POSITIVE_INFINITY));
        def("TickEventForBot", out, turn(), req("roundNumber", Kind.INT), obj("botState", Presence.REQUIRED, "BotState"),
            arrOf("bulletStates", Presence.REQUIRED, "BulletState"),
            new Field("events", Kind.ARR, Presence.REQUIRED, BOT_EVENTS, Kind.OBJ));
        def("TickEventForObserver", out, turn(), req("roundNumber", Kind.INT),
            arrOf("botStates", Presence.REQUIRED, "BotStateWithId"),
            arrOf("bulletStates", Presence.REQUIRED, "BulletState"),
            new Field("events", Kind.ARR, Presence.REQUIRED, OBSERVER_EVENTS, Kind.OBJ));
        def("BotIntent", in,
            opt("targetSpeed", Kind.NUM), opt("turnRate", Kind.NUM), opt("gunTurnRate", Kind.NUM),
            opt("radarTurnRate", Kind.NUM), opt("firepower", Kind.NUM).range(0, 3),
            opt("adjustGunForBodyTurn", Kind.BOOL), opt("adjustRadarForBodyTurn", Kind.BOOL),
            opt("adjustRadarForGunTurn", Kind.BOOL), opt("rescan", Kind.BOOL), opt("fireAssist", Kind.BOOL),
            color("bodyColor"), color("turretColor"), color("radarColor"), color("bulletColor"),
            color("scanColor"), color("tracksColor"), color("gunColor"),
            opt("stdOut", Kind.STR), opt("stdErr", Kind.STR), opt("debugGraphics", Kind.STR),
            arrOf("teamMessages", Presence.OPTIONAL, "TeamMessage").items(0, 4));
        def("SkippedTurnEvent", out, turn());
        def("RoundEndedEventForBot", out, req("roundNumber", Kind.INT), req("turnNumber", Kind.INT),
            obj("results", Presence.REQUIRED, "ResultsForBot"));
        def("RoundEndedEventForObserver", out, req("roundNumber", Kind.INT), req("turnNumber", Kind.INT),
            arrOf("results", Presence.REQUIRED, "ResultsForObserver"));
        def("GameEndedEventForBot", out, req("numberOfRounds", Kind.INT), obj("results", Presence.REQUIRED, "ResultsForBot"));
        def("GameEndedEventForObserver", out, req("numberOfRounds", Kind.INT),
            arrOf("results", Presence.REQUIRED, "ResultsForObserver"));
        def("GameAbortedEvent", out);
        // The cause is optional on paper; servers since 1.1.0 always give it.
        def("GamePausedEventForObserver", out, need("pauseCause", Kind.STR).pattern("pause|debug_step|breakpoint"));
        def("GameResumedEventForObserver", out);
        def("TpsChangedEvent", out, need("tps", Kind.INT));

        // Events inside ticks
        def("BotDeathEvent", ev, turn(), req("victimId", Kind.INT));
        def("BotHitBotEvent", ev, turn(), req("botId", Kind.INT), req("victimId", Kind.INT), req("energy", Kind.NUM),
            req("x", Kind.NUM), req("y", Kind.NUM), req("rammed", Kind.BOOL));
        def("BotHitWallEvent", ev, turn(), req("victimId", Kind.INT));
        def("BulletFiredEvent", ev, turn(), obj("bullet", Presence.REQUIRED, "BulletState"));
        def("BulletHitBotEvent", ev, turn(), req("victimId", Kind.INT), obj("bullet", Presence.REQUIRED, "BulletState"),
            req("damage", Kind.NUM), req("energy", Kind.NUM));
        def("BulletHitBulletEvent", ev, turn(), obj("bullet", Presence.REQUIRED, "BulletState"),
            obj("hitBullet", Presence.REQUIRED, "BulletState"));
        def("BulletHitWallEvent", ev, turn(), obj("bullet", Presence.REQUIRED, "BulletState"));
        def("ScannedBotEvent", ev, turn(), req("scannedByBotId", Kind.INT), req("scannedBotId", Kind.INT),
            req("energy", Kind.NUM), req("x", Kind.NUM), req("y", Kind.NUM), req("direction", Kind.NUM).angle(),
            req("speed", Kind.NUM));
        def("WonRoundEvent", ev, turn());
        def("TeamMessageEvent", ev, turn(), req("message", Kind.STR).length(0, 4096), req("messageType", Kind.STR),
            req("senderId", Kind.INT));
        // Made by bot APIs from a BulletHitBotEvent; never on the wire, but part of the type set.
        def("HitByBulletEvent", Direction.NONE, turn(), obj("bullet", Presence.REQUIRED, "BulletState"),
            req("damage", Kind.NUM), req("energy", Kind.NUM));
    }

    /** The definition of a message, event or nested object type; null if there is none. */
    public static Def def(String name) {
        return DEFS.get(name);
    }
}
