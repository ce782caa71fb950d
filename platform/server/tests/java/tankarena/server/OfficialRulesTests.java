package tankarena.server;

import static tankarena.server.RulesTests.arena;
import static tankarena.server.RulesTests.intent;
import static tankarena.server.RulesTests.ofType;
import static tankarena.server.RulesTests.place;

import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.protocol.Brains;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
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

    // ------------------------------------------------------------------ bots

    /** A disabled bot keeps its speed, turn rates and radar sweep; it only stops acting on intents. */
    static void disabledKeepsMotion() {
        // V at (400, 300) heading north at speed 6 with 0.6 energy, turning -2 (body), 5 (gun), 7
        // (radar): it moves to (400, 306) and turns to 88. R at (364, 305) heading east starts off:
        // at (365, 305) it touches V (35.01 apart) and rams it (V is dead ahead); V does not ram (R
        // is 93.6 degrees off its new heading, behind it). Both take 0.6: V is left at exactly 0,
        // disabled, and both go back to where they were.
        Arena a = arena(2);
        Arena.Tank v = place(a, 1, 400, 300, 90);
        Arena.Tank r = place(a, 2, 364, 305, 0);
        v.gunHeat = 3;
        r.gunHeat = 3;
        a.nextTurn(); // turn 1 has its own collision rule; play from turn 2
        v.x = 400;
        v.y = 300;
        v.speed = 6;
        v.energy = 0.6;
        v.intent = intent("targetSpeed", 6.0, "turnRate", -2.0, "gunTurnRate", 5.0, "radarTurnRate", 7.0);
        r.x = 364;
        r.y = 305;
        r.intent = intent("targetSpeed", 8.0);
        List<Event> rams = ofType(a.nextTurn(), "BotHitBotEvent");
        Check.equal(2, rams.size(), "turn 2: R rams V");
        Check.near(0, v.energy, 0, "V is left at exactly 0");
        Check.that(v.alive && v.disabled(), "V is disabled, not dead");
        Check.near(6, v.speed, EPS, "V was not the rammer: it keeps speed 6");
        // Turn 3: V's intent asks for more, but a disabled bot acts on none of it. R sweeps its radar
        // from 0 to 340 degrees over V (at -7.9 degrees from it) and stays put.
        r.intent = intent("radarTurnRate", -20.0);
        v.intent = intent("targetSpeed", 8.0, "turnRate", 10.0);
        List<Event> scans = ofType(a.nextTurn(), "ScannedBotEvent");
        Check.near(400, v.x, EPS, "V does not move");
        Check.near(300, v.y, EPS, "V does not move (y)");
        Check.near(88, v.direction, EPS, "V does not turn");
        // {what, expected, actual}
        Object[][] kept = {
            {"speed", 6.0, v.speed}, {"turn rate", -2.0, v.turnRate}, {"gun turn rate", 5.0, v.gunTurnRate},
            {"radar turn rate", 7.0, v.radarTurnRate}, {"radar sweep (body -2 + gun 5 + radar 7)", 10.0, v.radarSweep},
        };
        for (Object[] k : kept) {
            Check.near((Double) k[1], (Double) k[2], EPS, "the disabled bot's state keeps its " + k[0]);
        }
        Check.equal(1, scans.size(), "R scans V");
        if (!scans.isEmpty()) {
            Check.near(6, Json.number(scans.get(0).json, "speed", -1), EPS, "R's scan shows V's speed 6");
        }
    }

    /**
     * The inactivity drain: per round a count of turns from 0; a bullet hit on a bot sets it to 0;
     * then, when it is above maxInactivityTurns, every bot loses 0.1; then it goes up by one.
     */
    static void inactivity() {
        // 450 turns allowed, no hit: the count is 450 during turn 451, 451 during turn 452.
        Arena a = arena(2);
        Arena.Tank one = place(a, 1, 100, 100, 0);
        Arena.Tank two = place(a, 2, 700, 500, 0);
        playTo(a, 451);
        Check.near(100, one.energy, EPS, "no drain up to turn 451");
        a.nextTurn();
        Check.near(99.9, one.energy, EPS, "the first drain on turn 452");
        Check.near(99.9, two.energy, EPS, "for every bot");
        a.nextTurn();
        Check.near(99.8, one.energy, EPS, "and every turn after");

        // 2 turns allowed; a hit on turn 2 (power 3 at a bot 50 away, fired on turn 1) sets the
        // count to 0 before the check: 1, 2 and 3 follow on turns 3, 4 and 5; 3 > 2 drains on turn 5.
        Arena b = arena(2, 2);
        Arena.Tank shooter = place(b, 1, 100, 300, 0);
        Arena.Tank target = place(b, 2, 150, 300, 90);
        target.gunHeat = 3;
        shooter.intent = intent("firepower", 3.0);
        b.nextTurn();
        shooter.intent = intent();
        Check.equal(1, ofType(b.nextTurn(), "BulletHitBotEvent").size(), "the hit on turn 2");
        playTo(b, 4);
        Check.near(84, target.energy, EPS, "no drain on turn 4 (a turn without a hit would drain on 4)");
        Check.near(106, shooter.energy, EPS, "nor for the shooter");
        b.nextTurn();
        Check.near(83.9, target.energy, EPS, "the drain on turn 5");
        Check.near(105.9, shooter.energy, EPS, "for both");
    }

    /**
     * Fire assist aims at the bot scanned last turn when the gun and the radar point the same way
     * at the end of last turn; how they pointed before that does not matter.
     */
    static void fireAssist() {
        // A at (400, 300), gun 40, radar 50; E 200 away at 52 degrees. Turn 1: the gun turns by 10
        // to 50, the radar held at 50 (adjusted for the gun turn): the gun moved, so A scans along
        // a ray at 50 degrees, which passes E at 200 x sin 2 = 7.0 from its centre. Turn 2 fires
        // power 2: gun and radar both at 50, so the bullet goes at E (52 degrees).
        // {gun before turn 1, radar before turn 1, gun turn on turn 1, fire assist, bullet direction}
        double[][] table = {
            {40, 50, 10, 1, 52},   // the gun reached the radar on turn 1: aimed at E
            {50, 50, 0, 1, 52},    // aligned all along: aimed at E (E is scanned through rescan)
            {40, 50, 8, 1, 48},    // gun 48, radar 50: no assist, the gun's direction
            {40, 50, 10, 0, 50},   // fire assist off: the gun's direction
        };
        for (double[] c : table) {
            Arena a = arena(2);
            Arena.Tank shooter = place(a, 1, 400, 300, 0);
            Arena.Tank e = place(a, 2, 400 + 200 * Rules.cos(52), 300 + 200 * Rules.sin(52), 90);
            e.gunHeat = 3;
            shooter.gunDirection = c[0];
            shooter.radarDirection = c[1];
            shooter.intent = intent("gunTurnRate", c[2], "adjustRadarForGunTurn", true, "rescan", true);
            String what = "gun " + c[0] + ", radar " + c[1] + ", gun turn " + c[2] + ", fire assist " + (c[3] == 1);
            Check.equal(1, ofType(a.nextTurn(), "ScannedBotEvent").size(), what + ": turn 1 scans E");
            shooter.intent = intent("firepower", 2.0, "fireAssist", c[3] == 1);
            List<Event> fired = ofType(a.nextTurn(), "BulletFiredEvent");
            Check.equal(1, fired.size(), what + ": turn 2 fires");
            if (!fired.isEmpty()) {
                Map<String, Object> bullet = Json.object(fired.get(0).json.get("bullet"));
                Check.near(c[4], Json.number(bullet, "direction", -1), 1e-9, what + ": the bullet's direction");
            }
        }
    }

    /**
     * A wall hit counts (damage and BotHitWallEvent) unless the bot's previous turn gave it an
     * event: a bot pressing on into a wall gets one every other turn.
     */
    static void wallEvents() {
        // Arena 800 wide: the centre stays within 782. A bot at x = 790 heading east, target speed 8
        // every turn. Turn 1 (no wall test on a round's first turn): speed 1, put back to 782.
        // Turn 2: speed 2 -> 784, a hit at speed 2 (damage 2/2 - 1 = 0), event, speed 0. Turn 3:
        // speed 1 -> 783, a hit, no event (turn 2 had one). Turn 4: event again; and so on.
        Arena a = arena(2);
        Arena.Tank t = place(a, 1, 790, 300, 0);
        place(a, 2, 100, 100, 90);
        t.intent = intent("targetSpeed", 8.0);
        StringBuilder turns = new StringBuilder();
        for (int turn = 1; turn <= 9; turn++) {
            if (!ofType(a.nextTurn(), "BotHitWallEvent").isEmpty()) {
                turns.append(turns.length() == 0 ? "" : ",").append(turn);
            }
            Check.near(782, t.x, EPS, "turn " + turn + ": at the border");
        }
        Check.equal("2,4,6,8", turns.toString(), "the turns with a BotHitWallEvent");
        Check.near(100, t.energy, EPS, "no damage at speed 2 or 1");
    }

    /** Ramming is judged strictly: a bot exactly 90 degrees off the heading is not rammed. */
    static void rammingAtRightAngles() {
        // R at (100, 300) moves 1 along y (north: forwards facing north, or backwards facing south)
        // to (100, 301). The other bot at (136, 301) is then 36 away, touching, exactly 90 degrees
        // off R's heading; one at (135.7, 305) is 35.92 away (35.93 before: no contact on turn 1),
        // 6.4 degrees above east: 83.6 off a northward heading, 96.4 off a southward one.
        // {R's heading, R's target speed, the other bot's x, y, rams}
        double[][] table = {
            {90, 8, 136, 301, 0},       // forwards, the other bot at exactly -90: not ahead
            {270, -8, 136, 301, 0},     // backwards, the other bot at exactly +90: not behind
            {90, 8, 135.7, 305, 1},     // forwards, 83.6 off: ramming
            {270, -8, 135.7, 305, 1},   // backwards, 96.4 off: ramming
        };
        for (double[] c : table) {
            Arena a = arena(2);
            Arena.Tank r = place(a, 1, 100, 300, c[0]);
            Arena.Tank o = place(a, 2, c[2], c[3], 0);
            r.gunHeat = 3;
            o.gunHeat = 3;
            a.nextTurn(); // no collision on turn 1: they are more than 36 apart
            r.x = 100;
            r.y = 300;
            r.speed = 0;
            r.intent = intent("targetSpeed", c[1]);
            List<Event> hits = ofType(a.nextTurn(), "BotHitBotEvent");
            String what = "heading " + c[0] + ", target speed " + c[1] + ", the other at (" + c[2] + ", " + c[3] + ")";
            Check.equal(2, hits.size(), what + ": the bots touch");
            if (!hits.isEmpty()) {
                Check.equal(c[4] == 1, hits.get(0).json.get("rammed"), what + ": rammed");
                Check.near(c[4] == 1 ? 1.2 : 0, r.score.ramDamage, EPS, what + ": ram score");
            }
        }
    }

    /**
     * Colours: applied after firing (a bullet has the colour of the turns before), "" back to the
     * default, a disabled bot's changes ignored, all reset when a round starts.
     */
    static void colours() {
        Arena a = arena(2);
        Arena.Tank t = place(a, 1, 100, 100, 0);
        Arena.Tank other = place(a, 2, 700, 500, 180);
        other.gunHeat = 3;
        // {turn, firepower, bulletColor asked, bodyColor asked, the fired bullet's colour, bulletColor after, bodyColor after}
        String[][] table = {
            {"1", "1", "#00FF00", "#FF0000", null, "#00FF00", "#FF0000"},   // the first colour: the bullet is still the default
            {"2", "0", null, null, null, "#00FF00", "#FF0000"},             // nothing asked: colours stay
            {"3", "1", "#0000FF", "", "#00FF00", "#0000FF", null},          // the bullet has last turn's colour; "" resets
        };
        for (String[] c : table) {
            t.gunHeat = 0;
            t.intent = intent("firepower", Double.parseDouble(c[1]));
            if (c[2] != null) {
                t.intent.apply(Json.obj("bulletColor", c[2]));
            }
            if (c[3] != null) {
                t.intent.apply(Json.obj("bodyColor", c[3]));
            }
            List<Event> fired = ofType(a.nextTurn(), "BulletFiredEvent");
            String what = "turn " + c[0];
            if (!"0".equals(c[1])) {
                Check.equal(1, fired.size(), what + ": fired");
                if (!fired.isEmpty()) {
                    Check.equal(c[4], Json.object(fired.get(0).json.get("bullet")).get("color"), what + ": the bullet's colour");
                }
            }
            Check.equal(c[5], t.colors[3], what + ": bulletColor after the turn");
            Check.equal(c[6], t.colors[0], what + ": bodyColor after the turn");
        }
        t.energy = 0;
        t.intent = intent("bodyColor", "#123456", "bulletColor", "");
        a.nextTurn();
        Check.equal(null, t.colors[0], "a disabled bot's colour change is ignored");
        Check.equal("#0000FF", t.colors[3], "and so is its reset");
        a.startRound(2);
        Check.equal(null, t.colors[3], "colours are reset when a round starts");
    }

    /**
     * Team games are scored per bot: 50 to every surviving bot for each turn in which any bot died
     * (teammates included), the last-survivor bonus only when at most one bot is left, damage to a
     * teammate credited like any other.
     */
    static void teamScoring() {
        Arena a = arena(4);
        Arena.Tank a1 = place(a, 1, 100, 300, 0);
        Arena.Tank a2 = place(a, 2, 150, 300, 90);
        Arena.Tank b1 = place(a, 3, 700, 500, 0);
        Arena.Tank b2 = place(a, 4, 700, 100, 0);
        a1.side = 100;
        a2.side = 100;
        b1.side = 200;
        b2.side = 200;
        for (Arena.Tank t : a.tanks) {
            t.gunHeat = 3;
        }
        a1.gunHeat = 0;
        a1.intent = intent("firepower", 3.0);
        a.nextTurn();
        a1.intent = intent();
        Check.equal(1, ofType(a.nextTurn(), "BulletHitBotEvent").size(), "turn 2: A1 hits its teammate A2");
        Check.near(16, a1.score.bulletDamage, EPS, "damage to a teammate is credited");
        Check.near(106, a1.energy, EPS, "and A1 gains 9 as for any hit");
        // {bot to die, then: survival of A1, A2, B1, B2; last-survivor bonus of A1; round over}
        Object[][] deaths = {
            {b1, 50, 50, 0, 50, 0, false},     // B2 gets 50 too: its teammate died
            {a2, 100, 50, 0, 100, 0, false},   // a teammate of A1 died: A1 gets 50
            {b2, 150, 50, 0, 100, 30, true},   // one bot left: 10 x 3 dead
        };
        for (Object[] d : deaths) {
            Arena.Tank dying = (Arena.Tank) d[0];
            dying.energy = -0.5;
            a.nextTurn();
            String what = "after bot " + dying.id + " died";
            Check.that(!dying.alive, what + ": it is dead");
            for (int id = 1; id <= 4; id++) {
                Check.near((Integer) d[id], a.byId(id).score.survival, EPS, what + ": bot " + id + "'s survival");
            }
            Check.near((Integer) d[5], a1.score.lastSurvivorBonus, EPS, what + ": A1's last-survivor bonus");
            Check.equal(d[6], a.roundOver(), what + ": round over");
        }
        // One side left with two bots: the round is over, but no bot is the last survivor.
        Arena b = arena(3);
        Arena.Tank[] ts = {place(b, 1, 100, 100, 0), place(b, 2, 300, 300, 0), place(b, 3, 500, 500, 0)};
        ts[0].side = 7;
        ts[1].side = 7;
        ts[2].energy = -0.5;
        b.nextTurn();
        Check.that(b.roundOver(), "one team left: the round is over");
        Check.near(0, ts[0].score.lastSurvivorBonus + ts[1].score.lastSurvivorBonus, EPS,
            "two bots left: no last-survivor bonus");
        Check.near(50, ts[1].score.survival, EPS, "each gets 50");
    }

    /**
     * The results: each bot is ranked and told its own score; the observers' team rows are the
     * sums of their bots' rows, place counts included.
     */
    static void teamResults() {
        // Bots 1 and 2 in team 10 ("Blue"), bot 3 alone.
        Standings s = new Standings(new int[] {1, 2, 3}, List.of(
            new Standings.Side(10, "Blue", "2.0", true, new int[] {0, 1}),
            new Standings.Side(3, "Solo", "1.0", false, new int[] {2})));
        List<Integer> winners = s.bookRound(new Arena.Score[] {
            RulesTests.score(10, 0, 0, 0, 50, 0), RulesTests.score(0, 0, 0, 0, 50, 0), RulesTests.score(5, 0, 0, 0, 50, 0)});
        Check.equal(List.of(1), winners, "the round's winner is a bot: 60 before 55 and 50");
        // {bot, rank, total, first, second, third}
        long[][] bots = {{1, 1, 60, 1, 0, 0}, {2, 3, 50, 0, 0, 1}, {3, 2, 55, 0, 1, 0}};
        for (long[] b : bots) {
            Map<String, Object> r = s.resultsForBot((int) b[0]);
            Check.equal(List.of(b[1], b[2], b[3], b[4], b[5]), List.of(r.get("rank"), r.get("totalScore"),
                r.get("firstPlaces"), r.get("secondPlaces"), r.get("thirdPlaces")), "bot " + b[0] + "'s own results");
        }
        List<Object> rows = s.resultsForObservers();
        Check.equal(2, rows.size(), "one row per side");
        Map<String, Object> blue = Json.object(rows.get(0));
        Map<String, Object> solo = Json.object(rows.get(1));
        Check.equal(List.of(10L, "Blue", "2.0", true, 1L, 110L, 100L, 10L, 1L, 0L, 1L),
            List.of(blue.get("id"), blue.get("name"), blue.get("version"), blue.get("isTeam"), blue.get("rank"),
                blue.get("totalScore"), blue.get("survival"), blue.get("bulletDamage"), blue.get("firstPlaces"),
                blue.get("secondPlaces"), blue.get("thirdPlaces")),
            "the team's row: the sum of its bots' rows, ranked by that sum");
        Check.equal(List.of(3L, false, 2L, 55L, 1L), List.of(solo.get("id"), solo.get("isTeam"), solo.get("rank"),
            solo.get("totalScore"), solo.get("secondPlaces")), "the lone bot's row");
    }

    // ------------------------------------------------------------------ the game

    /**
     * Start cells: width / 50 columns and height / 50 rows, each width / columns by height / rows
     * (integer division), so they cover the arena; a bot starts at least 18 inside its own cell.
     * More bots than cells cannot start.
     */
    static void startCells() {
        // {width, height, cells, cell width, cell height}
        int[][] table = {{800, 600, 192, 50, 50}, {820, 610, 192, 51, 50}, {149, 100, 4, 74, 50}, {1000, 1000, 400, 50, 50}};
        for (int[] c : table) {
            String what = c[0] + "x" + c[1];
            Check.equal(c[2], Arena.startCells(c[0], c[1]), what + ": start cells");
            // As many bots as cells: each one its own cell, at least 18 inside it.
            Arena.Tank[] tanks = new Arena.Tank[c[2]];
            for (int i = 0; i < tanks.length; i++) {
                tanks[i] = new Arena.Tank(i + 1, false, Double.NaN, Double.NaN, Double.NaN);
            }
            Arena a = new Arena(c[0], c[1], 0.1, 450, false, 7, tanks);
            a.startRound(1);
            java.util.Set<Integer> cells = new java.util.HashSet<>();
            boolean inside = true;
            for (Arena.Tank t : tanks) {
                int col = (int) (t.x / c[3]);
                int row = (int) (t.y / c[4]);
                cells.add(row * 1000 + col);
                double dx = t.x - col * c[3];
                double dy = t.y - row * c[4];
                inside &= dx >= 18 && dx <= c[3] - 18 && dy >= 18 && dy <= c[4] - 18;
            }
            Check.equal(c[2], cells.size(), what + ": every bot in a cell of its own");
            Check.that(inside, what + ": every bot at least 18 inside its cell");
            Arena.Tank[] tooMany = new Arena.Tank[c[2] + 1];
            for (int i = 0; i < tooMany.length; i++) {
                tooMany[i] = new Arena.Tank(i + 1, false, Double.NaN, Double.NaN, Double.NaN);
            }
            Arena b = new Arena(c[0], c[1], 0.1, 450, false, 7, tooMany);
            Check.throwsA(IllegalStateException.class, () -> b.startRound(1), what + ": one bot more than cells");
        }
    }

    /** A game with more bots than start cells is aborted when it would start: observers are told. */
    static void tooManyBotsForTheArena() throws Exception {
        try (GameCases.Table t = new GameCases.Table()) {
            for (int i = 1; i <= 5; i++) {
                t.add(ScriptedBot.named("Duck " + i).brain(Brains.sittingDuck()));
            }
            // 100 x 100: 2 x 2 cells for 5 bots.
            t.start(Messages.with(Messages.classicSetup(1), "arenaWidth", 100L, "arenaHeight", 100L));
            Map<String, Object> over = t.observer.awaitType("GameAbortedEvent", TeamCases.WAIT_MS);
            Check.equal("GameAbortedEvent", over == null ? null : over.get("type"), "the observer is told the game is aborted");
            Check.equal(List.of(), t.observer.received("GameStartedEventForObserver"), "the game never started");
            Check.that(t.server.proc().awaitErrLine(l -> l.contains("5 bots do not fit in the 4 start cells of a 100x100 arena"),
                5000) != null, "the server says why: " + t.server.proc().describe());
            t.checkAllValid();
        }
    }
}
