package tankarena.runner;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * Starts bots from their directories and stops them again. A bot directory {@code <Dir>} is started
 * by its launch script: {@code <Dir>.sh}, else {@code <Dir>.py}, else the first entry (by name) whose
 * name is {@code <Dir>} or starts with {@code <Dir>.}, ignoring case, and which is either named exactly
 * like the directory or starts with "#!". A .sh script runs as {@code bash -c <script>}, a .py script as
 * {@code python <script>}, anything else directly; always in the bot directory, with standard output
 * discarded, standard error kept, and the bot's settings in the environment on top of this process's
 * own (SERVER_URL, SERVER_SECRET, BOT_BOOTED, BOT_NAME, BOT_VERSION, BOT_AUTHORS, ...).
 */
public final class Booter {
    /** Lines of a bot's standard error kept for its exit report; earlier ones are dropped. */
    static final int STDERR_LINES_KEPT = 200;
    static final int STDERR_LINE_CLIP = 2000;

    /** Told when a booted bot's process has ended. */
    public interface ExitListener {
        void exited(Bot bot, int exitCode);
    }

    private final boolean relayOutput;
    private final List<Bot> bots = new ArrayList<>();
    private boolean stopped; // guarded by bots

    /** @param relayOutput whether a bot's standard error is passed on to the log after it exits */
    public Booter(boolean relayOutput) {
        this.relayOutput = relayOutput;
    }

    /** The launch script of the bot directory {@code dir}, or null when it has none. */
    public static Path findScript(Path dir) throws IOException {
        Path abs = dir.toAbsolutePath().normalize();
        String base = abs.getFileName() == null ? "" : abs.getFileName().toString();
        for (String ext : new String[] {".sh", ".py"}) {
            Path p = abs.resolve(base + ext);
            if (Files.isRegularFile(p)) {
                return p;
            }
        }
        String lowerBase = base.toLowerCase(Locale.ROOT);
        List<Path> entries = new ArrayList<>();
        try (DirectoryStream<Path> s = Files.newDirectoryStream(abs)) {
            for (Path p : s) {
                entries.add(p);
            }
        }
        Collections.sort(entries);
        for (Path p : entries) {
            String name = p.getFileName().toString();
            String lower = name.toLowerCase(Locale.ROOT);
            if (!Files.isRegularFile(p) || !(lower.equals(lowerBase) || lower.startsWith(lowerBase + "."))) {
                continue;
            }
            if (lower.equals(lowerBase) || startsWithShebang(p)) {
                return p;
            }
        }
        return null;
    }

    private static boolean startsWithShebang(Path p) {
        try (var in = Files.newInputStream(p)) {
            byte[] two = in.readNBytes(2);
            return two.length == 2 && two[0] == '#' && two[1] == '!';
        } catch (IOException e) {
            return false;
        }
    }

    /**
     * How a bot without a launch script is started, from its platform ("platform" of its configuration,
     * else found from its files: {@code <base>.jar}, {@code .class} or {@code .java} for the JVM,
     * {@code <base>.py} for Python, {@code <base>.cs}, {@code .csproj} or {@code .dll} for .NET); null when
     * no platform is known.
     */
    public static List<String> templateCommand(BotConfig c) {
        String platform = c.platform != null ? c.platform.toLowerCase(Locale.ROOT) : detectedPlatform(c);
        if (platform == null) {
            return null;
        }
        if (platform.contains("jvm") || platform.contains("java") || platform.contains("kotlin")) {
            return List.of("java", "-cp", "../lib/*", c.base + ".java");
        }
        if (platform.contains("dotnet") || platform.contains(".net") || platform.contains("csharp")
                || platform.contains("c#")) {
            return List.of("dotnet", "run", "-c", "Release");
        }
        if (platform.contains("python")) {
            return List.of("python3", c.base + ".py");
        }
        return null;
    }

    private static String detectedPlatform(BotConfig c) {
        String[][] byExtension = {{".jar", "jvm"}, {".class", "jvm"}, {".java", "jvm"}, {".py", "python"},
            {".cs", "dotnet"}, {".csproj", "dotnet"}, {".dll", "dotnet"}};
        for (String[] e : byExtension) {
            if (Files.isRegularFile(c.dir.resolve(c.base + e[0]))) {
                return e[1];
            }
        }
        return null;
    }

    /** How the script is started. */
    public static List<String> command(Path script) {
        String name = script.getFileName().toString().toLowerCase(Locale.ROOT);
        if (name.endsWith(".sh")) {
            return List.of("bash", "-c", script.toString());
        }
        if (name.endsWith(".py")) {
            return List.of("python", script.toString());
        }
        return List.of(script.toString());
    }

    /** The variables a bot gets on top of the environment of this process; absent settings are left out. */
    public static Map<String, String> environment(BotConfig c, String serverUrl, String serverSecret) {
        Map<String, String> env = new LinkedHashMap<>();
        putIfSet(env, "SERVER_URL", serverUrl);
        putIfSet(env, "SERVER_SECRET", serverSecret);
        env.put("BOT_BOOTED", "true");
        env.put("BOT_NAME", c.name);
        env.put("BOT_VERSION", c.version);
        env.put("BOT_AUTHORS", String.join(", ", c.authors));
        putIfSet(env, "BOT_DESCRIPTION", c.description);
        putIfSet(env, "BOT_HOMEPAGE", c.homepage);
        putIfSet(env, "BOT_GAME_TYPES", c.gameTypes == null ? null : String.join(", ", c.gameTypes));
        putIfSet(env, "BOT_COUNTRY_CODES", c.countryCodes == null ? null : String.join(", ", c.countryCodes));
        putIfSet(env, "BOT_PLATFORM", c.platform);
        putIfSet(env, "BOT_PROG_LANG", c.programmingLang);
        putIfSet(env, "BOT_INITIAL_POS", c.initialPosition);
        if (c.teamId != null) {
            env.put("TEAM_ID", String.valueOf(c.teamId));
            putIfSet(env, "TEAM_NAME", c.teamName);
            putIfSet(env, "TEAM_VERSION", c.teamVersion);
        }
        return env;
    }

    private static void putIfSet(Map<String, String> env, String key, String value) {
        if (value != null) {
            env.put(key, value);
        }
    }

    /** Starts the bot of {@code config} with {@code command}; {@code onExit} hears when its process ends. */
    public Bot boot(BotConfig config, List<String> command, String serverUrl, String serverSecret, ExitListener onExit)
            throws IOException {
        ProcessBuilder pb = new ProcessBuilder(command);
        pb.directory(config.dir.toAbsolutePath().normalize().toFile());
        pb.environment().putAll(environment(config, serverUrl, serverSecret));
        pb.redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")));
        pb.redirectOutput(ProcessBuilder.Redirect.DISCARD);
        Bot bot;
        synchronized (bots) {
            if (stopped) {
                throw new IOException("the bots of this battle are being stopped");
            }
            bot = new Bot(config, pb.start());
            bots.add(bot);
        }
        bot.watch(onExit, relayOutput);
        return bot;
    }

    /** The bots booted so far that are still running. */
    public List<Bot> running() {
        List<Bot> alive = new ArrayList<>();
        synchronized (bots) {
            for (Bot b : bots) {
                if (b.process.isAlive()) {
                    alive.add(b);
                }
            }
        }
        return alive;
    }

    /**
     * Stops every bot booted here and refuses to boot more, each with everything it started: SIGTERM to the descendants and then
     * to the bot, up to {@code graceMs} to end, SIGKILL for what is left. Returns once all are gone.
     */
    public void stopAll(long graceMs) {
        List<Bot> all;
        synchronized (bots) {
            stopped = true;
            all = new ArrayList<>(bots);
            bots.clear();
        }
        List<ProcessHandle> targets = new ArrayList<>();
        for (Bot b : all) {
            b.stopping = true;
            List<ProcessHandle> family = new ArrayList<>(b.process.descendants().toList());
            family.add(b.process.toHandle());
            for (ProcessHandle h : family) {
                h.destroy();
            }
            targets.addAll(family);
        }
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(graceMs);
        for (ProcessHandle h : targets) {
            awaitEnd(h, deadline);
        }
        for (Bot b : all) {
            if (b.process.isAlive()) {
                b.process.descendants().forEach(ProcessHandle::destroyForcibly);
            }
        }
        for (ProcessHandle h : targets) {
            if (h.isAlive()) {
                h.destroyForcibly();
            }
        }
        long killDeadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(2);
        for (ProcessHandle h : targets) {
            awaitEnd(h, killDeadline);
        }
    }

    private static void awaitEnd(ProcessHandle h, long deadline) {
        long left = deadline - System.nanoTime();
        if (left <= 0 || !h.isAlive()) {
            return;
        }
        try {
            h.onExit().get(left, TimeUnit.NANOSECONDS);
        } catch (ExecutionException | TimeoutException e) {
            // Still running: the forcible round deals with it.
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** A bot process this booter started. */
    public static final class Bot {
        public final BotConfig config;
        final Process process;
        private final ArrayDeque<String> stderrTail = new ArrayDeque<>();
        private volatile boolean stopping;

        Bot(BotConfig config, Process process) {
            this.config = config;
            this.process = process;
        }

        public long pid() {
            return process.pid();
        }

        /** Whether this bot is being stopped by its booter (so its end is no surprise). */
        public boolean isStopping() {
            return stopping;
        }

        /** The last lines the bot wrote to its standard error. */
        public List<String> stderrTail() {
            synchronized (stderrTail) {
                return new ArrayList<>(stderrTail);
            }
        }

        private void watch(ExitListener onExit, boolean relay) {
            Thread reader = new Thread(this::readStderr, "bot-stderr-" + process.pid());
            reader.setDaemon(true);
            reader.start();
            Thread waiter = new Thread(() -> {
                int code = awaitExit();
                try {
                    // Anything still holding the pipe open (a child the bot left behind) must not hold up the report.
                    reader.join(500);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                List<String> lines = stderrTail();
                if (relay && !lines.isEmpty()) {
                    List<String> relayed = new ArrayList<>();
                    relayed.add("[BOOTER] ERROR: Bot directory: " + config.dir);
                    for (String l : lines) {
                        relayed.add("[BOOTER] " + l);
                    }
                    Log.relay(relayed); // one write: lines of two bots never interleave
                }
                if (onExit != null) {
                    onExit.exited(this, code);
                }
            }, "bot-exit-" + process.pid());
            waiter.setDaemon(true);
            waiter.start();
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

        private void readStderr() {
            ClippedLines lines = new ClippedLines(process.getErrorStream(), STDERR_LINE_CLIP);
            try {
                String line;
                while ((line = lines.next()) != null) {
                    synchronized (stderrTail) {
                        if (stderrTail.size() == STDERR_LINES_KEPT) {
                            stderrTail.removeFirst();
                        }
                        stderrTail.addLast(line);
                    }
                }
            } catch (IOException e) {
                // The pipe broke because the bot is gone.
            } finally {
                try {
                    lines.close();
                } catch (IOException e) {
                    // Nothing is left to read from it either way.
                }
            }
        }
    }
}
