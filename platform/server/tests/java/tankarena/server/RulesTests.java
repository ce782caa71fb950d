package tankarena.server;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.testing.Check;

/** The classic rules on the simulation directly, every expectation worked out by hand. */
final class RulesTests {
    private RulesTests() {}

    private static final double EPS = 1e-9;

    // ------------------------------------------------------------------ formulas

    static void formulas() {
        // {speed, target, expected}: acceleration 1, deceleration 2, and the two quirks.
        double[][] speeds = {
            {0, 5, 1}, {0, -5, -1}, {0, 0.5, 0.5}, {3, 8, 4}, {7.5, 8, 8}, {8, 20, 8}, {-8, -20, -8},
            {5, 2, 3}, {5, 4, 4}, {-5, -2, -3}, {4, 4, 4},
            {5, 0, 0}, {-0.5, 0, 0},                   // a target of 0 stops at once
            {1, -3, -0.5}, {8, -8, 3}, {-8, 8, -3}, {2, -1, 0}, {4, -8, 1}, // opposite sign: (1 - |v|/2) the other way
        };
        for (double[] c : speeds) {
            Check.near(c[2], Rules.newSpeed(c[0], c[1]), EPS, "speed from " + c[0] + " towards " + c[1]);
        }
        double[][] turnLimits = {{0, 10}, {8, 4}, {-4, 7}, {2, 8.5}};
        for (double[] c : turnLimits) {
            Check.near(c[1], Rules.maxTurnRate(c[0]), EPS, "body turn limit at speed " + c[0]);
        }
        // {power, bullet speed, damage, gun heat}
        double[][] bullets = {{3, 11, 16, 1.6}, {0.1, 19.7, 0.4, 1.02}, {1, 17, 4, 1.2}, {2, 14, 10, 1.4}, {0.5, 18.5, 2, 1.1}};
        for (double[] c : bullets) {
            Check.near(c[1], Rules.bulletSpeed(c[0]), EPS, "bullet speed at power " + c[0]);
            Check.near(c[2], Rules.bulletDamage(c[0]), EPS, "bullet damage at power " + c[0]);
            Check.near(c[3], Rules.gunHeatAfterFiring(c[0]), EPS, "gun heat after firing power " + c[0]);
        }
        double[][] walls = {{8, 3}, {-6, 2}, {2, 0}, {1, 0}, {0, 0}};
        for (double[] c : walls) {
            Check.near(c[1], Rules.wallDamage(c[0]), EPS, "wall damage at speed " + c[0]);
        }
        double[][] absolute = {{-10, 350}, {360, 0}, {725, 5}, {-1e-20, 0}, {359.5, 359.5}};
        for (double[] c : absolute) {
            Check.near(c[1], Rules.normalAbsolute(c[0]), EPS, "absolute angle of " + c[0]);
            Check.that(Rules.normalAbsolute(c[0]) < 360, "absolute angle of " + c[0] + " is below 360");
        }
        double[][] relative = {{190, -170}, {180, -180}, {-190, 170}, {45, 45}};
        for (double[] c : relative) {
            Check.near(c[1], Rules.normalRelative(c[0]), EPS, "relative angle of " + c[0]);
        }
        Check.near(90, Rules.direction(0, 0, 0, 5), EPS, "north is 90 degrees");
        Check.near(225, Rules.direction(0, 0, -1, -1), EPS, "south-west is 225 degrees");
    }

    static void geometry() {
        Check.that(Rules.segmentsIntersect(0, 0, 10, 10, 0, 10, 10, 0), "crossing segments intersect");
        Check.that(!Rules.segmentsIntersect(0, 0, 10, 0, 0, 1, 10, 1), "parallel segments do not");
        Check.that(Rules.segmentsIntersect(0, 0, 10, 0, 10, 0, 10, 5), "segments sharing an end point intersect");
        Check.that(!Rules.segmentsIntersect(0, 0, 4, 0, 5, -1, 5, 1), "a segment ending short of another does not");
        Check.near(5, Rules.distanceToSegment(5, 5, 0, 0, 10, 0), EPS, "distance to a segment's inside");
        Check.near(5, Rules.distanceToSegment(13, 4, 0, 0, 10, 0), EPS, "distance past a segment's end");
        // A sector from 0 to 10 degrees, radius 1200, seen from the origin; circles of radius 18.
        Object[][] sectors = {
            {200.0, 5.0, 10.0, true, "a circle inside the sweep"},
            {200.0, 14.0, 10.0, true, "a circle 4 degrees past the edge still touches it (it spans 5.2)"},
            {200.0, 20.0, 10.0, false, "a circle 10 degrees past the edge"},
            {1210.0, 5.0, 10.0, true, "a circle whose edge reaches into the radius"},
            {1230.0, 5.0, 10.0, false, "a circle beyond the radius"},
            {200.0, 3.0, 0.0, true, "a ray through a circle 3 degrees off (10.5 units from it)"},
            {200.0, 6.0, 0.0, false, "a ray passing 20.9 units from a circle"},
            {200.0, 355.0, -10.0, true, "a backwards sweep from 0 to 350"},
            {200.0, 8.0, -10.0, false, "a backwards sweep does not cover the other side (27.8 from its edge)"},
        };
        for (Object[] c : sectors) {
            double d = (Double) c[0];
            double angle = (Double) c[1];
            boolean hit = Rules.circleTouchesSector(d * Rules.cos(angle), d * Rules.sin(angle), 18, 0, 0, 0,
                (Double) c[2], 1200);
            Check.equal(c[3], hit, (String) c[4]);
        }
    }

    // ------------------------------------------------------------------ the arena

    /** An arena of 800x600 (cooling 0.1, inactivity after 450 turns) with tanks of ids 1..n, round 1 started. */
    static Arena arena(int tanks) {
        return arena(tanks, 450);
    }

    static Arena arena(int tanks, int maxInactivity) {
        Arena.Tank[] t = new Arena.Tank[tanks];
        for (int i = 0; i < tanks; i++) {
            t[i] = new Arena.Tank(i + 1, false, Double.NaN, Double.NaN, Double.NaN);
        }
        Arena a = new Arena(800, 600, 0.1, maxInactivity, false, 1, t);
        a.startRound(1);
        return a;
    }

    /** Puts a tank somewhere, all three directions the same, standing, gun cold. */
    static Arena.Tank place(Arena a, int id, double x, double y, double direction) {
        Arena.Tank t = a.byId(id);
        t.x = x;
        t.y = y;
        t.direction = direction;
        t.gunDirection = direction;
        t.radarDirection = direction;
        t.speed = 0;
        t.gunHeat = 0;
        return t;
    }

    static Intent intent(Object... keysAndValues) {
        Intent in = Intent.defaults();
        in.apply(Json.obj(keysAndValues));
        return in;
    }

    static List<Event> ofType(List<Event> events, String type) {
        List<Event> out = new ArrayList<>();
        for (Event e : events) {
            if (type.equals(e.type())) {
                out.add(e);
            }
        }
        return out;
    }

    static void movement() {
        Arena a = arena(2);
        place(a, 2, 700, 500, 0);
        Arena.Tank t = place(a, 1, 400, 300, 0);
        t.intent = intent("targetSpeed", 8.0, "turnRate", 10.0);
        a.nextTurn();
        // Turn 1: speed 1, moved along the old direction 0, then turned by the limit at speed 1: 9.25.
        Check.near(1, t.speed, EPS, "accelerates by 1");
        Check.near(401, t.x, EPS, "moves before turning");
        Check.near(300, t.y, EPS, "moves along the direction it had");
        Check.near(9.25, t.direction, EPS, "turn limited to 10 - 0.75 * 1");
        Check.near(9.25, t.turnRate, EPS, "the state shows the applied turn rate");
        Check.near(9.25, t.gunDirection, EPS, "the gun turns with the body");
        Check.near(9.25, t.radarSweep, EPS, "the radar swept with the body");
        a.nextTurn();
        Check.near(2, t.speed, EPS, "accelerates by 1 again");
        Check.near(401 + 2 * Rules.cos(9.25), t.x, EPS, "moves along 9.25 degrees");
        Check.near(300 + 2 * Rules.sin(9.25), t.y, EPS, "moves along 9.25 degrees (y)");
        Check.near(9.25 + 8.5, t.direction, EPS, "turn limited to 10 - 0.75 * 2");

        // Gun and radar turns: clamped, and the three adjust flags.
        // {turnRate, gunTurnRate, radarTurnRate, adjustGunForBody, adjustRadarForGun, adjustRadarForBody,
        //  body move, gun move, radar move}
        double[][] table = {
            {5, 10, 20, 0, 0, 0, 5, 15, 35},
            {5, 30, 60, 0, 0, 0, 5, 25, 70},      // gun clamped to 20, radar to 45
            {5, 10, 20, 1, 0, 0, 5, 10, 30},      // gun ignores the body turn, the radar rides on the gun
            {5, 10, 20, 0, 1, 0, 5, 15, 25},      // radar ignores the gun turn
            {5, 10, 20, 0, 0, 1, 5, 15, 30},      // radar ignores the body turn
            {5, 10, 20, 1, 1, 0, 5, 10, 25},      // both: the body turn comes back to the radar
            {5, 10, 20, 1, 1, 1, 5, 10, 20},      // all three: radar moves by its own rate only
            {-5, -10, -20, 0, 0, 0, -5, -15, -35},
        };
        for (double[] c : table) {
            Arena b = arena(2);
            place(b, 2, 700, 500, 0);
            Arena.Tank s = place(b, 1, 400, 300, 100);
            s.intent = intent("turnRate", c[0], "gunTurnRate", c[1], "radarTurnRate", c[2],
                "adjustGunForBodyTurn", c[3] == 1, "adjustRadarForGunTurn", c[4] == 1,
                "adjustRadarForBodyTurn", c[5] == 1);
            b.nextTurn();
            String what = "turn " + Arrays.toString(c);
            Check.near(100 + c[6], s.direction, EPS, what + ": body");
            Check.near(100 + c[7], s.gunDirection, EPS, what + ": gun");
            Check.near(100 + c[8], s.radarDirection, EPS, what + ": radar");
            Check.near(c[8], s.radarSweep, EPS, what + ": radar sweep is the radar's signed movement");
        }
    }

    static void firing() {
        // Gun heat 0.15 cools by 0.1 a turn: 0.05, then 0, then the gun fires on the third turn.
        Arena a = arena(2);
        place(a, 2, 700, 500, 0);
        Arena.Tank t = place(a, 1, 100, 100, 0);
        t.gunHeat = 0.15;
        t.intent = intent("firepower", 1.0);
        Check.equal(0, ofType(a.nextTurn(), "BulletFiredEvent").size(), "no shot while the gun is hot (0.15)");
        Check.near(0.05, t.gunHeat, EPS, "gun cools by 0.1");
        Check.equal(0, ofType(a.nextTurn(), "BulletFiredEvent").size(), "no shot at heat 0.05");
        Check.near(0, t.gunHeat, EPS, "gun heat never goes below 0");
        List<Event> fired = ofType(a.nextTurn(), "BulletFiredEvent");
        Check.equal(1, fired.size(), "fires once the gun is at 0");
        Check.near(99, t.energy, EPS, "firing costs the firepower");
        Check.near(1.2, t.gunHeat, EPS, "heat after firing is 1 + power/5, no cooling that turn");
        Map<String, Object> bullet = Json.object(fired.get(0).json.get("bullet"));
        Check.near(100, Json.number(bullet, "x", -1), EPS, "the bullet starts where the bot stood");
        Check.equal(1L, bullet.get("bulletId"), "bullet ids start at 1");
        Check.equal(1L, bullet.get("ownerId"), "the bullet's owner");
        Check.that(fired.get(0).isFor(1) && !fired.get(0).isFor(2) && fired.get(0).observers,
            "BulletFiredEvent goes to the shooter and the observers");
        Check.equal(1, a.bullets.size(), "one bullet in flight");
        Check.near(100 + 17, a.bullets.get(0).x, EPS, "and it already moved 17 (power 1) this turn");

        // {energy, firepower, fires, energy after, power, heat after}
        double[][] table = {
            {100, 5, 1, 95, 3, 1.6},       // power capped at 3, but the full firepower is paid
            {100, 0.05, 0, 100, 0, 0},     // below 0.1: no shot
            {1, 1, 0, 1, 0, 0},            // energy must exceed the firepower
            {1.5, 1, 1, 0.5, 1, 1.2},
        };
        for (double[] c : table) {
            Arena b = arena(2);
            place(b, 2, 700, 500, 0);
            Arena.Tank s = place(b, 1, 100, 100, 0);
            s.energy = c[0];
            s.intent = intent("firepower", c[1]);
            List<Event> f = ofType(b.nextTurn(), "BulletFiredEvent");
            String what = "energy " + c[0] + ", firepower " + c[1];
            Check.equal((int) c[2], f.size(), what + ": shots");
            Check.near(c[3], s.energy, EPS, what + ": energy after");
            Check.near(c[5], s.gunHeat, EPS, what + ": gun heat after");
            if (!f.isEmpty()) {
                Check.near(c[4], Json.number(Json.object(f.get(0).json.get("bullet")), "power", -1), EPS,
                    what + ": bullet power");
            }
        }
    }

    static void bulletHits() {
        // Power 3 flies 11 a turn from x=100 along 0 degrees; the victim's circle at x=200 starts at 182.
        // Hits are tested one step ahead: on turn 7 the bullet is at 177 and its next step
        // (177 -> 188) touches the circle.
        Arena a = arena(2);
        Arena.Tank shooter = place(a, 1, 100, 300, 0);
        Arena.Tank victim = place(a, 2, 200, 300, 90);
        victim.gunHeat = 3;
        shooter.intent = intent("firepower", 3.0);
        int hitTurn = -1;
        Event hit = null;
        for (int turn = 1; turn <= 10 && hit == null; turn++) {
            if (turn == 2) {
                shooter.intent = intent(); // one shot only
            }
            List<Event> hits = ofType(a.nextTurn(), "BulletHitBotEvent");
            if (!hits.isEmpty()) {
                hit = hits.get(0);
                hitTurn = turn;
            }
        }
        Check.equal(7, hitTurn, "the bullet hits on the 7th turn");
        Check.near(84, victim.energy, EPS, "the victim loses 16 (power 3)");
        Check.near(100 - 3 + 9, shooter.energy, EPS, "the shooter paid 3 and gains 3 * power");
        if (hit != null) {
            Check.near(16, Json.number(hit.json, "damage", -1), EPS, "the event's damage");
            Check.near(84, Json.number(hit.json, "energy", -1), EPS, "the event's energy is the victim's");
            Check.equal(2L, hit.json.get("victimId"), "victimId");
            Check.that(hit.isFor(1) && hit.isFor(2) && hit.observers, "shooter, victim and observers see the hit");
        }
        Check.equal(0, a.bullets.size(), "the bullet is gone");
        Check.near(16, shooter.score.bulletDamage, EPS, "bullet damage score");

        // Two bullets whose steps cross destroy each other. (Not head-on along one line: a bullet's
        // position is computed from its start, and sin 180 is 1.2e-16, not 0, so a westward bullet
        // drifts off y = 300 by an ulp and two such steps are parallel, as on the official server.)
        // Power 1, speed 17: on turn k the first is at x = 200 + 17k, the second at y = 100 + 17k;
        // on turn 11 the steps 387 -> 404 (y = 300) and 287 -> 304 (x = 400) cross at (400, 300).
        Arena b = arena(2);
        Arena.Tank left = place(b, 1, 200, 300, 0);
        Arena.Tank right = place(b, 2, 400, 100, 90);
        left.intent = intent("firepower", 1.0);
        right.intent = intent("firepower", 1.0);
        List<Event> collisions = new ArrayList<>();
        for (int turn = 0; turn < 30 && collisions.isEmpty(); turn++) {
            collisions = ofType(b.nextTurn(), "BulletHitBulletEvent");
            left.intent = intent();
            right.intent = intent();
        }
        Check.equal(11, b.turn, "they meet on turn 11");
        Check.equal(2, collisions.size(), "one BulletHitBulletEvent per owner");
        if (collisions.size() == 2) {
            Map<String, Object> first = collisions.get(0).json;
            Map<String, Object> second = collisions.get(1).json;
            Check.equal(1L, Json.object(first.get("bullet")).get("ownerId"), "the first owner sees its own bullet first");
            Check.equal(2L, Json.object(second.get("bullet")).get("ownerId"), "the second owner too");
            Check.that(collisions.get(0).observers != collisions.get(1).observers, "observers get one of the two");
        }
        Check.equal(0, b.bullets.size(), "both bullets are gone");
        Check.near(99, left.energy, EPS, "no one was hit");

        // A bullet leaving the arena.
        Arena c = arena(2);
        Arena.Tank s = place(c, 1, 782, 300, 0);
        place(c, 2, 100, 100, 0);
        s.intent = intent("firepower", 0.1);
        List<Event> walls = ofType(c.nextTurn(), "BulletHitWallEvent");
        Check.equal(1, walls.size(), "a bullet reaching x >= 800 hits the wall in the same turn (782 + 19.7)");
        Check.equal(0, c.bullets.size(), "and is removed");
    }

    static void walls() {
        Arena a = arena(2);
        place(a, 2, 700, 500, 0);
        Arena.Tank t = place(a, 1, 25, 300, 180);
        a.nextTurn(); // the first turn of a round never counts wall hits
        t.speed = 8;
        t.intent = intent("targetSpeed", 8.0);
        List<Event> first = ofType(a.nextTurn(), "BotHitWallEvent");
        Check.equal(1, first.size(), "driving 8 from x=25 westwards hits the wall");
        Check.near(18, t.x, EPS, "moved back to the border");
        Check.near(300, t.y, EPS, "along its path");
        Check.near(97, t.energy, EPS, "damage 8/2 - 1 = 3");
        Check.near(0, t.speed, EPS, "stopped");
        List<Event> second = ofType(a.nextTurn(), "BotHitWallEvent");
        Check.equal(0, second.size(), "pushing on against the wall next turn: no new event");
        Check.near(18, t.x, EPS, "still at the border");
        Check.near(97, t.energy, EPS, "no damage either");
        List<Event> third = ofType(a.nextTurn(), "BotHitWallEvent");
        Check.equal(1, third.size(), "the turn after: an event again (the last turn's hit gave none)");
        Check.near(97, t.energy, EPS, "with no damage at speed 1");

        // Moving diagonally into the bottom wall comes back along the path.
        Arena b = arena(2);
        place(b, 2, 700, 500, 0);
        Arena.Tank d = place(b, 1, 100, 20, 225);
        b.nextTurn();
        d.speed = 4;
        d.intent = intent("targetSpeed", 5.0);
        b.nextTurn(); // speed 5 along 225 degrees: y would be 20 - 3.54 = 16.46
        Check.near(18, d.y, EPS, "y back at the border");
        Check.near(100 - 2, d.x, EPS, "x moved back in proportion (2 of 3.54 along the path)");
    }

    static void botCollisions() {
        // A drives east from x=100 and reaches 101: 36 from B at 137, touching.
        Arena a = arena(2);
        Arena.Tank ram = place(a, 1, 100, 300, 0);
        Arena.Tank hit = place(a, 2, 137, 300, 90);
        a.nextTurn(); // turn 1 has its own rule; play from turn 2
        ram.intent = intent("targetSpeed", 8.0);
        List<Event> events = ofType(a.nextTurn(), "BotHitBotEvent");
        Check.equal(2, events.size(), "one BotHitBotEvent for each bot");
        Check.near(99.4, ram.energy, EPS, "the rammer takes 0.6");
        Check.near(99.4, hit.energy, EPS, "the rammed bot takes 0.6");
        Check.near(100, ram.x, EPS, "the rammer goes back to where it was");
        Check.near(0, ram.speed, EPS, "the rammer stops");
        Check.near(1.2, ram.score.ramDamage, EPS, "ram score: 2 x 0.6");
        Check.near(0, hit.score.ramDamage, EPS, "the rammed bot scores nothing");
        if (events.size() == 2) {
            Map<String, Object> mine = events.get(0).json;
            Map<String, Object> theirs = events.get(1).json;
            Check.equal(1L, mine.get("botId"), "the rammer's view: botId is itself");
            Check.equal(2L, mine.get("victimId"), "the rammer's view: the victim is the other");
            Check.equal(true, mine.get("rammed"), "the rammer rammed");
            Check.near(137, Json.number(mine, "x", -1), EPS, "x is the victim's");
            Check.equal(false, theirs.get("rammed"), "the standing bot did not ram");
            Check.that(events.get(0).isFor(1) && !events.get(0).isFor(2), "each bot gets its own view");
        }

        // Backing into a bot behind is ramming too; driving away from one is not.
        // {rammer direction, rammer target speed, rams}
        double[][] table = {{180, -8, 1}, {0, -8, 0}, {0, 8, 1}, {180, 8, 0}};
        for (double[] c : table) {
            Arena b = arena(2);
            Arena.Tank r = place(b, 1, 100, 300, c[0]);
            place(b, 2, 136.5, 300, 90);
            b.nextTurn();
            r.intent = intent("targetSpeed", c[1]);
            List<Event> e = ofType(b.nextTurn(), "BotHitBotEvent");
            boolean rams = !e.isEmpty() && Boolean.TRUE.equals(e.get(0).json.get("rammed"));
            Check.equal(c[2] == 1, rams, "facing " + c[0] + ", target speed " + c[1] + ": ramming");
        }
    }

    static void scanning() {
        Arena a = arena(2);
        Arena.Tank s = place(a, 1, 100, 100, 350);
        Arena.Tank target = place(a, 2, 300, 100, 90);
        target.energy = 42;
        s.intent = intent("radarTurnRate", 20.0, "adjustRadarForBodyTurn", true, "adjustRadarForGunTurn", true);
        List<Event> scans = ofType(a.nextTurn(), "ScannedBotEvent");
        Check.equal(1, scans.size(), "a sweep from 350 to 10 degrees sees the bot at 0 degrees");
        if (!scans.isEmpty()) {
            Map<String, Object> e = scans.get(0).json;
            Check.equal(1L, e.get("scannedByBotId"), "scannedByBotId");
            Check.equal(2L, e.get("scannedBotId"), "scannedBotId");
            Check.near(42, Json.number(e, "energy", -1), EPS, "the scanned bot's energy");
            Check.near(300, Json.number(e, "x", -1), EPS, "the scanned bot's x");
            Check.near(90, Json.number(e, "direction", -1), EPS, "the scanned bot's direction");
            Check.that(scans.get(0).isFor(1) && !scans.get(0).isFor(2), "only the scanner sees it");
        }
        s.intent = intent();
        Check.equal(0, ofType(a.nextTurn(), "ScannedBotEvent").size(),
            "a bot that neither moved nor turned does not scan");
        s.radarDirection = 0;
        s.intent = intent("rescan", true);
        Check.equal(1, ofType(a.nextTurn(), "ScannedBotEvent").size(), "rescan looks along the radar: a ray onto the bot");
        s.radarDirection = 90;
        Check.equal(0, ofType(a.nextTurn(), "ScannedBotEvent").size(), "rescan with the radar looking away sees nothing");
    }

    static void inactivityAndDeath() {
        Arena a = arena(2, 2);
        Arena.Tank one = place(a, 1, 100, 100, 0);
        Arena.Tank two = place(a, 2, 700, 500, 0);
        a.nextTurn();
        a.nextTurn();
        a.nextTurn();
        Check.near(100, one.energy, EPS, "no inactivity damage within 3 turns (the count is checked, then counted)");
        a.nextTurn();
        Check.near(99.9, one.energy, EPS, "0.1 on the fourth turn without a hit");
        Check.near(99.9, two.energy, EPS, "for every bot");

        // A bullet kills: death event, kill bonus, survival, last-survivor bonus, round over.
        Arena b = arena(2);
        Arena.Tank shooter = place(b, 1, 100, 300, 0);
        Arena.Tank victim = place(b, 2, 150, 300, 90);
        victim.energy = 5;
        victim.gunHeat = 3;
        shooter.intent = intent("firepower", 3.0);
        List<Event> events = b.nextTurn(); // the bullet is at 111; its next step 111 -> 122 ends 28 from the centre
        Check.equal(0, ofType(events, "BulletHitBotEvent").size(), "no hit on the first turn");
        events = b.nextTurn(); // at 122; 122 -> 133 comes within 17 of the centre
        Check.equal(1, ofType(events, "BotDeathEvent").size(), "the victim dies");
        Check.that(!victim.alive, "and is no longer alive");
        Check.that(ofType(events, "BotDeathEvent").get(0).isFor(2) && ofType(events, "BotDeathEvent").get(0).isFor(1),
            "every bot hears of a death");
        Check.that(b.roundOver(), "one bot left: the round is over");
        Check.near(16, (Double) ofType(events, "BulletHitBotEvent").get(0).json.get("damage"), EPS, "the hit does 16 damage");
        Check.near(5, shooter.score.bulletDamage, EPS, "bullet damage credited: 16 capped at the victim's 5 left");
        Check.near(1, shooter.score.bulletKillBonus, EPS, "kill bonus 0.2 x the damage credited against the victim");
        Check.near(50, shooter.score.survival, EPS, "50 survival");
        Check.near(10, shooter.score.lastSurvivorBonus, EPS, "10 x 1 dead");
        Check.near(0, victim.score.total(), EPS, "the victim scores nothing");

        // A disabled bot (energy exactly 0) neither moves nor fires; all disabled, no bullets: over.
        Arena c = arena(2);
        Arena.Tank d1 = place(c, 1, 100, 100, 0);
        Arena.Tank d2 = place(c, 2, 700, 500, 0);
        d1.energy = 0;
        d1.intent = intent("targetSpeed", 8.0, "firepower", 1.0);
        List<Event> e = c.nextTurn();
        Check.near(100, d1.x, EPS, "a disabled bot does not move");
        Check.equal(0, ofType(e, "BulletFiredEvent").size(), "a disabled bot does not fire");
        Check.that(d1.alive, "energy 0 is disabled, not dead");
        Check.that(!c.roundOver(), "one able bot left besides a disabled one: the round goes on");
        d2.energy = 0;
        c.nextTurn();
        Check.that(c.roundOver(), "every bot disabled and no bullets: the round is over (a draw)");
    }

    static void bothDie() {
        // Both bots at 0.05 energy with inactivity from the second turn (the count, 1 by then, is
        // above 0): both die in the same turn, each gets the last-survivor bonus (10 x 2 dead),
        // nobody gets survival.
        Arena a = arena(2, 0);
        Arena.Tank one = place(a, 1, 100, 100, 0);
        Arena.Tank two = place(a, 2, 700, 500, 0);
        one.energy = 0.05;
        two.energy = 0.05;
        Check.equal(0, ofType(a.nextTurn(), "BotDeathEvent").size(), "no drain on turn 1: the count is 0");
        List<Event> e = a.nextTurn();
        Check.equal(2, ofType(e, "BotDeathEvent").size(), "both die");
        Check.that(a.roundOver(), "the round is over");
        Check.near(20, one.score.lastSurvivorBonus, EPS, "the first gets 10 x 2 dead");
        Check.near(20, two.score.lastSurvivorBonus, EPS, "the second too");
        Check.near(0, one.score.survival, EPS, "no survival score: no one outlived anyone");
    }

    static void startPositions() {
        Arena a = arena(3);
        Arena b = arena(3);
        for (int id = 1; id <= 3; id++) {
            Arena.Tank t = a.byId(id);
            Check.that(t.x >= 18 && t.x <= 782 && t.y >= 18 && t.y <= 582, "tank " + id + " starts inside the arena");
            Check.that(t.x % 50 >= 18 && t.x % 50 <= 32 && t.y % 50 >= 18 && t.y % 50 <= 32,
                "tank " + id + " is at least 18 from the edges of its 50x50 cell: " + t.x + ", " + t.y);
            Check.near(t.direction, t.gunDirection, 0, "gun starts along the body");
            Check.near(t.direction, t.radarDirection, 0, "radar starts along the body");
            Check.near(3, t.gunHeat, 0, "gun heat 3 at the start");
            Check.near(100, t.energy, 0, "energy 100");
            Check.near(t.x, b.byId(id).x, 0, "the same seed gives the same x for tank " + id);
            Check.near(t.direction, b.byId(id).direction, 0, "and the same direction");
        }
        Arena.Tank[] ts = {new Arena.Tank(1, false, 123, 456, 90), new Arena.Tank(2, true, 5000, Double.NaN, Double.NaN)};
        Arena c = new Arena(800, 600, 0.1, 450, true, 1, ts);
        c.startRound(1);
        Check.near(123, ts[0].x, 0, "initial position x honoured");
        Check.near(456, ts[0].y, 0, "initial position y honoured");
        Check.near(90, ts[0].radarDirection, 0, "initial direction for body, gun and radar");
        Check.near(782, ts[1].x, 0, "initial x clamped into the arena");
        Check.near(120, ts[1].energy, 0, "a droid starts with 120");
        Arena.Tank[] us = {new Arena.Tank(1, false, 123, 456, 90)};
        Arena d = new Arena(800, 600, 0.1, 450, false, 1, us);
        d.startRound(1);
        Check.that(us[0].x != 123, "initial positions are ignored unless enabled");
    }

    static void standings() {
        // {totals..., expected ranks...}: shared placement, the next rank skips.
        double[][][] table = {
            {{10, 20, 20, 5}, {3, 1, 1, 4}},
            {{0, 0}, {1, 1}},
            {{180, 0}, {1, 2}},
            {{7, 7, 7}, {1, 1, 1}},
        };
        for (double[][] c : table) {
            int[] ranks = Standings.ranks(c[0]);
            int[] want = new int[c[1].length];
            for (int i = 0; i < want.length; i++) {
                want[i] = (int) c[1][i];
            }
            Check.equal(Arrays.toString(want), Arrays.toString(ranks), "ranks of " + Arrays.toString(c[0]));
        }

        Standings s = new Standings(new int[] {1, 2, 3}, new String[] {"A", "B", "C"}, new String[] {"1", "1", "1"});
        Arena.Score a = score(16, 3.7, 1.2, 0, 50, 10);
        Arena.Score b = score(0, 0, 0, 0, 0, 0);
        Arena.Score c = score(0, 0, 0, 0, 0, 0);
        List<Integer> winners = s.bookRound(new Arena.Score[] {a, b, c});
        Check.equal(List.of(1), winners, "the round's winner");
        List<Object> rows = s.resultsForObservers();
        Map<String, Object> first = Json.object(rows.get(0));
        Check.equal("A", first.get("name"), "the best row first");
        Check.equal(3L, first.get("bulletKillBonus"), "kill bonus truncated (3.7 -> 3)");
        Check.equal(81L, first.get("totalScore"), "total rounded from the unrounded sum 80.9");
        Check.equal(1L, first.get("ramDamage"), "ram damage rounded (1.2 -> 1)");
        Check.equal(1L, first.get("firstPlaces"), "one first place");
        Map<String, Object> second = Json.object(rows.get(1));
        Map<String, Object> third = Json.object(rows.get(2));
        Check.equal("B", second.get("name"), "equal totals: lower id first");
        Check.equal("C", third.get("name"), "and no row is lost");
        Check.equal(2L, second.get("rank"), "equal totals share rank 2");
        Check.equal(2L, third.get("rank"), "equal totals share rank 2 (third row)");
        Check.equal(1L, third.get("secondPlaces"), "a shared second place counts for both");
        s.bookRound(new Arena.Score[] {b, score(100, 0, 0, 0, 50, 10), c});
        Map<String, Object> afterTwo = Json.object(s.resultsForObservers().get(0));
        Check.equal("B", afterTwo.get("name"), "running totals: B leads after round 2");
        Check.equal(160L, afterTwo.get("totalScore"), "B's running total");
        Check.equal(1L, s.resultsForBot(1).get("firstPlaces"), "A keeps its first place from round 1");
        Check.equal(2L, s.resultsForBot(1).get("rank"), "A is second after round 2");
    }

    static Arena.Score score(double bulletDamage, double killBonus, double ramDamage, double ramKill, double survival,
                             double lastSurvivor) {
        Arena.Score s = new Arena.Score();
        s.bulletDamage = bulletDamage;
        s.bulletKillBonus = killBonus;
        s.ramDamage = ramDamage;
        s.ramKillBonus = ramKill;
        s.survival = survival;
        s.lastSurvivorBonus = lastSurvivor;
        return s;
    }

    static void intents() {
        Intent first = Intent.defaults();
        Check.that(first.fireAssist && !first.rescan && first.firepower == 0, "defaults: fire assist on, no rescan, no fire");
        Map<String, Object> withNulls = Json.obj("targetSpeed", 5L, "turnRate", null, "firepower", Double.NaN,
            "rescan", "yes", "unknownMember", 1L);
        Intent in = Intent.defaults();
        in.turnRate = 7;
        in.apply(withNulls);
        Check.near(5, in.targetSpeed, 0, "an integer literal is a number too");
        Check.near(7, in.turnRate, 0, "null keeps the field");
        Check.near(0, in.firepower, 0, "NaN keeps the field");
        Check.that(!in.rescan, "a value of the wrong kind keeps the field");
        Check.that(Intent.isColor("#fA0") && Intent.isColor("#00ff00"), "#RGB and #RRGGBB are colours");
        Check.that(!Intent.isColor("#\u0663\u0663\u0663") && !Intent.isColor("#\uff10\uff10\uff10\uff10\uff10\uff10"),
            "digits of other scripts are not hex digits");
        Check.that(!Intent.isColor("#12345") && !Intent.isColor("red") && !Intent.isColor("#GG0000"),
            "other strings are not");
    }
}
