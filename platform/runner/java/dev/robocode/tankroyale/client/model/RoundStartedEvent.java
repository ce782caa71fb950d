package dev.robocode.tankroyale.client.model;

/** A round has started. */
public final class RoundStartedEvent extends Data {
    private final int roundNumber;

    public RoundStartedEvent(int roundNumber) {
        this.roundNumber = roundNumber;
    }

    public int getRoundNumber() {
        return roundNumber;
    }

    @Override
    Object[] fields() {
        return new Object[] {"roundNumber", roundNumber};
    }
}
