package dev.robocode.tankroyale.client.model;

import java.util.Set;

/**
 * One turn of the game as observers see it: every bot, every bullet and what happened. A tick made
 * from the server's text decodes its states and events when one of them is first asked for (most
 * ticks are never read: decoding each one cost most of the runner's time), once, whatever thread asks.
 */
public final class TickEvent extends EventData {
    /** The states and events of one tick. */
    public static final class Contents {
        final Set<BotState> botStates;
        final Set<BulletState> bulletStates;
        final Set<Event> events;

        public Contents(Set<BotState> botStates, Set<BulletState> bulletStates, Set<Event> events) {
            this.botStates = botStates;
            this.bulletStates = bulletStates;
            this.events = events;
        }

        public Set<BotState> botStates() {
            return botStates;
        }

        public Set<BulletState> bulletStates() {
            return bulletStates;
        }

        public Set<Event> events() {
            return events;
        }
    }

    /** Decodes a tick's text; throws an unchecked exception naming the tick when its contents can't be read. */
    @FunctionalInterface
    public interface Decoder {
        Contents decode(String text);
    }

    private final int turnNumber;
    private final int roundNumber;
    private volatile Contents contents;
    // Until decoded: the text and its decoder, or the failure of decoding, repeated on every access.
    private String text;             // guarded by this
    private Decoder decoder;         // guarded by this
    private RuntimeException failure; // guarded by this

    public TickEvent(int turnNumber, int roundNumber, Set<BotState> botStates, Set<BulletState> bulletStates, Set<Event> events) {
        this.turnNumber = turnNumber;
        this.roundNumber = roundNumber;
        this.contents = new Contents(botStates, bulletStates, events);
    }

    /** A tick whose states and events {@code decoder} makes from {@code text} when first asked for. */
    public TickEvent(int turnNumber, int roundNumber, String text, Decoder decoder) {
        this.turnNumber = turnNumber;
        this.roundNumber = roundNumber;
        this.text = text;
        this.decoder = decoder;
    }

    @Override
    public int getTurnNumber() {
        return turnNumber;
    }

    public int getRoundNumber() {
        return roundNumber;
    }

    public Set<BotState> getBotStates() {
        return contents().botStates;
    }

    public Set<BulletState> getBulletStates() {
        return contents().bulletStates;
    }

    public Set<Event> getEvents() {
        return contents().events;
    }

    private Contents contents() {
        Contents c = contents;
        if (c != null) {
            return c;
        }
        synchronized (this) {
            if (contents == null) {
                if (failure != null) {
                    throw failure;
                }
                try {
                    contents = decoder.decode(text);
                } catch (RuntimeException e) {
                    failure = e;
                    text = null;
                    decoder = null;
                    throw e;
                }
                text = null;
                decoder = null;
            }
            return contents;
        }
    }

    @Override
    Object[] fields() {
        Contents c = contents();
        return new Object[] {"turnNumber", turnNumber, "roundNumber", roundNumber, "botStates", c.botStates,
            "bulletStates", c.bulletStates, "events", c.events};
    }
}
