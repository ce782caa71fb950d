package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;

import tankarena.json.Json;
import tankarena.protocol.Brains;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
import tankarena.testing.Check;

/** Team battles: teammates told at the start, team messages between them only, one result row per team. */
final class TeamCases {
    private TeamCases() {}

    static final long WAIT_MS = 15_000;

    /** A hunter (see {@link Brains#hunter}) that never aims at the bots in {@code friends}. */
    static ScriptedBot.Brain hunterSparing(Set<Long> friends, ScriptedBot.Brain talk) {
        ScriptedBot.Brain hunter = Brains.hunter();
        return tick -> {
            Map<String, Object> copy = Json.obj();
            copy.putAll(tick);
            List<Object> events = new ArrayList<>();
            for (Object o : GameCases.list(tick, "events")) {
                Map<String, Object> e = Json.object(o);
                if (!("ScannedBotEvent".equals(e.get("type")) && friends.contains(e.get("scannedBotId")))) {
                    events.add(e);
                }
            }
            copy.put("events", events);
            Map<String, Object> intent = hunter.onTick(copy);
            Map<String, Object> extra = talk.onTick(tick);
            if (extra != null) {
                intent.putAll(extra);
            }
            return intent;
        };
    }

    static Map<String, Object> message(String text, String type, Long receiver) {
        Map<String, Object> m = Json.obj("message", text, "messageType", type);
        if (receiver != null) {
            m.put("receiverId", receiver);
        }
        return m;
    }

    /** Every TeamMessageEvent a bot received, as "sender:type:text". */
    static List<String> teamMessages(ScriptedBot bot) {
        List<String> out = new ArrayList<>();
        for (Map<String, Object> tick : bot.received("TickEventForBot")) {
            for (Object o : GameCases.list(tick, "events")) {
                Map<String, Object> e = Json.object(o);
                if ("TeamMessageEvent".equals(e.get("type"))) {
                    out.add(e.get("senderId") + ":" + e.get("messageType") + ":" + e.get("message"));
                }
            }
        }
        return out;
    }

    /**
     * Two against two in a twinduel arena: team Alpha (a hunter that spares its teammate, and a
     * sitting duck) against team Bravo (two sitting ducks). Each bot learns its teammate at the
     * start; enemies exclude teammates; team messages reach the teammates addressed and nobody else
     * (at most five per turn, none over 4096 characters); the round ends when one team is left.
     * Scores are per bot: each bot gets its own results and WonRoundEvent only when it placed first
     * itself; the observers' results have one row per team, the sum of its bots' rows.
     */
    static void twoAgainstTwo() throws Exception {
        ScriptedBot.Brain alphaTalk = tick -> {
            switch ((int) Json.integer(tick, "turnNumber", 0)) {
                case 2:
                    return Json.obj("teamMessages", List.of(message("all of us", "Hello", null),
                        message("just you", "Orders", 2L), message("not a teammate", "Orders", 3L)));
                case 3:
                    List<Object> six = new ArrayList<>();
                    for (int i = 1; i <= 6; i++) {
                        six.add(message("m" + i, "Count", null));
                    }
                    return Json.obj("teamMessages", six);
                case 4:
                    return Json.obj("teamMessages", List.of(message("x".repeat(4097), "Long", null),
                        message("y".repeat(4096), "Long", null)));
                default:
                    return null;
            }
        };
        ScriptedBot.Brain bravoTalk = tick -> Json.integer(tick, "turnNumber", 0) == 2
            ? Json.obj("teamMessages", List.of(message("bravo only", "Hello", null))) : Json.obj();
        try (GameCases.Table t = new GameCases.Table("--enable-initial-position", GameCases.traceOption("team_battle"))) {
            ScriptedBot a1 = t.add(team(ScriptedBot.named("Alpha One"), 1, "Alpha", "1.0", 100, 400)
                .brain(hunterSparing(Set.of(2L), alphaTalk)));
            ScriptedBot a2 = t.add(team(ScriptedBot.named("Alpha Two"), 1, "Alpha", "1.0", 100, 700)
                .brain(Brains.sittingDuck()));
            ScriptedBot b1 = t.add(team(ScriptedBot.named("Bravo One"), 2, "Bravo", "2.0", 700, 400)
                .brain(bravoTalk));
            ScriptedBot b2 = t.add(team(ScriptedBot.named("Bravo Two"), 2, "Bravo", "2.0", 700, 100)
                .brain(Brains.sittingDuck()));
            t.start(Messages.with(Messages.classicSetup(1), "gameType", "twinduel", "arenaWidth", 800L,
                "arenaHeight", 800L, "minNumberOfParticipants", 4L, "maxNumberOfParticipants", 4L));
            Map<String, Object> end = t.observer.awaitGameOver(60_000);
            Check.equal("GameEndedEventForObserver", end == null ? null : end.get("type"), "the game ends");
            for (ScriptedBot b : t.bots) {
                Check.that(b.awaitReceived("GameEndedEventForBot", WAIT_MS) != null, b.name() + " gets the game's end");
            }

            // {bot, its teammates' ids}
            Object[][] mates = {{a1, List.of(2L)}, {a2, List.of(1L)}, {b1, List.of(4L)}, {b2, List.of(3L)}};
            for (Object[] m : mates) {
                ScriptedBot b = (ScriptedBot) m[0];
                Map<String, Object> started = b.received("GameStartedEventForBot").get(0);
                Check.equal(m[1], started.get("teammateIds"), b.name() + "'s teammates");
            }
            Map<String, Object> participant = Json.object(GameCases.list(
                t.observer.received("GameStartedEventForObserver").get(0), "participants").get(2));
            Check.equal(Json.obj("teamId", 2L, "teamName", "Bravo", "teamVersion", "2.0"), Json.obj("teamId",
                participant.get("teamId"), "teamName", participant.get("teamName"), "teamVersion",
                participant.get("teamVersion")), "participants carry their team");
            Map<String, Object> first = a2.received("TickEventForBot").get(0);
            Check.equal(2L, Json.object(first.get("botState")).get("enemyCount"), "two enemies: the teammate is none");

            List<String> five = new ArrayList<>();
            for (int i = 1; i <= 5; i++) {
                five.add("1:Count:m" + i);
            }
            List<String> toA2 = new ArrayList<>(List.of("1:Hello:all of us", "1:Orders:just you"));
            toA2.addAll(five);
            toA2.add("1:Long:" + "y".repeat(4096));
            Check.equal(toA2, teamMessages(a2),
                "Alpha Two gets Alpha One's messages: to all, to it, five of six, the long one within 4096");
            Check.equal(List.of("3:Hello:bravo only"), teamMessages(b2), "Bravo Two gets only Bravo One's message");
            Check.equal(List.of(), teamMessages(b1), "Bravo One gets no message: not even the one sent to its id");
            Check.equal(List.of(), teamMessages(a1), "a sender does not get its own messages");

            List<Object> rows = GameCases.list(end, "results");
            Check.equal(2, rows.size(), "one result row per team: " + rows);
            Map<String, Object> alpha = GameCases.row(end, "Alpha");
            Map<String, Object> bravo = GameCases.row(end, "Bravo");
            Check.that(alpha != null && bravo != null, "rows named after the teams");
            if (alpha != null && bravo != null) {
                Check.equal(List.of(1L, "1.0", true, 1L), List.of(alpha.get("id"), alpha.get("version"),
                    alpha.get("isTeam"), alpha.get("rank")), "Alpha: team 1, version 1.0, a team, first");
                Check.equal(List.of(2L, true, 2L), List.of(bravo.get("id"), bravo.get("isTeam"), bravo.get("rank")),
                    "Bravo: team 2, a team, second");
                Check.equal(0L, alpha.get("lastSurvivorBonus"), "two Alpha bots left: no last-survivor bonus");
                long survival = (Long) alpha.get("survival");
                Check.that(survival == 100 || survival == 200,
                    "50 to each Alpha bot for each turn a Bravo bot died: " + survival);
                Map<String, Object> one = Json.object(a1.received("GameEndedEventForBot").get(0).get("results"));
                Map<String, Object> two = Json.object(a2.received("GameEndedEventForBot").get(0).get("results"));
                Map<String, Object> bravoTwo = Json.object(b2.received("GameEndedEventForBot").get(0).get("results"));
                for (String part : List.of("survival", "bulletDamage", "firstPlaces", "secondPlaces")) {
                    Check.equal(alpha.get(part), (Long) one.get(part) + (Long) two.get(part),
                        "Alpha's " + part + " is the sum of its bots'");
                }
                Check.equal(0L, two.get("bulletDamage"), "Alpha Two's own results: it hit nothing");
                Check.equal(survival / 2, two.get("survival"), "Alpha Two's own survival: half the team's");
                Check.equal(List.of(1L, 2L), List.of(one.get("rank"), two.get("rank")),
                    "Alpha One first (its hits), Alpha Two second (survival only)");
                Check.equal(1, count(a1, "WonRoundEvent"), "Alpha One is told it won the round");
                Check.equal(0, count(a2, "WonRoundEvent"), "Alpha Two placed second: no WonRoundEvent");
                Check.equal(1L, alpha.get("firstPlaces"), "Alpha's first places: Alpha One's");
                Check.equal(3L, bravoTwo.get("rank"), "Bravo Two is ranked among the bots: third");
            }
            // A dying team bot's last tick counts every other living bot, its teammates too.
            for (ScriptedBot b : List.of(b1, b2)) {
                List<Map<String, Object>> ticks = b.received("TickEventForBot");
                Map<String, Object> last = ticks.get(ticks.size() - 1);
                long turn = Json.integer(last, "turnNumber", 0);
                Map<String, Object> seen = null;
                for (Map<String, Object> o : t.observer.received("TickEventForObserver")) {
                    if (Json.integer(o, "turnNumber", 0) == turn) {
                        seen = o;
                    }
                }
                if (seen != null) {
                    long others = 0;
                    for (Object o : GameCases.list(seen, "botStates")) {
                        others += Json.integer(Json.object(o), "id", 0) != b.myId() ? 1 : 0;
                    }
                    for (Object o : GameCases.list(seen, "events")) {
                        others -= "BotDeathEvent".equals(Json.object(o).get("type"))
                            && Json.integer(Json.object(o), "victimId", 0) != b.myId() ? 1 : 0;
                    }
                    Check.equal(others, Json.integer(Json.object(last.get("botState")), "enemyCount", -1),
                        b.name() + "'s last tick (turn " + turn + "): every other living bot is counted");
                }
            }
            t.checkAllValid();
        }
    }

    /**
     * A later intent in the same turn replaces the team messages of an earlier one. The talker sends
     * two intents for turn 2; its teammate answers turn 2 only after a pause, so both intents come
     * before the turn is played.
     */
    static void teamMessagesReplaced() throws Exception {
        ScriptedBot[] talker = new ScriptedBot[1];
        ScriptedBot.Brain talk = tick -> {
            if (Json.integer(tick, "turnNumber", 0) != 2) {
                return Json.obj();
            }
            try {
                talker[0].send(Json.obj("type", "BotIntent", "teamMessages", List.of(message("first", "Note", null))));
            } catch (java.io.IOException e) {
                throw new IllegalStateException(e);
            }
            return Json.obj("teamMessages", List.of(message("second", "Note", null)));
        };
        ScriptedBot.Brain slow = tick -> {
            if (Json.integer(tick, "turnNumber", 0) == 2) {
                try {
                    Thread.sleep(500);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            }
            return Json.obj();
        };
        try (GameCases.Table t = new GameCases.Table("--enable-initial-position")) {
            talker[0] = t.add(team(ScriptedBot.named("Talker"), 1, "Alpha", "1.0", 100, 400).brain(talk));
            ScriptedBot listener = t.add(team(ScriptedBot.named("Listener"), 1, "Alpha", "1.0", 100, 100).brain(slow));
            t.add(team(ScriptedBot.named("Enemy"), 2, "Bravo", "1.0", 700, 400).brain(Brains.sittingDuck()));
            t.start(Messages.with(Messages.classicSetup(1), "turnTimeout", 5_000_000L));
            Check.that(listener.awaitReceived(m -> "TickEventForBot".equals(m.get("type"))
                && Json.integer(m, "turnNumber", 0) >= 4, WAIT_MS) != null, "the game reaches turn 4");
            Check.equal(List.of("1:Note:second"), teamMessages(listener),
                "only the later intent's message reaches the teammate");
            t.controller.send(Json.obj("type", "StopGame"));
            t.checkAllValid();
        }
    }

    static ScriptedBot.Builder team(ScriptedBot.Builder b, long id, String name, String version, double x, double y) {
        return b.handshake("teamId", id).handshake("teamName", name).handshake("teamVersion", version)
            .handshake("initialPosition", ProtocolCases.position(x, y, 0));
    }

    static int count(ScriptedBot bot, String eventType) {
        int n = 0;
        for (Map<String, Object> tick : bot.received("TickEventForBot")) {
            for (Object o : GameCases.list(tick, "events")) {
                n += eventType.equals(Json.object(o).get("type")) ? 1 : 0;
            }
        }
        return n;
    }
}
