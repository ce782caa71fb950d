package tankarena.server;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.BindException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.channels.ServerSocketChannel;
import java.nio.charset.StandardCharsets;
import java.util.LinkedHashSet;
import java.util.Set;

import tankarena.text.LogText;

/**
 * Entry point: {@code java -jar robocode-tankroyale-server-0.35.5-all.jar [options]}, the options of
 * the Tank Royale server plus {@code --seed}.
 *
 * Start-up is kept short: the listening socket is bound with plain NIO and the readiness line is
 * printed before Jetty is loaded; connections made meanwhile wait in the listen backlog. No lambdas
 * on this path (each first use costs the JVM milliseconds of bootstrapping).
 */
public final class ServerMain {
    private ServerMain() {}

    /** The JAR's file name stays the one test programs look for, whatever version it announces. */
    static final String JAR_NAME = "robocode-tankroyale-server-0.35.5-all.jar";
    static final long DEFAULT_SEED = 20_240_501L;

    static final String USAGE = String.join("\n",
        "Usage: java -jar " + JAR_NAME + " [options]",
        "",
        "Options:",
        "  -p, --port=<port>              port to listen on, 1000-65535, or 0 for any free port (default 7654)",
        "  -g, --games=<types>            comma-separated game types announced and accepted in StartGame",
        "                                 (default " + GameServer.DEFAULT_GAME_TYPES + ")",
        "  -c, --controller-secrets=<s>   comma-separated secrets required from observers and controllers",
        "  -b, --bot-secrets=<s>          comma-separated secrets required from bots",
        "  -i, --enable-initial-position  let bots choose their start position (handshake initialPosition)",
        "  -t, --tps=<n>                  turns per second (default 30); -1 or 0: as fast as the bots answer.",
        "                                 A game whose setup has defaultTurnsPerSecond -1 is never paced",
        "      --debug-mode, --no-debug-mode            announce debug mode as supported (default) or not",
        "      --breakpoint-mode, --no-breakpoint-mode  announce breakpoint mode as supported (default) or",
        "                                 not; without it, bots with a debugger attached get no breakpoints",
        "      --announce-version=<v>     the version in the handshake and --version (default "
            + GameServer.VERSION + ")",
        "      --seed=<n>                 seed of start positions and other random choices (default "
            + DEFAULT_SEED + ")",
        "      --trace-messages=<file>    write every message taken or sent, one JSON line each, to <file>",
        "  -v, --version                  print the version and exit",
        "  -h, --help                     print this help and exit",
        "",
        "Listens on 127.0.0.1 only. Type \"quit\" on standard input to stop (exit code 1, as the reference",
        "server); SIGTERM stops it too. A line \"seed <n>\" on standard input (ours) sets the seed of the",
        "games started after it, answered by the line \"Seed of the next games: <n>\".");

    /** A usage error: message on stderr, exit code 1. */
    static final class UsageError extends Exception {
        private static final long serialVersionUID = 1L;

        UsageError(String message) {
            super(message);
        }
    }

    /** What the command line asks for beyond the configuration: help or version. */
    static final class Parsed {
        final GameServer.Config config = new GameServer.Config();
        boolean help;
        boolean version;
    }

    public static void main(String[] args) {
        Parsed p;
        try {
            p = parse(args);
        } catch (UsageError e) {
            System.err.println("Error: " + LogText.escape(e.getMessage()));
            System.err.println(USAGE);
            System.exit(1);
            return;
        }
        if (p.help) {
            System.out.println(USAGE);
            System.exit(0);
        }
        if (p.version) {
            System.out.println(LogText.escape(banner(p.config)));
            System.exit(0);
        }
        run(p.config);
    }

    static Parsed parse(String[] args) throws UsageError {
        Parsed p = new Parsed();
        GameServer.Config c = p.config;
        c.port = 7654;
        c.seed = DEFAULT_SEED;
        String games = GameServer.DEFAULT_GAME_TYPES;
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            String name = a;
            String value = null;
            int eq = a.indexOf('=');
            if (a.startsWith("--") && eq > 0) {
                name = a.substring(0, eq);
                value = a.substring(eq + 1);
            } else if (a.length() > 2 && a.charAt(0) == '-' && a.charAt(1) != '-') {
                name = a.substring(0, 2); // "-p7654"
                value = a.substring(2);
            }
            switch (name) {
                case "-h":
                case "--help":
                    noValue(name, value);
                    p.help = true;
                    break;
                case "-v":
                case "--version":
                    noValue(name, value);
                    p.version = true;
                    break;
                case "-i":
                case "--enable-initial-position":
                    noValue(name, value);
                    c.initialPositions = true;
                    break;
                case "--debug-mode":
                case "--no-debug-mode":
                    noValue(name, value);
                    c.debugModeSupported = name.equals("--debug-mode");
                    break;
                case "--breakpoint-mode":
                case "--no-breakpoint-mode":
                    noValue(name, value);
                    c.breakpointModeSupported = name.equals("--breakpoint-mode");
                    break;
                default:
                    if (value == null) {
                        if (i + 1 >= args.length) {
                            throw new UsageError(isOption(name) ? "option " + name + " requires a value"
                                : "no such option: " + a);
                        }
                        if (isOption(name)) {
                            value = args[++i];
                        }
                    }
                    switch (name) {
                        case "-p":
                        case "--port":
                            c.port = port(value);
                            break;
                        case "-g":
                        case "--games":
                            games = value;
                            break;
                        case "-c":
                        case "--controller-secrets":
                            c.controllerSecrets = list(value);
                            break;
                        case "-b":
                        case "--bot-secrets":
                            c.botSecrets = list(value);
                            break;
                        case "-t":
                        case "--tps":
                            c.tps = (int) integer(name, value, Integer.MIN_VALUE, Integer.MAX_VALUE);
                            break;
                        case "--announce-version":
                            if (value.isBlank()) {
                                throw new UsageError("option " + name + " needs a version, e.g. 1.1.0");
                            }
                            c.version = value.trim();
                            break;
                        case "--seed":
                            c.seed = integer(name, value, Long.MIN_VALUE, Long.MAX_VALUE);
                            break;
                        case "--trace-messages":
                            c.traceFile = value;
                            break;
                        default:
                            throw new UsageError("no such option: " + a);
                    }
            }
        }
        Set<String> types = list(games);
        if (types.isEmpty()) {
            throw new UsageError("--games needs at least one game type");
        }
        c.gameTypes.addAll(types);
        return p;
    }

    private static boolean isOption(String name) {
        switch (name) {
            case "-p": case "--port": case "-g": case "--games": case "-c": case "--controller-secrets":
            case "-b": case "--bot-secrets": case "-t": case "--tps": case "--seed": case "--trace-messages":
            case "--announce-version":
                return true;
            default:
                return false;
        }
    }

    private static void noValue(String name, String value) throws UsageError {
        if (value != null && !value.isEmpty()) {
            throw new UsageError("option " + name + " does not take a value");
        }
    }

    private static int port(String text) throws UsageError {
        long p;
        try {
            p = Long.parseLong(text.trim());
        } catch (NumberFormatException e) {
            p = -1;
        }
        if (p != 0 && (p < 1000 || p > 65535)) {
            throw new UsageError("Port must be a number between 1000 and 65535 (or 0 for any free port), got \""
                + text + "\"");
        }
        return (int) p;
    }

    private static long integer(String name, String text, long min, long max) throws UsageError {
        try {
            long v = Long.parseLong(text.trim());
            if (v >= min && v <= max) {
                return v;
            }
        } catch (NumberFormatException e) {
            // Reported below.
        }
        throw new UsageError("option " + name + " needs an integer"
            + (min <= Integer.MIN_VALUE ? "" : " from " + min + " to " + max) + ", got \"" + text + "\"");
    }

    /** Comma-separated items, white space removed, empty ones dropped, first occurrence order. */
    static Set<String> list(String text) {
        Set<String> out = new LinkedHashSet<>();
        for (String item : text.split(",")) {
            StringBuilder sb = new StringBuilder();
            for (int i = 0; i < item.length(); i++) {
                if (!Character.isWhitespace(item.charAt(i))) {
                    sb.append(item.charAt(i));
                }
            }
            if (sb.length() > 0) {
                out.add(sb.toString());
            }
        }
        return out;
    }

    static String banner(GameServer.Config config) {
        return "Robocode Tank Royale Server " + config.version + " (offline stand-in)";
    }

    private static void run(GameServer.Config config) {
        // IPv4 only: the listener is plain 127.0.0.1, and no dual-stack set-up is paid for.
        System.setProperty("java.net.preferIPv4Stack", "true");
        System.setProperty("org.eclipse.jetty.util.log.class", "tankarena.server.QuietJettyLog");
        System.setProperty("org.eclipse.jetty.util.log.announce", "false");

        Trace trace = null;
        if (config.traceFile != null) {
            try {
                trace = Trace.open(config.traceFile);
            } catch (IOException e) {
                System.err.println(LogText.escape("Error: cannot write the message trace " + config.traceFile + ": " + e));
                System.exit(1);
                return;
            }
        }
        ServerSocketChannel channel;
        int port;
        try {
            channel = ServerSocketChannel.open();
            channel.bind(new InetSocketAddress(InetAddress.getByAddress(new byte[] {127, 0, 0, 1}), config.port), 128);
            port = ((InetSocketAddress) channel.getLocalAddress()).getPort();
        } catch (BindException e) {
            System.err.println("Error: cannot listen on 127.0.0.1:" + config.port + ": port " + config.port
                + " is already in use (" + e.getMessage() + ")");
            System.exit(1);
            return;
        } catch (IOException e) {
            System.err.println("Error: cannot listen on 127.0.0.1:" + config.port + ": " + e.getMessage());
            System.exit(1);
            return;
        }

        Log.direct(banner(config));
        Log.direct(Log.stamp("[INFO]", config.botSecrets.isEmpty() && config.controllerSecrets.isEmpty()
            ? "Server secrets: DISABLED"
            : "Server secrets: ENABLED (controllers=" + config.controllerSecrets.size() + ", bots="
                + config.botSecrets.size() + ")"));
        GameServer server = new GameServer(config, trace);
        try {
            WebSocketTransport.start(channel, server);
        } catch (Exception e) {
            Log.error("Cannot start the WebSocket server: " + e);
            Log.flush(2000);
            System.exit(1);
            return;
        }
        // The readiness line only once Jetty is up: a client that connects the moment it reads the
        // line is upgraded and handshaken at once.
        Log.direct(Log.stamp("[INFO]", "Starting server on port " + port + " with supporting game type(s): "
            + String.join(", ", config.gameTypes)));
        Log.startBackground();
        watchStandardInput(config);
        if (trace == null) {
            SelfProbe.start(port);
        }
        server.run();
    }

    /**
     * A line "quit" (any case, surrounding blanks ignored) stops the server; end of input does not. A
     * line "seed <n>" sets the seed of every game started after it, so that one server can play many
     * reproducible games, each from a seed of its own; the answer line tells the sender that the seed
     * is in place before it starts the next game. The reference server has no such command: a client
     * that gets no answer knows its games are not seeded.
     */
    static final String SEED_SET = "Seed of the next games: ";

    private static void setSeed(GameServer.Config config, String value) {
        try {
            config.seed = Long.parseLong(value);
            Log.info(SEED_SET + config.seed);
        } catch (NumberFormatException e) {
            Log.warn("Ignored on standard input: seed \"" + value + "\" is not an integer");
        }
    }

    private static void watchStandardInput(GameServer.Config config) {
        Thread t = new Thread("stdin") {
            @Override
            public void run() {
                BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
                try {
                    String line;
                    while ((line = in.readLine()) != null) {
                        String command = line.trim();
                        if (command.equalsIgnoreCase("quit")) {
                            Log.info("Stopping server");
                            Log.flush(1000);
                            System.exit(1);
                        }
                        if (command.regionMatches(true, 0, "seed ", 0, 5)) {
                            setSeed(config, command.substring(5).trim());
                        }
                    }
                } catch (IOException e) {
                    // No standard input: nothing to watch.
                }
            }
        };
        t.setDaemon(true);
        t.start();
    }
}
