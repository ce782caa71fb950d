package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.protocol.Brains;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
import tankarena.protocol.ServerProcess;
import tankarena.protocol.TestObserver;
import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;

/** Whole games on the server process, played by scripted bots and watched by a controller and an observer. */
final class GameCases {
    private GameCases() {}

    static final long WAIT_MS = 15_000;

    /** A running server with a controller, an observer and bots, ready for StartGame. */
    static final class Table implements AutoCloseable {
        final ServerProcess server;
        final TestObserver controller;
        final TestObserver observer;
        final List<ScriptedBot> bots = new ArrayList<>();
        List<Map<String, Object>> botInfos;

        Table(ServerProcess server) throws Exception {
            this.server = server;
            this.controller = TestObserver.join(server.port(), TestObserver.Role.CONTROLLER, null);
            this.observer = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null);
        }

        Table(String... serverArgs) throws Exception {
            this(ServerProcess.start(serverArgs));
        }

        ScriptedBot add(ScriptedBot.Builder b) throws Exception {
            ScriptedBot bot = b.connect(server.port());
            bots.add(bot);
            return bot;
        }

        /** Waits for every bot to be listed, then sends StartGame for them in the order added. */
        void start(Map<String, Object> setup) throws Exception {
            List<String> names = new ArrayList<>();
            for (ScriptedBot b : bots) {
                names.add(b.name());
            }
            botInfos = controller.awaitBots(names, WAIT_MS);
            Check.that(botInfos != null, "the controller sees the bots " + names + " in a BotListUpdate");
            if (botInfos == null) {
                throw new IllegalStateException("bots not listed");
            }
            controller.send(Messages.startGame(setup, botInfos));
        }

        /** Every message the controller, the observer and each bot received so far is valid. */
        void checkAllValid() {
            Check.that(controller.problems().isEmpty(), "controller's messages valid: " + controller.problems());
            Check.that(observer.problems().isEmpty(), "observer's messages valid: " + observer.problems());
            for (ScriptedBot b : bots) {
                Check.that(b.problems().isEmpty(), b.name() + "'s messages valid: " + b.problems());
            }
        }

        @Override
        public void close() {
            for (ScriptedBot b : bots) {
                b.close();
            }
            controller.close();
            observer.close();
            server.close();
        }
    }

    static List<Object> list(Map<String, Object> m, String key) {
        List<Object> l = Json.array(m.get(key));
        return l == null ? new ArrayList<>() : l;
    }

    static Map<String, Object> row(Map<String, Object> resultsMessage, String name) {
        for (Object o : list(resultsMessage, "results")) {
            Map<String, Object> r = Json.object(o);
            if (name.equals(r.get("name"))) {
                return r;
            }
        }
        return null;
    }

    static List<String> types(List<Map<String, Object>> messages) {
        List<String> t = new ArrayList<>();
        for (Map<String, Object> m : messages) {
            t.add((String) m.get("type"));
        }
        return t;
    }

    /**
     * The option that makes the server write its message trace into a fresh directory of the case,
     * {@code <build>/server/cases/<case>/trace.jsonl}, which the referee's test of that case checks.
     */
    static String traceOption(String caseName) throws java.io.IOException {
        return "--trace-messages=" + FileTrees.fresh(Cases.setting("platform.buildDir").resolve("server/cases/" + caseName))
            .resolve("trace.jsonl");
    }

    /**
     * A two-round game between a hunter and a sitting duck: every message that controller, observer
     * and both bots receive is valid, the sequence of each is the protocol's, and the results are
     * the hunter's.
     */
    static void wholeGame() throws Exception {
        try (Table t = new Table(traceOption("whole_game"))) {
            ScriptedBot hunter = t.add(ScriptedBot.named("Hunter").brain(Brains.hunter()));
            ScriptedBot duck = t.add(ScriptedBot.named("Duck").version("2.0").brain(Brains.sittingDuck()));
            t.start(Messages.classicSetup(2));
            Map<String, Object> end = t.observer.awaitGameOver(60_000);
            Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"), "the observer sees the game end");
            Map<String, Object> ctlEnd = t.controller.awaitType("GameEndedEventForObserver", WAIT_MS);
            Check.that(ctlEnd != null, "the controller gets GameEndedEventForObserver too");
            Check.that(hunter.awaitReceived("GameEndedEventForBot", WAIT_MS) != null, "the hunter gets GameEndedEventForBot");
            Check.that(duck.awaitReceived("GameEndedEventForBot", WAIT_MS) != null, "the duck gets GameEndedEventForBot");
            t.checkAllValid();

            // Observer sequence: game started, then per round: RoundStarted, ticks, RoundEnded.
            List<String> seq = types(t.observer.received());
            int start = seq.indexOf("GameStartedEventForObserver");
            Check.that(start > 0, "GameStartedEventForObserver comes after the handshake and bot lists");
            List<String> game = seq.subList(start, seq.size());
            Check.equal("RoundStartedEvent", game.get(1), "the first round starts right after the game");
            Check.equal(2, count(game, "RoundStartedEvent"), "two rounds start");
            Check.equal(2, count(game, "RoundEndedEventForObserver"), "two rounds end");
            Check.equal("GameEndedEventForObserver", game.get(game.size() - 1), "the game end comes last");
            int firstEnd = game.indexOf("RoundEndedEventForObserver");
            Check.equal("TickEventForObserver", game.get(firstEnd - 1), "a round ends after its last tick");
            Check.equal("RoundStartedEvent", game.get(firstEnd + 1), "the next round starts right after");

            Map<String, Object> started = t.observer.received("GameStartedEventForObserver").get(0);
            List<Object> participants = list(started, "participants");
            Check.equal(2, participants.size(), "two participants");
            Check.equal("Hunter", Json.object(participants.get(0)).get("name"), "participant 1 is the first address");
            Check.equal(1L, Json.object(participants.get(0)).get("id"), "ids follow the botAddresses order");
            Check.equal(1, hunter.myId(), "the hunter is told its id");
            Check.equal(2, duck.myId(), "the duck is told its id");

            // Ticks: turn numbers count up from 1 in each round, bots see only their own state.
            List<Map<String, Object>> ticks = t.observer.received("TickEventForObserver");
            long round = 0;
            long turn = 0;
            boolean ordered = true;
            for (Map<String, Object> tick : ticks) {
                long r = Json.integer(tick, "roundNumber", -1);
                long n = Json.integer(tick, "turnNumber", -1);
                if (r != round) {
                    ordered &= r == round + 1 && n == 1;
                    round = r;
                } else {
                    ordered &= n == turn + 1;
                }
                turn = n;
            }
            Check.that(ordered, "observer ticks run 1, 2, 3... within each round");
            List<Map<String, Object>> duckTicks = duck.received("TickEventForBot");
            Check.that(!duckTicks.isEmpty(), "the duck gets ticks");
            boolean anyFired = false;
            for (Map<String, Object> tick : hunter.received("TickEventForBot")) {
                for (Object e : list(tick, "events")) {
                    anyFired |= "BulletFiredEvent".equals(Json.object(e).get("type"));
                }
            }
            Check.that(anyFired, "the hunter sees its own BulletFiredEvents");
            boolean duckSeesOwnBullets = false;
            for (Map<String, Object> tick : duckTicks) {
                duckSeesOwnBullets |= !list(tick, "bulletStates").isEmpty();
            }
            Check.that(!duckSeesOwnBullets, "the duck never sees bullets in its bulletStates: they are not its own");

            // Results: the hunter won both rounds; running totals, integers.
            Map<String, Object> gameEnd = t.observer.received("GameEndedEventForObserver").get(0);
            Check.equal(2L, gameEnd.get("numberOfRounds"), "numberOfRounds");
            Map<String, Object> h = row(gameEnd, "Hunter");
            Map<String, Object> d = row(gameEnd, "Duck");
            Check.that(h != null && d != null, "both bots have a result row: " + gameEnd);
            if (h != null && d != null) {
                Check.equal(1L, h.get("rank"), "the hunter ranks first");
                Check.equal(2L, d.get("rank"), "the duck ranks second");
                Check.equal(2L, h.get("firstPlaces"), "two first places for the hunter");
                Check.equal(2L, d.get("secondPlaces"), "two second places for the duck");
                Check.equal("2.0", d.get("version"), "the duck's version");
                Check.equal(100L, h.get("survival"), "50 survival per round");
                Check.equal(20L, h.get("lastSurvivorBonus"), "10 last-survivor bonus per round");
                Check.equal(0L, d.get("totalScore"), "the duck scores nothing");
            }
            Map<String, Object> firstRound = t.observer.received("RoundEndedEventForObserver").get(0);
            Map<String, Object> h1 = row(firstRound, "Hunter");
            Check.equal(50L, h1 == null ? null : h1.get("survival"), "round 1's results are that round's totals");
            Map<String, Object> botEnd = hunter.awaitReceived("GameEndedEventForBot", 1000);
            Check.equal(h == null ? null : h.get("totalScore"), Json.object(botEnd.get("results")).get("totalScore"),
                "the bot's own results equal its row in the observer's");
            List<Map<String, Object>> won = new ArrayList<>();
            for (Map<String, Object> tick : hunter.received("TickEventForBot")) {
                for (Object e : list(tick, "events")) {
                    if ("WonRoundEvent".equals(Json.object(e).get("type"))) {
                        won.add(tick);
                    }
                }
            }
            Check.equal(2, won.size(), "the hunter gets WonRoundEvent once per round");
        }
    }

    static int count(List<String> list, String item) {
        int n = 0;
        for (String s : list) {
            if (s.equals(item)) {
                n++;
            }
        }
        return n;
    }
}
