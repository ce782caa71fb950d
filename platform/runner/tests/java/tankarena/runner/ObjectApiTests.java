package tankarena.runner;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

import dev.robocode.tankroyale.client.model.Participant;
import dev.robocode.tankroyale.common.event.Event;
import dev.robocode.tankroyale.common.rules.GameType;
import dev.robocode.tankroyale.runner.BattleException;
import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;
import tankarena.testing.Check;

/**
 * The runner's objects as a Java program meets them before any battle: the builder's settings and
 * their defaults, the presets and their builders, bot entries, results, events and exceptions.
 * Nothing here touches a server, a bot or the network, and runners are left unclosed, as a program
 * that only configures one would leave them: creating a runner must start nothing.
 */
final class ObjectApiTests {
    private ObjectApiTests() {}

    static void runnerConfig() throws Exception {
        BattleRunner.Config defaults = BattleRunner.create().getConfig();
        Check.that(defaults.getServerMode() instanceof BattleRunner.ServerMode.Embedded, "create(): an embedded server");
        Check.equal(0, ((BattleRunner.ServerMode.Embedded) defaults.getServerMode()).getPort(), "on any free port");
        Check.equal(false, defaults.getIntentDiagnosticsEnabled(), "create(): no intent diagnostics");
        Check.equal(null, defaults.getRecordingPath(), "create(): no recording");
        Check.equal(true, defaults.getCaptureServerOutput(), "create(): server output on");
        Check.equal(30_000L, defaults.getBotConnectTimeoutMs(), "create(): 30 s to connect");
        Check.equal(defaults, BattleRunner.create(b -> { }).getConfig(), "create() is create(b -> {})");

        BattleRunner.ServerMode external = BattleRunner.create(b -> b.externalServer("ws://localhost:7654"))
            .getConfig().getServerMode();
        Check.that(external instanceof BattleRunner.ServerMode.External, "externalServer: an external server");
        Check.equal("ws://localhost:7654", ((BattleRunner.ServerMode.External) external).getUrl(), "its URL");

        Object[][] modes = {
            // configurer, expected server mode
            {(java.util.function.Consumer<BattleRunner.Builder>) b -> b.embeddedServer(),
                new BattleRunner.ServerMode.Embedded(0)},
            {(java.util.function.Consumer<BattleRunner.Builder>) b -> b.embeddedServer(9999),
                new BattleRunner.ServerMode.Embedded(9999)},
            {(java.util.function.Consumer<BattleRunner.Builder>) b -> b.embeddedServer(9999).externalServer("ws://h:1"),
                new BattleRunner.ServerMode.External("ws://h:1")},
            {(java.util.function.Consumer<BattleRunner.Builder>) b -> b.externalServer("ws://h:1").embeddedServer(),
                new BattleRunner.ServerMode.Embedded(0)},
        };
        for (Object[] m : modes) {
            @SuppressWarnings("unchecked")
            java.util.function.Consumer<BattleRunner.Builder> c = (java.util.function.Consumer<BattleRunner.Builder>) m[0];
            Check.equal(m[1], BattleRunner.create(c).getConfig().getServerMode(), "the last server call wins: " + m[1]);
        }

        Check.equal(true, BattleRunner.create(b -> b.suppressServerOutput().enableServerOutput()).getConfig()
            .getCaptureServerOutput(), "enableServerOutput");
        BattleRunner.Config chained = BattleRunner.create(b -> b.embeddedServer().suppressServerOutput()).getConfig();
        Check.equal(false, chained.getCaptureServerOutput(), "suppressServerOutput chained after embeddedServer");
        Check.that(chained.getServerMode() instanceof BattleRunner.ServerMode.Embedded, "and still embedded");

        Path dir = Path.of("recordings-here");
        BattleRunner.Config both = BattleRunner.create(b -> b.enableIntentDiagnostics().enableRecording(dir)
            .botConnectTimeout(java.time.Duration.ofMillis(1500))).getConfig();
        Check.equal(true, both.getIntentDiagnosticsEnabled(), "enableIntentDiagnostics");
        Check.equal(dir, both.getRecordingPath(), "enableRecording keeps the path as given");
        Check.equal(1500L, both.getBotConnectTimeoutMs(), "botConnectTimeout");
    }

    static void presets() {
        Object[][] table = {
            // setup, type, wire name, width, height, min, max, rounds
            {BattleSetup.classic(), GameType.CLASSIC, "classic", 800, 600, 2, null, 10},
            {BattleSetup.oneVsOne(), GameType.ONE_VS_ONE, "1v1", 800, 600, 2, 2, 10},
            {BattleSetup.twinDuel(), GameType.TWIN_DUEL, "twinduel", 800, 800, 4, 4, 75},
            {BattleSetup.melee(), GameType.MELEE, "melee", 1000, 1000, 10, null, 10},
            {BattleSetup.custom(), GameType.CUSTOM, "custom", 800, 600, 2, null, 10},
        };
        for (Object[] row : table) {
            BattleSetup s = (BattleSetup) row[0];
            String name = String.valueOf(row[2]);
            Check.equal(List.of(row[1], row[2], row[3], row[4], row[5], row[7]), List.of(s.getGameType(),
                s.getGameType().getDisplayName(), s.getArenaWidth(), s.getArenaHeight(), s.getMinNumberOfParticipants(),
                s.getNumberOfRounds()), name + ": type, wire name, arena, minimum, rounds");
            Check.equal(row[6], s.getMaxNumberOfParticipants(), name + ": maximum");
            Check.equal(List.of(0.1, 450, 30_000, 10_000_000, -1), List.of(s.getGunCoolingRate(), s.getMaxInactivityTurns(),
                s.getTurnTimeoutMicros(), s.getReadyTimeoutMicros(), s.getDefaultTurnsPerSecond()),
                name + ": cooling, inactivity, timeouts and the fastest pace");
            Check.equal(row[1], GameType.Companion.from(name), name + ": found by its display name");
        }
        IllegalArgumentException unknown = Check.throwsA(IllegalArgumentException.class,
            () -> GameType.Companion.from("Classic"), "a display name is matched exactly");
        Check.equal("Unknown game type display name: 'Classic'", unknown == null ? null : unknown.getMessage(),
            "the unknown name's message");

        // Every setter read back, on each preset's builder; the game type stays.
        List<GameType> seenInside = new ArrayList<>();
        BattleSetup changed = BattleSetup.twinDuel(b -> {
            seenInside.add(b.getGameType());
            b.setArenaWidth(1200);
            b.setArenaHeight(900);
            b.setMinNumberOfParticipants(4);
            b.setMaxNumberOfParticipants(8);
            b.setNumberOfRounds(50);
            b.setGunCoolingRate(0.2);
            b.setMaxInactivityTurns(300);
            b.setTurnTimeoutMicros(500_000);
            b.setReadyTimeoutMicros(2_000_000);
            b.setDefaultTurnsPerSecond(30);
        });
        Check.equal(new BattleSetup(GameType.TWIN_DUEL, 1200, 900, 4, 8, 50, 0.2, 300, 500_000, 2_000_000, 30), changed,
            "every setter read back");
        Check.equal(List.of(GameType.TWIN_DUEL), seenInside, "the builder shows the preset's type");
        Check.equal(BattleSetup.melee(), BattleSetup.melee(b -> { }), "an empty configurer keeps the preset");
        BattleSetup rounds = BattleSetup.oneVsOne(b -> b.setNumberOfRounds(50));
        Check.equal(List.of(50, 2, 800), List.of(rounds.getNumberOfRounds(), rounds.getMaxNumberOfParticipants(),
            rounds.getArenaWidth()), "one setter changes only its value");
        BattleSetup noMax = BattleSetup.oneVsOne(b -> b.setMaxNumberOfParticipants(null));
        Check.equal(null, noMax.getMaxNumberOfParticipants(), "the maximum can be lifted");
        Check.equal(-1, (int) Wire.gameSetup(BattleSetup.classic()).get("defaultTurnsPerSecond"),
            "StartGame asks for the fastest pace by default");
        Check.equal(30, (int) Wire.gameSetup(changed).get("defaultTurnsPerSecond"), "or for the pace set");
        Check.equal("twinduel", Wire.gameSetup(changed).get("gameType"), "the wire name of the type");
    }

    static void valuesAndEvents() throws Exception {
        Path dir = Files.createTempDirectory("entry");
        try {
            Check.equal(dir, BotEntry.of(dir).getPath(), "BotEntry.of(Path) keeps the path");
            Check.equal(BotEntry.of(dir), BotEntry.of(dir.toString()), "BotEntry.of(String) gives an equal entry");
            IllegalArgumentException notDir = Check.throwsA(IllegalArgumentException.class,
                () -> BotEntry.of(dir.resolve("absent")), "an entry that is not a directory");
            Check.that(notDir != null && notDir.getMessage().contains("Bot path must be a directory"),
                "its message: " + (notDir == null ? null : notDir.getMessage()));
        } finally {
            Files.delete(dir);
        }

        BotResult r = new BotResult(1, "TestBot", "1.0", false, 1, 100, 50, 10, 20, 5, 10, 5, 3, 2, 1);
        BattleResults results = new BattleResults(10, List.of(r));
        Check.equal(10, results.getNumberOfRounds(), "rounds");
        Check.equal(List.of(r), results.getResults(), "rows");
        Check.equal(List.of(1, "TestBot", "1.0", false, 1, 100, 50, 10, 20, 5, 10, 5, 3, 2, 1), List.of(r.getId(), r.getName(),
            r.getVersion(), r.isTeam(), r.getRank(), r.getTotalScore(), r.getSurvival(), r.getLastSurvivorBonus(),
            r.getBulletDamage(), r.getBulletKillBonus(), r.getRamDamage(), r.getRamKillBonus(), r.getFirstPlaces(),
            r.getSecondPlaces(), r.getThirdPlaces()), "every getter gives its constructor value");

        Event<String> e = new Event<>();
        List<String> heard = new ArrayList<>();
        Object a = new Object();
        Object b = new Object();
        e.on(a, 10, s -> heard.add("low " + s));
        e.on(b, 100, s -> heard.add("high " + s));
        e.invoke("hello");
        Check.equal(List.of("high hello", "low hello"), heard, "the higher priority runs first");
        heard.clear();
        e.off(a);
        e.off(b);
        e.once(a, s -> heard.add("once " + s));
        e.invoke("1");
        e.invoke("2");
        Check.equal(List.of("once 1"), heard, "a once handler runs once; removed handlers not at all");

        BattleException plain = new BattleException("test error", null);
        Check.that(plain instanceof RuntimeException, "a BattleException is unchecked");
        Check.equal("test error", plain.getMessage(), "its message");
        Throwable cause = new IllegalStateException("why");
        Check.that(new BattleException("m", cause).getCause() == cause, "the same cause object is kept");

        Participant debugged = new Participant(1, "s", "Bot", "1.0", List.of("A"), null, null, List.of(), java.util.Set.of(),
            null, null, null, null, null, null, false, true);
        Participant plainBot = new Participant(1, "s", "Bot", "1.0", List.of("A"), null, null, List.of(), java.util.Set.of(),
            null, null, null, null, null, null, false, null);
        Check.equal(List.of("Bot 1.0 \uD83D\uDC1B", "Bot 1.0"), List.of(debugged.getDisplayName(), plainBot.getDisplayName()),
            "a bot with a debugger attached is marked in its display name");
    }
}
