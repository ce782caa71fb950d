package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/**
 * One game, from StartGame to its end or abort: waiting for the selected bots to be ready, then the
 * turn loop. Runs on the server's game thread only; the server feeds it messages and the passing of
 * time through {@link #poll}.
 *
 * A turn is played when every participant that is alive and connected has sent an intent since the
 * last tick, or when the turn timeout has passed since it; the first turn of the game when any
 * participant sends an intent or after the turn timeout.
 *
 * With a pace ({@link #tps} above 0) a turn also waits until 1/TPS has passed since the previous one
 * started. Intents that come during that wait count: the turn is played as soon as the pace allows
 * if every participant has answered by then.
 */
final class Game {
    enum State { WAITING_READY, RUNNING, OVER }

    /** A bot selected for this game. */
    static final class Participant {
        final int id;
        final Client client;
        boolean ready;
        boolean connected = true;
        boolean playing;
        Arena.Tank tank;
        /** Whether an intent came since the last tick, and the intent it built. */
        boolean sentSinceTick;
        Intent pending;
        /** Breakpoint mode: a turn waits for this bot's intent instead of skipping it. */
        boolean breakpoint;
        /** The turn being held waits for this bot. */
        boolean awaited;
        /** Team messages of the last intent since the last tick that had any: {message, messageType, receiverId or null}. */
        final List<Object[]> teamMessages = new ArrayList<>();

        Participant(int id, Client client) {
            this.id = id;
            this.client = client;
        }
    }

    private static final long NONE = Long.MAX_VALUE;
    /** Team messages looked at per intent, and their longest text; more or longer are dropped. */
    static final int MAX_TEAM_MESSAGES = 5;
    static final int MAX_TEAM_MESSAGE_LENGTH = 4096;

    private final GameServer server;
    final Setup setup;
    private final boolean initialPositions;
    private final long seed;
    final List<Participant> selected;
    private final List<Participant> players = new ArrayList<>();
    State state = State.WAITING_READY;
    boolean paused;
    private long readyDeadline;
    private long turnDeadline = NONE;
    private boolean firstTurnPending;
    private boolean anyIntent;
    private Arena arena;
    private Standings standings;
    private int round;
    private boolean stepOnce;
    /** Turns per second of this game; no pace unless above 0. */
    int tps;
    /** Debug mode: the game pauses after every turn. */
    boolean debugMode;
    /** A turn is held for breakpoint bots (paused with cause "breakpoint"). */
    private boolean holding;
    /** The held turn is to be played at once. */
    private boolean releaseHeld;
    /** When the last turn was played (System.nanoTime). */
    private long lastTurn;

    /**
     * A new game paced at {@code tps} turns per second, unless its setup asks for the fastest pace
     * (defaultTurnsPerSecond -1, as runners send it).
     */
    Game(GameServer server, Setup setup, List<Client> bots, boolean initialPositions, long seed, int tps) {
        this.server = server;
        this.setup = setup;
        this.tps = setup.defaultTurnsPerSecond <= 0 ? -1 : tps;
        this.initialPositions = initialPositions;
        this.seed = seed;
        this.selected = new ArrayList<>(bots.size());
        for (int i = 0; i < bots.size(); i++) {
            selected.add(new Participant(i + 1, bots.get(i)));
        }
    }

    /** Tells each selected bot about the game and starts the ready timer. */
    void announce(long now) {
        Map<String, Object> setupJson = setup.json();
        for (Participant p : selected) {
            List<Object> teammates = new ArrayList<>();
            for (Participant o : selected) {
                if (o != p && teamId(o) != null && teamId(o).equals(teamId(p))) {
                    teammates.add((long) o.id);
                }
            }
            p.client.send(Json.write(Json.obj("type", "GameStartedEventForBot", "myId", (long) p.id,
                "teammateIds", teammates, "gameSetup", setupJson)));
        }
        readyDeadline = now + setup.readyTimeout * 1000;
    }

    /** The team id of a bot's handshake; null when it is in no team. */
    private static Long teamId(Participant p) {
        Object id = p.client.info.get("teamId");
        return id instanceof Long ? (Long) id : null;
    }

    Participant participant(Client c) {
        for (Participant p : selected) {
            if (p.client == c) {
                return p;
            }
        }
        return null;
    }

    /** The next moment {@link #poll} has something to do, in System.nanoTime terms; NONE if none. */
    long deadline() {
        if (state == State.WAITING_READY) {
            return readyDeadline;
        }
        if (state == State.RUNNING && !paused) {
            long notBefore = notBefore();
            if (allAnswered()) {
                return notBefore;
            }
            return turnDeadline == NONE ? NONE : Math.max(notBefore, turnDeadline);
        }
        return NONE;
    }

    /** The earliest moment the pace allows the next turn. */
    private long notBefore() {
        return tps > 0 ? lastTurn + 1_000_000_000L / tps : lastTurn;
    }

    /** Acts on time having passed and on what the last message changed: starts the game, plays turns. */
    void poll(long now) {
        if (state == State.WAITING_READY && now - readyDeadline >= 0) {
            readyTimedOut();
        }
        if (state != State.RUNNING) {
            return;
        }
        boolean step = stepOnce;
        boolean due = releaseHeld || (!paused && now - notBefore() >= 0 && turnDue(now));
        if (!step && !due) {
            return;
        }
        stepOnce = false;
        releaseHeld = false;
        if (holdForBreakpoints()) {
            return;
        }
        lastTurn = now;
        playTurn();
        turnDeadline = System.nanoTime() + setup.turnTimeout * 1000;
        if (state == State.RUNNING && (debugMode || step)) {
            // A step pauses again; in debug mode every turn ends in a pause observers are told of.
            paused = true;
            if (debugMode) {
                Log.info("Pausing game");
                server.toObservers(Json.write(Json.obj("type", "GamePausedEventForObserver", "pauseCause", "debug_step")));
            }
        }
    }

    /**
     * Before a turn is played for a timeout or a step: when participants in breakpoint mode that are
     * alive and connected have not answered the last tick, the turn is held, the game paused (cause
     * "breakpoint") until the last of them answers. Not for a turn that starts a round: no tick of
     * that round has been answered yet.
     */
    private boolean holdForBreakpoints() {
        if (firstTurnPending || arena.roundOver()) {
            return false;
        }
        boolean any = false;
        for (Participant p : players) {
            p.awaited = p.breakpoint && p.connected && p.tank.alive && !p.sentSinceTick;
            any |= p.awaited;
        }
        if (!any) {
            holding = false;
            return false;
        }
        holding = true;
        paused = true;
        Log.info("Pausing game");
        server.toObservers(Json.write(Json.obj("type", "GamePausedEventForObserver", "pauseCause", "breakpoint")));
        return true;
    }

    /** A bot the held turn waited for answered or left breakpoint mode: the turn runs when none is left. */
    private void noLongerAwaited(Participant p) {
        p.awaited = false;
        if (!holding) {
            return;
        }
        for (Participant o : players) {
            if (o.awaited) {
                return;
            }
        }
        holding = false;
        paused = false;
        releaseHeld = true;
        Log.info("Resuming game");
        turnDeadline = System.nanoTime() + setup.turnTimeout * 1000;
        server.toObservers(Json.write(Json.obj("type", "GameResumedEventForObserver")));
    }

    private boolean turnDue(long now) {
        return now - turnDeadline >= 0 || allAnswered();
    }

    /** Whether every participant that is alive and connected has sent an intent since the last tick. */
    private boolean allAnswered() {
        if (firstTurnPending) {
            return anyIntent;
        }
        for (Participant p : players) {
            if (p.connected && p.tank.alive && !p.sentSinceTick) {
                return false;
            }
        }
        return true;
    }

    // ------------------------------------------------------------------ messages from bots

    void botReady(Participant p) {
        if (state != State.WAITING_READY || p.ready) {
            return;
        }
        p.ready = true;
        Log.info("Bot ready: " + p.client.who());
        startIfAllReady();
    }

    private void startIfAllReady() {
        for (Participant p : selected) {
            if (p.connected && !p.ready) {
                return;
            }
        }
        begin();
    }

    private void readyTimedOut() {
        int ready = 0;
        for (Participant p : selected) {
            if (p.ready && p.connected) {
                ready++;
            }
        }
        if (ready > 0 && ready >= setup.minNumberOfParticipants) {
            Log.warn("Starting game with " + ready + "/" + selected.size() + " participants ready because of timeout");
            begin();
        } else {
            Log.warn("Aborting the game as only " + ready + "/" + selected.size() + " participants are ready");
            abort();
        }
    }

    void intent(Participant p, Map<String, Object> m) {
        if (state != State.RUNNING || !p.playing || !p.connected) {
            return;
        }
        if (!p.sentSinceTick) {
            p.pending = Intent.defaults();
            p.sentSinceTick = true;
        }
        p.pending.apply(m);
        List<Object> messages = Json.array(m.get("teamMessages"));
        if (messages != null) {
            // A later intent's messages replace an earlier one's; only the first five of an intent
            // are looked at, and one that is invalid or too long still uses up its place.
            p.teamMessages.clear();
            for (Object o : messages.subList(0, Math.min(messages.size(), MAX_TEAM_MESSAGES))) {
                Map<String, Object> tm = Json.object(o);
                if (tm != null && tm.get("message") instanceof String && tm.get("messageType") instanceof String
                        && ((String) tm.get("message")).length() <= MAX_TEAM_MESSAGE_LENGTH) {
                    p.teamMessages.add(new Object[] {tm.get("message"), tm.get("messageType"),
                        tm.get("receiverId") instanceof Long ? tm.get("receiverId") : null});
                }
            }
        }
        anyIntent = true;
        if (p.awaited) {
            noLongerAwaited(p);
        }
    }

    /**
     * A selected bot's connection closed. Before the start it simply drops out. In a running game its
     * tank stays: it keeps executing its last intent (the one it sent for this turn, if it did), can
     * be hit and die, and sits still in later rounds. The game is aborted when no participant is left
     * connected.
     */
    void botLeft(Participant p) {
        p.connected = false;
        if (state == State.WAITING_READY) {
            if (connectedCount(selected) == 0) {
                abort();
            } else {
                startIfAllReady();
            }
        } else if (state == State.RUNNING) {
            if (connectedCount(players) == 0) {
                Log.info("Aborting game: every participant has left");
                abort();
            } else if (p.awaited) {
                noLongerAwaited(p);
            }
        }
    }

    private static int connectedCount(List<Participant> list) {
        int n = 0;
        for (Participant p : list) {
            if (p.connected) {
                n++;
            }
        }
        return n;
    }

    // ------------------------------------------------------------------ commands

    /** Sends GameAbortedEvent to the observers and controllers (bots are not told); the game is over. */
    void abort() {
        state = State.OVER;
        server.toObservers(Json.write(Json.obj("type", "GameAbortedEvent")));
    }

    /** Pauses a running game; told again to observers when it is paused already. */
    void pause(String cause) {
        if (state == State.RUNNING) {
            Log.info("Pausing game");
            paused = true;
            server.toObservers(Json.write(Json.obj("type", "GamePausedEventForObserver", "pauseCause", cause)));
        }
    }

    /**
     * Acted on only while paused: goes on, with a fresh turn timeout; ResumeGame also ends debug mode
     * ({@code endDebugMode}), a pace leaving 0 does not.
     */
    void resume(long now, boolean endDebugMode) {
        if (state == State.RUNNING && paused) {
            Log.info("Resuming game");
            paused = false;
            // A held turn is given up: the next timeout looks again at who has not answered.
            holding = false;
            for (Participant p : players) {
                p.awaited = false;
            }
            debugMode &= !endDebugMode;
            turnDeadline = now + setup.turnTimeout * 1000;
            server.toObservers(Json.write(Json.obj("type", "GameResumedEventForObserver")));
        }
    }

    /** While paused: plays exactly one turn at once, with the intents received so far. */
    void nextTurn() {
        if (state == State.RUNNING && paused) {
            stepOnce = true;
        }
    }

    void setDebugMode(boolean on) {
        debugMode = on;
    }

    /** BotPolicyUpdate's breakpointEnabled; a bot no longer in breakpoint mode is told it skipped the held turn. */
    void setBreakpoint(int botId, boolean enabled) {
        for (Participant p : players) {
            if (p.id == botId) {
                p.breakpoint = enabled;
                p.client.breakpointPolicy = enabled;
                if (!enabled && p.awaited) {
                    p.client.send(Json.write(Json.obj("type", "SkippedTurnEvent", "turnNumber", (long) arena.turn + 1)));
                    noLongerAwaited(p);
                }
            }
        }
    }

    void setDebugging(int botId, boolean enabled) {
        for (Participant p : players) {
            if (p.id == botId) {
                p.tank.debuggingEnabled = enabled;
                p.client.debuggingPolicy = enabled;
            }
        }
    }

    // ------------------------------------------------------------------ the game

    private void begin() {
        int ready = 0;
        for (Participant p : selected) {
            ready += p.ready && p.connected ? 1 : 0;
        }
        int cells = Arena.startCells(setup.arenaWidth, setup.arenaHeight);
        if (ready > cells) {
            Log.error("Aborting the game: " + ready + " bots do not fit in the " + cells + " start cells of a "
                + setup.arenaWidth + "x" + setup.arenaHeight + " arena");
            abort();
            return;
        }
        List<Object> participants = new ArrayList<>();
        for (Participant p : selected) {
            if (p.ready && p.connected) {
                p.playing = true;
                players.add(p);
                Map<String, Object> info = Json.obj("id", (long) p.id);
                info.putAll(p.client.info);
                info.remove("initialPosition");
                participants.add(info);
            }
        }
        Log.info("Starting game");
        state = State.RUNNING;
        server.toObservers(Json.write(Json.obj("type", "GameStartedEventForObserver",
            "gameSetup", setup.json(), "participants", participants)));
        Arena.Tank[] tanks = new Arena.Tank[players.size()];
        // Scores are kept per bot; the observers' results have a row per side: each team once (by
        // its id, name and version, the sum of its bots' rows), each bot in no team on its own, in
        // the order their first bot joined the game.
        List<Long> sideKeys = new ArrayList<>();
        List<List<Integer>> sideRows = new ArrayList<>();
        List<Standings.Side> sides = new ArrayList<>();
        int[] botIds = new int[tanks.length];
        for (int i = 0; i < tanks.length; i++) {
            Participant p = players.get(i);
            Map<String, Object> pos = Json.object(p.client.info.get("initialPosition"));
            p.tank = new Arena.Tank(p.id, Json.bool(p.client.info, "isDroid", false),
                pos == null ? Double.NaN : Json.number(pos, "x", Double.NaN),
                pos == null ? Double.NaN : Json.number(pos, "y", Double.NaN),
                pos == null ? Double.NaN : Json.number(pos, "direction", Double.NaN));
            // Policies set for this connection in an earlier game hold again; a bot with a debugger
            // attached starts in breakpoint mode when the server supports it.
            Client c = p.client;
            p.tank.debuggingEnabled = c.debuggingPolicy != null && c.debuggingPolicy;
            p.breakpoint = c.breakpointPolicy != null ? c.breakpointPolicy
                : server.autoBreakpoints() && Json.bool(c.info, "debuggerAttached", false);
            tanks[i] = p.tank;
            botIds[i] = p.id;
            Long team = teamId(p);
            if (team != null) {
                p.tank.side = team;
            }
            int side = sideKeys.indexOf(p.tank.side);
            if (side < 0) {
                side = sideKeys.size();
                sideKeys.add(p.tank.side);
                sideRows.add(new ArrayList<>());
                sides.add(new Standings.Side(team != null ? (int) (long) team : p.id,
                    team != null ? Json.str(c.info, "teamName", c.name) : c.name,
                    team != null ? Json.str(c.info, "teamVersion", c.version) : c.version, team != null, null));
            }
            sideRows.get(side).add(i);
        }
        for (int g = 0; g < sides.size(); g++) {
            Standings.Side side = sides.get(g);
            sides.set(g, new Standings.Side(side.id, side.name, side.version, side.team,
                sideRows.get(g).stream().mapToInt(Integer::intValue).toArray()));
        }
        arena = new Arena(setup.arenaWidth, setup.arenaHeight, setup.gunCoolingRate, setup.maxInactivityTurns,
            initialPositions, seed, tanks);
        standings = new Standings(botIds, sides);
        firstTurnPending = true;
        anyIntent = false;
        lastTurn = System.nanoTime();
        turnDeadline = lastTurn + setup.turnTimeout * 1000;
    }

    private void playTurn() {
        boolean newRound = round == 0 || arena.roundOver();
        if (newRound) {
            round++;
            arena.startRound(round);
        }
        boolean[] aliveBefore = new boolean[players.size()];
        boolean[] enabledBefore = new boolean[players.size()];
        for (int i = 0; i < players.size(); i++) {
            Participant p = players.get(i);
            aliveBefore[i] = p.tank.alive;
            enabledBefore[i] = p.tank.enabled();
            if (!newRound && p.sentSinceTick) {
                p.tank.intent = p.pending;
            }
        }
        List<Event> events = arena.nextTurn();
        int turn = arena.turn;
        if (!newRound) {
            teamMessageEvents(events, aliveBefore, enabledBefore);
        }
        if (newRound) {
            String started = Json.write(Json.obj("type", "RoundStartedEvent", "roundNumber", (long) round));
            sendToPlayers(started);
            server.toObservers(started);
        } else {
            String skipped = Json.write(Json.obj("type", "SkippedTurnEvent", "turnNumber", (long) (turn - 1)));
            for (int i = 0; i < players.size(); i++) {
                Participant p = players.get(i);
                if (p.connected && p.tank.alive && !p.sentSinceTick) {
                    p.client.send(skipped);
                }
            }
        }
        for (Participant p : players) {
            p.sentSinceTick = false;
            p.pending = null;
            p.teamMessages.clear();
        }
        firstTurnPending = false;

        List<Integer> winners = null;
        if (arena.roundOver()) {
            Arena.Score[] scores = new Arena.Score[players.size()];
            for (int i = 0; i < scores.length; i++) {
                scores[i] = players.get(i).tank.score;
            }
            winners = standings.bookRound(scores);
        }
        // Each tank's state and each bullet is written once, for its bot's tick and the observers'.
        String[] states = new String[players.size()];
        for (int i = 0; i < states.length; i++) {
            Participant p = players.get(i);
            if (p.tank.alive || aliveBefore[i]) {
                states[i] = Messages.botState(p.tank, enemiesOf(p.tank));
            }
        }
        String[] bullets = new String[arena.bullets.size()];
        for (int b = 0; b < bullets.length; b++) {
            bullets[b] = Messages.bulletState(arena.bullets.get(b));
        }
        for (int i = 0; i < players.size(); i++) {
            Participant p = players.get(i);
            if (p.connected && (p.tank.alive || aliveBefore[i])) {
                boolean won = winners != null && winners.contains(p.id);
                p.client.send(botTick(p, states[i], bullets, events, won));
            }
        }
        server.toObservers(observerTick(states, bullets, events));

        if (winners != null) {
            endRound(turn);
        }
    }

    private void endRound(int turn) {
        for (Participant p : players) {
            if (p.connected) {
                p.client.send(Json.write(Json.obj("type", "RoundEndedEventForBot", "roundNumber", (long) round,
                    "turnNumber", (long) turn, "results", standings.resultsForBot(p.id))));
            }
        }
        List<Object> results = standings.resultsForObservers();
        server.toObservers(Json.write(Json.obj("type", "RoundEndedEventForObserver", "roundNumber", (long) round,
            "turnNumber", (long) turn, "results", results)));
        if (round >= setup.numberOfRounds) {
            for (Participant p : players) {
                if (p.connected) {
                    p.client.send(Json.write(Json.obj("type", "GameEndedEventForBot",
                        "numberOfRounds", (long) setup.numberOfRounds, "results", standings.resultsForBot(p.id))));
                }
            }
            server.toObservers(Json.write(Json.obj("type", "GameEndedEventForObserver",
                "numberOfRounds", (long) setup.numberOfRounds, "results", results)));
            Log.info("Game ended");
            state = State.OVER;
        }
    }

    /**
     * The team messages of the intents this turn played, as TeamMessageEvents in the receivers' ticks:
     * to the teammate named, or to every teammate; never to observers, never outside the team. Only
     * from a bot that was enabled when the turn began, to teammates alive when it began (one that
     * died in the turn gets them in its last tick).
     */
    private void teamMessageEvents(List<Event> events, boolean[] aliveBefore, boolean[] enabledBefore) {
        for (int i = 0; i < players.size(); i++) {
            Participant from = players.get(i);
            if (!enabledBefore[i]) {
                continue;
            }
            for (Object[] tm : from.teamMessages) {
                List<Integer> to = new ArrayList<>();
                for (int j = 0; j < players.size(); j++) {
                    Participant o = players.get(j);
                    if (o.tank.teammateOf(from.tank) && aliveBefore[j] && (tm[2] == null || (Long) tm[2] == o.id)) {
                        to.add(o.id);
                    }
                }
                if (!to.isEmpty()) {
                    Map<String, Object> json = Json.obj("type", "TeamMessageEvent", "turnNumber", (long) arena.turn,
                        "message", tm[0], "messageType", tm[1], "senderId", (long) from.id);
                    events.add(new Event(json, to.stream().mapToInt(Integer::intValue).toArray(), false));
                }
            }
        }
    }

    private void sendToPlayers(String text) {
        for (Participant p : players) {
            if (p.connected) {
                p.client.send(text);
            }
        }
    }

    private String botTick(Participant p, String state, String[] bullets, List<Event> events, boolean won) {
        StringBuilder sb = new StringBuilder(256 + state.length() + 128 * bullets.length);
        sb.append("{\"type\":\"TickEventForBot\",\"turnNumber\":").append(arena.turn)
            .append(",\"roundNumber\":").append(round).append(",\"botState\":").append(state)
            .append(",\"bulletStates\":[");
        boolean first = true;
        for (int b = 0; b < bullets.length; b++) {
            if (arena.bullets.get(b).ownerId == p.id) {
                sb.append(first ? "" : ",").append(bullets[b]);
                first = false;
            }
        }
        sb.append("],\"events\":[");
        first = true;
        for (Event e : events) {
            if (e.isFor(p.id)) {
                sb.append(first ? "" : ",").append(e.text());
                first = false;
            }
        }
        if (won) {
            sb.append(first ? "" : ",").append("{\"type\":\"WonRoundEvent\",\"turnNumber\":").append(arena.turn).append('}');
        }
        return sb.append("]}").toString();
    }

    /** The observers' tick: bots alive at the start of the turn, in participant order. */
    private String observerTick(String[] states, String[] bullets, List<Event> events) {
        StringBuilder sb = new StringBuilder(1024);
        sb.append("{\"type\":\"TickEventForObserver\",\"turnNumber\":").append(arena.turn)
            .append(",\"roundNumber\":").append(round).append(",\"botStates\":[");
        boolean first = true;
        for (int i = 0; i < players.size(); i++) {
            if (states[i] == null) {
                continue;
            }
            Participant p = players.get(i);
            sb.append(first ? "" : ",");
            first = false;
            Messages.observerBotState(sb, p.id, p.client.sessionId, p.client.name, p.client.version, states[i],
                p.tank.stdOut, p.tank.stdErr);
        }
        sb.append("],\"bulletStates\":[");
        for (int b = 0; b < bullets.length; b++) {
            sb.append(b == 0 ? "" : ",").append(bullets[b]);
        }
        sb.append("],\"events\":[");
        first = true;
        for (Event e : events) {
            if (e.observers) {
                sb.append(first ? "" : ",").append(e.text());
                first = false;
            }
        }
        return sb.append("]}").toString();
    }

    /** The living bots of other sides; in the last tick of a bot that died, every other living bot. */
    private int enemiesOf(Arena.Tank t) {
        int enemies = 0;
        for (Arena.Tank o : arena.tanks) {
            if (o != t && o.alive && (!t.alive || !o.teammateOf(t))) {
                enemies++;
            }
        }
        return enemies;
    }
}
