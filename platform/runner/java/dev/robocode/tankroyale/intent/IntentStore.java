package dev.robocode.tankroyale.intent;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The intents bots sent, kept per bot name in the order they arrived; bots of the same name share one
 * list. Safe to use from several threads; everything it gives is a copy.
 */
public final class IntentStore {
    private final Map<String, List<CapturedIntent>> byBot = new LinkedHashMap<>();
    private int size;

    public IntentStore() {}

    public synchronized void add(CapturedIntent intent) {
        byBot.computeIfAbsent(intent.getBotName(), k -> new ArrayList<>()).add(intent);
        size++;
    }

    /** Every bot's intents, by bot name. */
    public synchronized Map<String, List<CapturedIntent>> getAllIntents() {
        Map<String, List<CapturedIntent>> copy = new LinkedHashMap<>();
        for (Map.Entry<String, List<CapturedIntent>> e : byBot.entrySet()) {
            copy.put(e.getKey(), new ArrayList<>(e.getValue()));
        }
        return copy;
    }

    /** The intents of the bots named {@code botName}, in arrival order; empty when there are none. */
    public synchronized List<CapturedIntent> getIntentsForBot(String botName) {
        List<CapturedIntent> list = byBot.get(botName);
        return list == null ? new ArrayList<>() : new ArrayList<>(list);
    }

    /** The first intent of {@code botName} that answers the given round and turn; null when there is none. */
    public synchronized CapturedIntent getIntentForBotAtTurn(String botName, int roundNumber, int turnNumber) {
        for (CapturedIntent c : byBot.getOrDefault(botName, List.of())) {
            if (c.getRoundNumber() == roundNumber && c.getTurnNumber() == turnNumber) {
                return c;
            }
        }
        return null;
    }

    public synchronized Set<String> botNames() {
        return new LinkedHashSet<>(byBot.keySet());
    }

    public synchronized void clear() {
        byBot.clear();
        size = 0;
    }

    /** The number of intents kept, over all bots. */
    public synchronized int getSize() {
        return size;
    }
}
