package tankarena.server;

import java.util.Map;

import tankarena.json.Json;

/**
 * One in-tick event (its JSON, with "type" and "turnNumber") and who sees it: the listed bots, or
 * every bot, and the observers or not.
 */
final class Event {
    static final int[] EVERY_BOT = new int[0];
    static final int[] NO_BOT = new int[0];

    final Map<String, Object> json;
    final int[] bots;
    final boolean observers;
    /** The JSON text, written once however many ticks carry the event. */
    private String text;

    Event(Map<String, Object> json, int[] bots, boolean observers) {
        this.json = json;
        this.bots = bots;
        this.observers = observers;
    }

    boolean isFor(int botId) {
        if (bots == EVERY_BOT) {
            return true;
        }
        for (int b : bots) {
            if (b == botId) {
                return true;
            }
        }
        return false;
    }

    String text() {
        if (text == null) {
            text = Json.write(json);
        }
        return text;
    }

    String type() {
        return (String) json.get("type");
    }
}
