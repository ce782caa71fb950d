package dev.robocode.tankroyale.client.model;

import java.util.List;

import tankarena.runner.Data;

/** The game has ended; the results are its final totals, best first. */
public final class GameEndedEvent extends Data {
    private final int numberOfRounds;
    private final List<Results> results;

    public GameEndedEvent(int numberOfRounds, List<Results> results) {
        this.numberOfRounds = numberOfRounds;
        this.results = results;
    }

    public int getNumberOfRounds() {
        return numberOfRounds;
    }

    public List<Results> getResults() {
        return results;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"numberOfRounds", numberOfRounds, "results", results};
    }
}
