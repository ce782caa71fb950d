package tankarena.server;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

import tankarena.json.Json;
import tankarena.protocol.Checker;
import tankarena.protocol.Messages;
import tankarena.protocol.ServerProcess;
import tankarena.protocol.TestObserver;
import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * The project's real Nim bots on our server, which announces itself as 1.1.0: Vireo and SittingDuck,
 * as the platform.bots.build case compiled them ({@link NimBots}), play a game that our controller starts and our observer follows. The
 * server's message trace shows what the bots themselves received and sent, so every message on
 * every connection is checked against our definitions.
 */
final class NimBotCases {
    private NimBotCases() {}

    static void vireoVsSittingDuck() throws Exception {
        Path caseDir = FileTrees.fresh(Cases.setting("platform.buildDir").resolve("server/cases/nim_bots_game"));
        List<Path> dirs = List.of(NimBots.copyFor(NimBots.VIREO, caseDir), NimBots.copyFor(NimBots.SITTING_DUCK, caseDir));

        Path trace = caseDir.resolve("trace.jsonl");
        try (ServerProcess server = ServerProcess.start("--enable-initial-position", "--trace-messages=" + trace)) {
            // Controller and observer first: once they are in, the server answers upgrades, so the bots'
            // own 5-second limit for the upgrade never meets a server still loading its WebSocket
            // library (seconds on a loaded machine); a runner, too, boots its bots only once it has joined.
            TestObserver controller = TestObserver.join(server.port(), TestObserver.Role.CONTROLLER, null);
            TestObserver observer = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null);
            for (Path dir : dirs) {
                // As a booter starts a bot: its script, in its directory, told where the server is.
                Path script = dir.resolve(dir.getFileName() + ".sh");
                Proc.start(List.of(script.toString()), dir, Map.of("SERVER_URL", server.url()));
            }
            List<Map<String, Object>> bots = controller.awaitBots(List.of("Vireo", "SittingDuck"), 20_000);
            Check.that(bots != null, "both Nim bots join: " + controller.bots());
            if (bots == null) {
                return;
            }
            // A turn timeout no bot comes near, so every turn is answered.
            controller.send(Messages.startGame(Messages.with(Messages.classicSetup(2), "turnTimeout", 1_000_000L), bots));
            Map<String, Object> end = observer.awaitGameOver(120_000);
            Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"), "the game ends");
            controller.awaitGameOver(10_000);
            Check.equal(List.of(), observer.problems(), "every message to the observer valid");
            Check.equal(List.of(), controller.problems(), "every message to the controller valid");
            Map<String, Object> vireo = end == null ? null : GameCases.row(end, "Vireo");
            Check.equal(2L, vireo == null ? null : vireo.get("firstPlaces"), "Vireo wins both rounds: " + end);
            observer.close();
            controller.close();
        }
        checkBotTraffic(trace);
    }

    /** The server's message trace, entry by entry, grouped by session in the order sessions first appear. */
    static Map<String, List<Map<String, Object>>> traceBySession(Path trace) throws IOException {
        Map<String, List<Map<String, Object>>> bySession = new LinkedHashMap<>();
        for (String line : Files.readAllLines(trace)) {
            Map<String, Object> entry;
            try {
                entry = Json.object(Json.parse(line));
            } catch (Json.ParseException e) {
                Check.that(false, "a trace line that is not JSON: " + line);
                continue;
            }
            bySession.computeIfAbsent((String) entry.get("session"), k -> new ArrayList<>()).add(entry);
        }
        return bySession;
    }

    /** Every message each bot connection received or sent, from the server's trace. */
    static void checkBotTraffic(Path trace) throws IOException {
        Map<String, List<Map<String, Object>>> bySession = traceBySession(trace);
        int botsSeen = 0;
        for (List<Map<String, Object>> traffic : bySession.values()) {
            String name = null;
            for (Map<String, Object> e : traffic) {
                if ("bot".equals(e.get("role"))) {
                    name = (String) e.get("name");
                }
            }
            if (name == null) {
                continue; // the controller, the observer, probes
            }
            botsSeen++;
            Set<String> received = new LinkedHashSet<>();
            Set<String> sent = new LinkedHashSet<>();
            List<String> problems = new ArrayList<>();
            int ticks = 0;
            int intents = 0;
            for (Map<String, Object> e : traffic) {
                boolean in = "in".equals(e.get("dir"));
                Map<String, Object> m;
                try {
                    m = Json.object(Json.parse((String) e.get("text")));
                } catch (Json.ParseException ex) {
                    problems.add((in ? "sent" : "received") + " text that is not JSON: " + e.get("text"));
                    continue;
                }
                String type = m == null ? null : String.valueOf(m.get("type"));
                if (in) {
                    sent.add(type);
                    intents += "BotIntent".equals(type) ? 1 : 0;
                    problems.addAll(Checker.checkClient(m));
                } else {
                    if ("ServerHandshake".equals(type)) {
                        Check.equal("1.1.0", m.get("version"), name + " joined a server announcing 1.1.0");
                    }
                    received.add(type);
                    ticks += "TickEventForBot".equals(type) ? 1 : 0;
                    problems.addAll(Checker.check(m));
                }
            }
            Check.equal(List.of(), problems, name + ": every message it received and sent is valid");
            Check.that(Set.of("BotHandshake", "BotReady", "BotIntent").containsAll(sent) && sent.size() == 3,
                name + " sends a handshake, BotReady and intents, nothing else: " + sent);
            Check.that(received.containsAll(List.of("ServerHandshake", "GameStartedEventForBot", "RoundStartedEvent",
                "TickEventForBot", "RoundEndedEventForBot", "GameEndedEventForBot")),
                name + " receives the whole game: " + received);
            Check.that(!received.contains("SkippedTurnEvent"), name + " never missed a turn");
            // A round's last tick may go unanswered: the round is over.
            Check.that(ticks > 10 && intents >= ticks - 2, name + " answers its ticks: " + intents + " intents for "
                + ticks + " ticks in 2 rounds");
        }
        Check.equal(2, botsSeen, "the trace holds both bots' connections");
    }
}
