package dev.robocode.tankroyale.client.model;

import java.util.List;

import tankarena.runner.Data;

/** A round has ended; the results are running totals over the game so far. */
public final class RoundEndedEvent extends Data {
    private final int roundNumber;
    private final int turnNumber;
    private final List<Results> results;

    public RoundEndedEvent(int roundNumber, int turnNumber, List<Results> results) {
        this.roundNumber = roundNumber;
        this.turnNumber = turnNumber;
        this.results = results;
    }

    public int getRoundNumber() {
        return roundNumber;
    }

    public int getTurnNumber() {
        return turnNumber;
    }

    public List<Results> getResults() {
        return results;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"roundNumber", roundNumber, "turnNumber", turnNumber, "results", results};
    }
}
