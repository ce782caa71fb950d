package tankarena.server;

import static tankarena.server.RulesTests.arena;
import static tankarena.server.RulesTests.intent;
import static tankarena.server.RulesTests.ofType;
import static tankarena.server.RulesTests.place;

import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.testing.Check;

/**
 * The turn as the Tank Royale 1.1.0 server plays it, point by point: each case a small arena
 * scenario with the turn each outcome must come on and the values it must give, all worked out by
 * hand from the rules.
 */
final class OfficialRulesTests {
    private OfficialRulesTests() {}

    private static final double EPS = 1e-9;

    /** Plays turns until one gives an event of {@code type}; gives that turn's events of the type (empty: none by {@code lastTurn}). */
    static List<Event> playUntil(Arena a, String type, int lastTurn) {
        while (a.turn < lastTurn) {
            List<Event> found = ofType(a.nextTurn(), type);
            if (!found.isEmpty()) {
                return found;
            }
        }
        return List.of();
    }

    /** Plays turns until the arena has played {@code turn}. */
    static void playTo(Arena a, int turn) {
        while (a.turn < turn) {
            a.nextTurn();
        }
    }

    // ------------------------------------------------------------------ bullets

    /**
     * A bullet's hits are tested along its next step: from where it is after this turn's move to
     * where it will be after the next one.
     */
    static void bulletStep() {
        // A at (100, 300) fires power 3 (speed 11) east on turn 10; B stands at (150, 300), its circle
        // from x = 132. Turn 10: the bullet is at 111, its next step 111 -> 122 misses. Turn 11: at
        // 122, 122 -> 133 reaches the circle: the hit, with the bullet at 122.
        Arena a = arena(2);
        Arena.Tank shooter = place(a, 1, 100, 300, 0);
        Arena.Tank target = place(a, 2, 150, 300, 90);
        target.gunHeat = 3;
        playTo(a, 9);
        shooter.intent = intent("firepower", 3.0);
        List<Event> fired = ofType(a.nextTurn(), "BulletFiredEvent");
        Check.equal(1, fired.size(), "turn 10: fired");
        Check.equal(1, a.bullets.size(), "one bullet in flight after turn 10");
        if (!a.bullets.isEmpty()) {
            Check.near(111, a.bullets.get(0).x, EPS, "after turn 10 the bullet is one step out of the muzzle");
        }
        shooter.intent = intent();
        List<Event> hits = playUntil(a, "BulletHitBotEvent", 20);
        Check.equal(11, a.turn, "the hit comes on turn 11");
        Check.equal(1, hits.size(), "one hit");
        if (!hits.isEmpty()) {
            Map<String, Object> bullet = Json.object(hits.get(0).json.get("bullet"));
            Check.near(122, Json.number(bullet, "x", -1), EPS, "the event's bullet is at x = 122");
            Check.near(84, Json.number(hits.get(0).json, "energy", -1), EPS, "the event's energy: 100 - 16");
        }
        Check.near(84, target.energy, EPS, "B loses 16 on turn 11");
        Check.near(100 - 3 + 9, shooter.energy, EPS, "A paid 3 and gains 9 on turn 11");

        // {shooter x, target x, power, turn fired, turn of the hit, the bullet's x in the event}:
        // speed 20 - 3p east along y = 300, the target's circle from x - 18.
        double[][] table = {
            {100, 150, 3, 10, 11, 122},      // the scenario above
            {100, 137, 3, 2, 2, 111},        // circle from 119: the first tested step 111 -> 122 reaches it
            {100, 140, 1, 2, 2, 117},        // speed 17: 117 -> 134 reaches 122
            {100, 200, 3, 1, 7, 177},        // circle from 182: 177 -> 188 on the 7th turn of flight
            {100, 160, 0.1, 3, 4, 139.4},    // speed 19.7: at 119.7 (-> 139.4 misses 142), then 139.4 -> 159.1
        };
        for (double[] c : table) {
            Arena b = arena(2);
            Arena.Tank s = place(b, 1, c[0], 300, 0);
            Arena.Tank t = place(b, 2, c[1], 300, 90);
            t.gunHeat = 3;
            String what = "shooter at " + c[0] + ", target at " + c[1] + ", power " + c[2] + " fired on turn " + c[3];
            int hitTurn = 0;
            Event hit = null;
            while (b.turn < 40 && hit == null) {
                s.intent = b.turn + 1 == (int) c[3] ? intent("firepower", c[2]) : intent();
                List<Event> h = ofType(b.nextTurn(), "BulletHitBotEvent");
                if (!h.isEmpty()) {
                    hit = h.get(0);
                    hitTurn = b.turn;
                }
            }
            Check.equal((int) c[4], hitTurn, what + ": the turn of the hit");
            if (hit != null) {
                Check.near(c[5], Json.number(Json.object(hit.json.get("bullet")), "x", -1), 1e-9,
                    what + ": the bullet's x in the event");
            }
        }
    }

    /**
     * One bullet hits every bot its step reaches, in one turn, and the shooter gains 3 x power for
     * each.
     */
    static void severalHits() {
        // B at (402, 300) and C at (406.5, 335.8) (36.08 apart: not touching), each 17.9 from the
        // line y = 317.9, which crosses their circles along x in [400.1, 403.9] and [404.6, 408.4].
        // A at (300, 317.9) fires power 3 east on turn 1: on turn k the bullet is at 300 + 11k; on
        // turn 9 its step 399 -> 410 passes both, and no other step reaches either.
        Arena a = arena(3);
        Arena.Tank shooter = place(a, 1, 300, 317.9, 0);
        Arena.Tank b = place(a, 2, 402, 300, 90);
        Arena.Tank c = place(a, 3, 406.5, 335.8, 90);
        b.gunHeat = 3;
        c.gunHeat = 3;
        shooter.intent = intent("firepower", 3.0);
        a.nextTurn();
        shooter.intent = intent();
        List<Event> hits = playUntil(a, "BulletHitBotEvent", 20);
        Check.equal(9, a.turn, "the hits come on turn 9");
        Check.equal(2, hits.size(), "one BulletHitBotEvent for each bot");
        if (hits.size() == 2) {
            Check.equal(2L, hits.get(0).json.get("victimId"), "B first (bot order)");
            Check.equal(3L, hits.get(1).json.get("victimId"), "then C");
        }
        Check.near(84, b.energy, EPS, "B loses 16");
        Check.near(84, c.energy, EPS, "C loses 16");
        Check.near(100 - 3 + 2 * 9, shooter.energy, EPS, "A paid 3 and gains 2 x 9");
        Check.near(32, shooter.score.bulletDamage, EPS, "A's bullet damage: 2 x 16");
        Check.equal(0, a.bullets.size(), "the bullet is gone");

        // Three bullets whose steps cross at one point: each meets both others. A (100, 300) fires
        // east, B (300, 100) north, C (500, 300) west, all power 3 (speed 11) on turn 1: on turn k
        // they are at x = 100 + 11k, y = 100 + 11k, x = 500 - 11k; steps of 11 from there. On turn
        // 17 A's step is 287 -> 298, C's 313 -> 302: they do not meet yet. Turn 18: 298 -> 309 and
        // 302 -> 291 overlap on y = 300, and B's 298 -> 309 along x = 300 crosses both.
        Arena d = arena(3);
        Arena.Tank east = place(d, 1, 100, 300, 0);
        Arena.Tank north = place(d, 2, 300, 100, 90);
        Arena.Tank west = place(d, 3, 500, 300, 180);
        for (Arena.Tank t : new Arena.Tank[] {east, north, west}) {
            t.intent = intent("firepower", 3.0);
        }
        d.nextTurn();
        for (Arena.Tank t : new Arena.Tank[] {east, north, west}) {
            t.intent = intent();
        }
        List<Event> met = playUntil(d, "BulletHitBulletEvent", 30);
        Check.equal(18, d.turn, "the bullets meet on turn 18");
        Check.equal(6, met.size(), "three pairs, two events each");
        Check.equal(0, d.bullets.size(), "all three are gone");
    }
}
