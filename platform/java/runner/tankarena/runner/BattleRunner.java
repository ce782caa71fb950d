package tankarena.runner;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.PrintStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

import tankarena.json.Json;

/**
 * Runs one battle on an arena server: connects to the server as the battle's controller, boots each
 * bot from its directory ({@code <dir>/out/<name>}, SERVER_URL in its environment), passes the
 * server's events to a listener, and stops every bot it started before {@link #run} returns, whether
 * the battle completed or failed. A runner ended by a signal stops its bots in a shutdown hook.
 *
 * Usage: {@code new BattleRunner("ws://localhost:7654", System.out).run(dirs, rounds, listener)}.
 */
public final class BattleRunner {
    static final int CONNECT_TIMEOUT_MS = 5_000;
    /** The server ends every turn within seconds; this long a silence means it is stuck or gone. */
    static final long SERVER_SILENCE_LIMIT_MS = 60_000;
    /** After a bot exits mid-battle, the server's own account of the failure is awaited this long. */
    static final long EXPLANATION_WAIT_MS = 2_000;

    private final ServerAddress server;
    private final String serverUrl;
    private final PrintStream log;

    /**
     * @param serverUrl "ws://host:port" (a path after the port is allowed and ignored)
     * @param log       where progress lines and the bots' forwarded output go
     * @throws IllegalArgumentException when the URL can't be read
     */
    public BattleRunner(String serverUrl, PrintStream log) {
        this.server = ServerAddress.parse(serverUrl);
        this.serverUrl = serverUrl;
        this.log = log;
    }

    private static final class Item {
        final Map<String, Object> message; // from the server; null for the other kinds
        final String closedWhy;            // the server connection ended
        final String exitedBot;            // a bot process ended
        final int exitCode;

        Item(Map<String, Object> message, String closedWhy, String exitedBot, int exitCode) {
            this.message = message;
            this.closedWhy = closedWhy;
            this.exitedBot = exitedBot;
            this.exitCode = exitCode;
        }
    }

    /**
     * Runs the battle to its end.
     *
     * @throws BattleFailedException when a bot can't be started, does not join, crashes or goes silent,
     *                               when the server refuses the battle, or when it can't be reached
     */
    public void run(List<Path> botDirs, int rounds, BattleEvents.Listener listener)
            throws BattleFailedException, InterruptedException {
        if (rounds < 1) {
            throw new IllegalArgumentException("rounds must be at least 1");
        }
        List<String> names = new ArrayList<>();
        List<Path> dirs = new ArrayList<>();
        for (Path d : botDirs) {
            Path abs = d.toAbsolutePath().normalize();
            String name = BotLaunch.botName(abs);
            String problem = BotLaunch.problem(abs);
            if (problem != null) {
                throw new BattleFailedException(name, problem);
            }
            if (names.contains(name)) {
                throw new BattleFailedException(name, "is listed twice");
            }
            names.add(name);
            dirs.add(abs);
        }

        LinkedBlockingQueue<Item> queue = new LinkedBlockingQueue<>();
        List<BotProcess> started = new ArrayList<>();
        try (Socket socket = connect()) {
            OutputStream out = socket.getOutputStream();
            BufferedReader in = new BufferedReader(
                new InputStreamReader(socket.getInputStream(), StandardCharsets.UTF_8));
            List<Object> nameList = new ArrayList<>(names);
            send(out, Json.obj("type", "start_battle", "rounds", (long) rounds, "bots", nameList));
            Map<String, Object> answer = readMessage(in);
            if (answer == null) {
                throw new BattleFailedException("", "the server closed the connection without answering");
            }
            String type = Json.str(answer, "type", "");
            if (type.equals("rejected")) {
                throw new BattleFailedException("", "the server refused the battle: "
                    + Json.str(answer, "reason", "(no reason given)"));
            }
            if (!type.equals("battle_accepted")) {
                throw new BattleFailedException("", "unexpected answer from the server: " + Json.write(answer));
            }
            log.println("[runner] battle " + Json.integer(answer, "battle", 0) + " accepted by "
                + serverUrl + ": " + rounds + " round(s), bots " + names);
            startReader(in, queue);
            for (int i = 0; i < names.size(); i++) {
                String name = names.get(i);
                Path exe = BotLaunch.executable(dirs.get(i));
                try {
                    BotProcess bot = BotProcess.start(name, dirs.get(i), exe, serverUrl, log,
                        code -> queue.add(new Item(null, null, name, code)));
                    started.add(bot);
                    log.println("[runner] started bot " + name + " (pid " + bot.pid() + ") from " + exe);
                } catch (IOException e) {
                    throw new BattleFailedException(name, "could not be started: " + e.getMessage());
                }
            }
            follow(queue, listener);
        } catch (IOException e) {
            throw new BattleFailedException("", "lost the connection to the server at " + serverUrl
                + ": " + e.getMessage());
        } finally {
            for (BotProcess b : started) {
                b.stop();
            }
        }
    }

    /** Passes on events until the battle ends; a failure of any kind ends it with an exception. */
    private void follow(LinkedBlockingQueue<Item> queue, BattleEvents.Listener listener)
            throws BattleFailedException, InterruptedException {
        Item exited = null; // a bot that ended before the server said why
        while (true) {
            long wait = exited != null ? EXPLANATION_WAIT_MS : SERVER_SILENCE_LIMIT_MS;
            Item item = queue.poll(wait, TimeUnit.MILLISECONDS);
            if (item == null) {
                if (exited != null) {
                    throw new BattleFailedException(exited.exitedBot, describeExit(exited.exitCode));
                }
                throw new BattleFailedException("", "the server sent nothing for "
                    + SERVER_SILENCE_LIMIT_MS / 1000 + " s");
            }
            if (item.exitedBot != null) {
                if (exited == null) {
                    exited = item;
                }
                continue;
            }
            if (item.closedWhy != null) {
                if (exited != null) {
                    throw new BattleFailedException(exited.exitedBot, describeExit(exited.exitCode));
                }
                throw new BattleFailedException("", item.closedWhy);
            }
            if (handle(item.message, listener)) {
                return;
            }
        }
    }

    private static String describeExit(int code) {
        String how = code > 128 ? "was killed by signal " + (code - 128) : "exited with code " + code;
        return how + " before the battle ended";
    }

    /** True once the battle has ended well. */
    private boolean handle(Map<String, Object> m, BattleEvents.Listener listener) throws BattleFailedException {
        switch (Json.str(m, "type", "")) {
            case "bot_joined":
                log.println("[runner] bot " + Json.str(m, "name", "?") + " joined");
                return false;
            case "game_started": {
                List<String> bots = new ArrayList<>();
                for (Object o : listOrEmpty(m.get("bots"))) {
                    bots.add(o instanceof String ? (String) o : "");
                }
                listener.gameStarted(new BattleEvents.GameStarted(List.copyOf(bots)));
                return false;
            }
            case "round_ended": {
                List<BattleEvents.BotRoundScore> results = new ArrayList<>();
                for (Object o : listOrEmpty(m.get("results"))) {
                    Map<String, Object> r = objectOrEmpty(o);
                    results.add(new BattleEvents.BotRoundScore(Json.str(r, "name", ""),
                        Json.integer(r, "score", 0), Json.integer(r, "rank", 0), Json.bool(r, "survived", false)));
                }
                listener.roundEnded(new BattleEvents.RoundEnded(Json.integer(m, "round", 0), List.copyOf(results)));
                return false;
            }
            case "battle_ended": {
                List<BattleEvents.BotBattleScore> results = new ArrayList<>();
                for (Object o : listOrEmpty(m.get("results"))) {
                    Map<String, Object> r = objectOrEmpty(o);
                    results.add(new BattleEvents.BotBattleScore(Json.str(r, "name", ""),
                        Json.integer(r, "totalScore", 0), Json.integer(r, "rank", 0),
                        Json.integer(r, "firstPlaces", 0), Json.integer(r, "survivalCount", 0)));
                }
                listener.battleEnded(new BattleEvents.BattleEnded(List.copyOf(results)));
                return true;
            }
            case "battle_failed":
                throw new BattleFailedException(Json.str(m, "bot", ""), Json.str(m, "reason", "(no reason given)"));
            default:
                log.println("[runner] ignoring unknown server message " + Json.write(m));
                return false;
        }
    }

    private static List<Object> listOrEmpty(Object o) {
        List<Object> l = Json.array(o);
        return l != null ? l : List.of();
    }

    private static Map<String, Object> objectOrEmpty(Object o) {
        Map<String, Object> m = Json.object(o);
        return m != null ? m : Map.of();
    }

    private Socket connect() throws BattleFailedException {
        Socket s = new Socket();
        try {
            s.connect(new InetSocketAddress(server.host, server.port), CONNECT_TIMEOUT_MS);
            s.setTcpNoDelay(true);
            return s;
        } catch (IOException e) {
            try {
                s.close();
            } catch (IOException ignored) {
                // Reporting the connect failure matters more.
            }
            throw new BattleFailedException("", "cannot connect to the server at " + serverUrl + ": "
                + (e instanceof SocketTimeoutException ? "timed out" : e.getMessage()));
        }
    }

    private static void send(OutputStream out, Map<String, Object> m) throws IOException {
        out.write((Json.write(m) + "\n").getBytes(StandardCharsets.UTF_8));
        out.flush();
    }

    private static Map<String, Object> readMessage(BufferedReader in) throws IOException, BattleFailedException {
        String line = in.readLine();
        if (line == null) {
            return null;
        }
        try {
            return Json.parseObject(line);
        } catch (Json.ParseException e) {
            throw new BattleFailedException("", "the server sent a line that is not a JSON object: " + line);
        }
    }

    private static void startReader(BufferedReader in, LinkedBlockingQueue<Item> queue) {
        Thread t = new Thread("server-reader") {
            @Override
            public void run() {
                try {
                    String line;
                    while ((line = in.readLine()) != null) {
                        try {
                            queue.add(new Item(Json.parseObject(line), null, null, 0));
                        } catch (Json.ParseException e) {
                            queue.add(new Item(null, "the server sent a line that is not a JSON object: "
                                + line, null, 0));
                            return;
                        }
                    }
                    queue.add(new Item(null, "the server closed the connection before the battle ended",
                        null, 0));
                } catch (IOException e) {
                    queue.add(new Item(null, "lost the connection to the server: " + e.getMessage(), null, 0));
                }
            }
        };
        t.setDaemon(true);
        t.start();
    }

    /** Host and port of a "ws://host:port[/path]" URL; "localhost" means 127.0.0.1. */
    static final class ServerAddress {
        final String host;
        final int port;

        private ServerAddress(String host, int port) {
            this.host = host;
            this.port = port;
        }

        static ServerAddress parse(String url) {
            String prefix = "ws://";
            if (url == null || !url.startsWith(prefix)) {
                throw new IllegalArgumentException("server URL must start with ws://, got \"" + url + "\"");
            }
            String rest = url.substring(prefix.length());
            int slash = rest.indexOf('/');
            if (slash >= 0) {
                rest = rest.substring(0, slash);
            }
            int colon = rest.lastIndexOf(':');
            if (colon <= 0 || colon == rest.length() - 1) {
                throw new IllegalArgumentException("server URL needs a host and a port: \"" + url + "\"");
            }
            String host = rest.substring(0, colon);
            int port;
            try {
                port = Integer.parseInt(rest.substring(colon + 1));
            } catch (NumberFormatException e) {
                port = -1;
            }
            if (port < 1 || port > 65535) {
                throw new IllegalArgumentException("bad port in server URL \"" + url + "\"");
            }
            // The server listens on IPv4 loopback only; "localhost" may resolve to ::1 first.
            if (host.equals("localhost")) {
                host = "127.0.0.1";
            }
            return new ServerAddress(host, port);
        }
    }
}
