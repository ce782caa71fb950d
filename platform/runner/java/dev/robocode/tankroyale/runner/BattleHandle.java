package dev.robocode.tankroyale.runner;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;

import dev.robocode.tankroyale.client.model.BotInfo;
import dev.robocode.tankroyale.client.model.BotListUpdate;
import dev.robocode.tankroyale.client.model.Features;
import dev.robocode.tankroyale.client.model.GameAbortedEvent;
import dev.robocode.tankroyale.client.model.GameEndedEvent;
import dev.robocode.tankroyale.client.model.GamePausedEvent;
import dev.robocode.tankroyale.client.model.GameResumedEvent;
import dev.robocode.tankroyale.client.model.GameStartedEvent;
import dev.robocode.tankroyale.client.model.Results;
import dev.robocode.tankroyale.client.model.RoundEndedEvent;
import dev.robocode.tankroyale.client.model.RoundStartedEvent;
import dev.robocode.tankroyale.client.model.TickEvent;
import dev.robocode.tankroyale.common.event.Event;
import tankarena.json.Json;
import tankarena.runner.BotConfig;
import tankarena.runner.Booter;
import tankarena.runner.Log;
import tankarena.runner.Wire;

/**
 * A battle that has been started: its events as they happen, control of the game, and its results.
 * Event handlers run on the thread that reads the server's messages. Closing the handle stops every
 * bot the battle booted; the runner can then start another battle.
 */
public final class BattleHandle implements AutoCloseable {
    private final Event<TickEvent> onTickEvent = new Event<>();
    private final Event<RoundStartedEvent> onRoundStarted = new Event<>();
    private final Event<RoundEndedEvent> onRoundEnded = new Event<>();
    private final Event<GameStartedEvent> onGameStarted = new Event<>();
    private final Event<GameEndedEvent> onGameEnded = new Event<>();
    private final Event<GameAbortedEvent> onGameAborted = new Event<>();
    private final Event<GamePausedEvent> onGamePaused = new Event<>();
    private final Event<GameResumedEvent> onGameResumed = new Event<>();
    private final Event<BotListUpdate> onBotListUpdate = new Event<>();
    private final Event<BootProgress> onBootProgress = new Event<>();

    private enum Phase { BOOTING, STARTING, RUNNING, ENDED }

    private final BattleRunner runner;
    private final Booter booter;
    private final Object lock = new Object();
    // All below guarded by lock.
    private Phase phase = Phase.BOOTING;
    private boolean closed;
    private final Map<BotIdentity, Integer> expected = new LinkedHashMap<>();
    private final List<BotIdentity> order = new ArrayList<>();
    private final Set<String> ignoredAddresses = new HashSet<>();
    private long bootStartNanos;
    private long connectTimeoutMs;
    private List<BotInfo> joined;
    private BattleException failure;
    private BattleResults results;

    BattleHandle(BattleRunner runner, boolean relayBotOutput) {
        this.runner = runner;
        this.booter = new Booter(relayBotOutput);
    }

    public Event<TickEvent> getOnTickEvent() {
        return onTickEvent;
    }

    public Event<RoundStartedEvent> getOnRoundStarted() {
        return onRoundStarted;
    }

    public Event<RoundEndedEvent> getOnRoundEnded() {
        return onRoundEnded;
    }

    /** Fires before {@code startBattleAsync} returns, so handlers attached to the handle never see it. */
    public Event<GameStartedEvent> getOnGameStarted() {
        return onGameStarted;
    }

    public Event<GameEndedEvent> getOnGameEnded() {
        return onGameEnded;
    }

    public Event<GameAbortedEvent> getOnGameAborted() {
        return onGameAborted;
    }

    public Event<GamePausedEvent> getOnGamePaused() {
        return onGamePaused;
    }

    public Event<GameResumedEvent> getOnGameResumed() {
        return onGameResumed;
    }

    /** Every change of the server's bot list: a bot that leaves is missing from the next one. */
    public Event<BotListUpdate> getOnBotListUpdate() {
        return onBotListUpdate;
    }

    /** Fires while the booted bots connect, before {@code startBattleAsync} returns. */
    public Event<BootProgress> getOnBootProgress() {
        return onBootProgress;
    }

    public void pause() {
        runner.sendCommand(Json.obj("type", "PauseGame"));
    }

    public void resume() {
        runner.sendCommand(Json.obj("type", "ResumeGame"));
    }

    /** Asks the server to stop the game; the battle then ends without results. */
    public void stop() {
        runner.sendCommand(Json.obj("type", "StopGame"));
    }

    /** Runs one turn of a paused game. */
    public void nextTurn() {
        runner.sendCommand(Json.obj("type", "NextTurn"));
    }

    /**
     * Changes the server's policy for the participant {@code botId} (its id in the game, from
     * {@code Participant.getId()} or {@code BotState.getId()}); a null flag is left as it is.
     */
    public void setBotPolicy(int botId, Boolean breakpointEnabled, Boolean debuggingEnabled) {
        Map<String, Object> m = Json.obj("type", "BotPolicyUpdate", "botId", botId);
        if (breakpointEnabled != null) {
            m.put("breakpointEnabled", breakpointEnabled);
        }
        if (debuggingEnabled != null) {
            m.put("debuggingEnabled", debuggingEnabled);
        }
        runner.sendCommand(m);
    }

    /** Makes the server pause after every turn; {@link #nextTurn()} then runs one turn, {@link #resume()} ends it. */
    public void enableDebugMode() {
        runner.sendCommand(Json.obj("type", "EnableDebugMode"));
    }

    public void disableDebugMode() {
        runner.sendCommand(Json.obj("type", "DisableDebugMode"));
    }

    /** What the server announced in its last handshake to the runner; null when it announced nothing. */
    public Features getServerFeatures() {
        return runner.serverFeatures();
    }

    /**
     * Waits for the end of the game and gives its results; no time limit.
     *
     * @throws BattleException when the game is aborted, the connection to the server is lost, or the
     *                         handle is closed first
     */
    public BattleResults awaitResults() {
        synchronized (lock) {
            while (results == null && failure == null && !closed) {
                try {
                    lock.wait();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new BattleException("Interrupted while waiting for the battle's results", e);
                }
            }
            if (results != null) {
                return results;
            }
            if (failure != null) {
                throw failure;
            }
            throw new BattleException("Battle was aborted", null);
        }
    }

    /** Stops every bot this battle booted (and what they started), then frees the runner for the next battle. */
    @Override
    public void close() {
        synchronized (lock) {
            if (closed) {
                return;
            }
            closed = true;
            lock.notifyAll();
        }
        Log.info("Battle finished, cleaning up...");
        booter.stopAll(2_000);
        runner.battleClosed(this);
    }

    // ------------------------------------------------------------------ starting (runner's thread)

    void expect(List<BotConfig> configs, BotListUpdate before, long timeoutMs) {
        synchronized (lock) {
            anyBots = configs.stream().noneMatch(c -> c.configured);
            for (BotConfig c : configs) {
                BotIdentity id = anyBots ? ANY_BOT : identity(c);
                expected.merge(id, 1, Integer::sum);
                order.add(id);
            }
            if (before != null) {
                for (BotInfo b : before.getBots()) {
                    ignoredAddresses.add(address(b));
                }
            }
            connectTimeoutMs = timeoutMs;
            bootStartNanos = System.nanoTime();
        }
    }

    void boot(BotConfig config, List<String> command, String url, String secret) throws IOException {
        synchronized (lock) {
            if (closed) {
                throw new IllegalStateException("The battle was closed while it started");
            }
        }
        Booter.Bot bot = booter.boot(config, command, url, secret, this::onBotExited);
        Log.info("Booted " + config.name + " " + config.version + " (pid " + bot.pid() + ") from " + config.dir);
    }

    /** Waits until every expected bot is on the server's list; gives them in the order of the entries. */
    List<BotInfo> awaitConnected() throws InterruptedException {
        synchronized (lock) {
            long deadline = bootStartNanos + TimeUnit.MILLISECONDS.toNanos(connectTimeoutMs);
            while (joined == null && failure == null && !closed) {
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    throw connectTimeout();
                }
                TimeUnit.NANOSECONDS.timedWait(lock, left);
            }
            checkStillStarting();
            return joined;
        }
    }

    void gameRequested() {
        synchronized (lock) {
            phase = Phase.STARTING;
        }
    }

    void awaitStarted(long timeoutMs) throws InterruptedException {
        synchronized (lock) {
            long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
            while (phase == Phase.STARTING && failure == null && !closed) {
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    throw new BattleException("Game did not start within " + timeoutMs + "ms", null);
                }
                TimeUnit.NANOSECONDS.timedWait(lock, left);
            }
            checkStillStarting();
        }
    }

    private void checkStillStarting() {
        if (failure != null) {
            throw failure;
        }
        if (closed) {
            throw new IllegalStateException("BattleRunner has been closed");
        }
    }

    private BattleException connectTimeout() {
        Map<BotIdentity, Integer> connected = connectedCounts(lastSeen);
        int total = 0;
        List<String> pending = new ArrayList<>();
        for (Map.Entry<BotIdentity, Integer> e : expected.entrySet()) {
            int have = connected.getOrDefault(e.getKey(), 0);
            total += have;
            int missing = e.getValue() - have;
            if (missing > 0) {
                pending.add(e.getKey() + (missing > 1 ? " (\u00d7" + missing + ")" : ""));
            }
        }
        return new BattleException("Bot connect timeout (" + connectTimeoutMs + "ms): connected " + total + " of "
            + order.size() + ". Pending: [" + String.join(", ", pending) + "]", null);
    }

    // ------------------------------------------------------------------ the server's messages (reader thread)

    private BotListUpdate lastSeen;
    /** Stands for every expected bot when no entry has a configuration file. */
    private static final BotIdentity ANY_BOT = new BotIdentity("Unknown", "Unknown", "Unknown");
    private boolean anyBots; // guarded by lock

    /** What a bot's configuration says it is. */
    static BotIdentity identity(BotConfig c) {
        return new BotIdentity(c.name, c.version, String.join(", ", c.authors));
    }

    /**
     * What a listed bot counts as: what it said it is in its handshake, or, when no entry of the battle
     * has a configuration file to say which bots to wait for, any bot.
     */
    private BotIdentity identity(BotInfo b) {
        return anyBots ? ANY_BOT : new BotIdentity(b.getName(), b.getVersion(), String.join(", ", b.getAuthors()));
    }

    private static String address(BotInfo b) {
        return b.getHost() + ":" + b.getPort();
    }

    /** Per expected identity, how many bots of it are on {@code list} (new ones only, at most as many as expected). */
    private Map<BotIdentity, Integer> connectedCounts(BotListUpdate list) {
        Map<BotIdentity, Integer> counts = new LinkedHashMap<>();
        for (BotIdentity id : expected.keySet()) {
            counts.put(id, 0);
        }
        if (list == null) {
            return counts;
        }
        for (BotInfo b : list.getBots()) {
            BotIdentity id = identity(b);
            Integer have = counts.get(id);
            if (have != null && have < expected.get(id) && !ignoredAddresses.contains(address(b))) {
                counts.put(id, have + 1);
            }
        }
        return counts;
    }

    /** The bots of {@code list} that make up this battle, in entry order; null while some are missing. */
    private List<BotInfo> match(BotListUpdate list) {
        Map<BotIdentity, List<BotInfo>> byIdentity = new LinkedHashMap<>();
        for (BotInfo b : list.getBots()) {
            if (!ignoredAddresses.contains(address(b))) {
                byIdentity.computeIfAbsent(identity(b), k -> new ArrayList<>()).add(b);
            }
        }
        List<BotInfo> picked = new ArrayList<>();
        Map<BotIdentity, Integer> used = new LinkedHashMap<>();
        for (BotIdentity id : order) {
            List<BotInfo> candidates = byIdentity.getOrDefault(id, List.of());
            int next = used.getOrDefault(id, 0);
            if (next >= candidates.size()) {
                return null;
            }
            picked.add(candidates.get(next));
            used.put(id, next + 1);
        }
        return picked;
    }

    /** A tick, delivered with its states and events still undecoded; see {@link Wire#lazyTick}. */
    void onServerTick(String text, Map<String, Object> members) {
        synchronized (lock) {
            if (closed || phase != Phase.RUNNING) {
                return;
            }
        }
        try {
            onTickEvent.invoke(Wire.lazyTick(members, text));
        } catch (Wire.DecodeException e) {
            Log.warning("Ignoring a TickEventForObserver message the runner cannot read: " + e.getMessage());
        } catch (RuntimeException e) {
            Log.warning("An event handler failed on TickEventForObserver: " + e);
        }
    }

    void onServerMessage(String type, Map<String, Object> m, BotListUpdate list) {
        try {
            dispatch(type, m, list);
        } catch (Wire.DecodeException e) {
            Log.warning("Ignoring a " + type + " message the runner cannot read: " + e.getMessage());
            if (type.equals("GameEndedEventForObserver")) {
                fail(Phase.RUNNING, new BattleException("Battle completed without results", e));
            }
        } catch (RuntimeException e) {
            Log.warning("An event handler failed on " + type + ": " + e);
        }
    }

    private void dispatch(String type, Map<String, Object> m, BotListUpdate list) throws Wire.DecodeException {
        Phase now;
        synchronized (lock) {
            now = closed ? Phase.ENDED : phase;
        }
        switch (type) {
            case "BotListUpdate":
                onBotList(list);
                onBotListUpdate.invoke(list);
                return;
            case "GameStartedEventForObserver": {
                if (now != Phase.STARTING) {
                    return;
                }
                GameStartedEvent e = Wire.gameStarted(m);
                onGameStarted.invoke(e);
                synchronized (lock) {
                    if (phase == Phase.STARTING) {
                        phase = Phase.RUNNING;
                        lock.notifyAll();
                    }
                }
                return;
            }
            case "GameAbortedEvent":
                if (now == Phase.STARTING) {
                    onGameAborted.invoke(GameAbortedEvent.INSTANCE);
                    fail(Phase.STARTING, new BattleException("Battle was aborted \u2014 not enough bots ready to start",
                        null));
                } else if (now == Phase.RUNNING) {
                    onGameAborted.invoke(GameAbortedEvent.INSTANCE);
                    fail(Phase.RUNNING, new BattleException("Battle was aborted", null));
                }
                return;
            default:
                break;
        }
        if (now != Phase.RUNNING) {
            return;
        }
        switch (type) {
            case "RoundStartedEvent":
                onRoundStarted.invoke(Wire.roundStarted(m));
                break;
            case "TickEventForObserver":
                onTickEvent.invoke(Wire.tick(m));
                break;
            case "RoundEndedEventForObserver":
                onRoundEnded.invoke(Wire.roundEnded(m));
                break;
            case "GamePausedEventForObserver":
                onGamePaused.invoke(Wire.gamePaused(m));
                break;
            case "GameResumedEventForObserver":
                onGameResumed.invoke(GameResumedEvent.INSTANCE);
                break;
            case "GameEndedEventForObserver": {
                GameEndedEvent e = Wire.gameEnded(m);
                onGameEnded.invoke(e);
                List<BotResult> rows = new ArrayList<>();
                for (Results r : e.getResults()) {
                    rows.add(new BotResult(r.getId(), r.getName(), r.getVersion(), Boolean.TRUE.equals(r.isTeam()),
                        r.getRank(), r.getTotalScore(), r.getSurvival(), r.getLastSurvivorBonus(), r.getBulletDamage(),
                        r.getBulletKillBonus(), r.getRamDamage(), r.getRamKillBonus(), r.getFirstPlaces(),
                        r.getSecondPlaces(), r.getThirdPlaces()));
                }
                synchronized (lock) {
                    if (phase == Phase.RUNNING && failure == null) {
                        results = new BattleResults(e.getNumberOfRounds(), List.copyOf(rows));
                        phase = Phase.ENDED;
                        lock.notifyAll();
                    }
                }
                break;
            }
            default:
                break;
        }
    }

    private void onBotList(BotListUpdate list) {
        BootProgress progress = null;
        synchronized (lock) {
            lastSeen = list;
            if (phase != Phase.BOOTING || closed || joined != null || expected.isEmpty()) {
                return;
            }
            List<BotInfo> picked = match(list);
            Map<BotIdentity, Integer> connected = connectedCounts(list);
            Map<BotIdentity, Integer> pending = new LinkedHashMap<>();
            int totalConnected = 0;
            for (Map.Entry<BotIdentity, Integer> e : expected.entrySet()) {
                int have = connected.get(e.getKey());
                totalConnected += have;
                if (have < e.getValue()) {
                    pending.put(e.getKey(), e.getValue() - have);
                }
            }
            progress = new BootProgress(Map.copyOf(expected), Map.copyOf(connected), Map.copyOf(pending),
                TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - bootStartNanos), connectTimeoutMs, order.size(),
                totalConnected);
            if (picked != null) {
                joined = List.copyOf(picked);
                lock.notifyAll();
            }
        }
        onBootProgress.invoke(progress);
    }

    /**
     * A booted bot's process has ended. While the battle waits for its bots, a bot that ends before it
     * is on the server's list will never be: the start fails at once instead of at the connect timeout.
     */
    private void onBotExited(Booter.Bot bot, int code) {
        if (bot.isStopping()) {
            return;
        }
        synchronized (lock) {
            if (phase != Phase.BOOTING || joined != null || closed) {
                return;
            }
            fail(Phase.BOOTING, new BattleException("Failed to start battle: bot " + bot.config.name + " "
                + bot.config.version + " (" + bot.config.dir
                + ") exited with code " + code + " before it connected to the server", null));
        }
    }

    void onConnectionLost() {
        synchronized (lock) {
            if (phase == Phase.RUNNING) {
                fail(Phase.RUNNING, new BattleException("Lost connection to server during battle", null));
            } else if (phase != Phase.ENDED) {
                fail(phase, new BattleException("Failed to start battle: lost the connection to the server", null));
            }
        }
    }

    private void fail(Phase in, BattleException e) {
        synchronized (lock) {
            if (phase == in && failure == null && results == null) {
                failure = e;
                lock.notifyAll();
            }
        }
    }
}
