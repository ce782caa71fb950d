package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Random;

import tankarena.json.Json;

/**
 * The battlefield of one game: the tanks, the bullets and one turn of the classic rules at a time.
 *
 * Deterministic by construction: no clocks, no threads, no hash ordering, StrictMath for the
 * trigonometry, tanks always handled in participant-id order and bullets in firing order, and every
 * random choice (start positions) drawn from one Random seeded once per game. The same seed and the
 * same intents give the same game, bit for bit.
 */
final class Arena {
    /** One tank: its state, the intent it executes, and its score sheet for the current round. */
    static final class Tank {
        final int id;
        final boolean droid;
        /** From the bot's handshake, used only when initial positions are enabled; NaN = not given. */
        final double initialX;
        final double initialY;
        final double initialDirection;

        double energy;
        double x;
        double y;
        double direction;
        double gunDirection;
        double radarDirection;
        double radarSweep;
        double speed;
        double turnRate;
        double gunTurnRate;
        double radarTurnRate;
        double gunHeat;
        boolean alive;
        boolean debuggingEnabled;
        Intent intent = Intent.defaults();
        final String[] colors = new String[Intent.COLOR_FIELDS.length];
        // Shown to observers for the turn just played.
        String stdOut;
        String stdErr;

        // Snapshots: before this turn's move.
        double prevX;
        double prevY;
        double prevDirection;
        double prevGunDirection;
        double prevRadarDirection;
        /** Last turn's wall hit counted (gave a BotHitWallEvent). */
        boolean hitWallLastTurn;
        /** Where the bot scanned last turn, for fire assist; null when it saw nothing. */
        double[] scanTarget;

        // The round's score sheet.
        final Score score = new Score();
        /** Bullet and ram damage dealt by this tank to each other tank this round, by tank index. */
        double[] damageDealt;
        int killerIndex = -1;
        boolean killedByBullet;

        /**
         * The side this tank plays for: its team's id when it is in a team, otherwise a key of its
         * own. Tanks of one side are teammates: they count no enemies among themselves, and one side
         * left alive ends the round. (Scores are per tank all the same.)
         */
        long side;

        Tank(int id, boolean droid, double initialX, double initialY, double initialDirection) {
            this.id = id;
            this.droid = droid;
            this.initialX = initialX;
            this.initialY = initialY;
            this.initialDirection = initialDirection;
            this.side = Long.MIN_VALUE + id;
        }

        boolean teammateOf(Tank other) {
            return other != this && other.side == side;
        }

        boolean disabled() {
            return alive && Math.abs(energy) < Rules.DISABLED_EPSILON;
        }

        boolean enabled() {
            return alive && !disabled();
        }
    }

    /** The parts of a round's score, as unrounded numbers. */
    static final class Score {
        double bulletDamage;
        double bulletKillBonus;
        double ramDamage;
        double ramKillBonus;
        double survival;
        double lastSurvivorBonus;

        double total() {
            return bulletDamage + bulletKillBonus + ramDamage + ramKillBonus + survival + lastSurvivorBonus;
        }

        void add(Score s) {
            bulletDamage += s.bulletDamage;
            bulletKillBonus += s.bulletKillBonus;
            ramDamage += s.ramDamage;
            ramKillBonus += s.ramKillBonus;
            survival += s.survival;
            lastSurvivorBonus += s.lastSurvivorBonus;
        }

        void clear() {
            bulletDamage = 0;
            bulletKillBonus = 0;
            ramDamage = 0;
            ramKillBonus = 0;
            survival = 0;
            lastSurvivorBonus = 0;
        }
    }

    /**
     * A bullet in flight. Its position is computed from where it was fired and its age in turns, never
     * accumulated step by step, so it is exact however long it flies.
     */
    static final class Bullet {
        final int id;
        final int ownerId;
        final double power;
        final double direction;
        final String color;
        final double startX;
        final double startY;
        /** Turns it has moved; 0 when just fired. */
        int age;
        /** The current position: {@code at(age)}. */
        double x;
        double y;

        Bullet(int id, int ownerId, double power, double direction, String color, double x, double y) {
            this.id = id;
            this.ownerId = ownerId;
            this.power = power;
            this.direction = direction;
            this.color = color;
            this.startX = x;
            this.startY = y;
            this.x = x;
            this.y = y;
        }

        /** Where it is after {@code steps} turns of flight. */
        double xAt(int steps) {
            return startX + steps * Rules.bulletSpeed(power) * Rules.cos(direction);
        }

        double yAt(int steps) {
            return startY + steps * Rules.bulletSpeed(power) * Rules.sin(direction);
        }

        /** Moves it on by one turn. */
        void age() {
            age++;
            x = xAt(age);
            y = yAt(age);
        }

        Map<String, Object> json() {
            Map<String, Object> m = Json.obj("bulletId", (long) id, "ownerId", (long) ownerId, "power", power,
                "x", x, "y", y, "direction", direction);
            if (color != null) {
                m.put("color", color);
            }
            return m;
        }
    }

    final int width;
    final int height;
    private final double gunCoolingRate;
    private final int maxInactivityTurns;
    private final boolean initialPositions;
    private final Random random;
    final Tank[] tanks;
    final List<Bullet> bullets = new ArrayList<>();
    int round;
    int turn;
    private int nextBulletId;
    private int inactivityTurns;
    /** A bullet hit a bot this turn (the inactivity count starts again). */
    private boolean botHitThisTurn;
    private boolean lastSurvivorDone;
    private boolean roundOver;

    Arena(int width, int height, double gunCoolingRate, int maxInactivityTurns, boolean initialPositions,
          long seed, Tank[] tanks) {
        this.width = width;
        this.height = height;
        this.gunCoolingRate = gunCoolingRate;
        this.maxInactivityTurns = maxInactivityTurns;
        this.initialPositions = initialPositions;
        this.random = new Random(seed);
        this.tanks = tanks;
        for (Tank t : tanks) {
            t.damageDealt = new double[tanks.length];
        }
    }

    /** How many start cells an arena has: at most this many bots can play in it. */
    static int startCells(int width, int height) {
        return (width / Rules.START_CELL) * (height / Rules.START_CELL);
    }

    /**
     * Puts every tank at its start position with full energy; scores and bullets start afresh. Each
     * tank gets a random free cell of the arena's grid and a random point at least 18 inside it.
     * More tanks than cells is a fault of the caller ({@link #startCells}).
     */
    void startRound(int roundNumber) {
        round = roundNumber;
        turn = 0;
        nextBulletId = 1;
        inactivityTurns = 0;
        botHitThisTurn = false;
        lastSurvivorDone = false;
        roundOver = false;
        bullets.clear();
        int columns = width / Rules.START_CELL;
        int rows = height / Rules.START_CELL;
        if (tanks.length > columns * rows) {
            throw new IllegalStateException(tanks.length + " bots do not fit in the " + columns * rows
                + " start cells of a " + width + "x" + height + " arena");
        }
        // Cells of about 50 units that cover the whole arena: 800 / (800 / 50) = 50, 820 / 16 = 51.
        int cellWidth = width / columns;
        int cellHeight = height / rows;
        List<Integer> freeCells = new ArrayList<>(columns * rows);
        for (int c = 0; c < columns * rows; c++) {
            freeCells.add(c);
        }
        for (Tank t : tanks) {
            int cell = freeCells.remove(random.nextInt(freeCells.size()));
            t.x = (cell % columns) * cellWidth + Rules.BOT_RADIUS + random.nextDouble() * (cellWidth - 2 * Rules.BOT_RADIUS);
            t.y = (cell / columns) * cellHeight + Rules.BOT_RADIUS
                + random.nextDouble() * (cellHeight - 2 * Rules.BOT_RADIUS);
            double dir = random.nextDouble() * 360;
            if (initialPositions) {
                if (!Double.isNaN(t.initialX)) {
                    t.x = t.initialX;
                }
                if (!Double.isNaN(t.initialY)) {
                    t.y = t.initialY;
                }
                if (!Double.isNaN(t.initialDirection)) {
                    dir = Rules.normalAbsolute(t.initialDirection);
                }
            }
            t.x = Rules.clamp(t.x, Rules.BOT_RADIUS, width - Rules.BOT_RADIUS);
            t.y = Rules.clamp(t.y, Rules.BOT_RADIUS, height - Rules.BOT_RADIUS);
            t.direction = dir;
            t.gunDirection = dir;
            t.radarDirection = dir;
            t.prevGunDirection = dir;
            t.prevRadarDirection = dir;
            t.radarSweep = 0;
            t.speed = 0;
            t.turnRate = 0;
            t.gunTurnRate = 0;
            t.radarTurnRate = 0;
            t.gunHeat = Rules.INITIAL_GUN_HEAT;
            t.energy = t.droid ? Rules.INITIAL_DROID_ENERGY : Rules.INITIAL_ENERGY;
            t.alive = true;
            t.intent = Intent.defaults();
            java.util.Arrays.fill(t.colors, null);
            t.stdOut = null;
            t.stdErr = null;
            t.hitWallLastTurn = false;
            t.scanTarget = null;
            t.score.clear();
            java.util.Arrays.fill(t.damageDealt, 0);
            t.killerIndex = -1;
            t.killedByBullet = false;
        }
    }

    boolean roundOver() {
        return roundOver;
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

    /** Plays one turn with each tank's current intent; gives the turn's events in order. */
    List<Event> nextTurn() {
        turn++;
        List<Event> events = new ArrayList<>();
        for (Tank t : tanks) {
            t.prevX = t.x;
            t.prevY = t.y;
            t.prevDirection = t.direction;
            t.prevGunDirection = t.gunDirection;
            t.prevRadarDirection = t.radarDirection;
            t.stdOut = t.intent.stdOut;
            t.stdErr = t.intent.stdErr;
            t.intent.stdOut = null;
            t.intent.stdErr = null;
        }
        fireGuns(events);
        applyColors();
        executeIntents();
        hitWalls(events);
        hitBots(events);
        scan(events);
        moveBullets(events);
        applyInactivity();
        finishTurn(events);
        return events;
    }

    private void fireGuns(List<Event> events) {
        for (Tank t : tanks) {
            if (!t.alive) {
                continue;
            }
            if (t.gunHeat == 0 && t.enabled()) {
                double firepower = t.intent.firepower;
                if (firepower >= Rules.MIN_FIREPOWER && t.energy > firepower) {
                    double power = Math.min(firepower, Rules.MAX_FIREPOWER);
                    t.energy -= firepower;
                    t.gunHeat = Rules.gunHeatAfterFiring(power);
                    double dir = t.gunDirection;
                    // Fire assist: aimed at the bot scanned last turn (the first in id order when
                    // several were) when the gun and radar point the same way, as the last turn left them.
                    if (t.intent.fireAssist && t.scanTarget != null && t.gunDirection == t.radarDirection) {
                        dir = Rules.direction(t.x, t.y, t.scanTarget[0], t.scanTarget[1]);
                    }
                    Bullet b = new Bullet(nextBulletId++, t.id, power, dir, t.colors[3], t.x, t.y);
                    bullets.add(b);
                    events.add(new Event(event("BulletFiredEvent", "bullet", b.json()), new int[] {t.id}, true));
                    continue;
                }
            }
            t.gunHeat = Math.max(t.gunHeat - gunCoolingRate, 0);
        }
    }

    /**
     * The colours of the intent, after firing: a bullet fired this turn has the colour of the turns
     * before. A disabled bot's colour changes are ignored.
     */
    private void applyColors() {
        for (Tank t : tanks) {
            if (!t.enabled()) {
                continue;
            }
            for (int i = 0; i < t.colors.length; i++) {
                String c = t.intent.colors[i];
                if (c != null) {
                    t.colors[i] = c.isEmpty() ? null : c;
                }
            }
        }
    }

    private void executeIntents() {
        for (Tank t : tanks) {
            if (!t.enabled()) {
                // A disabled bot neither moves nor turns, but keeps the speed, turn rates and radar
                // sweep it had: they are what its state and other bots' scans show, and its stale
                // speed still counts when ramming is judged.
                continue;
            }
            Intent in = t.intent;
            double speed = Rules.newSpeed(t.speed, in.targetSpeed);
            t.x += Rules.cos(t.direction) * speed;
            t.y += Rules.sin(t.direction) * speed;
            t.speed = speed;
            double limit = Rules.maxTurnRate(speed);
            double turn = Rules.clamp(in.turnRate, -limit, limit);
            double gunTurn = Rules.clamp(in.gunTurnRate, -Rules.MAX_GUN_TURN_RATE, Rules.MAX_GUN_TURN_RATE);
            double radarTurn = Rules.clamp(in.radarTurnRate, -Rules.MAX_RADAR_TURN_RATE, Rules.MAX_RADAR_TURN_RATE);
            t.direction = Rules.normalAbsolute(t.direction + turn);
            double gunMove = in.adjustGunForBodyTurn ? gunTurn : gunTurn + turn;
            t.gunDirection = Rules.normalAbsolute(t.gunDirection + gunMove);
            double radarMove = gunMove + radarTurn;
            if (in.adjustRadarForGunTurn) {
                radarMove -= gunTurn;
                if (in.adjustGunForBodyTurn) {
                    radarMove += turn; // as the original Robocode does
                }
            }
            if (in.adjustRadarForBodyTurn) {
                radarMove -= turn;
            }
            t.radarDirection = Rules.normalAbsolute(t.radarDirection + radarMove);
            t.radarSweep = radarMove;
            t.turnRate = turn;
            t.gunTurnRate = gunTurn;
            t.radarTurnRate = radarTurn;
        }
    }

    private void hitWalls(List<Event> events) {
        double min = Rules.BOT_RADIUS;
        double maxX = width - Rules.BOT_RADIUS;
        double maxY = height - Rules.BOT_RADIUS;
        for (Tank t : tanks) {
            if (!t.alive) {
                continue;
            }
            boolean outside = t.x < min || t.x > maxX || t.y < min || t.y > maxY;
            if (!outside || turn == 1) {
                clampIntoArena(t);
                t.hitWallLastTurn = false;
                continue;
            }
            // Back along this turn's path to the first border it crossed.
            double dx = t.x - t.prevX;
            double dy = t.y - t.prevY;
            double f = 1;
            if (t.x < min && dx != 0) {
                f = Math.min(f, (min - t.prevX) / dx);
            }
            if (t.x > maxX && dx != 0) {
                f = Math.min(f, (maxX - t.prevX) / dx);
            }
            if (t.y < min && dy != 0) {
                f = Math.min(f, (min - t.prevY) / dy);
            }
            if (t.y > maxY && dy != 0) {
                f = Math.min(f, (maxY - t.prevY) / dy);
            }
            f = Math.max(f, 0);
            t.x = t.prevX + dx * f;
            t.y = t.prevY + dy * f;
            clampIntoArena(t);
            // A hit counts (damage and event) unless the last turn's did; so a bot pressing on into
            // a wall gets an event every other turn (with no damage after the first: by then its
            // speed is at most 1).
            if (!t.hitWallLastTurn) {
                t.energy -= Rules.wallDamage(t.speed);
                events.add(new Event(event("BotHitWallEvent", "victimId", (long) t.id), new int[] {t.id}, true));
            }
            t.hitWallLastTurn = !t.hitWallLastTurn;
            t.speed = 0;
        }
    }

    private void clampIntoArena(Tank t) {
        t.x = Rules.clamp(t.x, Rules.BOT_RADIUS, width - Rules.BOT_RADIUS);
        t.y = Rules.clamp(t.y, Rules.BOT_RADIUS, height - Rules.BOT_RADIUS);
    }

    /**
     * Bot collisions: every touching pair is found first, and whether each of the two is ramming
     * judged, from the positions and speeds before any collision is handled; then the pairs are
     * handled in order (so a bot moved back by one collision still collides with a third it touched).
     */
    private void hitBots(List<Event> events) {
        List<int[]> pairs = new ArrayList<>();
        for (int i = 0; i < tanks.length; i++) {
            for (int j = i + 1; j < tanks.length; j++) {
                Tank a = tanks[i];
                Tank b = tanks[j];
                if (a.alive && b.alive && Rules.distance(a.x, a.y, b.x, b.y) <= 2 * Rules.BOT_RADIUS) {
                    pairs.add(new int[] {i, j, isRamming(a, b) ? 1 : 0, isRamming(b, a) ? 1 : 0});
                }
            }
        }
        for (int[] pair : pairs) {
            int i = pair[0];
            int j = pair[1];
            Tank a = tanks[i];
            Tank b = tanks[j];
            boolean aRams = pair[2] == 1;
            boolean bRams = pair[3] == 1;
            damage(a, j, b, Rules.RAM_DAMAGE, aRams, false);
            damage(b, i, a, Rules.RAM_DAMAGE, bRams, false);
            if (aRams) {
                a.score.ramDamage += Rules.RAM_DAMAGE_SCORE * Rules.RAM_DAMAGE;
            }
            if (bRams) {
                b.score.ramDamage += Rules.RAM_DAMAGE_SCORE * Rules.RAM_DAMAGE;
            }
            if (turn == 1) {
                // Both just started here: the second one gets a new random spot.
                b.x = Rules.BOT_RADIUS + random.nextDouble() * (width - 2 * Rules.BOT_RADIUS);
                b.y = Rules.BOT_RADIUS + random.nextDouble() * (height - 2 * Rules.BOT_RADIUS);
            } else {
                a.x = a.prevX;
                a.y = a.prevY;
                b.x = b.prevX;
                b.y = b.prevY;
            }
            if (aRams) {
                a.speed = 0;
            }
            if (bRams) {
                b.speed = 0;
            }
            clampIntoArena(a);
            clampIntoArena(b);
            events.add(new Event(botHitBot(a, b, aRams), new int[] {a.id}, true));
            events.add(new Event(botHitBot(b, a, bRams), new int[] {b.id}, true));
        }
    }

    /**
     * Whether {@code t} drives into {@code other}: forwards with it less than 90 degrees off its
     * heading, or backwards with it more than 90 degrees off. Exactly 90 is neither.
     */
    private static boolean isRamming(Tank t, Tank other) {
        double bearing = Math.abs(Rules.normalRelative(Rules.direction(t.x, t.y, other.x, other.y) - t.direction));
        return (t.speed > 0 && bearing < 90) || (t.speed < 0 && bearing > 90);
    }

    private Map<String, Object> botHitBot(Tank bot, Tank victim, boolean rammed) {
        return event("BotHitBotEvent", "botId", (long) bot.id, "victimId", (long) victim.id,
            "energy", victim.energy, "x", victim.x, "y", victim.y, "rammed", rammed);
    }

    /**
     * Takes {@code amount} off {@code victim}'s energy on behalf of {@code by}; the first damage that
     * takes the victim below zero marks {@code by} as its killer. Ram damage counts for the rammer
     * only ({@code counts}); bullet damage always counts, but only up to the energy the victim had
     * left (nothing once that is 0 or less). Damage to a teammate counts like any other. Gives the
     * damage that counted.
     */
    private double damage(Tank by, int victimIndex, Tank victim, double amount, boolean counts, boolean bullet) {
        boolean wasAlive = victim.energy >= 0;
        double credited = bullet ? Math.max(0, Math.min(amount, victim.energy)) : amount;
        victim.energy -= amount;
        if (!counts) {
            return 0;
        }
        by.damageDealt[victimIndex] += credited;
        if (wasAlive && victim.energy < 0 && victim.killerIndex < 0) {
            victim.killerIndex = indexOf(by);
            victim.killedByBullet = bullet;
        }
        return credited;
    }

    private int indexOf(Tank t) {
        for (int i = 0; i < tanks.length; i++) {
            if (tanks[i] == t) {
                return i;
            }
        }
        return -1;
    }

    private void scan(List<Event> events) {
        for (Tank t : tanks) {
            t.scanTarget = null;
        }
        for (Tank t : tanks) {
            if (!t.alive || t.droid) {
                continue;
            }
            boolean changed = t.x != t.prevX || t.y != t.prevY || t.direction != t.prevDirection
                || t.gunDirection != t.prevGunDirection || t.radarDirection != t.prevRadarDirection;
            if (!changed && !t.intent.rescan) {
                continue;
            }
            double start = Rules.normalAbsolute(t.radarDirection - t.radarSweep);
            for (Tank other : tanks) {
                if (other == t || !other.alive) {
                    continue;
                }
                if (Rules.circleTouchesSector(other.x, other.y, Rules.BOT_RADIUS, t.x, t.y, start, t.radarSweep,
                        Rules.RADAR_RADIUS)) {
                    if (t.scanTarget == null) {
                        t.scanTarget = new double[] {other.x, other.y};
                    }
                    events.add(new Event(event("ScannedBotEvent", "scannedByBotId", (long) t.id,
                        "scannedBotId", (long) other.id, "energy", other.energy, "x", other.x, "y", other.y,
                        "direction", other.direction, "speed", other.speed), new int[] {t.id}, true));
                }
            }
        }
    }

    /**
     * The segment a bullet's hits are tested on this turn, once it has moved: from its current
     * position to the one it will have next turn (one step ahead). So a bullet hits the turn before
     * it would reach the bot, and its first step out of the muzzle is never tested.
     * Gives {fromX, fromY, toX, toY}.
     */
    static double[] testedStep(Bullet b) {
        return new double[] {b.xAt(b.age), b.yAt(b.age), b.xAt(b.age + 1), b.yAt(b.age + 1)};
    }

    /**
     * Moves every bullet on by one step; one whose new position is on or beyond an edge hits the
     * wall. The others are tested along their next step ({@link #testedStep}): against every other
     * bullet's step and against every bot, with every outcome applied (a bullet can meet several
     * bullets and hit several bots in one turn). Every BulletHitBulletEvent comes first, then the
     * bot hits in bullet order, then bot order.
     */
    private void moveBullets(List<Event> events) {
        int n = bullets.size();
        double[][] steps = new double[n][];
        boolean[] gone = new boolean[n];
        boolean[] offArena = new boolean[n];
        for (int i = 0; i < n; i++) {
            Bullet b = bullets.get(i);
            b.age();
            if (b.x <= 0 || b.x >= width || b.y <= 0 || b.y >= height) {
                gone[i] = true;
                offArena[i] = true;
                events.add(new Event(event("BulletHitWallEvent", "bullet", b.json()), new int[] {b.ownerId}, true));
            } else {
                steps[i] = testedStep(b);
            }
        }
        for (int i = 0; i < n; i++) {
            for (int j = i + 1; j < n; j++) {
                if (offArena[i] || offArena[j]) {
                    continue;
                }
                double[] p = steps[i];
                double[] q = steps[j];
                if (Rules.segmentsIntersect(p[0], p[1], p[2], p[3], q[0], q[1], q[2], q[3])) {
                    Bullet a = bullets.get(i);
                    Bullet b = bullets.get(j);
                    gone[i] = true;
                    gone[j] = true;
                    events.add(new Event(event("BulletHitBulletEvent", "bullet", a.json(), "hitBullet", b.json()),
                        new int[] {a.ownerId}, true));
                    events.add(new Event(event("BulletHitBulletEvent", "bullet", b.json(), "hitBullet", a.json()),
                        new int[] {b.ownerId}, false));
                }
            }
        }
        // A bullet that met another one this step still hits the bots on its way; one that left the
        // arena does not.
        for (int i = 0; i < n; i++) {
            if (offArena[i]) {
                continue;
            }
            Bullet b = bullets.get(i);
            double[] step = steps[i];
            for (int v = 0; v < tanks.length; v++) {
                Tank victim = tanks[v];
                if (!victim.alive || victim.id == b.ownerId
                        || Rules.distanceToSegment(victim.x, victim.y, step[0], step[1], step[2], step[3]) > Rules.BOT_RADIUS) {
                    continue;
                }
                gone[i] = true;
                Tank shooter = byId(b.ownerId);
                double dmg = Rules.bulletDamage(b.power);
                if (shooter != null) {
                    shooter.score.bulletDamage += Rules.BULLET_DAMAGE_SCORE * damage(shooter, v, victim, dmg, true, true);
                    if (shooter.alive) {
                        shooter.energy += 3 * b.power;
                    }
                } else {
                    victim.energy -= dmg;
                }
                botHitThisTurn = true;
                events.add(new Event(event("BulletHitBotEvent", "victimId", (long) victim.id, "bullet", b.json(),
                    "damage", dmg, "energy", victim.energy), new int[] {b.ownerId, victim.id}, true));
            }
        }
        List<Bullet> left = new ArrayList<>(n);
        for (int i = 0; i < n; i++) {
            if (!gone[i]) {
                left.add(bullets.get(i));
            }
        }
        bullets.clear();
        bullets.addAll(left);
    }

    /**
     * The count of turns without a bullet hitting a bot: reset by a hit this turn, then checked, then
     * counted. So with {@code maxInactivityTurns} 450 and no hit the first drain is on turn 452.
     */
    private void applyInactivity() {
        if (botHitThisTurn) {
            inactivityTurns = 0;
            botHitThisTurn = false;
        }
        if (inactivityTurns > maxInactivityTurns) {
            for (Tank t : tanks) {
                if (t.alive) {
                    t.energy -= Rules.INACTIVITY_DAMAGE;
                }
            }
        }
        inactivityTurns++;
    }

    private void finishTurn(List<Event> events) {
        List<Tank> died = new ArrayList<>();
        for (Tank t : tanks) {
            if (t.alive && t.energy < 0) {
                died.add(t);
            }
        }
        if (!died.isEmpty()) {
            for (Tank t : died) {
                t.alive = false;
                events.add(new Event(event("BotDeathEvent", "victimId", (long) t.id), Event.EVERY_BOT, true));
                if (t.killerIndex >= 0) {
                    Tank killer = tanks[t.killerIndex];
                    double dealt = killer.damageDealt[indexOf(t)];
                    if (t.killedByBullet) {
                        killer.score.bulletKillBonus += Rules.BULLET_KILL_BONUS * dealt;
                    } else {
                        killer.score.ramKillBonus += Rules.RAM_KILL_BONUS * dealt;
                    }
                }
            }
            // Scores are per bot, teammates or not: 50 to every bot still alive for a turn in which
            // any bot died.
            int alive = 0;
            Tank survivor = null;
            for (Tank t : tanks) {
                if (t.alive) {
                    t.score.survival += Rules.SURVIVAL_SCORE;
                    alive++;
                    survivor = t;
                }
            }
            if (!lastSurvivorDone && alive <= 1) {
                // The last bot standing gets 10 for each dead bot; when the last bots die together,
                // each bot that died now gets 10 for every bot.
                lastSurvivorDone = true;
                if (survivor != null) {
                    survivor.score.lastSurvivorBonus += Rules.LAST_SURVIVOR_BONUS_PER_DEAD * (tanks.length - 1);
                } else {
                    for (Tank t : died) {
                        t.score.lastSurvivorBonus += Rules.LAST_SURVIVOR_BONUS_PER_DEAD * tanks.length;
                    }
                }
            }
        }
        boolean allDisabled = true;
        for (Tank t : tanks) {
            if (t.alive) {
                allDisabled &= t.disabled();
            }
        }
        roundOver = livingSides().size() <= 1 || (bullets.isEmpty() && allDisabled);
    }

    /** The first living tank of each side that has one, in tank order. */
    List<Tank> livingSides() {
        List<Tank> firsts = new ArrayList<>();
        for (Tank t : tanks) {
            boolean seen = false;
            for (Tank f : firsts) {
                seen |= f.side == t.side;
            }
            if (t.alive && !seen) {
                firsts.add(t);
            }
        }
        return firsts;
    }

    Tank byId(int id) {
        for (Tank t : tanks) {
            if (t.id == id) {
                return t;
            }
        }
        return null;
    }

    /** An event object: its type, the current turn, then the given members. */
    private Map<String, Object> event(String type, Object... members) {
        Map<String, Object> m = Json.obj(members);
        m.put("type", type);
        m.put("turnNumber", (long) turn);
        return m;
    }
}
