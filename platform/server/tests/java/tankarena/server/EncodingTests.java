package tankarena.server;

import java.util.Map;

import tankarena.json.Json;
import tankarena.testing.Check;

/**
 * The turn's messages written straight into text ({@link tankarena.server.Messages}) against the same
 * values put in ordered maps and written by {@link Json#write}: the same text, member for member, also
 * for colours, empty and escaped output, a missing name, extreme numbers and a bullet without colour.
 */
final class EncodingTests {
    private EncodingTests() {}

    static void tickParts() {
        Arena.Tank plain = new Arena.Tank(1, false, Double.NaN, Double.NaN, Double.NaN);
        plain.energy = 100;
        Arena.Tank busy = new Arena.Tank(7, true, Double.NaN, Double.NaN, Double.NaN);
        busy.energy = 0.1 + 0.2; // 0.30000000000000004
        busy.x = 1.0E-7;
        busy.y = 799.9999999999999;
        busy.direction = -0.0;
        busy.gunDirection = 359.99;
        busy.radarDirection = 1.0E21;
        busy.radarSweep = -45;
        busy.speed = -8;
        busy.turnRate = 10;
        busy.gunTurnRate = -20;
        busy.radarTurnRate = 45;
        busy.gunHeat = 1.6999999999999988;
        busy.debuggingEnabled = true;
        for (int i = 0; i < Intent.COLOR_FIELDS.length; i += 2) {
            busy.colors[i] = "#A0b1C2";
        }
        Object[][] tanks = {
            // tank, enemies, name, version, stdOut, stdErr
            {plain, 1, "Vireo", "1.0", null, null},
            {plain, 0, null, "1.0", "", ""},
            {busy, 3, "Q\"uote\\", "\u00e9\u2028", "line 1\nline 2\t\"x\"\u0001", "err\r\n"},
        };
        for (Object[] c : tanks) {
            Arena.Tank t = (Arena.Tank) c[0];
            int enemies = (Integer) c[1];
            t.stdOut = (String) c[4];
            t.stdErr = (String) c[5];
            String state = Messages.botState(t, enemies);
            Check.equal(Json.write(stateMap(t, enemies)), state, "bot state of tank " + t.id);

            Map<String, Object> seen = Json.obj("id", (long) t.id, "sessionId", "s+/1", "name", c[2], "version", c[3]);
            seen.putAll(stateMap(t, enemies));
            if (t.stdOut != null && !t.stdOut.isEmpty()) {
                seen.put("stdOut", t.stdOut);
            }
            if (t.stdErr != null && !t.stdErr.isEmpty()) {
                seen.put("stdErr", t.stdErr);
            }
            StringBuilder sb = new StringBuilder();
            Messages.observerBotState(sb, t.id, "s+/1", (String) c[2], (String) c[3], state, t.stdOut, t.stdErr);
            Check.equal(Json.write(seen), sb.toString(), "observer's bot state of tank " + t.id + " named " + c[2]);
        }

        Arena.Bullet[] bullets = {
            new Arena.Bullet(1, 2, 3.0, 123.456, null, 10, 20),
            new Arena.Bullet(99, 7, 0.1, -0.0, "#FF0000", 1.0E-5, 5.0E22),
        };
        for (Arena.Bullet b : bullets) {
            Check.equal(Json.write(b.json()), Messages.bulletState(b), "bullet " + b.id);
        }

        busy.energy = Double.NaN;
        try {
            Messages.botState(busy, 1);
            Check.that(false, "a NaN in a bot state is refused, as Json.write refuses it");
        } catch (IllegalArgumentException expected) {
            Check.equal("JSON cannot hold NaN", expected.getMessage(), "the refusal's message");
        }
    }

    /** The bot state as the server built it before it was written straight into text. */
    private static Map<String, Object> stateMap(Arena.Tank t, int enemies) {
        Map<String, Object> m = Json.obj("isDroid", t.droid, "energy", t.energy, "x", t.x, "y", t.y,
            "direction", t.direction, "gunDirection", t.gunDirection, "radarDirection", t.radarDirection,
            "radarSweep", t.radarSweep, "speed", t.speed, "turnRate", t.turnRate, "gunTurnRate", t.gunTurnRate,
            "radarTurnRate", t.radarTurnRate, "gunHeat", t.gunHeat, "enemyCount", (long) enemies,
            "isDebuggingEnabled", t.debuggingEnabled);
        for (int i = 0; i < Intent.COLOR_FIELDS.length; i++) {
            if (t.colors[i] != null) {
                m.put(Intent.COLOR_FIELDS[i], t.colors[i]);
            }
        }
        return m;
    }
}
