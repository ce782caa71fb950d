package tankarena.server;

/**
 * The constants and small formulas of the classic rules. Coordinates: origin bottom-left, x right,
 * y up; angles in degrees, 0 = east, counter-clockwise positive. StrictMath everywhere the result
 * reaches a bot, so a battle is bit for bit the same on every JVM and CPU.
 */
final class Rules {
    private Rules() {}

    static final double BOT_RADIUS = 18;
    static final double MAX_SPEED = 8;
    static final double ACCELERATION = 1;
    static final double DECELERATION = 2;
    static final double MAX_TURN_RATE = 10;
    static final double MAX_GUN_TURN_RATE = 20;
    static final double MAX_RADAR_TURN_RATE = 45;
    static final double RADAR_RADIUS = 1200;
    static final double MIN_FIREPOWER = 0.1;
    static final double MAX_FIREPOWER = 3;
    static final double INITIAL_GUN_HEAT = 3;
    static final double INITIAL_ENERGY = 100;
    static final double INITIAL_DROID_ENERGY = 120;
    static final double RAM_DAMAGE = 0.6;
    static final double INACTIVITY_DAMAGE = 0.1;
    /** Energy this close to 0 leaves a bot disabled: it can neither move nor fire. */
    static final double DISABLED_EPSILON = 1e-6;
    /**
     * Start positions are picked from a grid of width / 50 columns and height / 50 rows (integer
     * division): cells of about 50 units that cover the arena.
     */
    static final int START_CELL = 50;

    // Scoring
    static final double BULLET_DAMAGE_SCORE = 1;
    static final double BULLET_KILL_BONUS = 0.2;
    static final double RAM_DAMAGE_SCORE = 2;
    static final double RAM_KILL_BONUS = 0.3;
    static final double SURVIVAL_SCORE = 50;
    static final double LAST_SURVIVOR_BONUS_PER_DEAD = 10;

    /**
     * The speed after one turn of accelerating from {@code speed} towards {@code target} (clamped to
     * the maximum). Speeding up goes by at most 1 per turn, slowing down by at most 2; a target of
     * exactly 0 stops at once, and a target of the opposite sign gives (1 - |v|/2) in the other
     * direction (1 -> -0.5, 8 -> +3): the rules as the reference server applies them.
     */
    static double newSpeed(double speed, double target) {
        double t = clamp(target, -MAX_SPEED, MAX_SPEED);
        if (speed == 0) {
            return clamp(t, -ACCELERATION, ACCELERATION);
        }
        if (t == 0) {
            return 0;
        }
        double sign = speed > 0 ? 1 : -1;
        if (t * sign < 0) {
            return (1 - Math.abs(speed) / DECELERATION) * -sign;
        }
        double abs = Math.abs(speed);
        double absTarget = Math.abs(t);
        if (absTarget > abs) {
            return sign * Math.min(absTarget, Math.min(abs + ACCELERATION, MAX_SPEED));
        }
        return sign * Math.max(absTarget, abs - DECELERATION);
    }

    /** The body's turn-rate limit at a speed. */
    static double maxTurnRate(double speed) {
        return MAX_TURN_RATE - 0.75 * Math.abs(speed);
    }

    static double bulletSpeed(double power) {
        return 20 - 3 * power;
    }

    static double bulletDamage(double power) {
        double damage = 4 * power;
        return power > 1 ? damage + 2 * (power - 1) : damage;
    }

    static double gunHeatAfterFiring(double power) {
        return 1 + power / 5;
    }

    /** Damage from hitting a wall at {@code speed}. */
    static double wallDamage(double speed) {
        return Math.max(Math.abs(speed) / 2 - 1, 0);
    }

    static double clamp(double v, double min, double max) {
        return v < min ? min : (v > max ? max : v);
    }

    /** An angle in [0, 360). */
    static double normalAbsolute(double angle) {
        double a = angle % 360;
        if (a < 0) {
            a += 360;
        }
        return a >= 360 ? a - 360 : a;
    }

    /** An angle in [-180, 180). */
    static double normalRelative(double angle) {
        double a = normalAbsolute(angle);
        return a >= 180 ? a - 360 : a;
    }

    /** Direction in degrees from (x1, y1) to (x2, y2), in [0, 360). */
    static double direction(double x1, double y1, double x2, double y2) {
        return normalAbsolute(StrictMath.toDegrees(StrictMath.atan2(y2 - y1, x2 - x1)));
    }

    static double cos(double degrees) {
        return StrictMath.cos(StrictMath.toRadians(degrees));
    }

    static double sin(double degrees) {
        return StrictMath.sin(StrictMath.toRadians(degrees));
    }

    static double distance(double x1, double y1, double x2, double y2) {
        return StrictMath.hypot(x2 - x1, y2 - y1);
    }

    /** Distance from point (px, py) to the segment (x1, y1)-(x2, y2). */
    static double distanceToSegment(double px, double py, double x1, double y1, double x2, double y2) {
        double dx = x2 - x1;
        double dy = y2 - y1;
        double len2 = dx * dx + dy * dy;
        double t = len2 == 0 ? 0 : clamp(((px - x1) * dx + (py - y1) * dy) / len2, 0, 1);
        return distance(px, py, x1 + t * dx, y1 + t * dy);
    }

    /** Whether the closed segments p1-p2 and q1-q2 share a point. */
    static boolean segmentsIntersect(double p1x, double p1y, double p2x, double p2y,
                                     double q1x, double q1y, double q2x, double q2y) {
        double d1 = cross(q1x, q1y, q2x, q2y, p1x, p1y);
        double d2 = cross(q1x, q1y, q2x, q2y, p2x, p2y);
        double d3 = cross(p1x, p1y, p2x, p2y, q1x, q1y);
        double d4 = cross(p1x, p1y, p2x, p2y, q2x, q2y);
        if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
            return true;
        }
        return (d1 == 0 && onSegment(q1x, q1y, q2x, q2y, p1x, p1y))
            || (d2 == 0 && onSegment(q1x, q1y, q2x, q2y, p2x, p2y))
            || (d3 == 0 && onSegment(p1x, p1y, p2x, p2y, q1x, q1y))
            || (d4 == 0 && onSegment(p1x, p1y, p2x, p2y, q2x, q2y));
    }

    private static double cross(double ax, double ay, double bx, double by, double cx, double cy) {
        return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    }

    private static boolean onSegment(double ax, double ay, double bx, double by, double px, double py) {
        return Math.min(ax, bx) <= px && px <= Math.max(ax, bx) && Math.min(ay, by) <= py && py <= Math.max(ay, by);
    }

    /**
     * Whether a circle (cx, cy, r) touches the sector of radius {@code radius} around (ox, oy) that
     * starts at {@code start} degrees and spans {@code sweep} degrees (signed; 0 is a ray).
     */
    static boolean circleTouchesSector(double cx, double cy, double r, double ox, double oy,
                                       double start, double sweep, double radius) {
        double d = distance(ox, oy, cx, cy);
        if (d <= r) {
            return true; // the circle covers the sector's apex
        }
        if (sweep != 0) {
            double angle = direction(ox, oy, cx, cy);
            double offset = sweep > 0 ? normalAbsolute(angle - start) : normalAbsolute(start - angle);
            if (offset <= Math.abs(sweep) && d <= radius + r) {
                return true;
            }
        }
        double end = start + sweep;
        return distanceToSegment(cx, cy, ox, oy, ox + cos(start) * radius, oy + sin(start) * radius) <= r
            || distanceToSegment(cx, cy, ox, oy, ox + cos(end) * radius, oy + sin(end) * radius) <= r;
    }
}
