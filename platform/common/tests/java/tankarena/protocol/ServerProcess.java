package tankarena.protocol;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import tankarena.testing.Cases;
import tankarena.testing.Proc;

/**
 * The server JAR (system property platform.serverJar) running as a child process for one test.
 *
 * <pre>
 *   try (ServerProcess server = ServerProcess.start()) {          // --port 0: any free port
 *       TestObserver ctl = TestObserver.join(server.port(), ...);
 *   }
 * </pre>
 *
 * {@link #start} waits for the readiness line and reads the port from it. The process is a
 * {@link Proc}, so it ends with the test case whatever happens.
 */
public final class ServerProcess implements AutoCloseable {
    private static final Pattern READY = Pattern.compile("Starting server on port (\\d+) with supporting game type\\(s\\): ");

    private final Proc proc;
    private final int port;

    private ServerProcess(Proc proc, int port) {
        this.proc = proc;
        this.port = port;
    }

    /** Starts the server with {@code --port 0} and {@code args}; waits up to 10 s for readiness. */
    public static ServerProcess start(String... args) throws IOException, InterruptedException {
        List<String> all = new ArrayList<>(Arrays.asList("--port", "0"));
        all.addAll(Arrays.asList(args));
        return startExactly(all);
    }

    /** Starts the server with exactly {@code args}; waits up to 10 s for readiness. */
    public static ServerProcess startExactly(List<String> args) throws IOException, InterruptedException {
        return startExactly(args, false);
    }

    /** Like {@link #start}, with standard input a pipe ({@code proc().send(line)}). */
    public static ServerProcess startWithInput(String... args) throws IOException, InterruptedException {
        List<String> all = new ArrayList<>(Arrays.asList("--port", "0"));
        all.addAll(Arrays.asList(args));
        return startExactly(all, true);
    }

    private static ServerProcess startExactly(List<String> args, boolean pipeInput)
            throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(Arrays.asList("java", "-jar", serverJar().toString()));
        command.addAll(args);
        Proc p = pipeInput ? Proc.startWithInput(command) : Proc.start(command, null, null);
        String line = p.awaitLine(l -> READY.matcher(l).find(), 10_000);
        if (line == null) {
            p.terminate();
            throw new IOException("server did not print its readiness line within 10 s\n" + p.describe());
        }
        Matcher m = READY.matcher(line);
        m.find();
        return new ServerProcess(p, Integer.parseInt(m.group(1)));
    }

    public static Path serverJar() {
        return Cases.setting("platform.serverJar");
    }

    public int port() {
        return port;
    }

    public String url() {
        return "ws://localhost:" + port;
    }

    public Proc proc() {
        return proc;
    }

    /** SIGTERM, then waits up to 5 s for the exit. */
    @Override
    public void close() {
        proc.terminate();
        try {
            proc.awaitExit(5000);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
