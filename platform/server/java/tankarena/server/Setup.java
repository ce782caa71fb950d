package tankarena.server;

import java.util.Map;

import tankarena.json.Json;

/** A game setup from StartGame, checked, and written back with every value of its proper JSON kind. */
final class Setup {
    static final String[] FLAGS = {
        "isArenaWidthLocked", "isArenaHeightLocked", "isMinNumberOfParticipantsLocked",
        "isMaxNumberOfParticipantsLocked", "isNumberOfRoundsLocked", "isGunCoolingRateLocked",
        "isMaxInactivityTurnsLocked", "isTurnTimeoutLocked", "isReadyTimeoutLocked"};

    String gameType;
    int arenaWidth;
    int arenaHeight;
    int minNumberOfParticipants;
    /** Null when not given. */
    Integer maxNumberOfParticipants;
    int numberOfRounds;
    double gunCoolingRate;
    int maxInactivityTurns;
    /** Microseconds. */
    long turnTimeout;
    /** Microseconds. */
    long readyTimeout;
    int defaultTurnsPerSecond;
    final boolean[] flags = new boolean[FLAGS.length];

    /** Thrown with the reason a setup is refused. */
    static final class Invalid extends Exception {
        private static final long serialVersionUID = 1L;

        Invalid(String message) {
            super(message);
        }
    }

    static Setup parse(Object value) throws Invalid {
        Map<String, Object> m = Json.object(value);
        if (m == null) {
            throw new Invalid("gameSetup is missing or not an object");
        }
        Setup s = new Setup();
        Object type = m.get("gameType");
        if (!(type instanceof String)) {
            throw new Invalid("gameType must be a string");
        }
        s.gameType = (String) type;
        s.arenaWidth = (int) integer(m, "arenaWidth", 100, 10_000);
        s.arenaHeight = (int) integer(m, "arenaHeight", 100, 10_000);
        s.minNumberOfParticipants = (int) integer(m, "minNumberOfParticipants", 1, 1_000);
        if (m.get("maxNumberOfParticipants") != null) {
            s.maxNumberOfParticipants = (int) integer(m, "maxNumberOfParticipants", 1, 1_000);
        }
        s.numberOfRounds = (int) integer(m, "numberOfRounds", 1, 1_000_000);
        Object cooling = m.get("gunCoolingRate");
        if (!(cooling instanceof Number) || !(((Number) cooling).doubleValue() >= 0)) {
            throw new Invalid("gunCoolingRate must be a number >= 0");
        }
        s.gunCoolingRate = ((Number) cooling).doubleValue();
        s.maxInactivityTurns = (int) integer(m, "maxInactivityTurns", 0, Integer.MAX_VALUE);
        s.turnTimeout = integer(m, "turnTimeout", 1, Long.MAX_VALUE / 1000);
        s.readyTimeout = integer(m, "readyTimeout", 1, Long.MAX_VALUE / 1000);
        s.defaultTurnsPerSecond = (int) integer(m, "defaultTurnsPerSecond", -1, Integer.MAX_VALUE);
        for (int i = 0; i < FLAGS.length; i++) {
            Object f = m.get(FLAGS[i]);
            if (!(f instanceof Boolean)) {
                throw new Invalid(FLAGS[i] + " must be a boolean");
            }
            s.flags[i] = (Boolean) f;
        }
        return s;
    }

    /** An integer member; a number with an integral value (800.0) counts as one, as real decoders take it. */
    private static long integer(Map<String, Object> m, String key, long min, long max) throws Invalid {
        Object v = m.get(key);
        long n;
        if (v instanceof Long) {
            n = (Long) v;
        } else if (v instanceof Double && (Double) v == Math.rint((Double) v) && Math.abs((Double) v) < 1e15) {
            n = (long) (double) (Double) v;
        } else {
            throw new Invalid(key + " must be an integer");
        }
        if (n < min || n > max) {
            throw new Invalid(key + " must be from " + min + " to " + max + ", got " + n);
        }
        return n;
    }

    Map<String, Object> json() {
        Map<String, Object> m = Json.obj(
            "gameType", gameType,
            "arenaWidth", (long) arenaWidth,
            "arenaHeight", (long) arenaHeight,
            "minNumberOfParticipants", (long) minNumberOfParticipants);
        if (maxNumberOfParticipants != null) {
            m.put("maxNumberOfParticipants", (long) maxNumberOfParticipants);
        }
        m.put("numberOfRounds", (long) numberOfRounds);
        m.put("gunCoolingRate", gunCoolingRate);
        m.put("maxInactivityTurns", (long) maxInactivityTurns);
        m.put("turnTimeout", turnTimeout);
        m.put("readyTimeout", readyTimeout);
        m.put("defaultTurnsPerSecond", (long) defaultTurnsPerSecond);
        for (int i = 0; i < FLAGS.length; i++) {
            m.put(FLAGS[i], flags[i]);
        }
        return m;
    }
}
