"""The referee's own tests: small hand-made tick sequences. Each scenario is written correctly once
(it must pass without a deviation), then spoiled in one way at a time; every spoiled copy must be
flagged under exactly the rules it breaks (the one spoiled, and those whose values follow from it).

Run: python3 -m unittest test_referee   (from this directory)
"""

import copy
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from referee import DEFAULT_INTENT, Game, Referee, Round, new_speed, sector_distance  # noqa: E402

SETUP = {"arenaWidth": 800, "arenaHeight": 600, "gunCoolingRate": 0.1, "maxInactivityTurns": 450}


def bot(i, x, y, d=0.0, v=0.0, e=100.0, heat=1.0, gun=None, radar=None, sweep=0.0, t=0.0, g=0.0, r=0.0):
    return {"id": i, "isDroid": False, "energy": e, "x": x, "y": y, "direction": d,
            "gunDirection": d if gun is None else gun, "radarDirection": d if radar is None else radar,
            "radarSweep": sweep, "speed": v, "turnRate": t, "gunTurnRate": g, "radarTurnRate": r,
            "gunHeat": heat}


def tick(turn, bots, bullets=(), events=()):
    return {"type": "TickEventForObserver", "turnNumber": turn, "roundNumber": 1,
            "botStates": list(bots), "bulletStates": list(bullets),
            "events": [dict(e, turnNumber=turn) for e in events]}


def bullet(i, owner, power, x, y, d=0.0):
    return {"bulletId": i, "ownerId": owner, "power": power, "x": x, "y": y, "direction": d}


def intent(**kw):
    return dict(dict(DEFAULT_INTENT, fireAssist=False), **kw)


def find(t, bot_id):
    return next(b for b in t["botStates"] if b["id"] == bot_id)


def rules_flagged(ticks, intents, ended=False):
    game = Game(SETUP, [Round(1, ticks, intents, ended=ended, mid_round=True)])
    ref = Referee()
    ref.run(game)
    return {d.rule for d in ref.deviations}, ref


# --- scenarios, each a function returning (ticks, intents, ended) ---------------------------------

def bullet_hit():
    """A at (100, 300) fires power 3 east on turn 10; B stands at (150, 300). The bullet is at 111 on
    turn 10 (step 111 -> 122 misses), at 122 on turn 11, where step 122 -> 133 reaches B's circle."""
    a9, b9 = bot(1, 100, 300, heat=0.0), bot(2, 150, 300, d=90.0, heat=0.5)
    fired = bullet(1, 1, 3.0, 100, 300)
    t10 = tick(10, [bot(1, 100, 300, e=97.0, heat=1.6), bot(2, 150, 300, d=90.0, heat=0.4)],
               [bullet(1, 1, 3.0, 111, 300)], [{"type": "BulletFiredEvent", "bullet": fired}])
    t11 = tick(11, [bot(1, 100, 300, e=106.0, heat=1.5), bot(2, 150, 300, d=90.0, e=84.0, heat=0.3)], [],
               [{"type": "BulletHitBotEvent", "bullet": bullet(1, 1, 3.0, 122, 300), "victimId": 2,
                 "damage": 16.0, "energy": 84.0}])
    t12 = tick(12, [bot(1, 100, 300, e=106.0, heat=1.4), bot(2, 150, 300, d=90.0, e=84.0, heat=0.2)])
    ticks = [tick(9, [a9, b9]), t10, t11, t12]
    intents = {10: {1: intent(firepower=3.0), 2: intent()}, 11: {1: intent(), 2: intent()},
               12: {1: intent(), 2: intent()}}
    return ticks, intents, False


def bullet_hit_late():
    """The same bullet hitting a turn late, with the bullet one step further on (the old fault)."""
    ticks, intents, _ = bullet_hit()
    t11, t12 = ticks[2], ticks[3]
    find(t11, 1)["energy"], find(t11, 2)["energy"] = 97.0, 100.0
    t11["bulletStates"], t11["events"] = [bullet(1, 1, 3.0, 122, 300)], []
    t12["events"] = [{"type": "BulletHitBotEvent", "bullet": bullet(1, 1, 3.0, 133, 300), "victimId": 2,
                      "damage": 16.0, "energy": 84.0, "turnNumber": 12}]
    return ticks, intents, False


def two_victims():
    """A power-0.1 bullet (speed 19.7), fired on turn 8 from x = 245.9, steps from x = 305 to 324.7
    along y = 300 on turn 10: B, which has just driven up to (300, 289.9), and C at (337, 300) are
    both within 18 of that step. On turn 9 B (at y = 281.9) was 18.1 from the step 285.3 -> 305."""
    x0, v = 245.9, 20.0 - 3.0 * 0.1
    fired = bullet(1, 1, 0.1, x0, 300)
    up = 8 * math.cos(math.pi / 2)
    t8 = tick(8, [bot(1, x0, 300, heat=1.02, e=99.9), bot(2, 300, 273.9, d=90.0, v=8.0, heat=0.0),
                  bot(3, 337, 300, d=90.0, heat=0.0)],
              [bullet(1, 1, 0.1, x0 + v, 300)], [{"type": "BulletFiredEvent", "bullet": fired}])
    t9 = tick(9, [bot(1, x0, 300, heat=0.92, e=99.9), bot(2, 300 + up, 273.9 + 8, d=90.0, v=8.0, heat=0.0),
                  bot(3, 337, 300, d=90.0, heat=0.0)], [bullet(1, 1, 0.1, x0 + 2 * v, 300)])
    events = [{"type": "BulletHitBotEvent", "bullet": bullet(1, 1, 0.1, x0 + 3 * v, 300),
               "victimId": k, "damage": 0.4, "energy": 99.6} for k in (2, 3)]
    t10 = tick(10, [bot(1, x0, 300, heat=0.82, e=99.9 + 0.6), bot(2, 300 + 2 * up, 273.9 + 16, d=90.0, v=8.0,
                                                                   e=99.6, heat=0.0),
                    bot(3, 337, 300, d=90.0, e=99.6, heat=0.0)], [], events)
    intents = {t: {1: intent(), 2: intent(targetSpeed=8.0), 3: intent()} for t in (9, 10)}
    return [t8, t9, t10], intents, False


def moving():
    """A bot from standstill asked for speed 8 and a turn of 10: speed 1, turn limited to 9.25, moved
    1 along its old heading; gun and radar turned on top of the body (no adjust flags)."""
    p = bot(1, 400, 300, d=30.0, heat=0.0)
    ux, uy = math.cos(math.radians(30.0)), math.sin(math.radians(30.0))
    c = bot(1, 400 + ux, 300 + uy, d=39.25, v=1.0, gun=39.25 + 20.0, radar=39.25 + 20.0 + 45.0,
            sweep=9.25 + 20.0 + 45.0, t=9.25, g=20.0, r=45.0, heat=0.0)
    other = bot(2, 100, 100, d=180.0, heat=0.0)
    ticks = [tick(5, [p, other]), tick(6, [c, other])]
    intents = {6: {1: intent(targetSpeed=8.0, turnRate=10.0, gunTurnRate=30.0, radarTurnRate=50.0),
                   2: intent()}}
    return ticks, intents, False


def pressing_wall():
    """A bot touching the east wall (x = 782 in an 800-wide arena) drives into it every turn: each
    turn speed 0 -> 1, it hits and is put back at 782, stopped; the event comes every other turn."""
    ticks, intents = [tick(20, [bot(1, 782, 300, heat=0.0), bot(2, 100, 100, d=90.0, heat=0.0)])], {}
    for turn in range(21, 26):
        events = [{"type": "BotHitWallEvent", "victimId": 1}] if turn % 2 == 1 else []
        ticks.append(tick(turn, [bot(1, 782, 300, heat=0.0), bot(2, 100, 100, d=90.0, heat=0.0)], [], events))
        intents[turn] = {1: intent(targetSpeed=8.0), 2: intent()}
    return ticks, intents, False


def ramming():
    """A drives at speed 8 into B, 40 ahead: 32 apart after the move, so they touch; both lose 0.6,
    both are back where they were, A (the rammer) is stopped."""
    p = [bot(1, 100, 300, v=8.0, heat=0.0), bot(2, 140, 300, d=90.0, heat=0.0)]
    c = [bot(1, 100, 300, v=0.0, e=99.4, heat=0.0), bot(2, 140, 300, d=90.0, e=99.4, heat=0.0)]
    events = [{"type": "BotHitBotEvent", "botId": 1, "victimId": 2, "energy": 99.4, "x": 140, "y": 300,
               "rammed": True},
              {"type": "BotHitBotEvent", "botId": 2, "victimId": 1, "energy": 99.4, "x": 100, "y": 300,
               "rammed": False}]
    return [tick(30, p), tick(31, c, [], events)], {31: {1: intent(targetSpeed=8.0), 2: intent()}}, False


def scanning():
    """A sweeps its radar from 0 to 45 degrees; B at bearing 30, 500 away, is scanned; C behind is not."""
    b = bot(2, 100 + 500 * math.cos(math.radians(30)), 100 + 500 * math.sin(math.radians(30)), d=90.0, heat=0.0)
    cbot = bot(3, 50, 300, d=90.0, heat=0.0)
    p = [bot(1, 100, 100, heat=0.0), b, cbot]
    c = [bot(1, 100, 100, radar=45.0, sweep=45.0, r=45.0, heat=0.0), b, cbot]
    events = [{"type": "ScannedBotEvent", "scannedByBotId": 1, "scannedBotId": 2, "energy": 100.0,
               "x": b["x"], "y": b["y"], "direction": 90.0, "speed": 0.0}]
    return [tick(7, p), tick(8, c, [], events)], {8: {1: intent(radarTurnRate=45.0), 2: intent(), 3: intent()}}, False


def disabled():
    """A bot left at energy 0 moving at speed 6: the next turn it does nothing but keeps its speed and
    rates; the gun still cools."""
    p = [bot(1, 300, 300, v=6.0, e=0.0, t=2.0, heat=0.5), bot(2, 600, 300, d=90.0, heat=0.0)]
    c = [bot(1, 300, 300, v=6.0, e=0.0, t=2.0, heat=0.4), bot(2, 600, 300, d=90.0, heat=0.0)]
    return [tick(40, p), tick(41, c)], {41: {1: intent(targetSpeed=8.0), 2: intent()}}, False


def inactivity():
    """No hit since the round began: turn 451 is not drained (the count is 450, not above the
    limit), turn 452 is (0.1 from every bot)."""
    bots = lambda e: [bot(1, 100, 100, e=e, heat=0.0), bot(2, 600, 300, d=90.0, e=e, heat=0.0)]
    ticks = [tick(450, bots(50.0)), tick(451, bots(50.0)), tick(452, bots(49.9))]
    return ticks, {451: {1: intent(), 2: intent()}, 452: {1: intent(), 2: intent()}}, False


def death_and_round_end():
    """B at energy 0.25 is drained by 0.1 a turn: below 0 on turn 502, where it dies with its event
    and the round ends with A alone."""
    a, b = [20.0], [0.25]
    for _ in range(3):
        a.append(a[-1] - 0.1)
        b.append(b[-1] - 0.1)
    ticks = [tick(499 + k, [bot(1, 100, 100, e=a[k], heat=0.0), bot(2, 600, 300, d=90.0, e=b[k], heat=0.0)])
             for k in range(4)]
    ticks[3]["events"] = [{"type": "BotDeathEvent", "victimId": 2, "turnNumber": 502}]
    intents = {t: {1: intent(), 2: intent()} for t in (500, 501, 502)}
    return ticks, intents, True


def bullet_wall():
    """A power-3 bullet fired east from x = 770 on turn 10: at 781, then 792, then 803, on or beyond
    the edge of an 800-wide arena on turn 12, where it hits the wall."""
    a = lambda turn, heat: bot(1, 770, 300, e=97.0 if turn >= 10 else 100.0, heat=heat)
    far = bot(2, 100, 100, d=90.0, heat=0.0)
    fired = bullet(1, 1, 3.0, 770, 300)
    ticks = [tick(9, [a(9, 0.0), far]),
             tick(10, [a(10, 1.6), far], [bullet(1, 1, 3.0, 781, 300)], [{"type": "BulletFiredEvent", "bullet": fired}]),
             tick(11, [a(11, 1.5), far], [bullet(1, 1, 3.0, 792, 300)]),
             tick(12, [a(12, 1.4), far], [], [{"type": "BulletHitWallEvent", "bullet": bullet(1, 1, 3.0, 803, 300)}])]
    intents = {10: {1: intent(firepower=3.0), 2: intent()}, 11: {1: intent(), 2: intent()},
               12: {1: intent(), 2: intent()}}
    return ticks, intents, False


def bullets_meet():
    """A at (200, 300) fires east, B at (230, 330) fires south, both power 3 on turn 10 (bullets at
    (211, 300) and (230, 319)). On turn 11 their steps (222 -> 233, 300) and (230, 308 -> 297)
    cross at (230, 300): both are destroyed."""
    def bots(turn):
        heat = {10: 1.6, 11: 1.5}[turn]
        return [bot(1, 200, 300, e=97.0, heat=heat), bot(2, 230, 330, d=270.0, e=97.0, heat=heat)]
    down = math.cos(math.radians(270.0))
    ta, tb = bullet(1, 1, 3.0, 200, 300), bullet(2, 2, 3.0, 230, 330, 270.0)
    ticks = [tick(9, [bot(1, 200, 300, heat=0.0), bot(2, 230, 330, d=270.0, heat=0.0)]),
             tick(10, bots(10), [bullet(1, 1, 3.0, 211, 300), bullet(2, 2, 3.0, 230 + 11 * down, 319, 270.0)],
                  [{"type": "BulletFiredEvent", "bullet": ta}, {"type": "BulletFiredEvent", "bullet": tb}]),
             tick(11, bots(11), [], [{"type": "BulletHitBulletEvent", "bullet": bullet(1, 1, 3.0, 222, 300),
                                      "hitBullet": bullet(2, 2, 3.0, 230 + 22 * down, 308, 270.0)}])]
    intents = {10: {1: intent(firepower=3.0), 2: intent(firepower=3.0)}, 11: {1: intent(), 2: intent()}}
    return ticks, intents, False


def fired_to_zero():
    """A bot at speed 8 with energy 5 fires 5 - 1e-7 (power 3, all of it as cost): it is disabled
    before intents are carried out, so it stays where it was, keeping its speed and rates."""
    p = [bot(1, 300, 300, v=8.0, e=5.0, heat=0.0, t=-2.0), bot(2, 600, 500, d=90.0, heat=0.0)]
    c = [bot(1, 300, 300, v=8.0, e=5.0 - (5.0 - 1e-7), heat=1.6, t=-2.0), bot(2, 600, 500, d=90.0, heat=0.0)]
    fired = bullet(1, 1, 3.0, 300, 300)
    ticks = [tick(3, p), tick(4, c, [bullet(1, 1, 3.0, 311, 300)], [{"type": "BulletFiredEvent", "bullet": fired}])]
    return ticks, {4: {1: intent(targetSpeed=8.0, turnRate=-2.0, firepower=5.0 - 1e-7), 2: intent()}}, False


def fire_assist():
    """Gun and radar both at 50 at the end of turn 10, when A's radar scanned B at bearing 52; on
    turn 11 A fires power 2 with fire assist: the bullet leaves at 52, towards B."""
    bx, by = 100 + 500 * math.cos(math.radians(52)), 100 + 500 * math.sin(math.radians(52))
    b = bot(2, bx, by, d=90.0, heat=0.0)
    scan = {"type": "ScannedBotEvent", "scannedByBotId": 1, "scannedBotId": 2, "energy": 100.0, "x": bx, "y": by,
            "direction": 90.0, "speed": 0.0}
    aim = math.degrees(math.atan2(by - 100, bx - 100))
    ux, uy = math.cos(math.radians(aim)), math.sin(math.radians(aim))
    fired = bullet(1, 1, 2.0, 100, 100, aim)
    ticks = [tick(10, [bot(1, 100, 100, d=0.0, gun=50.0, radar=50.0, heat=0.0), b], [], [scan]),
             tick(11, [bot(1, 100, 100, d=0.0, gun=50.0, radar=50.0, heat=1.4, e=98.0), b],
                  [bullet(1, 1, 2.0, 100 + 14 * ux, 100 + 14 * uy, aim)], [{"type": "BulletFiredEvent", "bullet": fired}])]
    return ticks, {11: {1: intent(firepower=2.0, fireAssist=True), 2: intent()}}, False


def colours():
    """A, red bullets and a body colour, fires on turn 10 with an intent that asks for green bullets
    and the default body: the bullet is still red (colours are applied after firing), then A shows
    green bullets and no body colour."""
    ticks, intents, _ = bullet_hit()
    ticks = ticks[:2]
    find(ticks[0], 1).update(bulletColor="#FF0000", bodyColor="#123456")
    find(ticks[1], 1).update(bulletColor="#00ff00")
    ticks[1]["events"][0]["bullet"]["color"] = "#FF0000"
    ticks[1]["bulletStates"][0]["color"] = "#FF0000"
    intents = {10: {1: intent(firepower=3.0, bulletColor="#00ff00", bodyColor=""), 2: intent(bodyColor="#12")}}
    return ticks, intents, False


# --- the table: scenario, spoiler, the rules that must flag it ------------------------------------

def spoil(build, change):
    def made():
        ticks, intents, ended = build()
        ticks = copy.deepcopy(ticks)
        change(ticks, intents)
        return ticks, intents, ended
    return made


def set_bot(build, turn_index, bot_id, **values):
    """The scenario with one bot's values in one tick changed."""
    return spoil(build, lambda ticks, intents: find(ticks[turn_index], bot_id).update(values))


# Each correct scenario with the rule whose situation it sets up: that rule must have been exercised
# (a scenario that a geometric slip had made vacuous would fail here).
CORRECT = [(bullet_hit, "bullet.hit_bot"), (two_victims, "bullet.hit_bot"), (bullet_wall, "bullet.hit_wall"),
           (bullets_meet, "bullet.hit_bullet"), (moving, "bot.turn"), (pressing_wall, "bot.wall_event"),
           (ramming, "bot.collision"), (scanning, "scan.arc"), (disabled, "bot.disabled"),
           (fired_to_zero, "bot.disabled"), (inactivity, "inactivity"), (death_and_round_end, "death"),
           (fire_assist, "bullet.fired"), (colours, "colour")]

SPOILED = [
    ("bullet hits a turn late", bullet_hit_late, {"bullet.hit_bot"}),
    ("only the first of two victims hit", spoil(two_victims, lambda t, i: (
        t[2]["events"].pop(), find(t[2], 3).update(energy=100.0), find(t[2], 1).update(energy=100.2))),
     {"bullet.hit_bot"}),
    ("hit event with the bullet a step on", spoil(bullet_hit, lambda t, i: t[2]["events"][0]["bullet"].update(x=133)),
     {"bullet.hit_bot"}),
    ("bullet damage 4p only", spoil(bullet_hit, lambda t, i: (t[2]["events"][0].update(damage=12.0),
                                                              find(t[2], 2).update(energy=88.0))),
     {"bullet.damage", "energy"}),
    ("shooter not paid for its hit", set_bot(bullet_hit, 2, 1, energy=97.0), {"energy"}),
    ("bullet too fast", spoil(bullet_hit, lambda t, i: t[1]["bulletStates"][0].update(x=112)), {"bullet.position"}),
    ("cost of an over-limit firepower clamped too", spoil(bullet_hit, lambda t, i: i[10][1].update(firepower=4.0)),
     {"energy"}),
    ("fires with a hot gun", spoil(bullet_hit, lambda t, i: find(t[0], 1).update(gunHeat=0.1)), {"gun.fire"}),
    ("gun does not cool", set_bot(bullet_hit, 3, 1, gunHeat=1.5), {"gun.heat"}),
    ("bullet from the moved position", spoil(bullet_hit, lambda t, i: t[1]["events"][0]["bullet"].update(x=101)),
     {"bullet.fired", "bullet.position", "bullet.hit_bot"}),
    ("speed +2 from standstill", set_bot(moving, 1, 1, speed=2.0), {"bot.speed"}),
    ("moved along the new heading", spoil(moving, lambda t, i: find(t[1], 1).update(
        x=400 + math.cos(math.radians(39.25)), y=300 + math.sin(math.radians(39.25)))), {"bot.position"}),
    ("body turn over the limit", spoil(moving, lambda t, i: find(t[1], 1).update(
        turnRate=10.0, direction=40.0, gunDirection=60.0, radarDirection=105.0, radarSweep=75.0)),
     {"bot.turn", "bot.gun_turn", "bot.radar_turn"}),
    ("radar sweep not the radar's movement", set_bot(moving, 1, 1, radarSweep=45.0), {"bot.radar_turn"}),
    ("one wall event only", spoil(pressing_wall, lambda t, i: t[3].__setitem__("events", [])), {"bot.wall_event"}),
    ("a wall event every turn", spoil(pressing_wall, lambda t, i: t[2].__setitem__(
        "events", [{"type": "BotHitWallEvent", "victimId": 1, "turnNumber": 22}])), {"bot.wall_event"}),
    ("pushed through the wall", set_bot(pressing_wall, 2, 1, x=783), {"bot.hit_wall"}),
    ("ram without its events", spoil(ramming, lambda t, i: t[1].__setitem__("events", [])), {"bot.collision"}),
    ("rammer not put back", set_bot(ramming, 1, 1, x=108), {"bot.position"}),
    ("ram costs 1", set_bot(ramming, 1, 2, energy=99.0), {"energy"}),
    ("scan outside the swept arc", spoil(scanning, lambda t, i: t[1]["events"].append(
        {"type": "ScannedBotEvent", "scannedByBotId": 1, "scannedBotId": 3, "energy": 100.0, "x": 50, "y": 300,
         "direction": 90.0, "speed": 0.0, "turnNumber": 8})), {"scan.arc", "scan.complete"}),
    ("scan missed", spoil(scanning, lambda t, i: t[1].__setitem__("events", [])), {"scan.complete"}),
    ("scan with a stale position", spoil(scanning, lambda t, i: t[1]["events"][0].update(x=t[1]["events"][0]["x"] + 8)),
     {"scan.values"}),
    ("disabled bot shown at speed 0", set_bot(disabled, 1, 1, speed=0.0, turnRate=0.0), {"bot.disabled"}),
    ("disabled bot still moves", set_bot(disabled, 1, 1, x=306), {"bot.position"}),
    ("drain a turn early", spoil(inactivity, lambda t, i: (find(t[1], 1).update(energy=49.9), find(t[1], 2).update(energy=49.9),
                                                           find(t[2], 1).update(energy=49.8), find(t[2], 2).update(energy=49.8))),
     {"energy"}),
    ("drain a turn late", spoil(inactivity, lambda t, i: (find(t[2], 1).update(energy=50.0),
                                                          find(t[2], 2).update(energy=50.0))), {"inactivity"}),
    ("bullet gone at the wall a turn early", spoil(bullet_wall, lambda t, i: (
        t[2]["bulletStates"].clear(), t[2]["events"].append(
            {"type": "BulletHitWallEvent", "bullet": bullet(1, 1, 3.0, 792, 300), "turnNumber": 11}))),
     {"bullet.hit_wall"}),
    ("bullets pass through each other", spoil(bullets_meet, lambda t, i: (
        t[2].__setitem__("events", []), t[2]["bulletStates"].extend(
            [bullet(1, 1, 3.0, 222, 300), bullet(2, 2, 3.0, 230 + 22 * math.cos(math.radians(270.0)), 308,
                                               270.0)]))), {"bullet.hit_bullet"}),
    ("moves after firing itself to 0", set_bot(fired_to_zero, 1, 1, x=308), {"bot.position"}),
    ("energy cost of power 3 for firepower 5", set_bot(fired_to_zero, 1, 1, energy=2.0), {"energy"}),
    ("fire assist ignored", spoil(fire_assist, lambda t, i: (
        t[1]["events"][0]["bullet"].update(direction=50.0), t[1]["bulletStates"][0].update(
            direction=50.0, x=100 + 14 * math.cos(math.radians(50)), y=100 + 14 * math.sin(math.radians(50))))),
     {"bullet.fired"}),
    ("fire assist with the gun off the radar", spoil(fire_assist, lambda t, i: (
        find(t[0], 1).update(radarDirection=55.0), find(t[1], 1).update(radarDirection=55.0))), {"bullet.fired"}),
    ("bullet in this turn's colour", spoil(colours, lambda t, i: (
        t[1]["events"][0]["bullet"].update(color="#00ff00"), t[1]["bulletStates"][0].update(color="#00ff00"))),
     {"colour"}),
    ("colour reset ignored", set_bot(colours, 1, 1, bodyColor="#123456"), {"colour"}),
    ("invalid colour taken", set_bot(colours, 1, 2, bodyColor="#12"), {"colour"}),
    ("disabled bot changes colour", spoil(disabled, lambda t, i: (
        i[41][1].update(bodyColor="#ABCDEF"), find(t[1], 1).update(bodyColor="#ABCDEF"))), {"colour"}),
    ("no death event", spoil(death_and_round_end, lambda t, i: t[3].__setitem__("events", [])), {"death"}),
    ("round goes on with one bot left", spoil(death_and_round_end, lambda t, i: t.append(
        tick(503, [bot(1, 100, 100, e=19.6, heat=0.0)]))), {"round.end"}),
    ("round ends with two bots left", spoil(death_and_round_end, lambda t, i: t.pop()), {"round.end"}),
]


class RefereeCases(unittest.TestCase):
    def test_correct_scenarios_pass(self):
        for build, rule in CORRECT:
            with self.subTest(build.__name__):
                ticks, intents, ended = build()
                flagged, ref = rules_flagged(ticks, intents, ended)
                self.assertEqual(set(), flagged, "\n".join(map(str, ref.deviations)))
                self.assertGreater(ref.counts.exercised[rule], 0, f"{rule} exercised")

    def test_each_fault_is_flagged_under_its_rule(self):
        for name, build, rules in SPOILED:
            with self.subTest(name):
                ticks, intents, ended = build()
                flagged, ref = rules_flagged(ticks, intents, ended)
                self.assertEqual(rules, flagged, "\n".join(map(str, ref.deviations)))

    def test_every_deviation_names_round_turn_and_values(self):
        ticks, intents, ended = bullet_hit_late()
        _, ref = rules_flagged(ticks, intents, ended)
        text = [str(d) for d in ref.deviations]
        self.assertEqual(["round 1 turn 11 bullet 1 (owner 1): bullet.hit_bot: expected hits [2] on its step "
                          "(122.0, 300.0) -> (133.0, 300.0), got hits []"], text)


class CommandLine(unittest.TestCase):
    """check.py on traces: status 0 clean, 1 with deviations, 2 with a clear error on bad input."""

    def trace(self, lines):
        import tempfile
        f = tempfile.NamedTemporaryFile("w", suffix=".jsonl", delete=False)
        self.addCleanup(os.remove, f.name)
        f.write("".join(line + "\n" for line in lines))
        f.close()
        return f.name

    @staticmethod
    def entry(direction, session, role, message):
        import json
        return json.dumps({"dir": direction, "session": session, "role": role, "name": "",
                           "text": json.dumps(message)})

    def game(self, ticks, ended=True, watcher="w"):
        lines = [self.entry("out", watcher, "observer", {"type": "GameStartedEventForObserver", "gameSetup": SETUP,
                                                         "participants": [{"id": 1}, {"id": 2}]}),
                 self.entry("out", watcher, "observer", {"type": "RoundStartedEvent", "roundNumber": 1})]
        lines += [self.entry("out", watcher, "observer", t) for t in ticks]
        if ended:
            lines.append(self.entry("out", watcher, "observer", {"type": "RoundEndedEventForObserver", "roundNumber": 1}))
        return lines

    def run_check(self, lines):
        import contextlib
        import io
        import check
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = check.main([self.trace(lines)])
        return status, out.getvalue(), err.getvalue()

    def test_statuses(self):
        start = [bot(1, 125, 125, heat=2.9), bot(2, 620, 330, d=90.0, heat=2.9)]
        bots = lambda: [bot(1, 125, 125, heat=2.8), bot(2, 620, 330, d=90.0, heat=2.8)]
        clean = self.game([tick(1, start), tick(2, bots())], ended=False)
        self.assertEqual((0, ""), self.run_check(clean)[::2])
        # Start cells of 50 x 50: 10 from a cell's edge, or two bots in one cell, is no start position.
        for x, y in ((110, 125), (628, 322)):
            with self.subTest(start=(x, y)):
                off = [bot(1, x, y, heat=2.9), bot(2, 620, 330, d=90.0, heat=2.9)]
                status, out, _ = self.run_check(self.game([tick(1, off)], ended=False))
                self.assertEqual(1, status)
                self.assertIn("round 1 turn 1 bot ", out)
                self.assertIn(": round.start: expected alone in its 50x50 cell", out)
        moved = bots()
        moved[0]["x"] = 101
        status, out, _ = self.run_check(self.game([tick(1, start), tick(2, moved)], ended=False))
        self.assertEqual(1, status)
        self.assertIn("round 1 turn 2 bot 1: bot.position", out)
        # Two games, the second followed by another watcher after the first one's end: both are checked.
        ended = self.entry("out", "w", "observer", {"type": "GameEndedEventForObserver"})
        two = self.game([tick(1, start), tick(2, moved)], ended=False) + [ended] + \
            self.game([tick(1, start), tick(2, moved)], ended=False, watcher="v")
        status, out, _ = self.run_check(two)
        self.assertEqual(1, status)
        self.assertIn("2 game(s), 4 turns checked", out)
        self.assertEqual(2, out.count("round 1 turn 2 bot 1: bot.position"))
        cases = [("not JSON", ["{"], "not a trace entry"),
                 ("no game", [self.entry("out", "s", "bot", {"type": "BotListUpdate", "bots": []})], "no game"),
                 ("a tick without bots", self.game([{"type": "TickEventForObserver", "turnNumber": 1, "roundNumber": 1}]),
                  "lacks what the referee needs")]
        for name, lines, why in cases:
            with self.subTest(name):
                status, _, err = self.run_check(lines)
                self.assertEqual(2, status)
                self.assertIn(why, err)


class Formulas(unittest.TestCase):
    def test_speed_rule(self):
        cases = [(0, 8, 1), (0, -8, -1), (0, 0.5, 0.5), (3, 8, 4), (8, 20, 8), (8, 3, 6), (5, 4.5, 4.5),
                 (6, 0, 0), (-6, 0, 0), (1, -3, -0.5), (8, -8, 3), (-8, 8, -3), (-3, -8, -4), (-8, -1, -6)]
        for speed, target, want in cases:
            with self.subTest(speed=speed, target=target):
                self.assertEqual(want, new_speed(speed, target))

    def test_sector_distance(self):
        # Sweep 0 is a ray; a positive sweep reaches back from the heading by the sweep.
        self.assertAlmostEqual(10.0, sector_distance(0, 0, 0.0, 0.0, 500, 10))
        self.assertEqual(0.0, sector_distance(0, 0, 45.0, 45.0, 500, 200))
        self.assertAlmostEqual(100.0, sector_distance(0, 0, 0.0, 0.0, 1300, 0))
        self.assertGreater(sector_distance(0, 0, 45.0, 45.0, -100, 0), 99.0)
        self.assertEqual(0.0, sector_distance(0, 0, 0.0, -45.0, 500, 200))   # negative: forward from heading


if __name__ == "__main__":
    unittest.main()
