package dev.robocode.tankroyale.client.model;

import java.util.Set;

/** One turn of the game as observers see it: every bot, every bullet and what happened. */
public final class TickEvent extends EventData {
    private final int turnNumber;
    private final int roundNumber;
    private final Set<BotState> botStates;
    private final Set<BulletState> bulletStates;
    private final Set<Event> events;

    public TickEvent(int turnNumber, int roundNumber, Set<BotState> botStates, Set<BulletState> bulletStates, Set<Event> events) {
        this.turnNumber = turnNumber;
        this.roundNumber = roundNumber;
        this.botStates = botStates;
        this.bulletStates = bulletStates;
        this.events = events;
    }

    @Override
    public int getTurnNumber() {
        return turnNumber;
    }

    public int getRoundNumber() {
        return roundNumber;
    }

    public Set<BotState> getBotStates() {
        return botStates;
    }

    public Set<BulletState> getBulletStates() {
        return bulletStates;
    }

    public Set<Event> getEvents() {
        return events;
    }

    @Override
    Object[] fields() {
        return new Object[] {"turnNumber", turnNumber, "roundNumber", roundNumber, "botStates", botStates,
            "bulletStates", bulletStates, "events", events};
    }
}
