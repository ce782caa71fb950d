package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Random;

import tankarena.json.Json;

/**
 * One round of the arena: tanks, bullets, radar scans, damage and the round's score sheet.
 *
 * Deterministic by construction: no clocks, no threads, no hash ordering, and StrictMath for the
 * trigonometry (bit-exact on every JVM and CPU, unlike Math's intrinsics). Tanks are always processed
 * in the order of the battle's bot list, start positions come from a Random seeded with the battle
 * seed and the round number, and the only inputs are the intents passed to {@link #step}. The same
 * intents give the same round, bit for bit.
 *
 * Geometry: x to the right, y up, origin in the bottom-left corner; angles in degrees, 0 pointing
 * along +x, growing counter-clockwise, kept in [0, 360).
 */
final class Simulation {
    static final double WIDTH = 800;
    static final double HEIGHT = 600;
    static final double TANK_RADIUS = 18;
    static final double MAX_SPEED = 8;
    static final double ACCELERATION = 1;
    static final double DECELERATION = 2;
    static final double MAX_GUN_TURN = 20;
    static final double MAX_RADAR_TURN = 45;
    static final double RADAR_RANGE = 1200;
    /** Extra half-width of the radar beam, so a radar held still on a target keeps seeing it. */
    static final double RADAR_BEAM_SLACK = 0.5;
    static final double START_ENERGY = 100;
    static final double START_GUN_HEAT = 3;
    static final double GUN_COOLING = 0.1;
    static final double MIN_POWER = 0.1;
    static final double MAX_POWER = 3;
    static final double RAM_DAMAGE = 0.6;
    static final int TURN_LIMIT = 2000;
    static final double SURVIVAL_POINTS = 50;
    static final double LAST_SURVIVOR_POINTS_PER_ENEMY = 10;
    static final double KILL_BONUS_FRACTION = 0.2;
    private static final double MIN_START_DISTANCE = 150;

    /** What a bot asked for in one turn; the server clamps every value to what the tank can do. */
    static final class Intent {
        double targetSpeed;
        double bodyTurn;
        double gunTurn;
        double radarTurn;
        double firePower;

        static Intent fromMessage(Map<String, Object> m) {
            Intent in = new Intent();
            in.targetSpeed = Json.number(m, "targetSpeed", 0);
            in.bodyTurn = Json.number(m, "bodyTurn", 0);
            in.gunTurn = Json.number(m, "gunTurn", 0);
            in.radarTurn = Json.number(m, "radarTurn", 0);
            in.firePower = Json.number(m, "firePower", 0);
            return in;
        }
    }

    static final class Tank {
        final String name;
        double x;
        double y;
        double direction;
        double gunDirection;
        double radarDirection;
        double speed;
        double energy = START_ENERGY;
        double gunHeat = START_GUN_HEAT;
        boolean alive = true;
        int deathTurn = -1;
        // The round's score sheet.
        double bulletDamage;
        double killBonus;
        double survival;
        double[] damageTo;
        // Delivered with the next tick, then cleared.
        List<Object> events = new ArrayList<>();
        List<Object> scans = new ArrayList<>();
        boolean deathReported;

        Tank(String name, int botCount) {
            this.name = name;
            this.damageTo = new double[botCount];
        }

        double score() {
            return bulletDamage + killBonus + survival;
        }
    }

    private static final class Bullet {
        final int owner;
        final double power;
        final double heading;
        double x;
        double y;

        Bullet(int owner, double power, double heading, double x, double y) {
            this.owner = owner;
            this.power = power;
            this.heading = heading;
            this.x = x;
            this.y = y;
        }
    }

    private final int round;
    private final Tank[] tanks;
    private final List<Bullet> bullets = new ArrayList<>();
    private int turn;

    Simulation(List<String> names, int round, long seed) {
        this.round = round;
        this.tanks = new Tank[names.size()];
        Random random = new Random(seed * 1_000_003L + round);
        for (int i = 0; i < tanks.length; i++) {
            Tank t = new Tank(names.get(i), tanks.length);
            placeTank(t, i, random);
            tanks[i] = t;
        }
    }

    private void placeTank(Tank t, int placed, Random random) {
        double margin = TANK_RADIUS + 32;
        for (int attempt = 0; ; attempt++) {
            t.x = margin + random.nextDouble() * (WIDTH - 2 * margin);
            t.y = margin + random.nextDouble() * (HEIGHT - 2 * margin);
            boolean clear = true;
            for (int j = 0; j < placed; j++) {
                if (StrictMath.hypot(tanks[j].x - t.x, tanks[j].y - t.y) < MIN_START_DISTANCE) {
                    clear = false;
                }
            }
            // With a handful of bots a clear spot is found at once; the bound only guards crowds.
            if (clear || attempt >= 1000) {
                break;
            }
        }
        t.direction = Math.floor(random.nextDouble() * 360);
        t.gunDirection = t.direction;
        t.radarDirection = t.direction;
    }

    int round() {
        return round;
    }

    int turn() {
        return turn;
    }

    Tank tank(int i) {
        return tanks[i];
    }

    int tankCount() {
        return tanks.length;
    }

    int aliveCount() {
        int n = 0;
        for (Tank t : tanks) {
            if (t.alive) {
                n++;
            }
        }
        return n;
    }

    boolean isOver() {
        return aliveCount() <= 1 || turn >= TURN_LIMIT;
    }

    /** The tick message for a living tank; hands over (and clears) its pending events and scans. */
    Map<String, Object> tickFor(int i) {
        Tank t = tanks[i];
        Map<String, Object> me = Json.obj(
            "name", t.name, "x", t.x, "y", t.y, "energy", t.energy,
            "direction", t.direction, "gunDirection", t.gunDirection,
            "radarDirection", t.radarDirection, "speed", t.speed, "gunHeat", t.gunHeat);
        Map<String, Object> msg = Json.obj(
            "type", "tick", "round", (long) round, "turn", (long) turn, "me", me,
            "scans", t.scans, "events", t.events);
        t.scans = new ArrayList<>();
        t.events = new ArrayList<>();
        return msg;
    }

    /** Advances one turn. {@code intents[i]} is ignored for dead tanks and may be null for them. */
    void step(Intent[] intents) {
        double[] oldX = new double[tanks.length];
        double[] oldY = new double[tanks.length];
        double[] oldRadar = new double[tanks.length];
        double[] radarSweep = new double[tanks.length];

        for (int i = 0; i < tanks.length; i++) {
            Tank t = tanks[i];
            if (!t.alive) {
                continue;
            }
            Intent in = intents[i] != null ? intents[i] : new Intent();
            t.gunHeat = Math.max(0, t.gunHeat - GUN_COOLING);
            if (t.gunHeat < 1e-9) {
                t.gunHeat = 0; // no float dust left over from repeated cooling
            }
            double maxBodyTurn = 10 - 0.75 * Math.abs(t.speed);
            t.direction = normalize(t.direction + clamp(finite(in.bodyTurn), maxBodyTurn));
            t.gunDirection = normalize(t.gunDirection + clamp(finite(in.gunTurn), MAX_GUN_TURN));
            oldRadar[i] = t.radarDirection;
            radarSweep[i] = clamp(finite(in.radarTurn), MAX_RADAR_TURN);
            t.radarDirection = normalize(t.radarDirection + radarSweep[i]);
            t.speed = nextSpeed(t.speed, clamp(finite(in.targetSpeed), MAX_SPEED));

            oldX[i] = t.x;
            oldY[i] = t.y;
            double rad = StrictMath.toRadians(t.direction);
            t.x += StrictMath.cos(rad) * t.speed;
            t.y += StrictMath.sin(rad) * t.speed;
            keepInsideWalls(t);
        }

        resolveTankCollisions(oldX, oldY);

        for (int i = 0; i < tanks.length; i++) {
            Tank t = tanks[i];
            Intent in = intents[i];
            if (!t.alive || in == null) {
                continue;
            }
            double power = Math.min(finite(in.firePower), MAX_POWER);
            if (power >= MIN_POWER && t.gunHeat == 0 && t.energy > power) {
                t.energy -= power;
                t.gunHeat = 1 + power / 5;
                bullets.add(new Bullet(i, power, t.gunDirection, t.x, t.y));
            }
        }

        moveBullets();
        scan(oldRadar, radarSweep);
        turn++;
        settleDeaths();
    }

    static double nextSpeed(double speed, double target) {
        boolean speedingUp = speed == 0
            || (Math.signum(target) == Math.signum(speed) && Math.abs(target) > Math.abs(speed));
        double step = speedingUp ? ACCELERATION : DECELERATION;
        return speed + clamp(target - speed, step);
    }

    private void keepInsideWalls(Tank t) {
        double minX = TANK_RADIUS;
        double maxX = WIDTH - TANK_RADIUS;
        double minY = TANK_RADIUS;
        double maxY = HEIGHT - TANK_RADIUS;
        if (t.x >= minX && t.x <= maxX && t.y >= minY && t.y <= maxY) {
            return;
        }
        t.x = Math.min(Math.max(t.x, minX), maxX);
        t.y = Math.min(Math.max(t.y, minY), maxY);
        t.energy -= Math.max(0, Math.abs(t.speed) * 0.5 - 1);
        t.speed = 0;
        t.events.add(Json.obj("type", "hit_wall"));
    }

    private void resolveTankCollisions(double[] oldX, double[] oldY) {
        for (int i = 0; i < tanks.length; i++) {
            for (int j = i + 1; j < tanks.length; j++) {
                Tank a = tanks[i];
                Tank b = tanks[j];
                if (!a.alive || !b.alive) {
                    continue;
                }
                if (StrictMath.hypot(a.x - b.x, a.y - b.y) >= 2 * TANK_RADIUS) {
                    continue;
                }
                // Both moves are undone: simple, symmetric, and it keeps tanks from passing through.
                a.x = oldX[i];
                a.y = oldY[i];
                b.x = oldX[j];
                b.y = oldY[j];
                a.speed = 0;
                b.speed = 0;
                a.energy -= RAM_DAMAGE;
                b.energy -= RAM_DAMAGE;
                a.events.add(Json.obj("type", "hit_bot", "name", b.name));
                b.events.add(Json.obj("type", "hit_bot", "name", a.name));
            }
        }
    }

    static double bulletSpeed(double power) {
        return 20 - 3 * power;
    }

    static double bulletDamage(double power) {
        return 4 * power + Math.max(0, 2 * (power - 1));
    }

    private void moveBullets() {
        List<Bullet> flying = new ArrayList<>();
        for (Bullet b : bullets) {
            double rad = StrictMath.toRadians(b.heading);
            double dx = StrictMath.cos(rad) * bulletSpeed(b.power);
            double dy = StrictMath.sin(rad) * bulletSpeed(b.power);
            int victim = -1;
            double nearest = Double.MAX_VALUE;
            for (int i = 0; i < tanks.length; i++) {
                Tank t = tanks[i];
                if (i == b.owner || !t.alive) {
                    continue;
                }
                double at = segmentHitsCircle(b.x, b.y, dx, dy, t.x, t.y, TANK_RADIUS);
                if (at >= 0 && at < nearest) {
                    nearest = at;
                    victim = i;
                }
            }
            if (victim >= 0) {
                hit(b, victim);
                continue;
            }
            b.x += dx;
            b.y += dy;
            if (b.x >= 0 && b.x <= WIDTH && b.y >= 0 && b.y <= HEIGHT) {
                flying.add(b);
            }
        }
        bullets.clear();
        bullets.addAll(flying);
    }

    private void hit(Bullet b, int victimIndex) {
        Tank shooter = tanks[b.owner];
        Tank victim = tanks[victimIndex];
        double damage = bulletDamage(b.power);
        double dealt = Math.min(damage, Math.max(0, victim.energy));
        victim.energy -= damage;
        shooter.energy += 3 * b.power;
        shooter.bulletDamage += dealt;
        shooter.damageTo[victimIndex] += dealt;
        if (victim.energy <= 0 && victim.deathTurn < 0) {
            // The kill is credited once, to the bullet that ends the tank.
            victim.deathTurn = turn + 1;
            shooter.killBonus += KILL_BONUS_FRACTION * shooter.damageTo[victimIndex];
        }
        shooter.events.add(Json.obj("type", "bullet_hit", "victim", victim.name, "damage", damage));
        victim.events.add(Json.obj("type", "hit_by_bullet", "shooter", shooter.name, "damage", damage,
            "bearing", normalize(b.heading + 180)));
    }

    /**
     * Where along the segment p + s*d (s in [0, 1]) it first enters the circle, or -1 when it misses.
     * A segment starting inside the circle hits at 0.
     */
    static double segmentHitsCircle(double px, double py, double dx, double dy,
                                    double cx, double cy, double r) {
        double fx = px - cx;
        double fy = py - cy;
        double c = fx * fx + fy * fy - r * r;
        if (c <= 0) {
            return 0;
        }
        double a = dx * dx + dy * dy;
        if (a == 0) {
            return -1;
        }
        double bq = 2 * (fx * dx + fy * dy);
        double disc = bq * bq - 4 * a * c;
        if (disc < 0) {
            return -1;
        }
        double s = (-bq - StrictMath.sqrt(disc)) / (2 * a);
        return s >= 0 && s <= 1 ? s : -1;
    }

    private void scan(double[] oldRadar, double[] sweep) {
        for (int i = 0; i < tanks.length; i++) {
            Tank me = tanks[i];
            if (!me.alive) {
                continue;
            }
            for (int j = 0; j < tanks.length; j++) {
                Tank other = tanks[j];
                if (j == i || !other.alive) {
                    continue;
                }
                double distance = StrictMath.hypot(other.x - me.x, other.y - me.y);
                if (distance > RADAR_RANGE) {
                    continue;
                }
                double bearing = angleTo(me.x, me.y, other.x, other.y);
                double offset = signedDelta(oldRadar[i], bearing);
                double lo = Math.min(0, sweep[i]) - RADAR_BEAM_SLACK;
                double hi = Math.max(0, sweep[i]) + RADAR_BEAM_SLACK;
                if (offset >= lo && offset <= hi) {
                    me.scans.add(Json.obj(
                        "name", other.name, "x", other.x, "y", other.y, "energy", other.energy,
                        "direction", other.direction, "speed", other.speed,
                        "distance", distance, "bearing", bearing));
                }
            }
        }
    }

    private void settleDeaths() {
        List<Tank> dying = new ArrayList<>();
        for (Tank t : tanks) {
            if (t.alive && t.energy <= 0) {
                dying.add(t);
            }
        }
        if (dying.isEmpty()) {
            return;
        }
        for (Tank t : dying) {
            t.alive = false;
            t.energy = 0;
            if (t.deathTurn < 0) {
                t.deathTurn = turn; // walls and rams kill too, without a shooter to credit
            }
        }
        for (Tank t : tanks) {
            if (!t.alive) {
                continue;
            }
            t.survival += SURVIVAL_POINTS * dying.size();
            for (Tank d : dying) {
                t.events.add(Json.obj("type", "bot_died", "name", d.name));
            }
        }
        if (aliveCount() == 1) {
            for (Tank t : tanks) {
                if (t.alive) {
                    t.survival += LAST_SURVIVOR_POINTS_PER_ENEMY * (tanks.length - 1);
                }
            }
        }
        bullets.removeIf(b -> !tanks[b.owner].alive);
    }

    // ---------------------------------------------------------------- angle helpers

    static double normalize(double deg) {
        double d = deg % 360;
        if (d < 0) {
            d += 360;
        }
        return d == 360 ? 0 : d;
    }

    /** The turn in (-180, 180] that brings {@code from} onto {@code to}. */
    static double signedDelta(double from, double to) {
        double d = normalize(to - from);
        return d > 180 ? d - 360 : d;
    }

    static double angleTo(double x, double y, double tx, double ty) {
        return normalize(StrictMath.toDegrees(StrictMath.atan2(ty - y, tx - x)));
    }

    static double clamp(double v, double limit) {
        return Math.max(-limit, Math.min(limit, v));
    }

    private static double finite(double v) {
        return Double.isNaN(v) || Double.isInfinite(v) ? 0 : v;
    }
}
