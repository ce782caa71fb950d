package tankarena.server;

import java.util.Map;

import tankarena.json.Json;

/**
 * What a bot asks its tank to do in a turn. The first BotIntent after a tick starts from the
 * defaults (no movement, no fire, adjust flags and rescan off, fire assist on); a further one before
 * the next turn changes only the fields it carries. A member that is missing or null is "not
 * carried". A bot that sends nothing for a turn keeps its whole previous intent.
 */
final class Intent {
    double targetSpeed;
    double turnRate;
    double gunTurnRate;
    double radarTurnRate;
    double firepower;
    boolean adjustGunForBodyTurn;
    boolean adjustRadarForBodyTurn;
    boolean adjustRadarForGunTurn;
    boolean rescan;
    boolean fireAssist = true;
    /**
     * The colours asked for, by {@link #COLOR_FIELDS} index: null = not carried (no change), "" =
     * back to the default, else a valid colour. An invalid colour is not carried.
     */
    final String[] colors = new String[COLOR_FIELDS.length];
    // Per turn: shown to observers once, then dropped.
    String stdOut;
    String stdErr;

    /** The defaults every first intent of a turn starts from. */
    static Intent defaults() {
        return new Intent();
    }

    Intent copy() {
        Intent c = new Intent();
        c.targetSpeed = targetSpeed;
        c.turnRate = turnRate;
        c.gunTurnRate = gunTurnRate;
        c.radarTurnRate = radarTurnRate;
        c.firepower = firepower;
        c.adjustGunForBodyTurn = adjustGunForBodyTurn;
        c.adjustRadarForBodyTurn = adjustRadarForBodyTurn;
        c.adjustRadarForGunTurn = adjustRadarForGunTurn;
        c.rescan = rescan;
        c.fireAssist = fireAssist;
        System.arraycopy(colors, 0, c.colors, 0, colors.length);
        c.stdOut = stdOut;
        c.stdErr = stdErr;
        return c;
    }

    /**
     * Overwrites the fields the message carries. Numbers that are not finite (a lenient writer's
     * NaN) and values of the wrong JSON kind count as not carried.
     */
    void apply(Map<String, Object> m) {
        targetSpeed = number(m, "targetSpeed", targetSpeed);
        turnRate = number(m, "turnRate", turnRate);
        gunTurnRate = number(m, "gunTurnRate", gunTurnRate);
        radarTurnRate = number(m, "radarTurnRate", radarTurnRate);
        firepower = number(m, "firepower", firepower);
        adjustGunForBodyTurn = Json.bool(m, "adjustGunForBodyTurn", adjustGunForBodyTurn);
        adjustRadarForBodyTurn = Json.bool(m, "adjustRadarForBodyTurn", adjustRadarForBodyTurn);
        adjustRadarForGunTurn = Json.bool(m, "adjustRadarForGunTurn", adjustRadarForGunTurn);
        rescan = Json.bool(m, "rescan", rescan);
        fireAssist = Json.bool(m, "fireAssist", fireAssist);
        for (int i = 0; i < COLOR_FIELDS.length; i++) {
            Object c = m.get(COLOR_FIELDS[i]);
            if (c instanceof String && (((String) c).isEmpty() || isColor((String) c))) {
                colors[i] = (String) c;
            }
        }
        stdOut = Json.str(m, "stdOut", stdOut);
        stdErr = Json.str(m, "stdErr", stdErr);
    }

    private static double number(Map<String, Object> m, String key, double fallback) {
        double v = Json.number(m, key, fallback);
        return Double.isFinite(v) ? v : fallback;
    }

    /** The seven colours a bot may set; each persists until changed, or until the round ends. */
    static final String[] COLOR_FIELDS = {
        "bodyColor", "turretColor", "radarColor", "bulletColor", "scanColor", "tracksColor", "gunColor"};

    /** "#RGB" or "#RRGGBB" with hexadecimal digits of either case. */
    static boolean isColor(String s) {
        if (s == null || (s.length() != 4 && s.length() != 7) || s.charAt(0) != '#') {
            return false;
        }
        for (int i = 1; i < s.length(); i++) {
            // ASCII only: Character.digit would take the digits of every script (U+0663 is 3).
            if ("0123456789abcdefABCDEF".indexOf(s.charAt(i)) < 0) {
                return false;
            }
        }
        return true;
    }
}
