package tankarena.testing;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

/**
 * A child process under test: its standard output and error are collected line by line on reader
 * threads, and every wait on it has a deadline. Every Proc is ended, with its descendants, by
 * {@link #killAll} when the test case finishes, whatever happened.
 */
public final class Proc {
    private static final List<Proc> STARTED = new ArrayList<>();

    private final Process process;
    private final List<String> out = new ArrayList<>();
    private final List<String> err = new ArrayList<>();
    private final LinkedBlockingQueue<String> fresh = new LinkedBlockingQueue<>();
    private final LinkedBlockingQueue<String> freshErr = new LinkedBlockingQueue<>();
    private final Thread outReader;
    private final Thread errReader;

    private Proc(Process process, Predicate<String> lastLineRead) {
        this.process = process;
        this.outReader = pump(process.getInputStream(), out, lastLineRead);
        this.errReader = pump(process.getErrorStream(), err, null);
    }

    public static Proc start(List<String> command, Path dir, Map<String, String> env) throws IOException {
        return start(command, dir, env, null);
    }

    /**
     * Like {@link #start(List, Path, Map)}, but stdout is read only up to and including the first
     * line that matches {@code lastLineRead}; after it the pipe stays open and undrained, as with a
     * parent that stopped reading.
     */
    public static Proc start(List<String> command, Path dir, Map<String, String> env, Predicate<String> lastLineRead)
            throws IOException {
        return start(command, dir, env, lastLineRead, false);
    }

    /** Like {@link #start(List, Path, Map)}, with standard input a pipe that {@link #send} writes to. */
    public static Proc startWithInput(List<String> command) throws IOException {
        return start(command, null, null, null, true);
    }

    private static Proc start(List<String> command, Path dir, Map<String, String> env, Predicate<String> lastLineRead,
            boolean pipeInput) throws IOException {
        ProcessBuilder pb = new ProcessBuilder(command);
        if (dir != null) {
            pb.directory(dir.toFile());
        }
        if (env != null) {
            pb.environment().putAll(env);
        }
        if (!pipeInput) {
            pb.redirectInput(ProcessBuilder.Redirect.from(new java.io.File("/dev/null")));
        }
        Proc p = new Proc(pb.start(), lastLineRead);
        synchronized (STARTED) {
            STARTED.add(p);
        }
        return p;
    }

    private Thread pump(InputStream stream, List<String> sink, Predicate<String> lastLineRead) {
        boolean isOut = stream == process.getInputStream();
        Thread t = new Thread(() -> {
            BufferedReader r = new BufferedReader(new InputStreamReader(stream, StandardCharsets.UTF_8));
            try {
                String line;
                while ((line = r.readLine()) != null) {
                    synchronized (this) {
                        sink.add(line);
                    }
                    (isOut ? fresh : freshErr).add(line);
                    if (lastLineRead != null && lastLineRead.test(line)) {
                        return; // left open on purpose: nobody reads the rest
                    }
                }
                r.close();
            } catch (IOException e) {
                // The process is gone.
            }
        });
        t.setDaemon(true);
        t.start();
        return t;
    }

    /** Waits for an output line (stdout) matching {@code wanted}; null when none came in time. */
    public String awaitLine(Predicate<String> wanted, long timeoutMs) throws InterruptedException {
        return Waits.first(fresh, wanted, timeoutMs);
    }

    /** Like {@link #awaitLine}, for standard error. */
    public String awaitErrLine(Predicate<String> wanted, long timeoutMs) throws InterruptedException {
        return Waits.first(freshErr, wanted, timeoutMs);
    }

    /** The exit code, or null when the process still runs after {@code timeoutMs}. */
    public Integer awaitExit(long timeoutMs) throws InterruptedException {
        if (!process.waitFor(timeoutMs, TimeUnit.MILLISECONDS)) {
            return null;
        }
        // The readers end at end of stream, right after the exit; wait for them so no line is missed.
        outReader.join(5000);
        errReader.join(5000);
        return process.exitValue();
    }

    /** Writes {@code line} and a line feed to standard input (a Proc from {@link #startWithInput}). */
    public void send(String line) throws IOException {
        java.io.OutputStream in = process.getOutputStream();
        in.write((line + "\n").getBytes(StandardCharsets.UTF_8));
        in.flush();
    }

    /** SIGTERM to this process only. */
    public void terminate() {
        process.destroy();
    }

    public long pid() {
        return process.pid();
    }

    public synchronized List<String> stdout() {
        return new ArrayList<>(out);
    }

    public synchronized List<String> stderr() {
        return new ArrayList<>(err);
    }

    public String describe() {
        return "stdout:\n  " + String.join("\n  ", stdout()) + "\nstderr:\n  " + String.join("\n  ", stderr());
    }

    /** Ends every process this test started, and anything they started, by process id. */
    public static void killAll() {
        List<Proc> all;
        synchronized (STARTED) {
            all = new ArrayList<>(STARTED);
            STARTED.clear();
        }
        for (Proc p : all) {
            p.process.descendants().forEach(ProcessHandle::destroyForcibly);
            p.process.destroyForcibly();
            try {
                p.process.waitFor(5, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    /** Processes whose executable lies under {@code dir}: the bots copied there for one case. */
    public static List<ProcessHandle> runningUnder(Path dir) {
        String prefix = dir.toAbsolutePath().normalize() + "/";
        List<ProcessHandle> found = new ArrayList<>();
        ProcessHandle.allProcesses().forEach(h -> {
            if (h.isAlive() && h.info().command().map(c -> c.startsWith(prefix)).orElse(false)) {
                found.add(h);
            }
        });
        return found;
    }

    /** Waits up to {@code timeoutMs} for the processes under {@code dir} to be gone; gives those left. */
    public static List<ProcessHandle> awaitNoneUnder(Path dir, long timeoutMs) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        for (ProcessHandle h : runningUnder(dir)) {
            long left = deadline - System.nanoTime();
            if (left <= 0) {
                break;
            }
            try {
                h.onExit().get(left, TimeUnit.NANOSECONDS);
            } catch (java.util.concurrent.ExecutionException | java.util.concurrent.TimeoutException e) {
                // Still running: reported by the scan below.
            }
        }
        return runningUnder(dir);
    }
}
