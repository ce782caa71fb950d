package tankarena.server;

import java.io.IOException;
import java.net.SocketTimeoutException;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

import tankarena.json.Json;

/**
 * Hands each new connection its role. A connection's first line decides it: "start_battle" makes
 * it the controller of a new battle (one battle at a time), "join" makes it a bot of the battle
 * that waits for its name. Everything else is refused with a "rejected" message.
 */
final class Arena {
    /** A client must say who it is within this time, or it is dropped. */
    static final int HELLO_TIMEOUT_MS = 30_000;
    static final int MAX_ROUNDS = 1000;
    static final int MAX_BOTS = 10;
    /** How long a battle request waits for the battle before it to finish. */
    static final long BUSY_WAIT_MS = 3_000;

    private final Set<Connection> open = new HashSet<>();
    private Battle current;
    private boolean shuttingDown;
    private long battleCount;

    /** Runs on the connection's own thread until the client is done. */
    void serve(Connection c) {
        synchronized (this) {
            if (shuttingDown) {
                c.close();
                return;
            }
            open.add(c);
        }
        try {
            c.setReadTimeout(HELLO_TIMEOUT_MS);
            String first = c.readLine();
            if (first == null) {
                return;
            }
            Map<String, Object> hello;
            try {
                hello = Json.parseObject(first);
            } catch (Json.ParseException e) {
                reject(c, "first message is not a JSON object: " + e.getMessage());
                return;
            }
            c.setReadTimeout(0); // from here on the battle's own deadlines apply
            String type = Json.str(hello, "type", "");
            if (type.equals("start_battle")) {
                serveController(c, hello);
            } else if (type.equals("join")) {
                serveBot(c, hello);
            } else {
                reject(c, "expected a \"start_battle\" or \"join\" message, got type \"" + type + "\"");
            }
        } catch (SocketTimeoutException e) {
            Log.info("dropped " + c.peer + ": no hello within " + HELLO_TIMEOUT_MS + " ms");
        } catch (IOException e) {
            // The client went away or sent garbage; a battle it belonged to has been told already.
        } finally {
            synchronized (this) {
                open.remove(c);
            }
            c.close();
        }
    }

    private static void reject(Connection c, String reason) {
        c.trySend(Json.obj("type", "rejected", "reason", reason));
    }

    private void serveController(Connection c, Map<String, Object> request) throws IOException {
        List<String> names = new ArrayList<>();
        List<Object> bots = Json.array(request.get("bots"));
        long rounds = Json.integer(request, "rounds", -1);
        long seed = Json.integer(request, "seed", 1);
        String problem = null;
        if (bots == null || bots.isEmpty() || bots.size() > MAX_BOTS) {
            problem = "\"bots\" must be an array of 1 to " + MAX_BOTS + " bot names";
        } else {
            for (Object o : bots) {
                if (!(o instanceof String) || ((String) o).isEmpty()) {
                    problem = "bot names must be non-empty strings";
                } else if (names.contains(o)) {
                    problem = "bot name \"" + o + "\" is listed twice";
                } else {
                    names.add((String) o);
                }
            }
        }
        if (problem == null && (rounds < 1 || rounds > MAX_ROUNDS)) {
            problem = "\"rounds\" must be an integer from 1 to " + MAX_ROUNDS;
        }
        if (problem != null) {
            reject(c, problem);
            return;
        }
        Battle battle;
        synchronized (this) {
            // A battle whose controller has just gone is torn down within moments; its successor
            // waits for that instead of being turned away.
            long deadline = System.nanoTime() + BUSY_WAIT_MS * 1_000_000L;
            long left;
            while (current != null && (left = deadline - System.nanoTime()) > 0) {
                try {
                    wait(left / 1_000_000L + 1);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    break;
                }
            }
            if (current != null) {
                reject(c, "a battle is already running on this server");
                return;
            }
            battleCount++;
            battle = new Battle(battleCount, names, (int) rounds, seed, c, this);
            current = battle;
        }
        Log.info("battle " + battle.id + " requested by " + c.peer + ": " + rounds + " round(s), bots "
            + names);
        Thread runner = new Thread(battle, "battle-" + battle.id);
        runner.setDaemon(true);
        runner.start();
        // This thread now only watches the controller: its leaving aborts the battle.
        try {
            while (c.readLine() != null) {
                // The controller has nothing more to say once the battle runs; extra lines are ignored.
            }
        } catch (IOException e) {
            // Treated like a close.
        }
        battle.controllerGone();
        try {
            runner.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private void serveBot(Connection c, Map<String, Object> join) throws IOException {
        String name = Json.str(join, "name", "");
        Battle battle;
        synchronized (this) {
            battle = current;
        }
        if (battle == null) {
            reject(c, "no battle is waiting for bots");
            return;
        }
        int index = battle.join(name, c);
        if (index < 0) {
            reject(c, "the battle is not waiting for a bot named \"" + name + "\"");
            return;
        }
        Log.info("bot " + name + " joined battle " + battle.id + " from " + c.peer);
        try {
            String line;
            while ((line = c.readLine()) != null) {
                try {
                    battle.botMessage(index, Json.parseObject(line));
                } catch (Json.ParseException e) {
                    battle.botBroken(index, "sent a line that is not a JSON object (" + e.getMessage() + ")");
                    return;
                }
            }
        } catch (IOException e) {
            // Same as a close: the battle learns of it below.
        }
        battle.botDisconnected(index);
    }

    synchronized void battleFinished(Battle b) {
        if (current == b) {
            current = null;
            notifyAll();
        }
    }

    /** Closes every client; the JVM exits right after. */
    void shutdown() {
        List<Connection> all;
        synchronized (this) {
            shuttingDown = true;
            all = new ArrayList<>(open);
        }
        for (Connection c : all) {
            c.close();
        }
    }
}
