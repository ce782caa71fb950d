package tankarena.runner;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

import dev.robocode.tankroyale.intent.BotIntent;
import dev.robocode.tankroyale.intent.CapturedIntent;
import dev.robocode.tankroyale.intent.IntentStore;
import dev.robocode.tankroyale.intent.TeamMessage;
import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import tankarena.json.Json;
import tankarena.protocol.ServerProcess;
import tankarena.testing.Check;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Intent diagnostics against what the server itself saw: a battle through the runner's intent proxy
 * on a server that writes its message trace, and the store compared, record by record, with the
 * intents the trace shows each bot sending and the tick each one followed.
 */
final class IntentCases {
    private IntentCases() {}

    /** How many of the ticks last sent an intent may answer: with a turn timeout never reached, one or two. */
    private static final int RECENT_TICKS = 3;

    /** One intent as plain values: bot, version, round, turn and the members the bot set. */
    private static List<Object> record(String name, String version, int round, int turn, Map<String, Object> members) {
        return List.of(name, String.valueOf(version), round, turn, members);
    }

    private static List<Object> record(CapturedIntent c) {
        BotIntent i = c.getIntent();
        Map<String, Object> m = new LinkedHashMap<>();
        Object[] fields = {"turnRate", i.getTurnRate(), "gunTurnRate", i.getGunTurnRate(), "radarTurnRate",
            i.getRadarTurnRate(), "targetSpeed", i.getTargetSpeed(), "firepower", i.getFirepower(),
            "adjustGunForBodyTurn", i.getAdjustGunForBodyTurn(), "adjustRadarForBodyTurn", i.getAdjustRadarForBodyTurn(),
            "adjustRadarForGunTurn", i.getAdjustRadarForGunTurn(), "rescan", i.getRescan(), "fireAssist",
            i.getFireAssist(), "bodyColor", i.getBodyColor(), "turretColor", i.getTurretColor(), "radarColor",
            i.getRadarColor(), "bulletColor", i.getBulletColor(), "scanColor", i.getScanColor(), "tracksColor",
            i.getTracksColor(), "gunColor", i.getGunColor(), "stdOut", i.getStdOut(), "stdErr", i.getStdErr(),
            "teamMessages", teamMessages(i.getTeamMessages()), "debugGraphics", i.getDebugGraphics()};
        for (int k = 0; k < fields.length; k += 2) {
            if (fields[k + 1] != null) {
                m.put((String) fields[k], fields[k + 1]);
            }
        }
        return record(c.getBotName(), c.getBotVersion(), c.getRoundNumber(), c.getTurnNumber(), m);
    }

    private static List<Object> teamMessages(List<TeamMessage> list) {
        if (list == null) {
            return null;
        }
        List<Object> out = new ArrayList<>();
        for (TeamMessage t : list) {
            Map<String, Object> m = new LinkedHashMap<>();
            if (t.getReceiverId() != null) {
                m.put("receiverId", (long) t.getReceiverId());
            }
            if (t.getMessage() != null) {
                m.put("message", t.getMessage());
            }
            if (t.getMessageType() != null) {
                m.put("messageType", t.getMessageType());
            }
            out.add(m);
        }
        return out;
    }

    /** A BotIntent message's members as the store should show them: numbers as doubles, no type. */
    private static Map<String, Object> members(Map<String, Object> intent) {
        Map<String, Object> m = new LinkedHashMap<>();
        for (Map.Entry<String, Object> e : intent.entrySet()) {
            Object v = e.getValue();
            if (e.getKey().equals("type") || v == null) {
                continue;
            }
            m.put(e.getKey(), v instanceof Long && !e.getKey().equals("teamMessages") ? (double) (Long) v : v);
        }
        return m;
    }

    /**
     * Per bot name, the intents the trace shows: each as [record with round and turn 0, the [round, turn]
     * pairs of the ticks it may answer].
     */
    private static Map<String, List<List<Object>>> fromTrace(Path trace) throws Exception {
        Map<String, List<Map<String, Object>>> bySession = new LinkedHashMap<>();
        for (String line : Files.readAllLines(trace)) {
            Map<String, Object> e = Json.parseObject(line);
            bySession.computeIfAbsent((String) e.get("session"), k -> new ArrayList<>()).add(e);
        }
        Map<String, List<List<Object>>> out = new LinkedHashMap<>();
        for (List<Map<String, Object>> traffic : bySession.values()) {
            String name = null;
            String version = null;
            int round = 0;
            int turn = 0;
            // The ticks sent to the bot so far, latest last.
            List<List<Integer>> sent = new ArrayList<>();
            List<List<Object>> intents = new ArrayList<>();
            for (Map<String, Object> e : traffic) {
                Map<String, Object> m = Json.parseObject((String) e.get("text"));
                Object type = m.get("type");
                if ("in".equals(e.get("dir")) && "BotHandshake".equals(type)) {
                    name = (String) m.get("name");
                    version = (String) m.get("version");
                } else if ("in".equals(e.get("dir")) && "BotIntent".equals(type)) {
                    // The intent answers a tick the bot had when it wrote it: one of the last ones the
                    // server sent. A round ends without waiting for answers, so an answer to a round's last
                    // tick can come after the next round's first, and the bot may stay a tick behind.
                    intents.add(List.of(record(name, version, 0, 0, members(m)),
                        new ArrayList<>(sent.subList(Math.max(0, sent.size() - RECENT_TICKS), sent.size()))));
                } else if ("TickEventForBot".equals(type) || "RoundStartedEvent".equals(type)) {
                    round = (int) (long) (Long) m.get("roundNumber");
                    turn = "RoundStartedEvent".equals(type) ? 0 : (int) (long) (Long) m.get("turnNumber");
                    sent.add(List.of(round, turn));
                }
            }
            if (name != null) {
                out.computeIfAbsent(name, k -> new ArrayList<>()).addAll(intents);
            }
        }
        return out;
    }

    /** Orders [round, turn] pairs. */
    private static int compare(List<Object> a, List<Object> b) {
        int r = Integer.compare((int) a.get(0), (int) b.get(0));
        return r != 0 ? r : Integer.compare((int) a.get(1), (int) b.get(1));
    }

    static void againstTrace() throws Exception {
        Path dir = EmbeddedCases.caseDir("intent_diagnostics");
        Path trace = dir.resolve("trace.jsonl");
        List<BotEntry> bots = List.of(BotEntry.of(NimBots.copyFor(NimBots.VIREO, dir)),
            BotEntry.of(NimBots.copyFor(NimBots.SITTING_DUCK, dir)));
        IntentStore store;
        try (ServerProcess server = ServerProcess.start("--trace-messages=" + trace)) {
            EmbeddedCases.awaitAnswering(server);
            BattleRunner runner = BattleRunner.create(b -> b.externalServer(server.url()).enableIntentDiagnostics()
                .suppressServerOutput());
            try {
                Check.equal(null, runner.getIntentDiagnostics(), "no store before the first battle");
                // A turn timeout no loaded machine reaches: every intent comes before the next tick, so
                // the tick an intent answers is the same at the server and at the proxy.
                BattleResults r = runner.runBattle(BattleSetup.classic(s -> {
                    s.setNumberOfRounds(2);
                    s.setTurnTimeoutMicros(2_000_000);
                }), bots);
                Check.equal(2, r.getResults().size(), "the battle through the proxy completes");
                store = runner.getIntentDiagnostics();
            } finally {
                runner.close();
            }
            Check.equal(null, runner.getIntentDiagnostics(), "no store after close");
        }
        Check.that(store != null, "a store after the battle");
        if (store == null) {
            return;
        }
        Map<String, List<List<Object>>> expected = fromTrace(trace);
        Check.equal(Set.of("Vireo", "SittingDuck"), expected.keySet(), "the trace shows both bots");
        Check.equal(new LinkedHashSet<>(expected.keySet()), store.botNames(), "one list per bot name");
        int total = 0;
        for (Map.Entry<String, List<List<Object>>> e : expected.entrySet()) {
            List<List<Object>> got = new ArrayList<>();
            for (CapturedIntent c : store.getIntentsForBot(e.getKey())) {
                got.add(record(c));
            }
            Check.that(e.getValue().size() > 10, e.getKey() + " sent intents: " + e.getValue().size());
            Check.equal(e.getValue().size(), got.size(), e.getKey() + ": as many intents as the server got");
            for (int i = 0; i < Math.min(got.size(), e.getValue().size()); i++) {
                // The same values (round and turn set aside), a tick it may answer, never an earlier one
                // than the intent before.
                List<Object> want = e.getValue().get(i);
                List<Object> have = new ArrayList<>(got.get(i));
                List<Object> tick = List.of(have.get(2), have.get(3));
                have.set(2, 0);
                have.set(3, 0);
                if (!want.get(0).equals(have) || !((List<?>) want.get(1)).contains(tick)
                        || i > 0 && compare(tick, List.of(got.get(i - 1).get(2), got.get(i - 1).get(3))) < 0) {
                    Check.equal(want, List.of(have, tick), e.getKey() + ": intent " + i + " (the first that differs)");
                    break;
                }
            }
            Check.equal(List.of(), got.stream().filter(g -> (int) g.get(2) < 1 || (int) g.get(3) < 1).toList(),
                e.getKey() + ": each answers a tick of a round");
            total += got.size();
        }
        Check.equal(total, store.getSize(), "the size counts every bot's intents");

        List<CapturedIntent> vireo = store.getIntentsForBot("Vireo");
        CapturedIntent some = vireo.get(vireo.size() / 2);
        CapturedIntent found = store.getIntentForBotAtTurn("Vireo", some.getRoundNumber(), some.getTurnNumber());
        Check.that(found != null && found.getRoundNumber() == some.getRoundNumber()
            && found.getTurnNumber() == some.getTurnNumber() && vireo.indexOf(found) <= vireo.indexOf(some),
            "an intent found by its round and turn, the first of that turn");
        Check.equal(null, store.getIntentForBotAtTurn("Vireo", 99, 1), "no intent for a round never played");
        Check.equal(List.of(), store.getIntentsForBot("Nobody"), "no intents for an unknown bot");
        vireo.clear();
        store.getAllIntents().get("Vireo").clear();
        Check.equal(expected.get("Vireo").size(), store.getIntentsForBot("Vireo").size(), "the store gives copies");
        store.clear();
        Check.equal(List.of(0, Set.of()), List.of(store.getSize(), store.botNames()), "clear empties the store");
        Check.equal(List.of(), Proc.awaitNoneUnder(dir, 3_000), "no bot left");
    }
}
