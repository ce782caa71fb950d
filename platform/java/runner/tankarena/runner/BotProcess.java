package tankarena.runner;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.function.IntConsumer;

/**
 * A running bot. Its standard output and error are merged and forwarded line by line to the runner's
 * log with the prefix "[bot NAME] ", so they can never be mistaken for (or split) an event line.
 *
 * Every bot started here is also kept in a process-wide set that a shutdown hook empties: a runner
 * ended by SIGTERM (or SIGINT) still stops its bots before the JVM goes.
 */
final class BotProcess {
    /** Forwarded bot lines are cut here; a bot printing megabytes on one line must not flood the log. */
    static final int MAX_FORWARDED_LINE = 2000;
    static final long STOP_GRACE_MS = 2000;

    private static final Set<BotProcess> LIVE = new LinkedHashSet<>();
    private static boolean hookInstalled;
    private static boolean shuttingDown;

    final String name;
    private final Process process;

    private BotProcess(String name, Process process) {
        this.name = name;
        this.process = process;
    }

    /**
     * Starts the bot in its directory with SERVER_URL in its environment. {@code onExit} gets the exit
     * code (128 + signal for a killed bot) once the bot has ended and its output is drained.
     */
    static BotProcess start(String name, Path dir, Path exe, String serverUrl, PrintStream log,
                            IntConsumer onExit) throws IOException {
        ProcessBuilder pb = new ProcessBuilder(exe.toString());
        pb.directory(dir.toFile());
        pb.environment().put("SERVER_URL", serverUrl);
        pb.redirectErrorStream(true);
        pb.redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")));
        BotProcess bot;
        synchronized (LIVE) {
            if (shuttingDown) {
                throw new IOException("the runner is shutting down");
            }
            installHook();
            bot = new BotProcess(name, pb.start());
            LIVE.add(bot);
        }
        Thread pump = new Thread("bot-output-" + name) {
            @Override
            public void run() {
                bot.forwardOutput(log);
                int code = bot.awaitExit();
                synchronized (LIVE) {
                    LIVE.remove(bot);
                }
                onExit.accept(code);
            }
        };
        pump.setDaemon(true);
        pump.start();
        return bot;
    }

    long pid() {
        return process.pid();
    }

    private void forwardOutput(PrintStream log) {
        try (BufferedReader r = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            String line;
            while ((line = r.readLine()) != null) {
                if (line.length() > MAX_FORWARDED_LINE) {
                    line = line.substring(0, MAX_FORWARDED_LINE) + " [...]";
                }
                log.println("[bot " + name + "] " + line); // one println: lines never interleave
            }
        } catch (IOException e) {
            // The pipe broke because the bot is gone; its exit is reported next.
        }
    }

    private int awaitExit() {
        while (true) {
            try {
                return process.waitFor();
            } catch (InterruptedException e) {
                // This daemon thread exists only to report the exit; keep waiting.
            }
        }
    }

    /** SIGTERM, a grace period, then SIGKILL; returns once the bot has ended. */
    void stop() {
        if (!process.isAlive()) {
            return;
        }
        process.destroy();
        try {
            if (!process.waitFor(STOP_GRACE_MS, TimeUnit.MILLISECONDS)) {
                process.destroyForcibly();
                process.waitFor(STOP_GRACE_MS, TimeUnit.MILLISECONDS);
            }
        } catch (InterruptedException e) {
            process.destroyForcibly();
            Thread.currentThread().interrupt();
        }
    }

    private static void installHook() {
        if (hookInstalled) {
            return;
        }
        hookInstalled = true;
        Runtime.getRuntime().addShutdownHook(new Thread("stop-bots") {
            @Override
            public void run() {
                List<BotProcess> bots;
                synchronized (LIVE) {
                    shuttingDown = true;
                    bots = new ArrayList<>(LIVE);
                }
                for (BotProcess b : bots) {
                    b.process.destroy();
                }
                for (BotProcess b : bots) {
                    b.stop();
                }
            }
        });
    }
}
