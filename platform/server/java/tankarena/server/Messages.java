package tankarena.server;

import tankarena.json.Json;

/**
 * The parts of a turn's messages, written straight into text: every tick carries them, so they skip
 * the maps other messages are built from. Members come in the same order, and numbers and strings in
 * the same form, as {@link Json#write} gives the equivalent maps.
 */
final class Messages {
    private Messages() {}

    /** A tank's state as its bot sees it: {"isDroid":...,"isDebuggingEnabled":...[, colours]}. */
    static String botState(Arena.Tank t, int enemyCount) {
        StringBuilder sb = new StringBuilder(400);
        sb.append("{\"isDroid\":").append(t.droid);
        number(sb, ",\"energy\":", t.energy);
        number(sb, ",\"x\":", t.x);
        number(sb, ",\"y\":", t.y);
        number(sb, ",\"direction\":", t.direction);
        number(sb, ",\"gunDirection\":", t.gunDirection);
        number(sb, ",\"radarDirection\":", t.radarDirection);
        number(sb, ",\"radarSweep\":", t.radarSweep);
        number(sb, ",\"speed\":", t.speed);
        number(sb, ",\"turnRate\":", t.turnRate);
        number(sb, ",\"gunTurnRate\":", t.gunTurnRate);
        number(sb, ",\"radarTurnRate\":", t.radarTurnRate);
        number(sb, ",\"gunHeat\":", t.gunHeat);
        sb.append(",\"enemyCount\":").append(enemyCount);
        sb.append(",\"isDebuggingEnabled\":").append(t.debuggingEnabled);
        for (int i = 0; i < Intent.COLOR_FIELDS.length; i++) {
            if (t.colors[i] != null) {
                sb.append(",\"").append(Intent.COLOR_FIELDS[i]).append("\":");
                Json.write(sb, t.colors[i]);
            }
        }
        return sb.append('}').toString();
    }

    /**
     * A tank's state as observers see it: its id, session, name and version, then {@code state} (as
     * {@link #botState} wrote it), then the intent's standard output and error when not empty.
     */
    static void observerBotState(StringBuilder sb, int id, String sessionId, String name, String version,
                                 String state, String stdOut, String stdErr) {
        sb.append("{\"id\":").append(id).append(",\"sessionId\":");
        Json.write(sb, sessionId);
        sb.append(",\"name\":");
        Json.write(sb, name);
        sb.append(",\"version\":");
        Json.write(sb, version);
        sb.append(',').append(state, 1, state.length() - 1);
        if (stdOut != null && !stdOut.isEmpty()) {
            sb.append(",\"stdOut\":");
            Json.write(sb, stdOut);
        }
        if (stdErr != null && !stdErr.isEmpty()) {
            sb.append(",\"stdErr\":");
            Json.write(sb, stdErr);
        }
        sb.append('}');
    }

    /** A bullet in flight, as {@link Arena.Bullet#json} has it. */
    static String bulletState(Arena.Bullet b) {
        StringBuilder sb = new StringBuilder(160);
        sb.append("{\"bulletId\":").append(b.id).append(",\"ownerId\":").append(b.ownerId);
        number(sb, ",\"power\":", b.power);
        number(sb, ",\"x\":", b.x);
        number(sb, ",\"y\":", b.y);
        number(sb, ",\"direction\":", b.direction);
        if (b.color != null) {
            sb.append(",\"color\":");
            Json.write(sb, b.color);
        }
        return sb.append('}').toString();
    }

    /** {@code name} then the number, which JSON must be able to hold (as {@link Json#write} requires). */
    private static void number(StringBuilder sb, String name, double d) {
        if (Double.isNaN(d) || Double.isInfinite(d)) {
            throw new IllegalArgumentException("JSON cannot hold " + d);
        }
        sb.append(name).append(d);
    }
}
