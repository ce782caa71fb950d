package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Random;

import tankarena.json.Json;
import tankarena.tests.Check;

/** The arena's rules, without sockets: scoring and ranks, and the simulation's physics. */
public final class ServerUnitTests {
    private ServerUnitTests() {}

    // ------------------------------------------------------------------------------- standings

    /** One round's outcome for a bot: points, alive at the end, turn of death (-1 when alive). */
    private static void setTank(Simulation sim, int i, double points, boolean alive, int deathTurn) {
        Simulation.Tank t = sim.tank(i);
        t.bulletDamage = points;
        t.killBonus = 0;
        t.survival = 0;
        t.alive = alive;
        t.deathTurn = deathTurn;
    }

    private static String table(List<Object> results) {
        return Json.write(results);
    }

    public static void standings() {
        List<String> names = List.of("A", "B", "C");
        // {points A, B, C}, {alive A, B, C}, {death turn A, B, C}, expected round table.
        Object[][] rounds = {
            {new double[] {100, 0, 40}, new boolean[] {true, false, false}, new int[] {-1, 10, 20},
                "[{\"name\":\"A\",\"score\":100,\"rank\":1,\"survived\":true},"
                + "{\"name\":\"C\",\"score\":40,\"rank\":2,\"survived\":false},"
                + "{\"name\":\"B\",\"score\":0,\"rank\":3,\"survived\":false}]"},
            // Equal points and fates tie: shared rank, listed in bot order, and the next rank skips.
            {new double[] {50, 50, 10}, new boolean[] {true, true, false}, new int[] {-1, -1, 5},
                "[{\"name\":\"A\",\"score\":50,\"rank\":1,\"survived\":true},"
                + "{\"name\":\"B\",\"score\":50,\"rank\":1,\"survived\":true},"
                + "{\"name\":\"C\",\"score\":10,\"rank\":3,\"survived\":false}]"},
            // Equal points: alive beats dead, a later death beats an earlier one.
            {new double[] {30, 30, 30}, new boolean[] {false, true, false}, new int[] {7, -1, 9},
                "[{\"name\":\"B\",\"score\":30,\"rank\":1,\"survived\":true},"
                + "{\"name\":\"C\",\"score\":30,\"rank\":2,\"survived\":false},"
                + "{\"name\":\"A\",\"score\":30,\"rank\":3,\"survived\":false}]"},
            // Points are rounded once per round, half up.
            {new double[] {10.4, 10.5, 0}, new boolean[] {true, true, true}, new int[] {-1, -1, -1},
                "[{\"name\":\"B\",\"score\":11,\"rank\":1,\"survived\":true},"
                + "{\"name\":\"A\",\"score\":10,\"rank\":2,\"survived\":true},"
                + "{\"name\":\"C\",\"score\":0,\"rank\":3,\"survived\":true}]"},
        };
        Standings st = new Standings(names);
        for (Object[] r : rounds) {
            Simulation sim = new Simulation(names, 1, 1);
            double[] pts = (double[]) r[0];
            boolean[] alive = (boolean[]) r[1];
            int[] death = (int[]) r[2];
            for (int i = 0; i < 3; i++) {
                setTank(sim, i, pts[i], alive[i], death[i]);
            }
            Check.equal(r[3], table(st.bookRound(sim)), "round table for points " + java.util.Arrays.toString(pts));
        }
        // Totals: A 100+50+30+10=190, B 0+50+30+11=91, C 40+10+30+0=80; first places A 2, B 3, C 0.
        Check.equal("[{\"name\":\"A\",\"totalScore\":190,\"rank\":1,\"firstPlaces\":2,\"survivalCount\":3},"
            + "{\"name\":\"B\",\"totalScore\":91,\"rank\":2,\"firstPlaces\":3,\"survivalCount\":3},"
            + "{\"name\":\"C\",\"totalScore\":80,\"rank\":3,\"firstPlaces\":0,\"survivalCount\":1}]",
            table(st.battleResults()), "battle totals over four rounds");

        // Equal totals: more first places wins; equal on everything shares the rank.
        Standings tie = new Standings(List.of("P", "Q", "R"));
        Simulation s1 = new Simulation(List.of("P", "Q", "R"), 1, 1);
        setTank(s1, 0, 10, true, -1);
        setTank(s1, 1, 0, true, -1);
        setTank(s1, 2, 0, true, -1);
        tie.bookRound(s1);
        Simulation s2 = new Simulation(List.of("P", "Q", "R"), 2, 1);
        setTank(s2, 0, 0, true, -1);
        setTank(s2, 1, 10, true, -1);
        setTank(s2, 2, 10, true, -1);
        tie.bookRound(s2);
        Check.equal("[{\"name\":\"P\",\"totalScore\":10,\"rank\":1,\"firstPlaces\":1,\"survivalCount\":2},"
            + "{\"name\":\"Q\",\"totalScore\":10,\"rank\":1,\"firstPlaces\":1,\"survivalCount\":2},"
            + "{\"name\":\"R\",\"totalScore\":10,\"rank\":1,\"firstPlaces\":1,\"survivalCount\":2}]",
            table(tie.battleResults()), "a three-way tie");
        Check.equal("[{\"name\":\"P\",\"totalScore\":0,\"rank\":1,\"firstPlaces\":0,\"survivalCount\":0}]",
            table(new Standings(List.of("P")).battleResults()), "totals before any round");
    }

    // ------------------------------------------------------------------------------- simulation

    private static Simulation.Intent intent(double speed, double body, double gun, double radar, double fire) {
        Simulation.Intent in = new Simulation.Intent();
        in.targetSpeed = speed;
        in.bodyTurn = body;
        in.gunTurn = gun;
        in.radarTurn = radar;
        in.firePower = fire;
        return in;
    }

    private static Simulation.Intent idle() {
        return intent(0, 0, 0, 0, 0);
    }

    /** Two tanks placed by hand: A at (ax, ay), B at (bx, by), all facing +x. */
    private static Simulation duel(double ax, double ay, double bx, double by) {
        Simulation sim = new Simulation(List.of("A", "B"), 1, 1);
        double[][] pos = {{ax, ay}, {bx, by}};
        for (int i = 0; i < 2; i++) {
            Simulation.Tank t = sim.tank(i);
            t.x = pos[i][0];
            t.y = pos[i][1];
            t.direction = 0;
            t.gunDirection = 0;
            t.radarDirection = 0;
        }
        return sim;
    }

    @SuppressWarnings("unchecked")
    private static List<Object> events(Map<String, Object> tick) {
        return (List<Object>) tick.get("events");
    }

    public static void simulation() {
        // Same seed and same intents: the same round, bit for bit.
        List<String> names = List.of("A", "B", "C");
        List<String> first = playRandomly(names, 3, 42);
        Check.equal(first, playRandomly(names, 3, 42), "two runs with the same intents");
        Check.that(!first.get(0).equals(playRandomly(names, 4, 42).get(0)), "another round starts elsewhere");

        // Start positions: inside the arena, clear of the walls and of each other.
        for (int round = 1; round <= 50; round++) {
            Simulation sim = new Simulation(List.of("A", "B"), round, 7);
            Simulation.Tank a = sim.tank(0);
            Simulation.Tank b = sim.tank(1);
            boolean inside = true;
            for (Simulation.Tank t : List.of(a, b)) {
                inside &= t.x >= 50 && t.x <= Simulation.WIDTH - 50 && t.y >= 50 && t.y <= Simulation.HEIGHT - 50;
            }
            if (!Check.that(inside && Math.hypot(a.x - b.x, a.y - b.y) >= 150,
                "round " + round + " start positions " + a.x + "," + a.y + " / " + b.x + "," + b.y)) {
                break;
            }
        }

        // Speed: +1 per turn speeding up, -2 per turn slowing down or reversing.
        double[][] speeds = {{0, 8, 1}, {1, 8, 2}, {7.5, 8, 8}, {8, 0, 6}, {1, 0, 0}, {2, -8, 0}, {0, -8, -1},
            {5, 5.5, 5.5}, {-3, 8, -1}};
        for (double[] c : speeds) {
            Check.equal(c[2], Simulation.nextSpeed(c[0], c[1]), "speed after " + c[0] + " toward " + c[1]);
        }

        // Segment against circle: where it enters, or -1.
        double[][] segments = {
            {0, 0, 20, 0, 20, 0, 5, 0.75}, // enters at x = 15
            {0, 0, 10, 0, 20, 6, 5, -1},   // passes beside
            {0, 0, 10, 0, 40, 0, 5, -1},   // falls short
            {21, 0, 10, 0, 20, 0, 5, 0},   // starts inside
            {0, 0, 0, 0, 20, 0, 5, -1},    // no movement
        };
        for (double[] c : segments) {
            Check.near(c[7], Simulation.segmentHitsCircle(c[0], c[1], c[2], c[3], c[4], c[5], c[6]), 1e-9,
                "segment hit " + java.util.Arrays.toString(c));
        }

        // A hot gun does not fire; once cooled (3.0 at 0.1 a turn) it fires and heats up again.
        Simulation sim = duel(100, 300, 300, 300);
        Simulation.Intent[] fire = {intent(0, 0, 0, 0, 3), null};
        fire[1] = idle();
        sim.step(fire);
        Check.equal(100.0, sim.tank(0).energy, "no shot from a hot gun");
        int turns = 1;
        while (sim.tank(0).energy == 100.0 && turns < 40) {
            sim.step(fire);
            turns++;
        }
        Check.equal(30, turns, "turns until the first shot");
        Check.equal(97.0, sim.tank(0).energy, "a shot of power 3 costs 3 energy");
        Check.near(1.6, sim.tank(0).gunHeat, 1e-9, "gun heat after a power-3 shot");

        // The bullet crosses the gap (200 - 18 at 11 a turn) and hits: 16 damage, 9 energy back.
        Simulation.Intent[] hold = {idle(), idle()};
        int flight = 0;
        while (sim.tank(1).energy == 100.0 && flight < 30) {
            sim.step(hold);
            flight++;
        }
        Check.equal(16, flight, "turns of bullet flight");
        Check.equal(84.0, sim.tank(1).energy, "victim's energy after a power-3 hit");
        Check.equal(106.0, sim.tank(0).energy, "shooter's energy after the hit");
        Check.equal(16.0, sim.tank(0).bulletDamage, "shooter's bullet damage points");
        Map<String, Object> shooterTick = sim.tickFor(0);
        Map<String, Object> victimTick = sim.tickFor(1);
        Check.that(Json.write(events(shooterTick)).contains("\"type\":\"bullet_hit\",\"victim\":\"B\""),
            "shooter told of the hit: " + events(shooterTick));
        Check.that(Json.write(events(victimTick)).contains("\"type\":\"hit_by_bullet\",\"shooter\":\"A\""),
            "victim told of the hit: " + events(victimTick));
        Check.equal(0, events(sim.tickFor(1)).size(), "events are handed over once");

        // A kill: damage is credited up to the energy left, plus the kill bonus, survival and last-survivor points.
        Simulation kill = duel(100, 300, 300, 300);
        kill.tank(0).gunHeat = 0;
        kill.tank(1).energy = 10;
        kill.step(new Simulation.Intent[] {intent(0, 0, 0, 0, 3), idle()});
        while (!kill.isOver() && kill.turn() < 40) {
            kill.step(hold);
        }
        Check.equal(false, kill.tank(1).alive, "the victim is destroyed");
        Check.that(kill.isOver(), "the round ends with one tank left");
        Check.equal(10.0 + 2.0 + 50.0 + 10.0, kill.tank(0).score(), "winner's points: damage, bonus, survival");
        Check.equal(0.0, kill.tank(1).score(), "the destroyed tank's points");
        Check.equal(0.0, kill.tank(1).energy, "a destroyed tank's energy");

        // Walls stop a tank at its radius and hurt it in proportion to its speed.
        Simulation wall = duel(100, 300, 500, 300);
        wall.tank(0).direction = 180;
        Simulation.Intent[] reverse = {intent(8, 0, 0, 0, 0), idle()};
        boolean hitWall = false;
        for (int i = 0; i < 30 && !hitWall; i++) {
            wall.step(reverse);
            hitWall = Json.write(events(wall.tickFor(0))).contains("hit_wall");
        }
        Check.that(hitWall, "hit_wall reported");
        Check.equal(Simulation.TANK_RADIUS, wall.tank(0).x, "stopped at the wall");
        Check.equal(0.0, wall.tank(0).speed, "speed after the wall");
        Check.that(wall.tank(0).energy < 100 && wall.tank(0).energy >= 97, "wall damage: " + wall.tank(0).energy);

        // Tanks do not pass through each other: both moves are undone and both take ram damage.
        Simulation ram = duel(100, 300, 136.5, 300);
        ram.step(new Simulation.Intent[] {intent(8, 0, 0, 0, 0), idle()});
        Check.equal(100.0, ram.tank(0).x, "rammer stays where it was");
        Check.equal(100 - Simulation.RAM_DAMAGE, ram.tank(1).energy, "rammed tank's damage");

        // Radar: sees what its sweep crosses, within range, and nothing else.
        double[][] radar = {
            // B's position, radar turn, seen?
            {300, 300, 0, 1},     // dead ahead, radar still: the beam's slack covers it
            {300, 400, 45, 1},    // about 26.6 degrees left, inside a 45 degree sweep
            {300, 400, -45, 0},   // the other way
            {100, 500, 45, 0},    // 90 degrees off
            {300, 200, -45, 1},   // right side, sweeping right
        };
        for (double[] c : radar) {
            Simulation r = duel(100, 300, c[0], c[1]);
            r.step(new Simulation.Intent[] {intent(0, 0, 0, c[2], 0), idle()});
            @SuppressWarnings("unchecked")
            List<Object> scans = (List<Object>) r.tickFor(0).get("scans");
            Check.equal(c[3] == 1 ? 1 : 0, scans.size(), "radar sweep " + c[2] + " with B at " + c[0] + "," + c[1]);
        }

        // The turn limit ends a round in which nobody dies; everyone survives.
        Simulation quiet = new Simulation(List.of("A", "B"), 1, 1);
        while (!quiet.isOver()) {
            quiet.step(hold);
        }
        Check.equal(Simulation.TURN_LIMIT, quiet.turn(), "round length without deaths");
        Check.that(quiet.tank(0).alive && quiet.tank(1).alive, "both survive the turn limit");

        // Out-of-range and non-finite intents are clamped, never taken as they are.
        Simulation wild = duel(400, 300, 100, 100);
        wild.step(new Simulation.Intent[] {intent(1e9, Double.NaN, 1e9, Double.POSITIVE_INFINITY, 99), idle()});
        Simulation.Tank w = wild.tank(0);
        Check.equal(1.0, w.speed, "speed limited by acceleration");
        Check.equal(0.0, w.direction, "NaN body turn ignored");
        Check.equal(20.0, w.gunDirection, "gun turn clamped to 20");
        Check.equal(0.0, w.radarDirection, "infinite radar turn ignored");
    }

    /** Plays a round with pseudo-random intents and returns every tick message written out. */
    private static List<String> playRandomly(List<String> names, int round, long seed) {
        Simulation sim = new Simulation(names, round, seed);
        Random intents = new Random(99);
        List<String> ticks = new ArrayList<>();
        for (int turn = 0; turn < 400 && !sim.isOver(); turn++) {
            Simulation.Intent[] in = new Simulation.Intent[names.size()];
            for (int i = 0; i < in.length; i++) {
                if (sim.tank(i).alive) {
                    ticks.add(Json.write(sim.tickFor(i)));
                }
                in[i] = intent(intents.nextDouble() * 16 - 8, intents.nextDouble() * 20 - 10,
                    intents.nextDouble() * 40 - 20, 45, intents.nextDouble() * 3);
            }
            sim.step(in);
        }
        return ticks;
    }
}
