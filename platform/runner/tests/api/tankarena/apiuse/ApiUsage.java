package tankarena.apiuse;

import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.Callable;
import java.util.function.Consumer;
import java.util.function.Function;
import java.util.function.Supplier;

import dev.robocode.tankroyale.client.model.BotInfo;
import dev.robocode.tankroyale.client.model.BotListUpdate;
import dev.robocode.tankroyale.client.model.BotState;
import dev.robocode.tankroyale.client.model.BulletState;
import dev.robocode.tankroyale.client.model.Features;
import dev.robocode.tankroyale.client.model.GameAbortedEvent;
import dev.robocode.tankroyale.client.model.GameEndedEvent;
import dev.robocode.tankroyale.client.model.GamePausedEvent;
import dev.robocode.tankroyale.client.model.GameResumedEvent;
import dev.robocode.tankroyale.client.model.GameSetup;
import dev.robocode.tankroyale.client.model.GameStartedEvent;
import dev.robocode.tankroyale.client.model.InitialPosition;
import dev.robocode.tankroyale.client.model.Participant;
import dev.robocode.tankroyale.client.model.Results;
import dev.robocode.tankroyale.client.model.RoundEndedEvent;
import dev.robocode.tankroyale.client.model.RoundStartedEvent;
import dev.robocode.tankroyale.client.model.TickEvent;
import dev.robocode.tankroyale.common.event.Event;
import dev.robocode.tankroyale.common.rules.GameType;
import dev.robocode.tankroyale.intent.BotIntent;
import dev.robocode.tankroyale.intent.CapturedIntent;
import dev.robocode.tankroyale.intent.IntentDiagnosticsProxy;
import dev.robocode.tankroyale.intent.IntentStore;
import dev.robocode.tankroyale.intent.TeamMessage;
import dev.robocode.tankroyale.runner.BattleException;
import dev.robocode.tankroyale.runner.BattleHandle;
import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BootProgress;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotIdentity;
import dev.robocode.tankroyale.runner.BotResult;

/**
 * The runner library used the way its Java users use it: a runner made with a configurer, a classic
 * setup changed through its builder, an asynchronous battle with round and game handlers (on, once,
 * off), the results' getters, try-with-resources, then a second battle on the same runner with
 * runBattle. It is compiled against the runner JAR only, and the type checks below pin the exact
 * Java types of the API (int against Integer, void against a value, ...): a signature of our
 * runner that drifts from the real library's fails this compilation, and so the build.
 */
public final class ApiUsage {
    private ApiUsage() {}

    // Overloads that accept exactly one static type each: "I t = kind(x)" compiles only when x is an int.
    static final class I { }
    static final class L { }
    static final class D { }
    static final class Z { }
    static final class BoxedI { }
    static final class BoxedZ { }
    static final class S { }
    static final class Nothing { }
    static final class NotVoid { }

    static I kind(int v) {
        return new I();
    }

    static L kind(long v) {
        return new L();
    }

    static D kind(double v) {
        return new D();
    }

    static Z kind(boolean v) {
        return new Z();
    }

    static BoxedI kind(Integer v) {
        return new BoxedI();
    }

    static BoxedZ kind(Boolean v) {
        return new BoxedZ();
    }

    static S kind(String v) {
        return new S();
    }

    /** Nothing when the call in the lambda returns nothing: a call that returns a value picks the Callable overload. */
    static Nothing returns(Runnable r) {
        return new Nothing();
    }

    static NotVoid returns(Callable<?> c) {
        return new NotVoid();
    }

    /** What one battle showed: its events in order and its results, as text. */
    public static List<String> run(String serverUrl, Path dirA, Path dirB, int rounds) {
        List<String> seen = Collections.synchronizedList(new ArrayList<>());
        Consumer<BattleRunner.Builder> configurer = b -> b.externalServer(serverUrl)
            .botConnectTimeout(Duration.ofSeconds(20))
            .suppressServerOutput();
        try (BattleRunner runner = BattleRunner.create(configurer)) {
            BattleSetup setup = BattleSetup.classic(s -> {
                s.setNumberOfRounds(rounds);
                s.setGunCoolingRate(s.getGunCoolingRate());
                seen.add("setup " + s.getGameType().getDisplayName() + " " + s.getNumberOfRounds());
            });
            List<BotEntry> bots = List.of(BotEntry.of(dirA), BotEntry.of(dirB.toString()));
            Object owner = new Object();
            Object tickOwner = new Object();
            try (BattleHandle handle = runner.startBattleAsync(setup, bots)) {
                Event<TickEvent> ticks = handle.getOnTickEvent();
                ticks.on(tickOwner, 5, t -> {
                    seen.add("first tick seen");
                    ticks.off(tickOwner);
                });
                handle.getOnRoundEnded().on(owner, e -> seen.add("round " + e.getRoundNumber() + " ended: "
                    + e.getResults().size() + " results"));
                handle.getOnGameEnded().once(owner, e -> seen.add("game ended after " + e.getNumberOfRounds()));
                handle.getOnGameAborted().on(owner, e -> seen.add("aborted"));
                BattleResults results = handle.awaitResults();
                describe(results, seen);
            }
            BattleResults again = runner.runBattle(setup, bots);
            seen.add("second battle");
            describe(again, seen);
        } catch (BattleException e) {
            seen.add("failed: " + e.getMessage());
        }
        return seen;
    }

    private static void describe(BattleResults results, List<String> seen) {
        seen.add("rounds " + results.getNumberOfRounds());
        for (BotResult r : results.getResults()) {
            seen.add(r.getName() + " " + r.getVersion() + " rank " + r.getRank() + " total " + r.getTotalScore()
                + " firsts " + r.getFirstPlaces() + " team " + r.isTeam() + " id " + r.getId());
        }
    }

    /** Never run: pins every type and signature a battle tool may use. */
    @SuppressWarnings("unused")
    static void shape(BattleRunner runner, BattleHandle h, BattleResults br, BotResult r, BootProgress p, BotIdentity id,
                      RoundStartedEvent rs, RoundEndedEvent re, GameEndedEvent ge, GameStartedEvent gs, TickEvent t,
                      Results res, BotState bs, BulletState bu, Participant pa, BotListUpdate blu, BotInfo bi,
                      GameSetup setup, InitialPosition ip) throws Exception {
        Supplier<BattleRunner> create0 = BattleRunner::create;
        Function<Consumer<BattleRunner.Builder>, BattleRunner> create1 = BattleRunner::create;
        BattleResults ran = runner.runBattle(BattleSetup.classic(), List.of(BotEntry.of(Path.of("a"))));
        BattleHandle started = runner.startBattleAsync(BattleSetup.melee(), List.<BotEntry>of());
        IntentStore store = runner.getIntentDiagnostics();
        BattleRunner.Config c = runner.getConfig();
        BattleRunner.ServerMode mode = c.getServerMode();
        Z z1 = kind(c.getIntentDiagnosticsEnabled());
        Path rec = c.getRecordingPath();
        Z z2 = kind(c.getCaptureServerOutput());
        L l1 = kind(c.getBotConnectTimeoutMs());
        I port = kind(((BattleRunner.ServerMode.Embedded) mode).getPort());
        S url = kind(((BattleRunner.ServerMode.External) mode).getUrl());
        Nothing closed = returns(runner::close);
        AutoCloseable asResource = runner;

        BattleRunner.create(b -> {
            BattleRunner.Builder same = b.embeddedServer().embeddedServer(0).externalServer("ws://x:1")
                .enableIntentDiagnostics().enableRecording(Path.of("r")).enableServerOutput().suppressServerOutput()
                .botConnectTimeout(Duration.ofSeconds(1));
        });

        BattleSetup[] presets = {BattleSetup.classic(), BattleSetup.melee(), BattleSetup.oneVsOne(), BattleSetup.custom(),
            BattleSetup.classic(s -> { }), BattleSetup.melee(s -> { }), BattleSetup.oneVsOne(s -> { }),
            BattleSetup.custom(s -> { }), BattleSetup.twinDuel(), BattleSetup.twinDuel(s -> { }),
            new BattleSetup(GameType.CUSTOM, 1, 2, 3, 4, 5, 0.5, 6, 7, 8, -1)};
        BattleSetup s = presets[0];
        GameType type = s.getGameType();
        I[] ints = {kind(s.getArenaWidth()), kind(s.getArenaHeight()), kind(s.getMinNumberOfParticipants()),
            kind(s.getNumberOfRounds()), kind(s.getMaxInactivityTurns()), kind(s.getTurnTimeoutMicros()),
            kind(s.getReadyTimeoutMicros()), kind(s.getDefaultTurnsPerSecond())};
        BoxedI max = kind(s.getMaxNumberOfParticipants());
        D cooling = kind(s.getGunCoolingRate());
        BattleSetup.classic(b -> {
            GameType bt = b.getGameType();
            Nothing[] setters = {returns(() -> b.setArenaWidth(1)), returns(() -> b.setArenaHeight(1)),
                returns(() -> b.setMinNumberOfParticipants(1)), returns(() -> b.setMaxNumberOfParticipants(null)),
                returns(() -> b.setNumberOfRounds(1)), returns(() -> b.setGunCoolingRate(0.1)),
                returns(() -> b.setMaxInactivityTurns(1)), returns(() -> b.setTurnTimeoutMicros(1)),
                returns(() -> b.setReadyTimeoutMicros(1)), returns(() -> b.setDefaultTurnsPerSecond(-1))};
            I[] got = {kind(b.getArenaWidth()), kind(b.getArenaHeight()), kind(b.getMinNumberOfParticipants()),
                kind(b.getNumberOfRounds()), kind(b.getMaxInactivityTurns()), kind(b.getTurnTimeoutMicros()),
                kind(b.getReadyTimeoutMicros()), kind(b.getDefaultTurnsPerSecond())};
            BoxedI bmax = kind(b.getMaxNumberOfParticipants());
            D bcool = kind(b.getGunCoolingRate());
        });
        String[] names = {GameType.CLASSIC.getDisplayName(), GameType.MELEE.name(), GameType.ONE_VS_ONE.name(),
            GameType.CUSTOM.name(), GameType.TWIN_DUEL.getDisplayName()};
        GameType fromName = GameType.Companion.from("twinduel");

        Function<String, BotEntry> ofText = BotEntry::of;
        Function<Path, BotEntry> ofPath = BotEntry::of;
        Path entryPath = new BotEntry(Path.of("x")).getPath();

        BattleResults made = new BattleResults(1, List.of(new BotResult(1, "n", "v", false, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)));
        I n = kind(br.getNumberOfRounds());
        List<BotResult> rows = br.getResults();
        Z team = kind(r.isTeam());
        S[] texts = {kind(r.getName()), kind(r.getVersion())};
        I[] scores = {kind(r.getId()), kind(r.getRank()), kind(r.getTotalScore()), kind(r.getSurvival()),
            kind(r.getLastSurvivorBonus()), kind(r.getBulletDamage()), kind(r.getBulletKillBonus()), kind(r.getRamDamage()),
            kind(r.getRamKillBonus()), kind(r.getFirstPlaces()), kind(r.getSecondPlaces()), kind(r.getThirdPlaces())};
        RuntimeException failure = new BattleException("m", null);

        Event<TickEvent> onTick = h.getOnTickEvent();
        Event<RoundStartedEvent> onRoundStarted = h.getOnRoundStarted();
        Event<RoundEndedEvent> onRoundEnded = h.getOnRoundEnded();
        Event<GameStartedEvent> onGameStarted = h.getOnGameStarted();
        Event<GameEndedEvent> onGameEnded = h.getOnGameEnded();
        Event<GameAbortedEvent> onAborted = h.getOnGameAborted();
        Event<GamePausedEvent> onPaused = h.getOnGamePaused();
        Event<GameResumedEvent> onResumed = h.getOnGameResumed();
        Event<BotListUpdate> onBots = h.getOnBotListUpdate();
        Event<BootProgress> onBoot = h.getOnBootProgress();
        Nothing[] controls = {returns(h::pause), returns(h::resume), returns(h::stop), returns(h::nextTurn), returns(h::close),
            returns(() -> h.setBotPolicy(1, null, Boolean.TRUE)), returns(h::enableDebugMode), returns(h::disableDebugMode)};
        Features features = h.getServerFeatures();
        Z[] featureFlags = {kind(features.getDebugMode()), kind(features.getBreakpointMode())};
        Features noFeatures = new Features();
        Features someFeatures = new Features(true, false);
        BattleResults awaited = h.awaitResults();
        AutoCloseable handleResource = h;

        Event<String> e = new Event<>();
        Object owner = new Object();
        Nothing[] subscriptions = {returns(() -> e.on(owner, x -> { })), returns(() -> e.on(owner, 1, x -> { })),
            returns(() -> e.once(owner, x -> { })), returns(() -> e.once(owner, 1, x -> { })),
            returns(() -> e.off(owner)), returns(() -> e.invoke("x"))};

        Map<BotIdentity, Integer> expected = p.getExpected();
        Map<BotIdentity, Integer> connected = p.getConnected();
        Map<BotIdentity, Integer> pending = p.getPending();
        L[] times = {kind(p.getElapsedMs()), kind(p.getTimeoutMs())};
        I[] totals = {kind(p.getTotalExpected()), kind(p.getTotalConnected())};
        S[] identity = {kind(id.getName()), kind(id.getVersion()), kind(id.getAuthors()), kind(id.toString())};
        BotIdentity madeId = new BotIdentity("n", "v", "a, b");

        I round = kind(rs.getRoundNumber());
        I[] ended = {kind(re.getRoundNumber()), kind(re.getTurnNumber()), kind(ge.getNumberOfRounds())};
        List<Results> roundResults = re.getResults();
        List<Results> gameResults = ge.getResults();
        GameSetup gameSetup = gs.getGameSetup();
        List<Participant> participants = gs.getParticipants();
        I[] tickNumbers = {kind(t.getTurnNumber()), kind(t.getRoundNumber())};
        Set<BotState> states = t.getBotStates();
        Set<BulletState> bullets = t.getBulletStates();
        Set<dev.robocode.tankroyale.client.model.Event> events = t.getEvents();
        Object[] singletons = {GameAbortedEvent.INSTANCE, GameResumedEvent.INSTANCE};
        GamePausedEvent[] pauses = {new GamePausedEvent(), new GamePausedEvent("pause")};
        S cause = kind(pauses[0].getPauseCause());

        BoxedZ resTeam = kind(res.isTeam());
        S[] resTexts = {kind(res.getName()), kind(res.getVersion())};
        I[] resInts = {kind(res.getId()), kind(res.getRank()), kind(res.getSurvival()), kind(res.getLastSurvivorBonus()),
            kind(res.getBulletDamage()), kind(res.getBulletKillBonus()), kind(res.getRamDamage()),
            kind(res.getRamKillBonus()), kind(res.getTotalScore()), kind(res.getFirstPlaces()),
            kind(res.getSecondPlaces()), kind(res.getThirdPlaces())};

        Z[] stateFlags = {kind(bs.isDroid()), kind(bs.isDebuggingEnabled())};
        I[] stateInts = {kind(bs.getId()), kind(bs.getEnemyCount())};
        S[] stateTexts = {kind(bs.getSessionId()), kind(bs.getName()), kind(bs.getVersion())};
        D[] stateNumbers = {kind(bs.getEnergy()), kind(bs.getX()), kind(bs.getY()), kind(bs.getDirection()),
            kind(bs.getGunDirection()), kind(bs.getRadarDirection()), kind(bs.getRadarSweep()), kind(bs.getSpeed())};
        I[] bulletInts = {kind(bu.getBulletId()), kind(bu.getOwnerId())};
        D[] bulletNumbers = {kind(bu.getPower()), kind(bu.getX()), kind(bu.getY()), kind(bu.getDirection())};

        I pid = kind(pa.getId());
        S[] paTexts = {kind(pa.getSessionId()), kind(pa.getName()), kind(pa.getVersion()), kind(pa.getDisplayName())};
        List<String> paAuthors = pa.getAuthors();
        BoxedI paTeam = kind(pa.getTeamId());
        Z droid = kind(pa.isDroid());
        BoxedZ paDebugger = kind(pa.getDebuggerAttached());

        Set<BotInfo> listed = blu.getBots();
        S[] biTexts = {kind(bi.getName()), kind(bi.getVersion()), kind(bi.getDescription()), kind(bi.getHomepage()),
            kind(bi.getPlatform()), kind(bi.getProgrammingLang()), kind(bi.getTeamName()), kind(bi.getTeamVersion()),
            kind(bi.getHost()), kind(bi.getSessionId())};
        List<String> biAuthors = bi.getAuthors();
        List<String> biCountries = bi.getCountryCodes();
        Set<String> biTypes = bi.getGameTypes();
        InitialPosition biPos = bi.getInitialPosition();
        BoxedI biTeam = kind(bi.getTeamId());
        I biPort = kind(bi.getPort());
        BoxedZ biDebugger = kind(bi.getDebuggerAttached());

        IntentStore newStore = new IntentStore();
        Nothing[] storeCalls = {returns(() -> newStore.add(null)), returns(newStore::clear)};
        Map<String, List<CapturedIntent>> all = newStore.getAllIntents();
        List<CapturedIntent> forBot = newStore.getIntentsForBot("n");
        CapturedIntent atTurn = newStore.getIntentForBotAtTurn("n", 1, 2);
        Set<String> botNames = newStore.botNames();
        I storeSize = kind(newStore.getSize());
        CapturedIntent ci = new CapturedIntent("n", "v", 1, 2, new BotIntent());
        S[] ciTexts = {kind(ci.getBotName()), kind(ci.getBotVersion())};
        I[] ciInts = {kind(ci.getRoundNumber()), kind(ci.getTurnNumber())};
        BotIntent in = new BotIntent(1.0, 2.0, 3.0, 4.0, 5.0, true, false, true, false, true, "b", "t", "r", "u", "s",
            "k", "g", "o", "e", List.of(new TeamMessage(1, "m", "t"), new TeamMessage()), "d");
        Double[] inNumbers = {in.getTurnRate(), in.getGunTurnRate(), in.getRadarTurnRate(), in.getTargetSpeed(),
            in.getFirepower()};
        BoxedZ[] inFlags = {kind(in.getAdjustGunForBodyTurn()), kind(in.getAdjustRadarForBodyTurn()),
            kind(in.getAdjustRadarForGunTurn()), kind(in.getRescan()), kind(in.getFireAssist())};
        S[] inTexts = {kind(in.getBodyColor()), kind(in.getTurretColor()), kind(in.getRadarColor()),
            kind(in.getBulletColor()), kind(in.getScanColor()), kind(in.getTracksColor()), kind(in.getGunColor()),
            kind(in.getStdOut()), kind(in.getStdErr()), kind(in.getDebugGraphics())};
        List<TeamMessage> teamMessages = in.getTeamMessages();
        TeamMessage tm = teamMessages.get(0);
        BoxedI receiver = kind(tm.getReceiverId());
        S[] tmTexts = {kind(tm.getMessage()), kind(tm.getMessageType())};
        IntentDiagnosticsProxy proxy = new IntentDiagnosticsProxy("ws://localhost:1");
        Nothing[] proxyCalls = {returns(proxy::start), returns(proxy::close)};
        IntentStore proxyStore = proxy.getStore();
        I proxyPort = kind(proxy.getPort());
        S proxyUrl = kind(proxy.getProxyUrl());
        Z proxyRunning = kind(proxy.isRunning());
        AutoCloseable proxyResource = proxy;

        S gameType = kind(setup.getGameType());
        I[] setupInts = {kind(setup.getArenaWidth()), kind(setup.getArenaHeight()), kind(setup.getNumberOfRounds())};
        D setupCooling = kind(setup.getGunCoolingRate());
    }
}
