package dev.robocode.tankroyale.runner;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.SplittableRandom;
import java.util.function.Consumer;

import dev.robocode.tankroyale.client.model.BotListUpdate;
import dev.robocode.tankroyale.client.model.Features;
import dev.robocode.tankroyale.intent.IntentDiagnosticsProxy;
import dev.robocode.tankroyale.intent.IntentStore;
import tankarena.runner.BotConfig;
import tankarena.runner.Booter;
import tankarena.runner.Data;
import tankarena.runner.EmbeddedServer;
import tankarena.runner.GameRecorder;
import tankarena.runner.Log;
import tankarena.runner.ServerSession;
import tankarena.runner.Wire;

/**
 * Runs battles of bots on a game server: boots each bot from its directory, waits until the server
 * lists all of them, starts the game as the server's controller, follows it as an observer and
 * gives the results. Every bot a battle booted is stopped when its battle handle is closed, when the
 * runner is closed, and when the JVM shuts down.
 *
 * <pre>
 * try (BattleRunner runner = BattleRunner.create(b -&gt; b.externalServer("ws://localhost:7654"))) {
 *     BattleResults r = runner.runBattle(BattleSetup.classic(s -&gt; s.setNumberOfRounds(3)),
 *         List.of(BotEntry.of("bots/A"), BotEntry.of("bots/B")));
 * }
 * </pre>
 *
 * By default the runner starts a server of its own with the first battle (an embedded server, see
 * {@link EmbeddedServer}) and stops it when closed; {@code externalServer(url)} uses a server that runs
 * already instead.
 */
public final class BattleRunner implements AutoCloseable {
    static final int PROBE_TIMEOUT_MS = 5_000;
    static final int HANDSHAKE_TIMEOUT_MS = 10_000;
    static final long GAME_START_TIMEOUT_MS = 10_000;

    private final Config config;
    private volatile String url;   // the external server's, or the embedded server's once started
    private final String controllerSecret;
    private final String botSecret;
    private final Object lock = new Object();
    private final Thread shutdownHook;
    private boolean closed;
    private BattleHandle current;
    private ServerSession observer;
    private ServerSession controller;
    private volatile BotListUpdate lastBotList;
    private EmbeddedServer embedded;  // guarded by lock
    private IntentDiagnosticsProxy intentProxy;  // guarded by lock
    private final GameRecorder recorder;  // null when not recording; used under its own lock

    private BattleRunner(Config config) {
        this.config = config;
        this.recorder = config.getRecordingPath() == null ? null : new GameRecorder(config.getRecordingPath());
        this.url = config.getServerMode() instanceof ServerMode.External
            ? ((ServerMode.External) config.getServerMode()).getUrl() : null;
        this.controllerSecret = randomSecret();
        this.botSecret = randomSecret();
        this.shutdownHook = new Thread(this::close, "battle-runner-shutdown");
        Runtime.getRuntime().addShutdownHook(shutdownHook);
    }

    /** A runner with the defaults: an embedded server on a free port, server output on, no diagnostics, no recording. */
    public static BattleRunner create() {
        return create(b -> { });
    }

    /** A runner configured by {@code configurer}, e.g. {@code b -> b.externalServer("ws://localhost:7654")}. */
    public static BattleRunner create(Consumer<Builder> configurer) {
        Builder b = new Builder();
        configurer.accept(b);
        return new BattleRunner(b.build());
    }

    /** Runs one battle to its end and stops its bots; blocks meanwhile. */
    public BattleResults runBattle(BattleSetup setup, List<BotEntry> bots) {
        try (BattleHandle handle = startBattleAsync(setup, bots)) {
            return handle.awaitResults();
        }
    }

    /**
     * Boots the bots and starts the game; returns once the game has started. Close the handle (it stops
     * the bots) before starting the next battle.
     *
     * @throws BattleException when the battle can't be started
     * @throws IllegalStateException when a battle is in progress or the runner is closed
     */
    public BattleHandle startBattleAsync(BattleSetup setup, List<BotEntry> bots) {
        Objects.requireNonNull(setup, "setup");
        Objects.requireNonNull(bots, "bots");
        BattleHandle handle;
        synchronized (lock) {
            if (current != null) {
                throw new IllegalStateException("A battle is already in progress");
            }
            checkOpen();
            handle = new BattleHandle(this, config.getCaptureServerOutput());
            current = handle;
        }
        try {
            start(handle, setup, bots);
            return handle;
        } catch (BattleException | IllegalStateException e) {
            handle.close();
            throw e;
        } catch (InterruptedException e) {
            handle.close();
            Thread.currentThread().interrupt();
            throw new BattleException("Failed to start battle: interrupted", e);
        } catch (RuntimeException e) {
            handle.close();
            throw new BattleException("Failed to start battle: " + e.getMessage(), e);
        }
    }

    private void start(BattleHandle handle, BattleSetup setup, List<BotEntry> bots) throws InterruptedException {
        if (recorder != null && !Files.isDirectory(config.getRecordingPath())) {
            throw new BattleException("Failed to start battle: the recording directory does not exist: "
                + config.getRecordingPath(), null);
        }
        Log.info("Starting battle: rounds=" + setup.getNumberOfRounds() + ", bots=" + bots.size());
        List<BotConfig> configs = botsToBoot(bots);
        int n = configs.size();
        if (n < setup.getMinNumberOfParticipants()) {
            throw new BattleException("Failed to start battle: Need at least " + setup.getMinNumberOfParticipants()
                + " bots, but only " + n + " provided", null);
        }
        if (setup.getMaxNumberOfParticipants() != null && n > setup.getMaxNumberOfParticipants()) {
            throw new BattleException("Failed to start battle: At most " + setup.getMaxNumberOfParticipants()
                + " bots allowed, but " + n + " provided", null);
        }
        List<List<String>> commands = new ArrayList<>();
        for (BotConfig c : configs) {
            commands.add(launchCommand(c));
        }

        ensureServer();
        String botUrl = config.getIntentDiagnosticsEnabled() ? ensureIntentProxy() : url;
        connect();
        handle.expect(configs, lastBotList, config.getBotConnectTimeoutMs());
        Log.info("Booting bots...");
        for (int i = 0; i < configs.size(); i++) {
            try {
                handle.boot(configs.get(i), commands.get(i), botUrl, botSecret);
            } catch (IOException e) {
                throw new BattleException("Failed to start battle: cannot start the bot in " + configs.get(i).dir
                    + ": " + e.getMessage(), e);
            }
        }
        List<dev.robocode.tankroyale.client.model.BotInfo> joined = handle.awaitConnected();
        Log.info("Starting game...");
        handle.gameRequested();
        sendCommand(Wire.startGame(setup, joined));
        handle.awaitStarted(GAME_START_TIMEOUT_MS);
        Log.info("Battle started successfully");
    }

    /**
     * The bots the entries stand for, in entry order, after checking every entry: a bot directory (with
     * or without a configuration file) is one bot; a team directory is its members, sibling directories
     * named by its "teamMembers", each booted as a member of the team (numbered 1, 2, ... in the battle).
     */
    private static List<BotConfig> botsToBoot(List<BotEntry> bots) {
        List<BotConfig> entries = new ArrayList<>();
        for (BotEntry entry : bots) {
            Path dir = entry.getPath().toAbsolutePath().normalize();
            if (!Files.isDirectory(dir)) {
                throw new BattleException("Bot path is not a directory: " + entry.getPath(), null);
            }
            BotConfig c;
            try {
                c = BotConfig.readOrDefault(dir);
            } catch (BotConfig.Problem p) {
                throw problem(p);
            }
            if (c.isTeam()) {
                for (String member : c.teamMembers) {
                    Path memberDir = memberDir(dir, member);
                    if (!Files.isDirectory(memberDir)) {
                        throw new BattleException("Team member directory not found: " + member + " (expected at "
                            + memberDir + ")", null);
                    }
                }
            }
            entries.add(c);
        }
        List<BotConfig> out = new ArrayList<>();
        int teams = 0;
        for (BotConfig c : entries) {
            if (!c.isTeam()) {
                out.add(c);
                continue;
            }
            teams++;
            for (String member : c.teamMembers) {
                Path memberDir = memberDir(c.dir, member);
                if (!Files.isRegularFile(BotConfig.fileOf(memberDir))) {
                    throw new BattleException("Team member configuration file not found: "
                        + BotConfig.fileOf(memberDir), null);
                }
                try {
                    out.add(BotConfig.read(memberDir).asTeamMember(teams, c.name, c.version));
                } catch (BotConfig.Problem p) {
                    throw problem(p);
                }
            }
        }
        return out;
    }

    private static Path memberDir(Path teamDir, String member) {
        Path parent = teamDir.getParent();
        return (parent == null ? teamDir : parent).resolve(member).normalize();
    }

    private static BattleException problem(BotConfig.Problem p) {
        if (p.getCause() != null) {
            Log.warning(p.getMessage() + ": " + p.getCause().getMessage());
        }
        return new BattleException(p.getMessage(), p.getCause());
    }

    /** How a bot is started: its launch script, else the template of its platform. */
    private static List<String> launchCommand(BotConfig c) {
        Path script;
        try {
            script = Booter.findScript(c.dir);
        } catch (IOException e) {
            throw new BattleException("Failed to start battle: cannot list the bot directory " + c.dir + ": "
                + e.getMessage(), e);
        }
        if (script != null) {
            return Booter.command(script);
        }
        List<String> template = Booter.templateCommand(c);
        if (template == null) {
            String d = String.valueOf(c.dir.getFileName());
            throw new BattleException("Failed to start battle: No launch script in bot directory: " + c.dir
                + " (looked for " + d + ".sh, " + d + ".py and an executable " + d + "; no platform for a template)",
                null);
        }
        return template;
    }

    /**
     * Starts the embedded server unless it runs; nothing for an external server. The server is kept
     * for later battles and stopped by {@link #close()}.
     */
    private void ensureServer() throws InterruptedException {
        if (!(config.getServerMode() instanceof ServerMode.Embedded)) {
            return;
        }
        synchronized (lock) {
            checkOpen();
            if (embedded != null && embedded.isAlive()) {
                return;
            }
            if (embedded != null) {
                Log.warning("The embedded server has ended; starting another one");
                embedded.close();
                embedded = null;
                dropConnections();
            }
        }
        int port = ((ServerMode.Embedded) config.getServerMode()).getPort();
        Log.info("Starting embedded server" + (port == 0 ? "" : " on port " + port) + "...");
        EmbeddedServer started = EmbeddedServer.start(port, controllerSecret, botSecret, config.getCaptureServerOutput());
        synchronized (lock) {
            if (closed) {
                started.close();
                throw new IllegalStateException("BattleRunner has been closed");
            }
            embedded = started;
            url = started.url();
        }
        Log.info("Embedded server ready at " + url);
    }

    /**
     * Starts the intent proxy between the bots and the server unless it runs; gives the URL the bots
     * are to use. One proxy serves every battle of the runner, so its store keeps the intents of all.
     */
    private String ensureIntentProxy() {
        synchronized (lock) {
            checkOpen();
            if (intentProxy != null && intentProxy.isRunning()) {
                return intentProxy.getProxyUrl();
            }
        }
        IntentDiagnosticsProxy proxy = new IntentDiagnosticsProxy(url);
        try {
            proxy.start();
        } catch (IllegalStateException e) {
            throw new BattleException("Failed to start battle: " + e.getMessage(), e);
        }
        synchronized (lock) {
            if (closed) {
                proxy.close();
                throw new IllegalStateException("BattleRunner has been closed");
            }
            if (intentProxy != null) {
                intentProxy.close();
            }
            intentProxy = proxy;
            return proxy.getProxyUrl();
        }
    }

    /** Opens the observer and controller connections, after a probe of an external server, unless both are open. */
    private void connect() throws InterruptedException {
        synchronized (lock) {
            checkOpen();
            if (observer != null && observer.isOpen() && controller != null && controller.isOpen()) {
                return;
            }
            dropConnections();
        }
        // The connections are set up at once; the probe's verdict on the server comes first. An
        // embedded server has just answered (or answered for an earlier battle): it is not probed again.
        boolean external = config.getServerMode() instanceof ServerMode.External;
        ServerSession.Opening probe = external
            ? ServerSession.openAsync(url, ServerSession.Role.PROBE, null, PROBE_TIMEOUT_MS, null) : null;
        ServerSession.Opening opening = ServerSession.openAsync(url, ServerSession.Role.OBSERVER, controllerSecret,
            HANDSHAKE_TIMEOUT_MS, new ServerSession.Handler() {
                @Override
                public void onMessage(String type, Map<String, Object> message) {
                    onObserverMessage(type, message);
                }

                @Override
                public void onTick(String text, Map<String, Object> members) {
                    BattleHandle h;
                    synchronized (lock) {
                        h = current;
                    }
                    if (h != null) {
                        h.onServerTick(text, members);
                    }
                }

                @Override
                public void onText(String type, String text) {
                    record(type, text);
                }

                @Override
                public void onClosed(String why) {
                    onObserverClosed(why);
                }
            });
        ServerSession.Opening controlling = ServerSession.openAsync(url, ServerSession.Role.CONTROLLER, controllerSecret,
            HANDSHAKE_TIMEOUT_MS, new ServerSession.Handler() {
                @Override
                public void onMessage(String type, Map<String, Object> message) {
                    // Not called: see wantsMessages.
                }

                @Override
                public boolean wantsMessages() {
                    // Everything the controller connection gets, the observer connection gets too.
                    return false;
                }

                @Override
                public void onClosed(String why) {
                    if (!isClosed()) {
                        Log.warning("The controller connection to " + url + " ended: " + why);
                    }
                }
            });
        ServerSession obs;
        ServerSession ctl;
        try {
            try {
                if (probe != null) {
                    probe.await();
                }
            } catch (ServerSession.SetupException e) {
                throw new BattleException("Could not connect to external server at " + url
                    + " \u2014 server-handshake was not received within " + PROBE_TIMEOUT_MS + "ms", e);
            }
            obs = joined(opening, "OBSERVER", "Observer");
            try {
                ctl = joined(controlling, "CONTROLLER", "Controller");
            } catch (BattleException e) {
                obs.abort();
                throw e;
            }
        } catch (BattleException | InterruptedException e) {
            opening.abandon();
            controlling.abandon();
            throw e;
        }
        synchronized (lock) {
            observer = obs;
            controller = ctl;
            if (closed) {
                dropConnections();
                throw new IllegalStateException("BattleRunner has been closed");
            }
        }
    }

    private ServerSession joined(ServerSession.Opening opening, String upper, String title) throws InterruptedException {
        try {
            return opening.await();
        } catch (ServerSession.SetupException e) {
            if (e.timedOut) {
                throw new BattleException(title + " handshake with server at " + url + " timed out", e);
            }
            throw new BattleException("Failed to connect " + upper + " WebSocket to " + url, e);
        }
    }

    private void onObserverMessage(String type, Map<String, Object> message) {
        BotListUpdate list = null;
        if (type.equals("BotListUpdate")) {
            try {
                list = Wire.botListUpdate(message);
                lastBotList = list;
            } catch (Wire.DecodeException e) {
                Log.warning("Ignoring a bot list the runner cannot read: " + e.getMessage());
                return;
            }
        }
        BattleHandle h;
        synchronized (lock) {
            h = current;
        }
        if (h != null) {
            h.onServerMessage(type, message, list);
        }
    }

    /** Writes an observer message into the recording, when recording; a failure stops that game's file. */
    private void record(String type, String text) {
        if (recorder == null || !GameRecorder.records(type)) {
            return;
        }
        synchronized (recorder) {
            try {
                recorder.message(type, text);
            } catch (IOException e) {
                Log.warning("Recording of this game stopped: cannot write " + recorder.file() + ": " + e.getMessage());
            }
        }
    }

    private void onObserverClosed(String why) {
        BattleHandle h;
        synchronized (lock) {
            if (closed) {
                return;
            }
            h = current;
        }
        Log.warning("The observer connection to " + url + " ended: " + why);
        if (h != null) {
            h.onConnectionLost();
        }
    }

    /** Sends a message on the controller connection. */
    void sendCommand(Map<String, Object> message) {
        ServerSession c;
        synchronized (lock) {
            c = controller;
        }
        if (c == null || !c.isOpen()) {
            throw new BattleException("Not connected to server", null);
        }
        try {
            c.send(message);
        } catch (IOException e) {
            throw new BattleException("Not connected to server", e);
        }
    }

    /** The features of the server's last handshake on the observer connection; null when there are none. */
    Features serverFeatures() {
        ServerSession o;
        synchronized (lock) {
            o = observer;
        }
        Map<String, Object> handshake = o == null ? null : o.serverHandshake();
        if (handshake == null) {
            return null;
        }
        try {
            return Wire.features(handshake);
        } catch (Wire.DecodeException e) {
            Log.warning("Ignoring the server's features, which the runner cannot read: " + e.getMessage());
            return null;
        }
    }

    /** The handle has been closed: the next battle may start. */
    void battleClosed(BattleHandle handle) {
        synchronized (lock) {
            if (current == handle) {
                current = null;
            }
        }
    }

    /**
     * The intents the bots of this runner's battles sent, kept from the first battle on; null when
     * diagnostics are off, before the first battle and after {@link #close()}.
     */
    public IntentStore getIntentDiagnostics() {
        synchronized (lock) {
            return intentProxy == null || closed ? null : intentProxy.getStore();
        }
    }

    public Config getConfig() {
        return config;
    }

    /** Stops the game if one runs, stops every bot of the current battle and disconnects. */
    @Override
    public void close() {
        BattleHandle h;
        ServerSession c;
        synchronized (lock) {
            if (closed) {
                return;
            }
            closed = true;
            h = current;
            c = controller;
        }
        if (Thread.currentThread() != shutdownHook) {
            try {
                Runtime.getRuntime().removeShutdownHook(shutdownHook);
            } catch (IllegalStateException e) {
                // The JVM is shutting down already; the hook is this very call or runs it next.
            }
        }
        if (c != null && c.isOpen()) {
            try {
                c.send(tankarena.json.Json.obj("type", "StopGame"));
            } catch (IOException e) {
                // The server is gone; nothing to stop.
            }
        }
        if (h != null) {
            h.close();
        }
        EmbeddedServer server;
        synchronized (lock) {
            dropConnections();
            server = embedded;
            embedded = null;
            if (intentProxy != null) {
                intentProxy.close();
            }
        }
        if (server != null) {
            server.close();
        }
        if (recorder != null) {
            synchronized (recorder) {
                try {
                    recorder.close();
                } catch (IOException e) {
                    Log.warning("The recording " + recorder.file() + " could not be finished: " + e.getMessage());
                }
            }
        }
    }

    private void dropConnections() {
        if (observer != null) {
            observer.abort();
        }
        if (controller != null) {
            controller.abort();
        }
        observer = null;
        controller = null;
    }

    private boolean isClosed() {
        synchronized (lock) {
            return closed;
        }
    }

    private void checkOpen() {
        if (closed) {
            throw new IllegalStateException("BattleRunner has been closed");
        }
    }

    /** 16 random bytes as Base64: a secret nobody else can guess. */
    private static String randomSecret() {
        byte[] bytes = new byte[16];
        // Read directly: SecureRandom's set-up costs more than the rest of the runner's start.
        try (InputStream in = new FileInputStream("/dev/urandom")) {
            if (in.readNBytes(bytes, 0, bytes.length) != bytes.length) {
                throw new IOException("short read");
            }
        } catch (IOException e) {
            new SplittableRandom().nextBytes(bytes);
        }
        return Base64.getUrlEncoder().withoutPadding().encodeToString(bytes);
    }

    // ------------------------------------------------------------------------------------ config

    /** The runner's settings, as made by its {@link Builder}. */
    public static final class Config extends Data {
        private final ServerMode serverMode;
        private final boolean intentDiagnosticsEnabled;
        private final Path recordingPath;
        private final boolean captureServerOutput;
        private final long botConnectTimeoutMs;

        public Config(ServerMode serverMode, boolean intentDiagnosticsEnabled, Path recordingPath,
                      boolean captureServerOutput, long botConnectTimeoutMs) {
            this.serverMode = serverMode;
            this.intentDiagnosticsEnabled = intentDiagnosticsEnabled;
            this.recordingPath = recordingPath;
            this.captureServerOutput = captureServerOutput;
            this.botConnectTimeoutMs = botConnectTimeoutMs;
        }

        public ServerMode getServerMode() {
            return serverMode;
        }

        public boolean getIntentDiagnosticsEnabled() {
            return intentDiagnosticsEnabled;
        }

        /** The directory recordings go to; null when the runner records nothing. */
        public Path getRecordingPath() {
            return recordingPath;
        }

        /** Whether the bots' standard error is passed on to this process's standard error. */
        public boolean getCaptureServerOutput() {
            return captureServerOutput;
        }

        public long getBotConnectTimeoutMs() {
            return botConnectTimeoutMs;
        }

        @Override
        protected Object[] fields() {
            return new Object[] {"serverMode", serverMode, "intentDiagnosticsEnabled", intentDiagnosticsEnabled,
                "recordingPath", recordingPath, "captureServerOutput", captureServerOutput,
                "botConnectTimeoutMs", botConnectTimeoutMs};
        }
    }

    /** Where the runner finds its server. */
    public abstract static class ServerMode {
        ServerMode() {}

        /** A server the runner would start itself, on {@code port} (0: any free port). */
        public static final class Embedded extends ServerMode {
            private final int port;

            public Embedded(int port) {
                this.port = port;
            }

            public int getPort() {
                return port;
            }

            @Override
            public boolean equals(Object other) {
                return other instanceof Embedded && ((Embedded) other).port == port;
            }

            @Override
            public int hashCode() {
                return port;
            }

            @Override
            public String toString() {
                return "Embedded(port=" + port + ")";
            }
        }

        /** A server that runs already, at {@code url}. */
        public static final class External extends ServerMode {
            private volatile String url;   // the external server's, or the embedded server's once started

            public External(String url) {
                this.url = Objects.requireNonNull(url, "url");
            }

            public String getUrl() {
                return url;
            }

            @Override
            public boolean equals(Object other) {
                return other instanceof External && ((External) other).url.equals(url);
            }

            @Override
            public int hashCode() {
                return url.hashCode();
            }

            @Override
            public String toString() {
                return "External(url=" + url + ")";
            }
        }
    }

    /** Settings for {@link #create(Consumer)}; every method returns this builder. */
    public static final class Builder {
        private ServerMode serverMode = new ServerMode.Embedded(0);
        private boolean captureServerOutput = true;
        private long botConnectTimeoutMs = 30_000;
        private boolean intentDiagnostics;
        private Path recordingPath;

        Builder() {}

        Config build() {
            return new Config(serverMode, intentDiagnostics, recordingPath, captureServerOutput, botConnectTimeoutMs);
        }

        /** A server of the runner's own, started with the first battle on any free port (the default). */
        public Builder embeddedServer() {
            return embeddedServer(0);
        }

        public Builder embeddedServer(int port) {
            serverMode = new ServerMode.Embedded(port);
            return this;
        }

        /** The server that runs at {@code url}, e.g. "ws://localhost:7654". */
        public Builder externalServer(String url) {
            serverMode = new ServerMode.External(url);
            return this;
        }

        /** Keeps every intent the bots send, per bot: see {@link BattleRunner#getIntentDiagnostics()}. */
        public Builder enableIntentDiagnostics() {
            intentDiagnostics = true;
            return this;
        }

        /** Writes each game the runner observes into a file in {@code outputDir}, which must exist. */
        public Builder enableRecording(Path outputDir) {
            recordingPath = outputDir;
            return this;
        }

        /** Passes the bots' standard error on to this process's standard error (the default). */
        public Builder enableServerOutput() {
            captureServerOutput = true;
            return this;
        }

        public Builder suppressServerOutput() {
            captureServerOutput = false;
            return this;
        }

        /** How long the booted bots may take to appear on the server (default 30 s). */
        public Builder botConnectTimeout(Duration timeout) {
            botConnectTimeoutMs = timeout.toMillis();
            return this;
        }
    }
}
