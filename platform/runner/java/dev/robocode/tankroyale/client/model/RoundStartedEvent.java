package dev.robocode.tankroyale.client.model;

import tankarena.runner.Data;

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
    protected Object[] fields() {
        return new Object[] {"roundNumber", roundNumber};
    }
}
