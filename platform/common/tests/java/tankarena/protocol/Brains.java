package tankarena.protocol;

import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/** Ready-made {@link ScriptedBot.Brain}s. All are deterministic: the same ticks give the same intents. */
public final class Brains {
    private Brains() {}

    /** Answers every tick with an empty intent: stands still, never fires. */
    public static ScriptedBot.Brain sittingDuck() {
        return tick -> Json.obj();
    }

    /** Never answers a tick. */
    public static ScriptedBot.Brain silent() {
        return tick -> null;
    }

    /**
     * Stands still, sweeps its radar until it sees a bot, then turns its gun onto the last position
     * seen and fires at full power whenever the gun points within 1 degree of it.
     */
    public static ScriptedBot.Brain hunter() {
        return new ScriptedBot.Brain() {
            private double[] target;

            @Override
            public Map<String, Object> onTick(Map<String, Object> tick) {
                Map<String, Object> me = Json.object(tick.get("botState"));
                List<Object> events = Json.array(tick.get("events"));
                for (Object o : events) {
                    Map<String, Object> e = Json.object(o);
                    if ("ScannedBotEvent".equals(e.get("type"))) {
                        target = new double[] {Json.number(e, "x", 0), Json.number(e, "y", 0)};
                    }
                }
                Map<String, Object> intent = Json.obj("radarTurnRate", 45.0, "adjustRadarForGunTurn", true);
                if (target != null) {
                    double x = Json.number(me, "x", 0);
                    double y = Json.number(me, "y", 0);
                    double want = Math.toDegrees(Math.atan2(target[1] - y, target[0] - x));
                    double off = relative(want - Json.number(me, "gunDirection", 0));
                    intent.put("gunTurnRate", Math.max(-20, Math.min(20, off)));
                    if (Math.abs(off) < 1) {
                        intent.put("firepower", 3.0);
                    }
                }
                return intent;
            }
        };
    }

    /** An angle in [-180, 180). */
    public static double relative(double degrees) {
        double a = ((degrees % 360) + 360) % 360;
        return a >= 180 ? a - 360 : a;
    }
}
