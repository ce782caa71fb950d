package tankarena.runner;

import java.io.IOException;
import java.net.Socket;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import dev.robocode.tankroyale.intent.BotIntent;
import dev.robocode.tankroyale.intent.CapturedIntent;
import dev.robocode.tankroyale.intent.IntentStore;
import dev.robocode.tankroyale.intent.TeamMessage;
import tankarena.json.Json;

/**
 * One bot's connection through the intent proxy: the bot's WebSocket and a relay connection of its own
 * to the server, every text message passed on unchanged both ways. On the way it notes the bot's name
 * and version (from its handshake) and the round and turn of the last tick passed to the bot, and
 * keeps each intent the bot sends, tagged with them. A message it cannot read is passed on all the
 * same. When either side ends, the other is ended too: the bot's with a normal close.
 */
public final class IntentRelay {
    static final int UPGRADE_TIMEOUT_MS = 5_000;
    static final int CONNECT_TIMEOUT_MS = 10_000;

    private final IntentStore store;
    private volatile WebSocketClient bot;
    private volatile WebSocketClient server;
    private volatile String botName = "unknown";
    private volatile String botVersion;
    // The last tick passed to the bot (written by the server side's reader, read by the bot side's).
    private volatile int round;
    private volatile int turn;

    private IntentRelay(IntentStore store) {
        this.store = store;
    }

    /**
     * Takes over {@code socket}, a bot's connection: answers its WebSocket upgrade, connects to the
     * server at {@code serverUrl} and relays. Blocks until both sides are set up; a failure closes the socket.
     */
    public static void serve(Socket socket, String serverUrl, IntentStore store) {
        IntentRelay r = new IntentRelay(store);
        String tag = "intent-relay-" + socket.getPort();
        try {
            r.bot = WebSocketClient.accept(socket, UPGRADE_TIMEOUT_MS, new WebSocketClient.Listener() {
                @Override
                public void onText(String message) {
                    r.fromBot(message);
                }

                @Override
                public void onClosed(String why) {
                    WebSocketClient s = r.server;
                    if (s != null) {
                        s.abort();
                    }
                }
            }, tag + "-bot");
        } catch (IOException e) {
            close(socket);
            return;
        }
        try {
            r.server = WebSocketClient.connect(serverUrl, CONNECT_TIMEOUT_MS, new WebSocketClient.Listener() {
                @Override
                public void onText(String message) {
                    r.fromServer(message);
                }

                @Override
                public void onClosed(String why) {
                    r.bot.close(1000);
                }
            }, tag + "-server");
        } catch (IOException e) {
            Log.warning("The intent proxy could not reach the server at " + serverUrl + " for a bot: " + e.getMessage());
            r.bot.close(1011);
            return;
        }
        r.server.start();
        r.bot.start();
    }

    private void fromBot(String text) {
        // Kept before the message goes on: once the server has it, the next tick may come at any moment,
        // and whoever sees the server's answer finds the intent in the store already.
        Map<String, Object> m = text.contains("BotHandshake") || text.contains("BotIntent") ? parse(text) : null;
        if (m != null) {
            note(m);
        }
        try {
            server.send(text);
        } catch (IOException e) {
            bot.abort();
        }
    }

    private void note(Map<String, Object> m) {
        Object type = m.get("type");
        if ("BotHandshake".equals(type)) {
            botName = m.get("name") instanceof String ? (String) m.get("name") : "unknown";
            botVersion = m.get("version") instanceof String ? (String) m.get("version") : null;
        } else if ("BotIntent".equals(type)) {
            BotIntent intent;
            try {
                intent = intent(m);
            } catch (Wire.DecodeException e) {
                return;
            }
            store.add(new CapturedIntent(botName, botVersion, round, turn, intent));
        }
    }

    private void fromServer(String text) {
        // The tick is noted before the bot can answer it.
        Map<String, Object> m = text.contains("TickEventForBot") || text.contains("RoundStartedEvent") ? parse(text) : null;
        if (m != null) {
            Object type = m.get("type");
            try {
                if ("TickEventForBot".equals(type)) {
                    int r = Wire.integer(m, "roundNumber");
                    int t = Wire.integer(m, "turnNumber");
                    round = r;
                    turn = t;
                } else if ("RoundStartedEvent".equals(type)) {
                    round = Wire.integer(m, "roundNumber");
                    turn = 0;
                }
            } catch (Wire.DecodeException e) {
                // Passed on unread.
            }
        }
        try {
            bot.send(text);
        } catch (IOException e) {
            server.abort();
        }
    }

    private static Map<String, Object> parse(String text) {
        try {
            return Json.parseObject(text);
        } catch (Json.ParseException e) {
            return null;
        }
    }

    /** A BotIntent message as the runner's record of it; a member of the wrong kind makes it unreadable. */
    static BotIntent intent(Map<String, Object> m) throws Wire.DecodeException {
        List<TeamMessage> messages = null;
        Object list = m.get("teamMessages");
        if (list != null) {
            List<Object> items = Json.array(list);
            if (items == null) {
                throw new Wire.DecodeException("member 'teamMessages' is not an array");
            }
            messages = new ArrayList<>();
            for (Object o : items) {
                Map<String, Object> t = Json.object(o);
                if (t == null) {
                    throw new Wire.DecodeException("a team message is not an object");
                }
                messages.add(new TeamMessage(Wire.optInteger(t, "receiverId"), Wire.optString(t, "message"),
                    Wire.optString(t, "messageType")));
            }
        }
        return new BotIntent(Wire.optNumber(m, "turnRate"), Wire.optNumber(m, "gunTurnRate"),
            Wire.optNumber(m, "radarTurnRate"), Wire.optNumber(m, "targetSpeed"), Wire.optNumber(m, "firepower"),
            Wire.optBool(m, "adjustGunForBodyTurn"), Wire.optBool(m, "adjustRadarForBodyTurn"),
            Wire.optBool(m, "adjustRadarForGunTurn"), Wire.optBool(m, "rescan"), Wire.optBool(m, "fireAssist"),
            Wire.optString(m, "bodyColor"), Wire.optString(m, "turretColor"), Wire.optString(m, "radarColor"),
            Wire.optString(m, "bulletColor"), Wire.optString(m, "scanColor"), Wire.optString(m, "tracksColor"),
            Wire.optString(m, "gunColor"), Wire.optString(m, "stdOut"), Wire.optString(m, "stdErr"), messages,
            Wire.optString(m, "debugGraphics"));
    }

    private static void close(Socket s) {
        try {
            s.close();
        } catch (IOException e) {
            // Closed already.
        }
    }
}
