"""The referee: re-checks a recorded game turn by turn against the classic rules.

It takes a game as plain data (the setup, the participants, and per round the observer ticks in
order with, where known, each bot's intent for each turn) and compares every tick with the one
before it: what the rules let follow from the earlier state and the intents must be what the later
tick shows. It is written from the rules' formulas alone and shares no code with the server.

Floating point: the server computes with StrictMath (fdlibm), this module with the C library's
math; both round sin/cos/atan2 to within one unit in the last place. Every value on the wire is
the shortest decimal that reads back as the server's double, so inputs are exact. One turn's step
from exact inputs differs by a few ulps at most: about 1e-12 for coordinates below 5000, 1e-13 for
angles below 360. Values are compared with an absolute tolerance of 1e-9 (TOL), three orders of
magnitude above that noise and eight below the smallest fault the rules can produce (a bullet
step, a speed step, an energy change of 0.1). A yes/no geometric decision (a bullet step touching
a circle, two bots touching, a point past an edge) whose margin is within 1e-7 (EDGE) of its
threshold is taken as undecidable: either outcome passes, and the case is counted as ambiguous.
"""

import math

TOL = 1e-9
EDGE = 1e-7

BOT_RADIUS = 18.0
MAX_SPEED = 8.0
MAX_GUN_TURN = 20.0
MAX_RADAR_TURN = 45.0
RADAR_RANGE = 1200.0
RAM_DAMAGE = 0.6
INACTIVITY_DAMAGE = 0.1
DISABLED_ENERGY = 1e-6
INITIAL_GUN_HEAT = 3.0
CELL = 50

DEFAULT_INTENT = {
    "targetSpeed": 0.0, "turnRate": 0.0, "gunTurnRate": 0.0, "radarTurnRate": 0.0,
    "firepower": 0.0, "adjustGunForBodyTurn": False, "adjustRadarForBodyTurn": False,
    "adjustRadarForGunTurn": False, "rescan": False, "fireAssist": True,
}

# The colours a bot may set; each persists until changed, "" sets it back to the default (absent).
COLOR_FIELDS = ("bodyColor", "turretColor", "radarColor", "bulletColor", "scanColor", "tracksColor", "gunColor")

# Every rule the referee checks, in the order a turn applies them; the counts are printed in this order.
RULES = [
    "tick.sequence", "round.start", "bot.disabled", "gun.fire", "gun.heat", "bullet.fired",
    "bot.speed", "bot.turn", "bot.gun_turn", "bot.radar_turn", "colour", "bot.position", "bot.hit_wall",
    "bot.wall_event", "bot.collision", "scan.arc", "scan.values", "scan.complete",
    "bullet.position", "bullet.hit_wall", "bullet.hit_bullet", "bullet.hit_bot", "bullet.damage",
    "energy", "inactivity", "death", "round.end",
]


# --- numbers and geometry -------------------------------------------------------------------

def norm360(a):
    a = math.fmod(a, 360.0)
    return a + 360.0 if a < 0 else a


def angle_diff(a, b):
    """a - b folded into [-180, 180)."""
    d = math.fmod(a - b, 360.0)
    if d >= 180.0:
        d -= 360.0
    elif d < -180.0:
        d += 360.0
    return d


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def unit(deg):
    r = math.radians(deg)
    return math.cos(r), math.sin(r)


def new_speed(speed, target):
    """The acceleration rule: +1 per turn, -2 when slowing, a target of 0 stops at once, a target
    of the other sign from a moving bot gives (1 - |v|/2) in the new direction."""
    target = clamp(target, -MAX_SPEED, MAX_SPEED)
    if target == 0.0:
        return 0.0
    if speed == 0.0:
        return clamp(target, -1.0, 1.0)
    if (speed > 0) == (target > 0):
        s = abs(speed)
        t = abs(target)
        m = min(s + 1.0, t, MAX_SPEED) if t > s else max(s - 2.0, t)
        return math.copysign(m, speed)
    return (1.0 - abs(speed) / 2.0) * -math.copysign(1.0, speed)


def speed_reachable(speed, new):
    """Whether some target speed takes `speed` to `new` in one turn."""
    if abs(new) > MAX_SPEED + TOL:
        return False
    if new == 0.0:
        return True
    if speed == 0.0:
        return abs(new) <= 1.0 + TOL
    if (speed > 0) == (new > 0):
        d = abs(new) - abs(speed)
        return -2.0 - TOL <= d <= 1.0 + TOL
    return abs(new - (1.0 - abs(speed) / 2.0) * -math.copysign(1.0, speed)) <= TOL


def is_color(value):
    """What a colour may be: "#RGB" or "#RRGGBB" in hexadecimal digits, or "" for the default."""
    return isinstance(value, str) and (value == "" or (
        len(value) in (4, 7) and value[0] == "#" and all(ch in "0123456789abcdefABCDEF" for ch in value[1:])))


def max_turn_rate(speed):
    return 10.0 - 0.75 * abs(speed)


def segment_point_distance(ax, ay, bx, by, px, py):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0.0 else clamp(((px - ax) * dx + (py - ay) * dy) / ll, 0.0, 1.0)
    return math.hypot(ax + t * dx - px, ay + t * dy - py)


def segments_cross(a, b, c, d):
    """Whether segments a-b and c-d meet: (True/False, ambiguous)."""
    rx, ry = b[0] - a[0], b[1] - a[1]
    sx, sy = d[0] - c[0], d[1] - c[1]
    den = rx * sy - ry * sx
    qx, qy = c[0] - a[0], c[1] - a[1]
    if abs(den) < 1e-12:
        # Parallel: they meet only when collinear and overlapping; how a server treats that is its choice.
        if abs(qx * ry - qy * rx) > EDGE * max(1.0, math.hypot(rx, ry)):
            return False, False
        return False, True
    t = (qx * sy - qy * sx) / den
    u = (qx * ry - qy * rx) / den
    lo = -EDGE / max(1e-9, math.hypot(rx, ry))
    lo2 = -EDGE / max(1e-9, math.hypot(sx, sy))
    inside = 0.0 <= t <= 1.0 and 0.0 <= u <= 1.0
    near = lo <= t <= 1.0 - lo and lo2 <= u <= 1.0 - lo2
    return inside, near and not (-lo <= t <= 1.0 + lo and -lo2 <= u <= 1.0 + lo2)


def sector_distance(sx, sy, heading, sweep, px, py):
    """Distance from point p to the radar's swept sector (0 inside): apex s, radius RADAR_RANGE,
    from heading - sweep to heading; a ray along heading when sweep is 0."""
    hx, hy = unit(heading)
    edge1 = segment_point_distance(sx, sy, sx + hx * RADAR_RANGE, sy + hy * RADAR_RANGE, px, py)
    if sweep == 0.0:
        return edge1
    ox, oy = unit(heading - sweep)
    edge2 = segment_point_distance(sx, sy, sx + ox * RADAR_RANGE, sy + oy * RADAR_RANGE, px, py)
    start = heading - sweep if sweep > 0 else heading
    d = math.hypot(px - sx, py - sy)
    in_arc = norm360(math.degrees(math.atan2(py - sy, px - sx)) - start) <= abs(sweep) or abs(sweep) >= 360.0
    if in_arc:
        if d <= RADAR_RANGE:
            return 0.0
        return min(d - RADAR_RANGE, edge1, edge2)
    return min(edge1, edge2)


# --- the data a check needs --------------------------------------------------------------------

class Deviation:
    def __init__(self, round_number, turn, subject, rule, expected, actual):
        self.round = round_number
        self.turn = turn
        self.subject = subject
        self.rule = rule
        self.expected = expected
        self.actual = actual

    def __str__(self):
        return (f"round {self.round} turn {self.turn} {self.subject}: {self.rule}: "
                f"expected {self.expected}, got {self.actual}")


class Counts:
    """Per rule: how many times it was checked, how many times its outcome was more than 'nothing
    happens' (a hit, a wall, a drain, a scan...), and how many decisions were too close to call."""

    def __init__(self):
        self.checked = {r: 0 for r in RULES}
        self.exercised = {r: 0 for r in RULES}
        self.ambiguous = {r: 0 for r in RULES}
        self.turns = 0

    def table(self):
        lines = [f"{'rule':<20} {'checked':>9} {'exercised':>9} {'ambiguous':>9}"]
        for r in RULES:
            lines.append(f"{r:<20} {self.checked[r]:>9} {self.exercised[r]:>9} {self.ambiguous[r]:>9}")
        return "\n".join(lines)


class Round:
    """One round: ticks (observer ticks as dicts, turn by turn), intents[turn][botId] = the intent
    in force for that turn when known, ended = a round-ended message followed the last tick."""

    def __init__(self, number, ticks, intents=None, ended=True, mid_round=False):
        self.number = number
        self.ticks = ticks
        self.intents = intents or {}
        self.ended = ended
        # The ticks begin after turn 1 (a hand-made excerpt): the first one is taken as given, with
        # no bullet hit on a bot since the round began.
        self.mid_round = mid_round


class Game:
    """setup: arenaWidth, arenaHeight, gunCoolingRate, maxInactivityTurns; teams: botId -> side
    (a team id, or the bot's own id when it plays alone); placed: the bots that asked for a start
    position of their own."""

    def __init__(self, setup, rounds, teams=None, placed=()):
        self.setup = setup
        self.rounds = rounds
        self.teams = teams or {}
        self.placed = set(placed)


# --- the referee ---------------------------------------------------------------------------------

class Referee:
    def __init__(self):
        self.deviations = []
        self.counts = Counts()

    # Each check goes through here: counted, and recorded when it fails.
    def check(self, rule, ok, subject, expected, actual, exercised=False):
        self.counts.checked[rule] += 1
        if exercised:
            self.counts.exercised[rule] += 1
        if not ok:
            self.deviations.append(Deviation(self.round, self.turn, subject, rule, expected, actual))
        return ok

    def close(self, rule, expected, actual, subject, exercised=False, tol=TOL):
        return self.check(rule, actual is not None and abs(expected - actual) <= tol, subject,
                          expected, actual, exercised)

    def close_angle(self, rule, expected, actual, subject, exercised=False):
        return self.check(rule, actual is not None and abs(angle_diff(expected, actual)) <= TOL, subject,
                          norm360(expected), actual, exercised)

    def ambiguous(self, rule):
        self.counts.ambiguous[rule] += 1

    def run(self, game):
        for rnd in game.rounds:
            self.check_round(game, rnd)
        return self.deviations

    def check_round(self, game, rnd):
        self.round = rnd.number
        self.turn = 0
        self.bullets = {}            # bulletId -> start x, y, fire turn, power, direction, owner
        self.inactive = 0            # turns since the last bullet hit on a bot, as the drain counts them
        self.wall_event_last = set() # bots that had a BotHitWallEvent in the previous turn
        prev = None
        for k, tick in enumerate(rnd.ticks):
            self.turn = tick["turnNumber"]
            self.counts.turns += 1
            if prev is None:
                self.check_first_tick(game, tick, rnd.mid_round)
            elif self.check("tick.sequence", tick["turnNumber"] == prev["turnNumber"] + 1, "tick",
                            prev["turnNumber"] + 1, tick["turnNumber"], True):
                self.check_turn(game, prev, tick, rnd.intents.get(tick["turnNumber"], {}))
            else:
                # A gap: what flew and who hit a wall before it is unknown; the rest is checked as usual.
                self.bullets = {}
                self.wall_event_last = set()
            prev = tick
            # The round goes on exactly while the rules say it is not over; an aborted or stopped
            # game's last tick says nothing either way.
            if k < len(rnd.ticks) - 1:
                self.check("round.end", not self.round_over(game, tick), "round", "over by the rules",
                           "goes on")
            elif rnd.ended:
                self.check("round.end", self.round_over(game, tick), "round",
                           "goes on by the rules", "ended after this turn", True)

    # Turn 1: nothing has happened yet but the gun's first cooling.
    def check_first_tick(self, game, tick, mid_round):
        self.note_fired(tick)
        self.inactive = tick["turnNumber"]
        self.wall_event_last = {e["victimId"] for e in tick["events"] if e["type"] == "BotHitWallEvent"}
        if mid_round:
            return
        if tick["turnNumber"] != 1:
            self.check("tick.sequence", False, "tick", 1, tick["turnNumber"])
            return
        w, h = game.setup["arenaWidth"], game.setup["arenaHeight"]
        cooling = game.setup["gunCoolingRate"]
        for b in tick["botStates"]:
            s = f"bot {b['id']}"
            initial = 120.0 if b.get("isDroid") else 100.0
            ok = (abs(b["energy"] - initial) <= TOL and b["speed"] == 0.0
                  and abs(b["gunHeat"] - max(0.0, INITIAL_GUN_HEAT - cooling)) <= TOL
                  and angle_diff(b["direction"], b["gunDirection"]) == 0.0
                  and angle_diff(b["direction"], b["radarDirection"]) == 0.0
                  and BOT_RADIUS - TOL <= b["x"] <= w - BOT_RADIUS + TOL
                  and BOT_RADIUS - TOL <= b["y"] <= h - BOT_RADIUS + TOL)
            self.check("round.start", ok, s,
                       f"energy {initial}, speed 0, heat {INITIAL_GUN_HEAT - cooling}, one direction, inside",
                       {k: b[k] for k in ("energy", "speed", "gunHeat", "direction", "gunDirection",
                                          "radarDirection", "x", "y")}, True)
        # Colours start from the defaults every round (and turn 1 is played before any intent).
        for b in tick["botStates"]:
            set_colors = {k: b[k] for k in COLOR_FIELDS if k in b}
            self.check("colour", not set_colors, f"bot {b['id']}", "default colours", set_colors)
        # Start cells: the arena cut into cells of w // (w // 50) by h // (h // 50), one bot per cell, at
        # least a bot radius from the cell's edges (bots that asked for a start position excepted).
        cw, ch = w // (w // CELL), h // (h // CELL)
        cells = {}
        for b in tick["botStates"]:
            if b["id"] in game.placed:
                continue
            cx, cy = int(b["x"] // cw), int(b["y"] // ch)
            ox, oy = b["x"] - cx * cw, b["y"] - cy * ch
            inside = (BOT_RADIUS - TOL <= ox <= cw - BOT_RADIUS + TOL and BOT_RADIUS - TOL <= oy <= ch - BOT_RADIUS + TOL)
            self.check("round.start", inside and (cx, cy) not in cells, f"bot {b['id']}",
                       f"alone in its {cw}x{ch} cell, {BOT_RADIUS} or more from its edges",
                       f"at ({b['x']}, {b['y']}) in cell {(cx, cy)}" +
                       (f" with bot {cells[(cx, cy)]}" if (cx, cy) in cells else ""), True)
            cells[(cx, cy)] = b["id"]

    def note_fired(self, tick):
        for e in tick["events"]:
            if e["type"] == "BulletFiredEvent":
                bl = e["bullet"]
                self.bullets[bl["bulletId"]] = (bl["x"], bl["y"], tick["turnNumber"], bl["power"],
                                                bl["direction"], bl["ownerId"])

    def check_turn(self, game, prev, cur, intents):
        setup = game.setup
        w, h = setup["arenaWidth"], setup["arenaHeight"]
        turn = cur["turnNumber"]
        before = {b["id"]: b for b in prev["botStates"] if b["energy"] >= 0}
        after = {b["id"]: b for b in cur["botStates"]}
        events = cur["events"]

        def of(kind):
            return [e for e in events if e["type"] == kind]

        # Deaths of the previous turn: those bots are gone; everyone else is still here.
        self.check("death", set(after) == set(before), "bots", sorted(before), sorted(after))
        ids = [i for i in sorted(before) if i in after]

        energy_ok = {i: True for i in ids}   # False: a part of the balance could not be known
        delta = {i: 0.0 for i in ids}

        # Guns.
        fired = {}
        for e in of("BulletFiredEvent"):
            owner = e["bullet"]["ownerId"]
            self.check("gun.fire", owner not in fired and owner in before, f"bot {owner}",
                       "at most one bullet a turn, from a live bot", f"bullet {e['bullet']['bulletId']} as well")
            fired[owner] = e["bullet"]
        plan = {}
        for i in ids:
            p, c = before[i], after[i]
            s = f"bot {i}"
            disabled = p["energy"] < DISABLED_ENERGY
            intent = intents.get(i)
            if disabled:
                intent = {k: (0.0 if isinstance(v, float) else False) for k, v in DEFAULT_INTENT.items()}
            plan[i] = (disabled, intent)
            can_fire = p["gunHeat"] == 0.0 and not disabled
            if intent is not None:
                fp = intent["firepower"]
                expect = can_fire and fp >= 0.1 and p["energy"] > fp
                self.check("gun.fire", expect == (i in fired), s,
                           "fires" if expect else "no fire", "fires" if i in fired else "no fire", expect)
            else:
                fp = None
                self.check("gun.fire", can_fire or i not in fired, s, "no fire (gun hot or disabled)", "fires")
            if i in fired:
                bl = fired[i]
                power = bl["power"]
                if fp is not None:
                    self.close("bullet.fired", min(fp, 3.0), power, s + " bullet power", True)
                    delta[i] -= fp
                else:
                    self.check("bullet.fired", 0.1 - TOL <= power <= 3.0 + TOL, s + " bullet power",
                               "0.1..3", power, True)
                    if power < 3.0:
                        delta[i] -= power
                    else:
                        energy_ok[i] = False
                self.check("bullet.fired", abs(bl["x"] - p["x"]) <= TOL and abs(bl["y"] - p["y"]) <= TOL,
                           f"bullet {bl['bulletId']}", f"starts at ({p['x']}, {p['y']})", (bl["x"], bl["y"]))
                self.check_fire_direction(prev, p, intent, bl)
                # Colours are applied after firing: the bullet has the colour of the turn before.
                self.check("colour", bl.get("color") == p.get("bulletColor"), f"bullet {bl['bulletId']}",
                           p.get("bulletColor"), bl.get("color"), "bulletColor" in p)
                self.close("gun.heat", 1.0 + power / 5.0, c["gunHeat"], s, True)
            else:
                self.close("gun.heat", max(0.0, p["gunHeat"] - setup["gunCoolingRate"]), c["gunHeat"], s)
        self.note_fired(cur)
        # A bot that fired its energy down to 0 is disabled by the time intents are executed.
        for i in ids:
            if not plan[i][0] and before[i]["energy"] + delta[i] < DISABLED_ENERGY:
                plan[i] = (True, plan[i][1])

        # Speed, turning, movement, walls: where each bot would be before bot collisions.
        moved = {}
        wall_hits = set()
        wall_events = {e["victimId"] for e in of("BotHitWallEvent")}
        for i in ids:
            p, c = before[i], after[i]
            s = f"bot {i}"
            disabled, intent = plan[i]
            if intent is not None:
                # A colour the intent carries replaces the old one ("" = the default); a disabled bot's
                # colours do not change.
                for k in COLOR_FIELDS:
                    carried = not disabled and is_color(intent.get(k))
                    want = (intent[k] or None) if carried else p.get(k)
                    self.check("colour", c.get(k) == want, f"{s} {k}", want, c.get(k), carried)
            if disabled:
                # A disabled bot does nothing, but keeps the speed and rates it had.
                for k in ("speed", "turnRate", "gunTurnRate", "radarTurnRate", "radarSweep"):
                    self.close("bot.disabled", p[k], c[k], f"{s} {k}", True)
                moved[i] = (p["x"], p["y"], p["speed"], p["direction"])
                continue
            if intent is not None:
                v = new_speed(p["speed"], intent["targetSpeed"])
                t = clamp(intent["turnRate"], -max_turn_rate(v), max_turn_rate(v))
                g = clamp(intent["gunTurnRate"], -MAX_GUN_TURN, MAX_GUN_TURN)
                r = clamp(intent["radarTurnRate"], -MAX_RADAR_TURN, MAX_RADAR_TURN)
                gun_move = t + g - (t if intent["adjustGunForBodyTurn"] else 0.0)
                radar_move = gun_move + r
                if intent["adjustRadarForGunTurn"]:
                    radar_move -= g
                    if intent["adjustGunForBodyTurn"]:
                        radar_move += t
                if intent["adjustRadarForBodyTurn"]:
                    radar_move -= t
                # Exercised: the limit cut the requested rate.
                self.close("bot.turn", t, c["turnRate"], s + " turnRate", t != intent["turnRate"])
                self.close("bot.gun_turn", g, c["gunTurnRate"], s + " gunTurnRate", g != intent["gunTurnRate"])
                self.close("bot.radar_turn", r, c["radarTurnRate"], s + " radarTurnRate",
                           r != intent["radarTurnRate"])
                self.close("bot.radar_turn", radar_move, c["radarSweep"], s + " radarSweep")
                self.close_angle("bot.gun_turn", p["gunDirection"] + gun_move, c["gunDirection"], s + " gunDirection")
            else:
                # Unknown intent: what was reported must be within the limits and add up.
                v = None
                t, g = c["turnRate"], c["gunTurnRate"]
                self.check("bot.turn", abs(t) <= max_turn_rate(c["speed"]) + TOL, s + " turnRate",
                           f"|t| <= {max_turn_rate(c['speed'])}", t)
                self.check("bot.gun_turn", abs(g) <= MAX_GUN_TURN + TOL, s + " gunTurnRate", "|g| <= 20", g)
                self.check("bot.radar_turn", abs(c["radarTurnRate"]) <= MAX_RADAR_TURN + TOL,
                           s + " radarTurnRate", "|r| <= 45", c["radarTurnRate"])
                gd = angle_diff(c["gunDirection"], p["gunDirection"])
                self.check("bot.gun_turn", min(abs(gd - g), abs(gd - g - t)) <= TOL, s + " gunDirection",
                           f"turned by {g} or {g + t}", gd)
            self.close_angle("bot.turn", p["direction"] + c["turnRate"], c["direction"], s + " direction")
            self.close_angle("bot.radar_turn", p["radarDirection"] + c["radarSweep"], c["radarDirection"],
                             s + " radarDirection")
            if v is None:   # with an intent, speed is judged below, once walls and rams are known
                self.check("bot.speed", speed_reachable(p["speed"], c["speed"]) or c["speed"] == 0.0, s,
                           f"reachable from {p['speed']}", c["speed"])
            if v is None:
                moved[i] = None
                continue
            ux, uy = unit(p["direction"])
            x, y = p["x"] + ux * v, p["y"] + uy * v
            lo_x, hi_x, lo_y, hi_y = BOT_RADIUS, w - BOT_RADIUS, BOT_RADIUS, h - BOT_RADIUS
            out = x < lo_x or x > hi_x or y < lo_y or y > hi_y
            near = (min(abs(x - lo_x), abs(x - hi_x), abs(y - lo_y), abs(y - hi_y)) <= EDGE)
            if turn > 1 and out and not near:
                f = 1.0
                for pos, start, lo, hi in ((x, p["x"], lo_x, hi_x), (y, p["y"], lo_y, hi_y)):
                    if pos < lo and pos != start:
                        f = min(f, (lo - start) / (pos - start))
                    elif pos > hi and pos != start:
                        f = min(f, (hi - start) / (pos - start))
                f = max(0.0, f)
                x, y = p["x"] + (x - p["x"]) * f, p["y"] + (y - p["y"]) * f
                wall_hits.add(i)
                first = i not in self.wall_event_last
                self.check("bot.wall_event", first == (i in wall_events), s,
                           "BotHitWallEvent" if first else "no event (one last turn)",
                           "BotHitWallEvent" if i in wall_events else "no event", True)
                if first:
                    delta[i] -= max(abs(v) / 2.0 - 1.0, 0.0)
                v_after = 0.0
            elif near:
                self.ambiguous("bot.hit_wall")
                energy_ok[i] = False
                moved[i] = None
                continue
            else:
                self.check("bot.wall_event", i not in wall_events, s, "no wall hit", "BotHitWallEvent")
                v_after = v
            x, y = clamp(x, lo_x, hi_x), clamp(y, lo_y, hi_y)
            moved[i] = (x, y, v_after, c["direction"])
        self.wall_event_last = wall_events

        # Bot collisions: every touching pair found first, then handled.
        known = [i for i in ids if moved[i] is not None]
        pairs = set()
        unsure = set()
        for a_i, a in enumerate(known):
            for b in known[a_i + 1:]:
                d = math.hypot(moved[a][0] - moved[b][0], moved[a][1] - moved[b][1])
                if abs(d - 2 * BOT_RADIUS) <= EDGE:
                    unsure.update((a, b))
                elif d < 2 * BOT_RADIUS:
                    pairs.add((a, b))
        event_pairs = {tuple(sorted((e["botId"], e["victimId"]))) for e in of("BotHitBotEvent")}
        for pr in event_pairs | pairs:
            if pr[0] in unsure or pr[1] in unsure or moved.get(pr[0]) is None or moved.get(pr[1]) is None:
                self.ambiguous("bot.collision")
                continue
            self.check("bot.collision", pr in pairs and pr in event_pairs, f"bots {pr[0]} and {pr[1]}",
                       "BotHitBotEvent" if pr in pairs else "no collision",
                       "BotHitBotEvent" if pr in event_pairs else "none", True)
        for i in unsure:
            energy_ok[i] = False
        rammed = {}
        for a, b in pairs:
            for me, other in ((a, b), (b, a)):
                delta[me] -= RAM_DAMAGE
                x, y, v, d = moved[me]
                bearing = angle_diff(math.degrees(math.atan2(moved[other][1] - y, moved[other][0] - x)), d)
                ramming = (v > 0 and abs(bearing) < 90.0) or (v < 0 and abs(bearing) > 90.0)
                rammed[me] = rammed.get(me, False) or ramming
        for i in known:
            if i in unsure:
                continue
            p, c = before[i], after[i]
            s = f"bot {i}"
            x, y, v, _ = moved[i]
            if i in rammed:
                if turn > 1:
                    x, y = p["x"], p["y"]
                else:
                    continue
                if rammed[i]:
                    v = 0.0
            disabled, _ = plan[i]
            if not disabled:
                self.close("bot.speed", v, c["speed"], s, i in wall_hits or i in rammed)
            # A bot that hit a wall (and nothing else) is where its path meets the border.
            rule = "bot.hit_wall" if i in wall_hits and i not in rammed else "bot.position"
            self.check(rule, abs(c["x"] - x) <= TOL and abs(c["y"] - y) <= TOL, s,
                       (x, y), (c["x"], c["y"]), i in rammed or i in wall_hits)

        # Scans: each reported one inside the swept sector, with the scanned bot's state; and every
        # bot inside the sector of a bot that swept its radar reported.
        seen = {}
        for e in of("ScannedBotEvent"):
            by, o = e["scannedByBotId"], e["scannedBotId"]
            seen.setdefault(by, set()).add(o)
            if by not in after or o not in after:
                self.check("scan.arc", False, f"bot {by}", "scanner and scanned alive", (by, o))
                continue
            sc, ob = after[by], after[o]
            dist = sector_distance(sc["x"], sc["y"], sc["radarDirection"], sc["radarSweep"], ob["x"], ob["y"])
            if abs(dist - BOT_RADIUS) <= EDGE:
                self.ambiguous("scan.arc")
            else:
                self.check("scan.arc", dist < BOT_RADIUS, f"bot {by} scans {o}",
                           "inside the swept sector", f"{dist - BOT_RADIUS} beyond it", True)
            ok = all(abs(e[k] - ob[k]) <= TOL for k in ("x", "y", "speed")) and \
                abs(angle_diff(e["direction"], ob["direction"])) <= TOL
            self.check("scan.values", ok, f"bot {by} scans {o}",
                       {k: ob[k] for k in ("x", "y", "direction", "speed")},
                       {k: e[k] for k in ("x", "y", "direction", "speed")}, True)
        for i in ids:
            disabled, intent = plan[i]
            c = after[i]
            if disabled or intent is None or c.get("isDroid"):
                continue
            active = (c["speed"] != 0.0 or c["turnRate"] != 0.0 or c["gunTurnRate"] != 0.0
                      or c["radarTurnRate"] != 0.0 or intent["rescan"])
            if not active:
                continue
            want = set()
            for o in ids:
                if o == i:
                    continue
                dist = sector_distance(c["x"], c["y"], c["radarDirection"], c["radarSweep"],
                                       after[o]["x"], after[o]["y"])
                if abs(dist - BOT_RADIUS) <= EDGE:
                    want.add(None)
                elif dist < BOT_RADIUS:
                    want.add(o)
            if None in want:
                self.ambiguous("scan.complete")
                continue
            got = seen.get(i, set())
            self.check("scan.complete", want == got, f"bot {i}", sorted(want), sorted(got), bool(want))

        # Bullets: each one a step on from its start; the wall; then its next step against bots and bullets.
        bullet_events = {"BulletHitWallEvent": {}, "BulletHitBotEvent": {}, "BulletHitBulletEvent": {}}
        for e in events:
            if e["type"] in bullet_events:
                bullet_events[e["type"]].setdefault(e["bullet"]["bulletId"], []).append(e)
        flying = {}
        prev_ids = {b["bulletId"] for b in prev["bulletStates"]}
        for bid in list(self.bullets):
            sx, sy, ft, power, d, owner = self.bullets[bid]
            if ft < turn and bid not in prev_ids:
                del self.bullets[bid]      # gone in an earlier turn
                continue
            age = turn - ft + 1
            speed = 20.0 - 3.0 * power
            ux, uy = unit(d)
            qx, qy = sx + ux * speed * age, sy + uy * speed * age
            flying[bid] = ((qx, qy), (qx + ux * speed, qy + uy * speed), power, owner)
        cur_bullets = {b["bulletId"]: b for b in cur["bulletStates"]}
        removed_wall, unsure_bullets = set(), set()
        for bid, (q, _, _, _) in flying.items():
            m = min(q[0], w - q[0], q[1], h - q[1])
            if abs(m) <= EDGE:
                unsure_bullets.add(bid)
                self.ambiguous("bullet.hit_wall")
                continue
            expect = m < 0 or m == 0
            got = bid in bullet_events["BulletHitWallEvent"]
            self.check("bullet.hit_wall", expect == got, f"bullet {bid}", "hits the wall" if expect else "no wall",
                       "BulletHitWallEvent" if got else "no event", expect)
            if expect:
                removed_wall.add(bid)
        live = [b for b in flying if b not in removed_wall and b not in unsure_bullets]
        # Bullet against bullet.
        expect_pairs, unsure_pairs = set(), set()
        for k, a in enumerate(live):
            for b in live[k + 1:]:
                hit, amb = segments_cross(flying[a][0], flying[a][1], flying[b][0], flying[b][1])
                if amb:
                    unsure_pairs.add((a, b))
                elif hit:
                    expect_pairs.add((a, b))
        got_pairs = {tuple(sorted((e["bullet"]["bulletId"], e["hitBullet"]["bulletId"])))
                     for es in bullet_events["BulletHitBulletEvent"].values() for e in es}
        for pr in expect_pairs | got_pairs:
            if pr in unsure_pairs:
                self.ambiguous("bullet.hit_bullet")
                continue
            self.check("bullet.hit_bullet", pr in expect_pairs and pr in got_pairs, f"bullets {pr[0]} and {pr[1]}",
                       "meet" if pr in expect_pairs else "do not meet",
                       "BulletHitBulletEvent" if pr in got_pairs else "no event", True)
        for a, b in unsure_pairs:
            unsure_bullets.update((a, b))
        # Bullet against bot: the segment from the current point to the next one.
        hits = 0
        for bid in live:
            q, n, power, owner = flying[bid]
            want, amb = set(), False
            for i in ids:
                if i == owner:
                    continue
                d = segment_point_distance(q[0], q[1], n[0], n[1], after[i]["x"], after[i]["y"])
                if abs(d - BOT_RADIUS) <= EDGE:
                    amb = True
                elif d < BOT_RADIUS:
                    want.add(i)
            got_events = bullet_events["BulletHitBotEvent"].get(bid, [])
            got = {e["victimId"] for e in got_events}
            if amb:
                self.ambiguous("bullet.hit_bot")
                unsure_bullets.add(bid)
                for i in got:
                    energy_ok[i] = False
                energy_ok[owner] = False
                continue
            self.check("bullet.hit_bot", want == got, f"bullet {bid} (owner {owner})",
                       f"hits {sorted(want)} on its step {q} -> {n}",
                       f"hits {sorted(got)}" + (f" with the bullet at ({got_events[0]['bullet']['x']}, "
                                                f"{got_events[0]['bullet']['y']})" if got_events else ""),
                       bool(want))
            damage = 4.0 * power + 2.0 * max(power - 1.0, 0.0)
            for e in got_events:
                self.close("bullet.damage", damage, e["damage"], f"bullet {bid} on bot {e['victimId']}", True)
                ok = abs(e["bullet"]["x"] - q[0]) <= TOL and abs(e["bullet"]["y"] - q[1]) <= TOL
                self.check("bullet.hit_bot", ok, f"bullet {bid}", f"event at its current point {q}",
                           (e["bullet"]["x"], e["bullet"]["y"]))
            for i in got:
                if i in delta:
                    delta[i] -= damage
                if owner in delta:
                    delta[owner] += 3.0 * power
            hits += len(got)
        # Whatever was not removed flies on, at its point.
        for bid, (q, _, power, owner) in flying.items():
            gone = any(bid in bullet_events[k] for k in bullet_events) or bid in got_pairs_flat(got_pairs)
            if bid in unsure_bullets:
                continue
            if gone:
                self.check("bullet.position", bid not in cur_bullets, f"bullet {bid}", "removed", "still flying")
                continue
            b = cur_bullets.get(bid)
            ok = b is not None and abs(b["x"] - q[0]) <= TOL and abs(b["y"] - q[1]) <= TOL \
                and b["power"] == power and b["ownerId"] == owner
            self.check("bullet.position", ok, f"bullet {bid}", f"at {q} power {power}",
                       None if b is None else (b["x"], b["y"], b["power"]), True)
        for bid in cur_bullets:
            self.check("bullet.position", bid in flying, f"bullet {bid}", "no such bullet", "flying")

        # Inactivity: a hit resets the count; then the drain when the count is above the limit; then count.
        if hits or any(bullet_events["BulletHitBotEvent"]):
            self.inactive = 0
        drain = self.inactive > setup["maxInactivityTurns"]
        self.inactive += 1
        if drain:
            for i in ids:
                delta[i] -= INACTIVITY_DAMAGE

        # Energy: the sum of everything above.
        for i in ids:
            if energy_ok.get(i) is False:
                self.ambiguous("energy")
                continue
            # On a turn of the inactivity drain the balance is checked under that rule's name.
            self.close("inactivity" if drain else "energy", before[i]["energy"] + delta[i], after[i]["energy"],
                       f"bot {i}", delta[i] != 0.0)

        # Deaths: a bot below 0 dies, with its event.
        dead = {e["victimId"] for e in of("BotDeathEvent")}
        for i in ids:
            below = after[i]["energy"] < 0
            self.check("death", below == (i in dead), f"bot {i}", "BotDeathEvent" if below else "alive",
                       "BotDeathEvent" if i in dead else "no event", below)


    def check_fire_direction(self, prev, p, intent, bl):
        """The bullet leaves along the gun's direction before this turn's turning; with fire assist on
        and the gun and the radar pointing the same way at the end of the last turn, towards a bot
        the radar scanned last turn instead (which one, when it scanned several, is the server's
        choice). Without the intent, either is accepted."""
        d = bl["direction"]
        gun = p["gunDirection"]
        targets = [math.degrees(math.atan2(e["y"] - p["y"], e["x"] - p["x"])) for e in prev["events"]
                   if e["type"] == "ScannedBotEvent" and e["scannedByBotId"] == p["id"]]
        aligned = abs(angle_diff(gun, p["radarDirection"])) <= TOL
        assisted = aligned and bool(targets) and (intent is None or intent["fireAssist"])
        allowed = ([gun] if intent is None or not assisted else []) + (targets if assisted else [])
        ok = any(abs(angle_diff(d, a)) <= 1e-6 for a in allowed)
        self.check("bullet.fired", ok, f"bullet {bl['bulletId']}",
                   ("towards a bot scanned last turn " + str([norm360(a) for a in targets])) if assisted and
                   intent is not None else f"direction {gun} (the gun's)", d, assisted)

    def round_over(self, game, tick):
        alive = [b for b in tick["botStates"] if b["energy"] >= 0]
        sides = {game.teams.get(b["id"], ("bot", b["id"])) for b in alive}
        if len(sides) <= 1:
            return True
        return not tick["bulletStates"] and all(b["energy"] < DISABLED_ENERGY for b in alive)


def got_pairs_flat(pairs):
    return {b for pr in pairs for b in pr}
