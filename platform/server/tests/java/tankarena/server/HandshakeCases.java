package tankarena.server;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

import tankarena.json.Json;
import tankarena.protocol.Checker;
import tankarena.protocol.Messages;
import tankarena.protocol.ScriptedBot;
import tankarena.protocol.ServerProcess;
import tankarena.protocol.TestObserver;
import tankarena.protocol.WsClient;
import tankarena.testing.Check;

/** Joining the server: the three roles' handshakes, session ids, secrets, the bot list. */
final class HandshakeCases {
    private HandshakeCases() {}

    static final long WAIT_MS = 5000;

    /**
     * What the handshake announces: the version (1.1.0, or the one asked for), the modes supported,
     * the five game types when --games is not given. A bot API since 1.1.0 takes the server for its
     * own major version only; our test bot checks it the same way.
     */
    static void announcedVersion() throws Exception {
        List<String> five = List.of("classic", "1v1", "twinduel", "melee", "custom");
        // {args (blank-separated), version, debugMode, breakpointMode, a 1.1.0 bot joins}
        Object[][] table = {
            {"", "1.1.0", true, true, true},
            {"--announce-version=1.4.2 --no-debug-mode", "1.4.2", false, true, true},
            {"--announce-version 0.38.0 --no-breakpoint-mode --debug-mode", "0.38.0", true, false, false},
            {"--announce-version=2.0 --breakpoint-mode", "2.0", true, true, false},
        };
        for (Object[] c : table) {
            String args = (String) c[0];
            try (ServerProcess server = ServerProcess.start(args.isEmpty() ? new String[0] : args.split(" "));
                 WsClient ws = WsClient.connect(server.port())) {
                Map<String, Object> hs = ws.receive(WAIT_MS);
                Check.equal(List.of(), Checker.check(hs), args + ": ServerHandshake is valid");
                Check.equal(c[1], hs.get("version"), args + ": version");
                Check.equal(Json.obj("debugMode", c[2], "breakpointMode", c[3]), hs.get("features"), args + ": features");
                Check.equal(five, hs.get("gameTypes"), args + ": the five game types");
                Check.equal(c[4], majorMatches("1.1.0", (String) hs.get("version")),
                    args + ": whether a 1.1.0 bot accepts the server");
            }
        }
    }

    /** A bot API's check since 1.1.0: equal majors, and equal minors as well when the major is 0. */
    static boolean majorMatches(String api, String server) {
        java.util.regex.Pattern p = java.util.regex.Pattern.compile("^\\s*(\\d+)(?:\\.(\\d+))?");
        java.util.regex.Matcher a = p.matcher(api);
        java.util.regex.Matcher s = p.matcher(server);
        if (!a.find() || !s.find()) {
            return true;
        }
        String aMinor = a.group(2) == null ? "0" : a.group(2);
        String sMinor = s.group(2) == null ? "0" : s.group(2);
        return a.group(1).equals(s.group(1)) && (!a.group(1).equals("0") || aMinor.equals(sMinor));
    }

    static void roles() throws Exception {
        try (ServerProcess server = ServerProcess.start("--games", "classic, melee,classic")) {
            Set<String> sessions = new HashSet<>();
            for (int i = 0; i < 3; i++) {
                try (WsClient c = WsClient.connect(server.port())) {
                    Map<String, Object> hs = c.receive(WAIT_MS);
                    Check.equal(List.of(), Checker.check(hs), "ServerHandshake is valid");
                    String id = (String) hs.get("sessionId");
                    Check.that(id.matches("[A-Za-z0-9+/]{22}"), "session id is 16 bytes of unpadded Base64: " + id);
                    sessions.add(id);
                    Check.equal("Robocode Tank Royale server", hs.get("name"), "server name");
                    Check.equal("Tank Royale", hs.get("variant"), "variant");
                    Check.equal("1.1.0", hs.get("version"), "version");
                    Check.equal(1L, hs.get("behaviorVersion"), "behaviorVersion");
                    Check.equal(Json.obj("debugMode", true, "breakpointMode", true), hs.get("features"),
                        "both modes supported");
                    Check.equal(List.of("classic", "melee"), hs.get("gameTypes"), "game types from --games, once each");
                    Check.that(!hs.containsKey("gameSetup"), "no gameSetup before any StartGame");
                }
            }
            Check.equal(3, sessions.size(), "every connection gets its own session id");

            TestObserver observer = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null);
            TestObserver controller = TestObserver.join(server.port(), TestObserver.Role.CONTROLLER, null);
            Check.equal(List.of(), observer.bots(), "an observer's first BotListUpdate: no bots yet");
            Check.equal(List.of(), controller.bots(), "so is a controller's");

            Map<String, Object> info = Json.obj("x", 100.0, "direction", 45L);
            ScriptedBot bot = ScriptedBot.named("Alpha").version("1.2.3").handshake("countryCodes", List.of("dk"))
                .handshake("platform", "JVM").handshake("initialPosition", info).handshake("secret", "ignored")
                .handshake("someFutureMember", true).noReady().connect(server.port());
            List<Map<String, Object>> seenByObserver = observer.awaitBots(List.of("Alpha"), WAIT_MS);
            List<Map<String, Object>> seenByController = controller.awaitBots(List.of("Alpha"), WAIT_MS);
            Check.that(seenByObserver != null, "the observer is told of the bot");
            Check.that(seenByController != null, "the controller is told of the bot");
            if (seenByObserver != null) {
                Map<String, Object> b = seenByObserver.get(0);
                Check.equal("1.2.3", b.get("version"), "bot version listed");
                Check.equal(List.of("Test Author"), b.get("authors"), "authors listed");
                Check.equal(List.of("dk"), b.get("countryCodes"), "country codes listed");
                Check.equal(List.of(), b.get("gameTypes"), "gameTypes listed as an empty array when not given");
                Check.equal("JVM", b.get("platform"), "platform listed");
                Check.equal(bot.sessionId(), b.get("sessionId"), "the bot's session id");
                Check.equal("127.0.0.1", b.get("host"), "host is the peer's IP address");
                Check.that(Json.integer(b, "port", 0) > 1000, "port is the peer's TCP port: " + b.get("port"));
                Check.that(!b.containsKey("secret"), "the secret is never listed");
                Check.that(!b.containsKey("someFutureMember"), "unknown handshake members are not listed");
                Check.equal(Json.obj("x", 100.0, "direction", 45.0), b.get("initialPosition"),
                    "initialPosition listed with numbers");
            }

            // A new observer gets the current list at once.
            TestObserver late = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null);
            Check.equal(1, late.bots().size(), "a late observer's first list holds the bot");

            // A StartGame makes its setup part of every later ServerHandshake.
            controller.send(Messages.startGame(Messages.classicSetup(3), seenByController));
            Check.that(bot.awaitReceived("GameStartedEventForBot", WAIT_MS) != null, "the bot is selected");
            try (WsClient c = WsClient.connect(server.port())) {
                Map<String, Object> hs = c.receive(WAIT_MS);
                Map<String, Object> setup = Json.object(hs.get("gameSetup"));
                Check.that(setup != null && Json.integer(setup, "numberOfRounds", 0) == 3,
                    "ServerHandshake carries the last StartGame's setup: " + hs);
                Check.equal(List.of(), Checker.check(hs), "and stays valid");
            }

            bot.abort();
            Map<String, Object> update = observer.await(m -> "BotListUpdate".equals(m.get("type"))
                && GameCases.list(m, "bots").isEmpty(), WAIT_MS);
            Check.that(update != null, "when the bot leaves, observers get a list without it");
            Check.that(controller.await(m -> "BotListUpdate".equals(m.get("type"))
                && GameCases.list(m, "bots").isEmpty(), WAIT_MS) != null, "so do controllers");
            Check.equal(List.of(), bot.received("BotListUpdate"), "bots never get BotListUpdate");
            Check.that(observer.problems().isEmpty(), "observer's messages valid: " + observer.problems());
            Check.that(controller.problems().isEmpty(), "controller's messages valid: " + controller.problems());
            observer.close();
            controller.close();
            late.close();
        }
    }

    /** Handshakes with a session id that is not one of an open connection's: closed with 1008. */
    static void wrongSessionId() throws Exception {
        try (ServerProcess server = ServerProcess.start()) {
            Object[][] table = {
                {"BotHandshake", "no-such-session"},
                {"ObserverHandshake", "no-such-session"},
                {"ControllerHandshake", "no-such-session"},
                {"BotHandshake", ""},
                {"ObserverHandshake", null},
            };
            for (Object[] c : table) {
                String type = (String) c[0];
                try (WsClient ws = WsClient.connect(server.port())) {
                    ws.receive(WAIT_MS);
                    Map<String, Object> hs = type.equals("BotHandshake")
                        ? Messages.botHandshake((String) c[1], "Bot", "1") : Messages.watcherHandshake(type, (String) c[1], null);
                    if (c[1] == null) {
                        hs.remove("sessionId");
                    }
                    ws.send(hs);
                    Check.equal(1008, ws.awaitClose(WAIT_MS), type + " with session id " + c[1] + ": closed with 1008");
                    Check.equal("Missing session id", ws.closeReason(), type + ": the close reason");
                }
            }
            // Another open connection's session id is accepted (the reference server checks no more).
            try (WsClient a = WsClient.connect(server.port()); WsClient b = WsClient.connect(server.port())) {
                String idOfA = (String) a.receive(WAIT_MS).get("sessionId");
                b.receive(WAIT_MS);
                b.send(Messages.watcherHandshake("ObserverHandshake", idOfA, null));
                Check.that(b.awaitType("BotListUpdate", WAIT_MS) != null, "a session id of another open connection is accepted");
            }
            TestObserver after = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, null);
            Check.equal(List.of(), after.bots(), "the server keeps serving, and no rejected bot was listed");
            after.close();
        }
    }

    static void secrets() throws Exception {
        try (ServerProcess server = ServerProcess.start("--bot-secrets", " b1 , b2", "--controller-secrets=c1")) {
            Check.that(server.proc().stdout().stream().anyMatch(l -> l.contains("Server secrets: ENABLED (controllers=1, bots=2)")),
                "the start-up line says secrets are on");
            // {handshake type, secret (null = none), accepted}
            Object[][] table = {
                {"BotHandshake", null, false},
                {"BotHandshake", "b1", true},
                {"BotHandshake", "b2", true},
                {"BotHandshake", "c1", false},
                {"BotHandshake", " b1", false},
                {"ObserverHandshake", "c1", true},
                {"ObserverHandshake", null, false},
                {"ControllerHandshake", "c1", true},
                {"ControllerHandshake", "b1", false},
            };
            for (int row = 0; row < table.length; row++) {
                Object[] c = table[row];
                String type = (String) c[0];
                String secret = (String) c[1];
                String name = "Bot" + row;
                try (WsClient ws = WsClient.connect(server.port())) {
                    String session = (String) ws.receive(WAIT_MS).get("sessionId");
                    Map<String, Object> hs;
                    if (type.equals("BotHandshake")) {
                        hs = Messages.botHandshake(session, name, "1");
                        if (secret != null) {
                            hs.put("secret", secret);
                        }
                    } else {
                        hs = Messages.watcherHandshake(type, session, secret);
                    }
                    ws.send(hs);
                    String what = type + " with secret " + secret;
                    if ((Boolean) c[2]) {
                        if (type.equals("BotHandshake")) {
                            // A bot gets no answer: it is accepted when it stays open and is listed.
                            TestObserver o = TestObserver.join(server.port(), TestObserver.Role.OBSERVER, "c1");
                            Check.that(o.awaitBots(List.of(name), WAIT_MS) != null, what + ": accepted and listed");
                            o.close();
                        } else {
                            Check.that(ws.awaitType("BotListUpdate", WAIT_MS) != null, what + ": accepted");
                        }
                        Check.that(!ws.isClosed(), what + ": stays open");
                    } else {
                        Check.equal(1008, ws.awaitClose(WAIT_MS), what + ": closed with 1008");
                        Check.equal("Invalid secret", ws.closeReason(), what + ": the close reason");
                    }
                }
            }
        }
        // Without secrets configured, any secret or none is fine.
        try (ServerProcess server = ServerProcess.start()) {
            List<String> lines = new ArrayList<>(server.proc().stdout());
            Check.that(lines.stream().anyMatch(l -> l.contains("Server secrets: DISABLED")), "secrets off by default");
            TestObserver o = TestObserver.join(server.port(), TestObserver.Role.CONTROLLER, "anything");
            Check.that(!o.socket().isClosed() && o.socket().awaitClose(300) == null,
                "any secret is accepted when none are configured");
            o.close();
        }
    }
}
