package tankarena.runner;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.jar.JarFile;

import dev.robocode.tankroyale.runner.BattleException;

/**
 * A game server of the runner's own: the server JAR the runner JAR carries as the resource
 * {@value #RESOURCE}, run in a JVM of its own on a free port (or the one asked for) with the
 * runner's secrets and no pacing ({@code --tps=-1}). It counts as ready once it answers a WebSocket
 * connection with its handshake: up to {@value #READY_ATTEMPTS} attempts, {@value #ATTEMPT_PAUSE_MS} ms
 * apart. Closing it sends "quit" on its standard input, then kills it if it has not ended within 2 s. A
 * server JAR inside the runner JAR is copied to a temporary file, which is removed once the server is
 * ready (its JVM keeps the file open).
 *
 * <p>The server's main class runs under {@link ServerGuard}, which ends the server when its standard
 * input ends: the runner's JVM holds the only write end, so the server never outlives it, even when
 * that JVM is killed with SIGKILL and runs no shutdown hook.
 */
public final class EmbeddedServer implements AutoCloseable {
    public static final String RESOURCE = "robocode-tankroyale-server.jar";
    static final int READY_ATTEMPTS = 10;
    static final long ATTEMPT_PAUSE_MS = 500;
    static final int PROBE_TIMEOUT_MS = 5_000;
    /** The line our server prints once its port accepts connections: a hint to probe at once. */
    private static final String READY_HINT = "Starting server on port";
    /** What is kept of a line of the server's output (the hint is near a line's start; the log clips shorter). */
    static final int OUTPUT_LINE_CLIP = 4096;

    private final Process process;
    private final Path temporaryJar;
    private final int port;
    private final Thread output;
    private final Object readyHint = new Object();
    private boolean hinted; // guarded by readyHint
    private boolean outputEnded; // guarded by readyHint

    private EmbeddedServer(Process process, Path temporaryJar, int port, boolean relay) {
        this.process = process;
        this.temporaryJar = temporaryJar;
        this.port = port;
        this.output = new Thread(() -> readOutput(relay), "embedded-server-output");
        this.output.setDaemon(true);
        this.output.start();
    }

    /**
     * Starts a server and waits until it is ready.
     *
     * @param requestedPort the port, or 0 for a free one
     * @param relay whether the server's output lines go to the log as "[SERVER] line"
     * @throws BattleException when the server JAR is missing, the server ends or never gets ready
     */
    public static EmbeddedServer start(int requestedPort, String controllerSecret, String botSecret, boolean relay)
            throws InterruptedException {
        URL resource = EmbeddedServer.class.getClassLoader().getResource(RESOURCE);
        if (resource == null) {
            throw new BattleException("Failed to start battle: Could not find resource file: " + RESOURCE, null);
        }
        Path temporary = null;
        Process process;
        int port;
        try {
            Path jar;
            if ("file".equals(resource.getProtocol())) {
                jar = Path.of(resource.toURI());
            } else {
                temporary = Files.createTempFile(String.valueOf(System.currentTimeMillis()), ".jar");
                temporary.toFile().deleteOnExit();
                try (InputStream in = resource.openStream()) {
                    Files.copy(in, temporary, StandardCopyOption.REPLACE_EXISTING);
                }
                jar = temporary;
            }
            port = requestedPort != 0 ? requestedPort : freePort();
            List<String> command = new ArrayList<>(List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-cp", jar + java.io.File.pathSeparator + ownLocation(),
                ServerGuard.class.getName(), mainClass(jar),
                "--port=" + port, "--controller-secrets=" + controllerSecret, "--bot-secrets=" + botSecret, "--tps=-1"));
            process = new ProcessBuilder(command).redirectErrorStream(true).start();
        } catch (IOException | URISyntaxException e) {
            deleteQuietly(temporary);
            throw new BattleException("Failed to start battle: cannot start the embedded server: " + e.getMessage(), e);
        }
        EmbeddedServer server = new EmbeddedServer(process, temporary, port, relay);
        boolean ready = false;
        try {
            server.awaitReady();
            ready = true;
        } finally {
            if (!ready) {
                server.close();
            }
        }
        // The server's JVM holds the JAR open from its start on, so the copy can go now: nothing is left
        // behind even when this JVM is killed and runs no clean-up.
        deleteQuietly(temporary);
        return server;
    }

    public int port() {
        return port;
    }

    public String url() {
        return "ws://localhost:" + port;
    }

    public boolean isAlive() {
        return process.isAlive();
    }

    public long pid() {
        return process.pid();
    }

    private void awaitReady() throws InterruptedException {
        for (int attempt = 1; attempt <= READY_ATTEMPTS; attempt++) {
            try {
                ServerSession.open(url(), ServerSession.Role.PROBE, null, PROBE_TIMEOUT_MS, null);
                return;
            } catch (ServerSession.SetupException e) {
                // Not ready yet.
            }
            boolean ended;
            synchronized (readyHint) {
                ended = outputEnded;
            }
            if (ended) {
                // Its output ends with it: give it the moment it takes to be gone.
                process.waitFor(2, TimeUnit.SECONDS);
            }
            if (!process.isAlive()) {
                throw new BattleException("Embedded server process exited unexpectedly with code " + process.exitValue(),
                    null);
            }
            if (attempt < READY_ATTEMPTS) {
                pauseBeforeNextAttempt();
            }
        }
        throw new BattleException("Server at " + url() + " did not become ready after " + READY_ATTEMPTS + " attempts ("
            + READY_ATTEMPTS * ATTEMPT_PAUSE_MS + "ms)", null);
    }

    /** The pause between attempts, cut short when the server says it is listening or when its output ends. */
    private void pauseBeforeNextAttempt() throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(ATTEMPT_PAUSE_MS);
        synchronized (readyHint) {
            while (!hinted && !outputEnded) {
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    return;
                }
                TimeUnit.NANOSECONDS.timedWait(readyHint, left);
            }
            hinted = false;
        }
    }

    private void readOutput(boolean relay) {
        ClippedLines lines = new ClippedLines(process.getInputStream(), OUTPUT_LINE_CLIP);
        try {
            String line;
            while ((line = lines.next()) != null) {
                if (line.contains(READY_HINT)) {
                    synchronized (readyHint) {
                        hinted = true;
                        readyHint.notifyAll();
                    }
                }
                if (relay) {
                    Log.info("[SERVER] " + Log.clip(line));
                }
            }
        } catch (IOException e) {
            // The server is gone.
        } finally {
            try {
                lines.close();
            } catch (IOException e) {
                // Nothing is left to read from it either way.
            }
        }
        synchronized (readyHint) {
            outputEnded = true;
            readyHint.notifyAll();
        }
    }

    /** Asks the server to quit, kills it after 2 s, and removes the copied JAR. */
    @Override
    public void close() {
        if (process.isAlive()) {
            try {
                OutputStream in = process.getOutputStream();
                in.write("quit\n".getBytes(StandardCharsets.US_ASCII));
                in.flush();
            } catch (IOException e) {
                // Its input is closed already: the kill below ends it.
            }
            try {
                if (!process.waitFor(2, TimeUnit.SECONDS)) {
                    process.destroyForcibly();
                    process.waitFor(3, TimeUnit.SECONDS);
                }
            } catch (InterruptedException e) {
                process.destroyForcibly();
                Thread.currentThread().interrupt();
            }
        }
        try {
            process.getOutputStream().close();
        } catch (IOException e) {
            // Nothing left to close.
        }
        try {
            output.join(1_000);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        deleteQuietly(temporaryJar);
    }

    private static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            return s.getLocalPort();
        }
    }

    private static String mainClass(Path jar) throws IOException {
        try (JarFile f = new JarFile(jar.toFile())) {
            String main = f.getManifest() == null ? null : f.getManifest().getMainAttributes().getValue("Main-Class");
            if (main == null) {
                throw new IOException("the server JAR names no main class");
            }
            return main;
        }
    }

    /** The runner's own JAR (or classes directory), which holds {@link ServerGuard}. */
    private static String ownLocation() throws URISyntaxException {
        return Path.of(ServerGuard.class.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
    }

    private static void deleteQuietly(Path p) {
        if (p == null) {
            return;
        }
        try {
            Files.deleteIfExists(p);
        } catch (IOException e) {
            // Left to deleteOnExit.
        }
    }
}
