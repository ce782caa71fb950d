package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

import tankarena.json.Json;

/**
 * One battle, run on its own thread. The connection threads only post what they receive to the
 * inbox; this thread alone drives the rounds, so the simulation sees the bots' intents in a fixed
 * order whatever the timing: turns advance as soon as every living bot has answered, never on a
 * clock, and the same bots give the same battle.
 */
final class Battle implements Runnable {
    static final long JOIN_TIMEOUT_MS = 10_000;
    static final long TURN_TIMEOUT_MS = 5_000;

    private static final int JOINED = 0;
    private static final int MESSAGE = 1;
    private static final int DISCONNECTED = 2;
    private static final int BROKEN = 3;
    private static final int CONTROLLER_GONE = 4;

    private static final class Item {
        final int kind;
        final int bot;
        final Map<String, Object> message;
        final String detail;

        Item(int kind, int bot, Map<String, Object> message, String detail) {
            this.kind = kind;
            this.bot = bot;
            this.message = message;
            this.detail = detail;
        }
    }

    /** Ends the battle early; carries the bot to blame (empty when none) and why. */
    private static final class Failure extends Exception {
        private static final long serialVersionUID = 1L;
        final String bot;

        Failure(String bot, String reason) {
            super(reason);
            this.bot = bot;
        }
    }

    final long id;
    private final List<String> names;
    private final int rounds;
    private final long seed;
    private final Connection controller;
    private final Arena arena;
    private final Connection[] bots;
    private final LinkedBlockingQueue<Item> inbox = new LinkedBlockingQueue<>();
    private boolean started; // guarded by this: no joins once the battle runs

    Battle(long id, List<String> names, int rounds, long seed, Connection controller, Arena arena) {
        this.id = id;
        this.names = names;
        this.rounds = rounds;
        this.seed = seed;
        this.controller = controller;
        this.arena = arena;
        this.bots = new Connection[names.size()];
    }

    /** The bot's index, or -1 when this battle does not wait for that name. */
    synchronized int join(String name, Connection c) {
        int i = names.indexOf(name);
        if (i < 0 || bots[i] != null || started) {
            return -1;
        }
        bots[i] = c;
        // Acknowledged before the battle thread hears of the join, so it always precedes round_started.
        c.trySend(Json.obj("type", "joined", "name", name));
        inbox.add(new Item(JOINED, i, null, null));
        return i;
    }

    void botMessage(int bot, Map<String, Object> m) {
        inbox.add(new Item(MESSAGE, bot, m, null));
    }

    void botDisconnected(int bot) {
        inbox.add(new Item(DISCONNECTED, bot, null, null));
    }

    void botBroken(int bot, String why) {
        inbox.add(new Item(BROKEN, bot, null, why));
    }

    void controllerGone() {
        inbox.add(new Item(CONTROLLER_GONE, -1, null, null));
    }

    @Override
    public void run() {
        try {
            controller.send(Json.obj("type", "battle_accepted", "battle", id,
                "joinTimeoutMs", JOIN_TIMEOUT_MS, "turnTimeoutMs", TURN_TIMEOUT_MS));
            awaitJoins();
            long turns = fight();
            Log.info("battle " + id + " ended after " + turns + " turn(s)");
        } catch (Failure f) {
            String who = f.bot.isEmpty() ? "" : "bot " + f.bot + ": ";
            Log.info("battle " + id + " failed: " + who + f.getMessage());
            controller.trySend(Json.obj("type", "battle_failed", "bot", f.bot, "reason", f.getMessage()));
        } catch (java.io.IOException e) {
            Log.info("battle " + id + " aborted: controller unreachable (" + e.getMessage() + ")");
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        } finally {
            synchronized (this) {
                started = true; // late joiners are refused from here on
            }
            // The arena is free before anyone sees a connection close, so a client that starts the
            // next battle as soon as this one is over never finds the server still busy.
            arena.battleFinished(this);
            for (Connection b : bots) {
                if (b != null) {
                    b.close(); // bots take the closed connection as their signal to exit
                }
            }
            controller.close();
        }
    }

    private void awaitJoins() throws Failure, InterruptedException, java.io.IOException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(JOIN_TIMEOUT_MS);
        int joined = 0;
        while (joined < names.size()) {
            Item item = next(deadline);
            if (item == null) {
                for (int i = 0; i < names.size(); i++) {
                    if (!hasJoined(i)) {
                        throw new Failure(names.get(i),
                            "did not join within " + JOIN_TIMEOUT_MS / 1000 + " s");
                    }
                }
            } else if (item.kind == JOINED) {
                joined++;
                controller.send(Json.obj("type", "bot_joined", "name", names.get(item.bot)));
            } else {
                handleTrouble(item, "before the battle started");
            }
        }
        synchronized (this) {
            started = true;
        }
    }

    private synchronized boolean hasJoined(int i) {
        return bots[i] != null;
    }

    /** Plays every round; gives the number of turns played. */
    private long fight() throws Failure, InterruptedException, java.io.IOException {
        List<Object> botList = new ArrayList<>(names);
        controller.send(Json.obj("type", "game_started", "bots", botList));
        Standings standings = new Standings(names);
        long turns = 0;
        for (int round = 1; round <= rounds; round++) {
            Simulation sim = new Simulation(names, round, seed);
            for (int i = 0; i < bots.length; i++) {
                sendToBot(i, Json.obj("type", "round_started", "round", (long) round,
                    "arenaWidth", Simulation.WIDTH, "arenaHeight", Simulation.HEIGHT,
                    "bots", (long) bots.length), "before round " + round);
            }
            while (!sim.isOver()) {
                playTurn(sim);
            }
            turns += sim.turn();
            List<Object> results = standings.bookRound(sim);
            for (int i = 0; i < bots.length; i++) {
                sendToBot(i, Json.obj("type", "round_ended", "round", (long) round), "after round " + round);
            }
            controller.send(Json.obj("type", "round_ended", "round", (long) round, "results", results));
        }
        for (int i = 0; i < bots.length; i++) {
            sendToBot(i, Json.obj("type", "battle_ended"), "after the last round");
        }
        controller.send(Json.obj("type", "battle_ended", "results", standings.battleResults()));
        return turns;
    }

    private void playTurn(Simulation sim) throws Failure, InterruptedException {
        int n = bots.length;
        int turn = sim.turn();
        Simulation.Intent[] intents = new Simulation.Intent[n];
        boolean[] waiting = new boolean[n];
        int pending = 0;
        for (int i = 0; i < n; i++) {
            if (sim.tank(i).alive) {
                sendToBot(i, sim.tickFor(i), during(sim, turn));
                waiting[i] = true;
                pending++;
            }
        }
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(TURN_TIMEOUT_MS);
        while (pending > 0) {
            Item item = next(deadline);
            if (item == null) {
                for (int i = 0; i < n; i++) {
                    if (waiting[i]) {
                        throw new Failure(names.get(i), "did not answer turn " + turn + " of round "
                            + sim.round() + " within " + TURN_TIMEOUT_MS + " ms");
                    }
                }
                throw new IllegalStateException("turn wait timed out with no bot pending");
            }
            if (item.kind != MESSAGE) {
                handleTrouble(item, during(sim, turn));
                continue;
            }
            Map<String, Object> m = item.message;
            // Answers to earlier turns, or from tanks already dead, are stale and dropped.
            if (waiting[item.bot] && Json.str(m, "type", "").equals("intent")
                    && Json.integer(m, "turn", -1) == turn) {
                intents[item.bot] = Simulation.Intent.fromMessage(m);
                waiting[item.bot] = false;
                pending--;
            }
        }
        sim.step(intents);
        for (int i = 0; i < n; i++) {
            Simulation.Tank t = sim.tank(i);
            if (!t.alive && !t.deathReported) {
                t.deathReported = true;
                sendToBot(i, Json.obj("type", "died", "round", (long) sim.round(), "turn", (long) sim.turn()),
                    during(sim, sim.turn()));
            }
        }
    }

    /** Joins, leaves and broken lines while waiting: anything but an expected message. */
    private void handleTrouble(Item item, String when) throws Failure {
        switch (item.kind) {
            case CONTROLLER_GONE:
                throw new Failure("", "the controller disconnected " + when);
            case DISCONNECTED:
                throw new Failure(names.get(item.bot), "disconnected " + when);
            case BROKEN:
                throw new Failure(names.get(item.bot), item.detail + " " + when);
            default:
                // A message before the battle starts: bots may say nothing then, so it is dropped.
        }
    }

    private Item next(long deadlineNanos) throws InterruptedException {
        long left = deadlineNanos - System.nanoTime();
        return left <= 0 ? inbox.poll() : inbox.poll(left, TimeUnit.NANOSECONDS);
    }

    private static String during(Simulation sim, int turn) {
        return "during round " + sim.round() + " (turn " + turn + ")";
    }

    /** A send fails only when the bot has gone: reported like the disconnect its reader sees. */
    private void sendToBot(int i, Map<String, Object> m, String when) throws Failure {
        try {
            bots[i].send(m);
        } catch (java.io.IOException e) {
            throw new Failure(names.get(i), "disconnected " + when);
        }
    }
}
