"""Reads the server's message trace (--trace-messages: one JSON object per line with dir, session,
role, name and text, the message as sent) into games the referee can check.

The observer ticks of a game come from one watcher session (the first observer or controller that
was sent its GameStartedEventForObserver; after a game's end, any watcher of the next). Each bot's intents come from its own session, which its
GameStartedEventForBot names (myId). The server plays a turn with what the bots sent since the
previous tick: the first BotIntent after a tick starts from the defaults, a later one changes the
members it carries, and a bot that sent nothing keeps the intent of the turn before; intents start
from the defaults every round.
"""

import json

from referee import COLOR_FIELDS, DEFAULT_INTENT, Game, Round, is_color

INTENT_FIELDS = tuple(DEFAULT_INTENT)


class TraceError(Exception):
    pass


def _merge(base, message):
    out = dict(base)
    for k in INTENT_FIELDS:
        v = message.get(k)
        if v is None:
            continue
        if isinstance(DEFAULT_INTENT[k], bool):
            if isinstance(v, bool):
                out[k] = v
        elif isinstance(v, (int, float)) and not isinstance(v, bool) and v == v and abs(v) != float("inf"):
            out[k] = float(v)
    for k in COLOR_FIELDS:
        if is_color(message.get(k)):   # an invalid colour is not carried
            out[k] = message[k]
    return out


def read_trace(path):
    """The games in the trace at `path`, in order. Raises TraceError on a line that is not a trace entry."""
    games = []
    watcher = None
    bot_of_session = {}
    positioned = set()   # sessions whose bot asked for a start position
    game_over = False
    game = None
    rnd = None
    effective = {}   # bot id -> the intent of the current turn
    pending = {}     # bot id -> the intent being built since the last tick
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            # Ticks to bots are most of a trace and tell the referee nothing the observer's do not.
            if '"dir":"out"' in line and '"role":"bot"' in line and "GameStartedEventForBot" not in line:
                continue
            try:
                entry = json.loads(line)
                message = json.loads(entry["text"])
            except (ValueError, KeyError, TypeError) as e:
                raise TraceError(f"{path}:{number}: not a trace entry ({e})") from None
            if not isinstance(message, dict):
                continue
            kind = message.get("type")
            session = entry.get("session")
            if entry.get("dir") == "out":
                if kind == "GameStartedEventForBot":
                    bot_of_session[session] = message["myId"]
                    continue
                if kind == "GameStartedEventForObserver" and (watcher is None or session == watcher or game_over):
                    watcher = session
                    game_over = False
                    setup = message["gameSetup"]
                    teams = {}
                    for p in message.get("participants", []):
                        team = p.get("teamId")
                        teams[p["id"]] = ("team", team) if team is not None else ("bot", p["id"])
                    placed = {p["id"] for p in message.get("participants", []) if p.get("sessionId") in positioned}
                    game = Game(setup, [], teams, placed)
                    games.append(game)
                    rnd = None
                    continue
                if session != watcher or game is None:
                    continue
                if kind == "RoundStartedEvent":
                    rnd = Round(message["roundNumber"], [], {}, ended=False)
                    game.rounds.append(rnd)
                    effective, pending = {}, {}
                elif kind == "TickEventForObserver" and rnd is not None:
                    turn = message["turnNumber"]
                    for bot, intent in pending.items():
                        effective[bot] = intent
                    pending = {}
                    if turn == 1:
                        effective = {}
                    rnd.intents[turn] = {b["id"]: effective.get(b["id"], DEFAULT_INTENT)
                                         for b in message["botStates"]}
                    rnd.ticks.append(message)
                elif kind == "RoundEndedEventForObserver" and rnd is not None:
                    rnd.ended = True
                elif kind in ("GameEndedEventForObserver", "GameAbortedEvent"):
                    game_over = True   # the next game may be followed by another watcher
            elif entry.get("dir") == "in" and kind == "BotHandshake" and message.get("initialPosition") is not None:
                positioned.add(session)
            elif entry.get("dir") == "in" and kind == "BotIntent" and session in bot_of_session:
                bot = bot_of_session[session]
                pending[bot] = _merge(pending.get(bot, DEFAULT_INTENT), message)
    if not games:
        raise TraceError(f"{path}: no game seen by an observer or controller")
    return games
