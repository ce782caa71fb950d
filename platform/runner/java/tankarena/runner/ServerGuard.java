package tankarena.runner;

import java.io.IOException;
import java.io.InputStream;
import java.io.PipedInputStream;
import java.io.PipedOutputStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.util.Arrays;

/**
 * Runs a server's main class in this JVM and ends the JVM when its standard input ends: the embedded
 * server's life is tied to the runner that started it. The runner holds the only write end of this
 * process's standard input, so the input ends when the runner's JVM ends in any way, SIGKILL
 * included, and the server goes with it. Every line of input is passed on to the server (which
 * reads "quit" itself); the server sees its input end only when this process ends anyway.
 *
 * <p>Usage: {@code java -cp <server jar>:<runner jar> tankarena.runner.ServerGuard <main class> <server
 * arguments>...}
 */
public final class ServerGuard {
    private ServerGuard() {}

    public static void main(String[] args) throws Throwable {
        if (args.length == 0) {
            System.err.println("usage: ServerGuard <main class> [arguments...]");
            System.exit(2);
        }
        InputStream real = System.in;
        PipedOutputStream toServer = new PipedOutputStream();
        System.setIn(new PipedInputStream(toServer, 4096));
        Thread watcher = new Thread(() -> {
            byte[] buf = new byte[512];
            try {
                int n;
                while ((n = real.read(buf)) >= 0) {
                    toServer.write(buf, 0, n);
                    toServer.flush();
                }
            } catch (IOException e) {
                // A broken input is an ended one.
            }
            System.exit(0);
        }, "parent-watch");
        watcher.setDaemon(true);
        watcher.start();

        Method main = Class.forName(args[0]).getMethod("main", String[].class);
        try {
            main.invoke(null, (Object) Arrays.copyOfRange(args, 1, args.length));
        } catch (InvocationTargetException e) {
            throw e.getCause();
        }
    }
}
