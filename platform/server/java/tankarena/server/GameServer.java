package tankarena.server;

import java.net.InetAddress;
import java.net.UnknownHostException;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.Base64;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

import tankarena.json.Json;

/**
 * The server's core: the clients, their roles, the messages they send, and the current game. The
 * transport threads only post what happens on a connection ({@link #opened}, {@link #received},
 * {@link #closed}); one game thread ({@link #run}) handles it all in arrival order, so the game
 * needs no locking and sees its bots' messages in a well-defined order.
 *
 * Bad input never stops the server or a game: text that is not a JSON object, an object without
 * "type", an unknown or unhandled type, a command without a usable game setup, all are logged (or
 * silently dropped, as a message without "type" is) and the connection stays open. Handshakes with
 * an unknown session id or a wrong secret are closed with 1008. Control messages are taken only from
 * connections that completed the controller handshake; others' are ignored, logged once per connection.
 */
final class GameServer implements Runnable {
    static final String NAME = "Robocode Tank Royale server";
    static final String VARIANT = "Tank Royale";
    /** The protocol version announced by default: bot APIs since 1.1.0 require a server of their major version. */
    static final String VERSION = "1.1.0";
    /** Raised only by changes that can alter a battle's outcome; 1 is the first value there is. */
    static final long BEHAVIOR_VERSION = 1;
    /** Game types announced and accepted when --games is not given. */
    static final String DEFAULT_GAME_TYPES = "classic,1v1,twinduel,melee,custom";

    /** What the command line chose. */
    static final class Config {
        int port;
        /** The version announced in ServerHandshake.version and printed by --version. */
        String version = VERSION;
        List<String> gameTypes = new ArrayList<>();
        /** Turns per second at start: a pace only when above 0. */
        int tps = 30;
        /** Whether debug and breakpoint modes are announced as supported (features). */
        boolean debugModeSupported = true;
        boolean breakpointModeSupported = true;
        Set<String> botSecrets = new HashSet<>();
        Set<String> controllerSecrets = new HashSet<>();
        boolean initialPositions;
        /**
         * Seed of the next game's Random: --seed, or a later "seed" line on standard input (written by
         * that reader's thread, read by the game thread when a game starts, hence volatile).
         */
        volatile long seed;
        /** --trace-messages: the file every message is recorded in; null for none. */
        String traceFile;
    }

    /** The message types of the protocol; anything else is an unknown type. */
    private static final Set<String> KNOWN_TYPES = new HashSet<>(java.util.Arrays.asList(
        "BotHandshake", "ControllerHandshake", "ObserverHandshake", "ServerHandshake", "BotReady", "BotIntent",
        "BotInfo", "BotListUpdate", "GameStartedEventForBot", "GameStartedEventForObserver",
        "GameEndedEventForBot", "GameEndedEventForObserver", "GameAbortedEvent", "GamePausedEventForObserver",
        "GameResumedEventForObserver", "RoundStartedEvent", "RoundEndedEventForBot", "RoundEndedEventForObserver",
        "ChangeTps", "TpsChangedEvent", "BotPolicyUpdate", "BotDeathEvent", "BotHitBotEvent", "BotHitWallEvent",
        "BulletFiredEvent", "BulletHitBotEvent", "BulletHitBulletEvent", "BulletHitWallEvent", "HitByBulletEvent",
        "ScannedBotEvent", "SkippedTurnEvent", "TickEventForBot", "TickEventForObserver", "WonRoundEvent",
        "TeamMessageEvent", "StartGame", "StopGame", "PauseGame", "ResumeGame", "NextTurn", "EnableDebugMode",
        "DisableDebugMode"));

    private static final int OPENED = 0;
    private static final int TEXT = 1;
    private static final int CLOSED = 2;

    private static final class Inbound {
        final int kind;
        final Client client;
        final String text;

        Inbound(int kind, Client client, String text) {
            this.kind = kind;
            this.client = client;
            this.text = text;
        }
    }

    private final Config config;
    private final LinkedBlockingQueue<Inbound> inbox = new LinkedBlockingQueue<>();
    /** Open connections in the order they opened. */
    private final List<Client> clients = new ArrayList<>();
    private SecureRandom random;
    private Map<String, Object> lastSetup;
    private Game game;
    /** Turns per second for the next game: --tps, then the last ChangeTps. */
    private int tps;
    private final Trace trace;

    GameServer(Config config, Trace trace) {
        this.config = config;
        this.trace = trace;
        this.tps = config.tps;
    }

    // ------------------------------------------------------------------ called by the transport

    /** A new session id: 16 random bytes in Base64 without padding. */
    synchronized String newSessionId() {
        if (random == null) {
            random = new SecureRandom();
        }
        byte[] b = new byte[16];
        random.nextBytes(b);
        return Base64.getEncoder().withoutPadding().encodeToString(b);
    }

    void opened(Client c) {
        inbox.add(new Inbound(OPENED, c, null));
    }

    void received(Client c, String text) {
        inbox.add(new Inbound(TEXT, c, text));
    }

    /** May be called more than once for a connection; only the first counts. */
    void closed(Client c) {
        inbox.add(new Inbound(CLOSED, c, null));
    }

    // ------------------------------------------------------------------ the game thread

    @Override
    public void run() {
        try {
            while (true) {
                long deadline = game == null ? Long.MAX_VALUE : game.deadline();
                Inbound in;
                if (deadline == Long.MAX_VALUE) {
                    in = inbox.take();
                } else {
                    long left = deadline - System.nanoTime();
                    in = left <= 0 ? inbox.poll() : inbox.poll(left, TimeUnit.NANOSECONDS);
                }
                try {
                    if (in != null) {
                        handle(in);
                    }
                    if (game != null) {
                        game.poll(System.nanoTime());
                    }
                } catch (RuntimeException e) {
                    // A fault of ours must not take the server down with it: logged, and on we go.
                    Log.error("Internal error: " + e + " at " + (e.getStackTrace().length > 0 ? e.getStackTrace()[0] : "?"));
                }
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private void handle(Inbound in) {
        Client c = in.client;
        switch (in.kind) {
            case OPENED:
                c.trace = trace;
                clients.add(c);
                Map<String, Object> hs = Json.obj("type", "ServerHandshake", "sessionId", c.sessionId, "name", NAME,
                    "variant", VARIANT, "version", config.version, "behaviorVersion", BEHAVIOR_VERSION,
                    "gameTypes", new ArrayList<Object>(config.gameTypes));
                if (lastSetup != null) {
                    hs.put("gameSetup", lastSetup);
                }
                hs.put("features", Json.obj("debugMode", config.debugModeSupported,
                    "breakpointMode", config.breakpointModeSupported));
                c.send(Json.write(hs));
                break;
            case CLOSED:
                if (clients.remove(c)) {
                    left(c);
                }
                break;
            default:
                if (c.open && clients.contains(c)) {
                    if (trace != null) {
                        trace.record(true, c, in.text);
                    }
                    message(c, in.text);
                }
        }
    }

    private void left(Client c) {
        c.open = false;
        switch (c.role) {
            case BOT:
                Log.info("Bot left: " + c.who());
                broadcastBotList();
                Game.Participant p = game == null ? null : game.participant(c);
                if (p != null) {
                    game.botLeft(p);
                }
                break;
            case OBSERVER:
                Log.info("Observer left: " + c.who());
                break;
            case CONTROLLER:
                Log.info("Controller left: " + c.who());
                break;
            default:
        }
    }

    private void message(Client c, String text) {
        Map<String, Object> m;
        try {
            m = Json.object(Json.parse(text));
        } catch (Json.ParseException e) {
            Log.error("Invalid message: " + abbreviate(text) + " (" + e.getMessage() + ")");
            return;
        }
        if (m == null) {
            Log.error("Invalid message: " + abbreviate(text) + " (not a JSON object)");
            return;
        }
        Object t = m.get("type");
        if (!(t instanceof String)) {
            return; // like the reference server: an object without a type is dropped silently
        }
        String type = (String) t;
        switch (type) {
            case "BotHandshake":
                handshake(c, m, Client.Role.BOT);
                break;
            case "ObserverHandshake":
                handshake(c, m, Client.Role.OBSERVER);
                break;
            case "ControllerHandshake":
                handshake(c, m, Client.Role.CONTROLLER);
                break;
            case "BotReady":
            case "BotIntent":
                fromBot(c, type, m);
                break;
            default:
                if (CONTROL_TYPES.contains(type)) {
                    if (c.role == Client.Role.CONTROLLER) {
                        control(c, type, m);
                    } else {
                        refuseControl(c, type);
                    }
                } else if (KNOWN_TYPES.contains(type)) {
                    Log.error("Unhandled message type: " + type);
                } else {
                    Log.error("Failed to parse message type '" + abbreviate(type) + "'");
                }
        }
    }

    /**
     * Control messages, taken only from a connection that completed the controller handshake (with a
     * controller secret when those are set; see {@link #message}). A new one goes into this set and the
     * switch of {@link #control}: one left out of the set never reaches the switch.
     */
    private static final Set<String> CONTROL_TYPES = Set.of("StartGame", "StopGame", "PauseGame", "ResumeGame",
        "NextTurn", "ChangeTps", "BotPolicyUpdate", "EnableDebugMode", "DisableDebugMode");

    /**
     * A control message from a bot, an observer or a connection without a handshake: ignored, and logged
     * once for the connection. (The reference server takes them from any socket, which would make the
     * controller secret meaningless.)
     */
    private void refuseControl(Client c, String type) {
        if (c.controlRefused) {
            return;
        }
        c.controlRefused = true;
        String who = c.role == Client.Role.NONE ? "a connection without a handshake"
            : (c.role == Client.Role.BOT ? "bot " : "observer ") + c.who();
        Log.warn("Ignoring control messages from " + who + " (" + c.host + ":" + c.port + "), which is not a"
            + " controller; the first was " + type);
    }

    /** A control message from a controller. */
    private void control(Client c, String type, Map<String, Object> m) {
        switch (type) {
            case "StartGame":
                startGame(c, m);
                break;
            case "StopGame":
                Log.info("Aborting game");
                if (game != null) {
                    game.abort();
                } else {
                    toObservers(Json.write(Json.obj("type", "GameAbortedEvent")));
                }
                break;
            case "PauseGame":
                if (game != null) {
                    game.pause("pause");
                }
                break;
            case "ResumeGame":
                if (game != null) {
                    game.resume(System.nanoTime(), true);
                }
                break;
            case "NextTurn":
                if (game != null) {
                    game.nextTurn();
                }
                break;
            case "ChangeTps":
                changeTps(m);
                break;
            case "BotPolicyUpdate":
                botPolicy(m);
                break;
            case "EnableDebugMode":
            case "DisableDebugMode":
                boolean on = type.equals("EnableDebugMode");
                Log.info("Debug mode is requested to be " + (on ? "enabled" : "disabled"));
                Log.info((on ? "Enabling" : "Disabling") + " debug mode");
                if (game != null) {
                    game.setDebugMode(on);
                }
                break;
            default:
                Log.error("Unhandled message type: " + type);
        }
    }

    /** BotPolicyUpdate: each flag given is set for that participant (absent: unchanged); no reply. */
    private void botPolicy(Map<String, Object> m) {
        Object id = m.get("botId");
        if (!(id instanceof Long) || game == null) {
            return;
        }
        int botId = (int) (long) (Long) id;
        if (m.get("debuggingEnabled") instanceof Boolean) {
            game.setDebugging(botId, (Boolean) m.get("debuggingEnabled"));
        }
        if (m.get("breakpointEnabled") instanceof Boolean) {
            game.setBreakpoint(botId, (Boolean) m.get("breakpointEnabled"));
        }
    }

    /** Whether bots with a debugger attached start their games in breakpoint mode. */
    boolean autoBreakpoints() {
        return config.breakpointModeSupported;
    }

    private void fromBot(Client c, String type, Map<String, Object> m) {
        if (c.role != Client.Role.BOT || game == null) {
            return;
        }
        Game.Participant p = game.participant(c);
        if (p == null) {
            return;
        }
        if (type.equals("BotReady")) {
            game.botReady(p);
        } else {
            game.intent(p, m);
        }
    }

    private void handshake(Client c, Map<String, Object> m, Client.Role role) {
        String label = role == Client.Role.BOT ? "bot" : role == Client.Role.OBSERVER ? "observer" : "controller";
        String name = Json.str(m, "name", null);
        String version = Json.str(m, "version", null);
        if (c.role != Client.Role.NONE) {
            Log.warn("Ignoring a second handshake from " + c.who() + " (" + label + ")");
            return;
        }
        String session = Json.str(m, "sessionId", "");
        if (session.isBlank() || !isOpenSession(session)) {
            Log.info("Ignoring " + label + " missing session id: " + name + ", version: " + version);
            reject(c, "Missing session id");
            return;
        }
        Set<String> secrets = role == Client.Role.BOT ? config.botSecrets : config.controllerSecrets;
        if (!secrets.isEmpty() && !secrets.contains(Json.str(m, "secret", null))) {
            Log.info("Ignoring " + label + " using invalid secret: " + name + ", version: " + version);
            reject(c, "Invalid secret");
            return;
        }
        if (name == null || version == null) {
            Log.error("Invalid message: " + abbreviate(Json.write(m)) + " (name and version are required)");
            return;
        }
        c.role = role;
        c.name = name;
        c.version = version;
        if (role == Client.Role.BOT) {
            c.info = botInfo(c, m);
            Log.info("Bot joined: " + c.who());
            broadcastBotList();
        } else {
            Log.info((role == Client.Role.OBSERVER ? "Observer" : "Controller") + " joined: " + c.who());
            c.send(botListUpdate());
        }
    }

    private void reject(Client c, String reason) {
        c.open = false; // nothing more is sent to it, nor taken from it
        c.link.close(1008, reason);
    }

    private boolean isOpenSession(String id) {
        for (Client o : clients) {
            if (o.sessionId.equals(id)) {
                return true;
            }
        }
        return false;
    }

    /** A bot's handshake fields of the proper kinds; the three lists are always there. */
    private static Map<String, Object> botInfo(Client c, Map<String, Object> m) {
        Map<String, Object> info = Json.obj("sessionId", c.sessionId, "name", c.name, "version", c.version,
            "authors", strings(m.get("authors")));
        copyString(m, info, "description");
        copyString(m, info, "homepage");
        info.put("countryCodes", strings(m.get("countryCodes")));
        info.put("gameTypes", strings(m.get("gameTypes")));
        copyString(m, info, "platform");
        copyString(m, info, "programmingLang");
        Map<String, Object> pos = Json.object(m.get("initialPosition"));
        if (pos != null) {
            Map<String, Object> p = Json.obj();
            for (String k : new String[] {"x", "y", "direction"}) {
                Object v = pos.get(k);
                if (v instanceof Long || v instanceof Double) {
                    p.put(k, ((Number) v).doubleValue());
                }
            }
            info.put("initialPosition", p);
        }
        if (m.get("teamId") instanceof Long) {
            info.put("teamId", m.get("teamId"));
        }
        copyString(m, info, "teamName");
        copyString(m, info, "teamVersion");
        if (m.get("isDroid") instanceof Boolean) {
            info.put("isDroid", m.get("isDroid"));
        }
        if (m.get("debuggerAttached") instanceof Boolean) {
            info.put("debuggerAttached", m.get("debuggerAttached"));
        }
        return info;
    }

    private static List<Object> strings(Object v) {
        List<Object> out = new ArrayList<>();
        List<Object> in = Json.array(v);
        if (in != null) {
            for (Object o : in) {
                if (o instanceof String) {
                    out.add(o);
                }
            }
        }
        return out;
    }

    private static void copyString(Map<String, Object> from, Map<String, Object> to, String key) {
        if (from.get(key) instanceof String) {
            to.put(key, from.get(key));
        }
    }

    private String botListUpdate() {
        List<Object> bots = new ArrayList<>();
        for (Client c : clients) {
            if (c.role == Client.Role.BOT && c.open) {
                Map<String, Object> b = Json.obj();
                b.putAll(c.info);
                b.put("host", c.host);
                b.put("port", (long) c.port);
                bots.add(b);
            }
        }
        return Json.write(Json.obj("type", "BotListUpdate", "bots", bots));
    }

    private void broadcastBotList() {
        toObservers(botListUpdate());
    }

    /** Sends to every observer and controller. */
    void toObservers(String text) {
        for (Client c : clients) {
            if (c.isObserver()) {
                c.send(text);
            }
        }
    }

    private void startGame(Client from, Map<String, Object> m) {
        String reason = startGameProblem(m);
        Setup setup = null;
        if (reason == null) {
            try {
                setup = Setup.parse(m.get("gameSetup"));
            } catch (Setup.Invalid e) {
                reason = e.getMessage();
            }
        }
        if (reason != null) {
            // Refused: nothing is sent, the stored setup and a running game stay as they are.
            Log.warn("Rejecting start-game request: " + reason);
            Log.error("Web socket error");
            Log.error("Bot error: client: /" + from.host + ":" + from.port + ", message: " + reason);
            return;
        }
        List<Client> bots = new ArrayList<>();
        for (Object a : Json.array(m.get("botAddresses"))) {
            Client b = matchAddress(Json.object(a), bots);
            if (b != null) {
                bots.add(b);
            }
        }
        lastSetup = setup.json();
        if (bots.isEmpty()) {
            Log.warn("StartGame: no connected bot has any of the given addresses; nothing started");
            return;
        }
        if (game != null && game.state != Game.State.OVER) {
            Log.info("Aborting game");
            game.abort();
        }
        game = new Game(this, setup, bots, config.initialPositions, config.seed, tps);
        game.setDebugMode(Boolean.TRUE.equals(m.get("debugMode")));
        game.announce(System.nanoTime());
    }

    /**
     * The first reason, in this order, to refuse a StartGame as the reference server words it; null
     * when none applies. Values of the wrong kind are left to {@link Setup#parse}.
     */
    private String startGameProblem(Map<String, Object> m) {
        Map<String, Object> s = Json.object(m.get("gameSetup"));
        if (s == null) {
            return "gameSetup is required";
        }
        List<Object> addresses = Json.array(m.get("botAddresses"));
        if (addresses == null || addresses.isEmpty()) {
            return "botAddresses must not be empty";
        }
        Object[][] limits = {
            {"numberOfRounds", 1L, ">= 1"}, {"arenaWidth", 1L, "> 0"}, {"arenaHeight", 1L, "> 0"},
            {"minNumberOfParticipants", 1L, ">= 1"}, {"turnTimeout", 1L, "> 0"}, {"readyTimeout", 1L, "> 0"}};
        for (Object[] l : limits) {
            Object v = s.get((String) l[0]);
            if (v instanceof Number && ((Number) v).doubleValue() < (Long) l[1]) {
                return l[0] + " must be " + l[2];
            }
        }
        Object type = s.get("gameType");
        if (type instanceof String && !config.gameTypes.contains(type)) {
            return "unsupported gameType: " + type;
        }
        return null;
    }

    /** The bot connection at {@code address} ({host, port}; host resolved, so "localhost" works). */
    private Client matchAddress(Map<String, Object> address, List<Client> taken) {
        if (address == null || !(address.get("host") instanceof String) || !(address.get("port") instanceof Long)) {
            return null;
        }
        InetAddress wanted;
        try {
            wanted = InetAddress.getByName((String) address.get("host"));
        } catch (UnknownHostException e) {
            return null;
        }
        long port = (Long) address.get("port");
        for (Client c : clients) {
            if (c.role == Client.Role.BOT && c.open && c.port == port && !taken.contains(c)) {
                try {
                    if (InetAddress.getByName(c.host).equals(wanted)) {
                        return c;
                    }
                } catch (UnknownHostException e) {
                    // An IP literal always resolves.
                }
            }
        }
        return null;
    }

    /**
     * ChangeTps: the pace of this and later games. The same value as now changes nothing; 0 pauses a
     * running game; leaving 0 resumes a game that is paused; any other value applies from the next turn.
     */
    private void changeTps(Map<String, Object> m) {
        Object tps = m.get("tps");
        if (!(tps instanceof Long) || (Long) tps != (int) (long) (Long) tps) {
            Log.error("Error when passing message: ChangeTps: tps must be an integer");
            return;
        }
        int value = (int) (long) (Long) tps;
        Log.info("TPS is requested to change to " + value);
        boolean running = game != null && game.state != Game.State.OVER;
        int current = running ? game.tps : this.tps;
        if (value == current) {
            return;
        }
        this.tps = value;
        toObservers(Json.write(Json.obj("type", "TpsChangedEvent", "tps", (long) value)));
        if (!running) {
            return;
        }
        game.tps = value;
        if (value == 0) {
            game.pause("pause");
        } else if (current == 0) {
            game.resume(System.nanoTime(), false);
        }
    }

    private static String abbreviate(String s) {
        return s.length() <= 200 ? s : s.substring(0, 200) + "...";
    }
}
