package tankarena.server;

import java.io.IOException;
import java.net.BindException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;

/**
 * Entry point of the arena server: "--port N [--enable-initial-position]".
 *
 * Listens on 127.0.0.1 only. Prints "Starting server on port N ..." once connections are accepted
 * and serves until SIGTERM, when a shutdown hook closes the listener and every client socket.
 * Exit status: 2 for bad arguments, 1 when the port can't be bound.
 */
public final class ServerMain {
    private ServerMain() {}

    static final String USAGE = "usage: java -jar <server jar> --port N [--enable-initial-position]";

    public static void main(String[] args) {
        // IPv4 sockets: the listener then shows up as plain 127.0.0.1, and no dual-stack setup is paid.
        System.setProperty("java.net.preferIPv4Stack", "true");
        int port = -1;
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            if (a.equals("--port") && i + 1 < args.length) {
                port = parsePort(args[++i]);
                if (port < 0) {
                    badUsage("--port needs a number from 1 to 65535, got \"" + args[i] + "\"");
                }
            } else if (a.equals("--enable-initial-position")) {
                // Accepted for compatibility; start positions here always come from the battle seed.
            } else if (a.equals("--help")) {
                System.out.println(USAGE);
                System.exit(0);
            } else {
                badUsage(a.equals("--port") ? "--port needs a value" : "unknown argument \"" + a + "\"");
            }
        }
        if (port < 0) {
            badUsage("--port is required");
        }

        Log.direct("Tank arena stand-in server, protocol: JSON lines over TCP");
        ServerSocket listener;
        try {
            listener = new ServerSocket();
            listener.bind(new InetSocketAddress(InetAddress.getByAddress(new byte[] {127, 0, 0, 1}), port), 50);
        } catch (BindException e) {
            System.err.println("Error: cannot listen on 127.0.0.1:" + port + ": port " + port
                + " is already in use (" + e.getMessage() + ")");
            System.exit(1);
            return;
        } catch (IOException e) {
            System.err.println("Error: cannot listen on 127.0.0.1:" + port + ": " + e.getMessage());
            System.exit(1);
            return;
        }

        Arena arena = new Arena();
        // Anonymous classes rather than lambdas here and below: the first lambda costs the JVM tens
        // of milliseconds of bootstrapping, and start-up time is what callers wait for.
        Runtime.getRuntime().addShutdownHook(new Thread("shutdown") {
            @Override
            public void run() {
                try {
                    listener.close();
                } catch (IOException ignored) {
                    // Exiting anyway.
                }
                arena.shutdown(); // no log line: a full output pipe must not hold up the exit
            }
        });

        Log.direct("Listening on 127.0.0.1:" + port);
        Log.direct("Starting server on port " + port + " with supporting game type(s): classic");
        Log.startBackground();

        while (true) {
            Socket s;
            try {
                s = listener.accept();
            } catch (IOException e) {
                if (listener.isClosed()) {
                    return; // shutting down
                }
                Log.info("accept failed: " + e.getMessage());
                continue;
            }
            Thread t = new Thread("client") {
                @Override
                public void run() {
                    try {
                        arena.serve(new Connection(s));
                    } catch (IOException e) {
                        try {
                            s.close();
                        } catch (IOException ignored) {
                            // Nothing more to do for a socket that failed to set up.
                        }
                    }
                }
            };
            t.setDaemon(true);
            t.start();
        }
    }

    private static int parsePort(String text) {
        if (text.isEmpty() || text.length() > 5) {
            return -1;
        }
        for (int i = 0; i < text.length(); i++) {
            if (text.charAt(i) < '0' || text.charAt(i) > '9') {
                return -1;
            }
        }
        int p = Integer.parseInt(text);
        return p >= 1 && p <= 65535 ? p : -1;
    }

    private static void badUsage(String problem) {
        System.err.println("Error: " + problem);
        System.err.println(USAGE);
        System.exit(2);
    }
}
