package dev.robocode.tankroyale.client.model;

import java.util.List;
import java.util.Objects;

/** A round has ended; the results are running totals over the game so far. */
public final class RoundEndedEvent {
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
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof RoundEndedEvent)) {
            return false;
        }
        RoundEndedEvent o = (RoundEndedEvent) other;
        return roundNumber == o.roundNumber
            && turnNumber == o.turnNumber
            && Objects.equals(results, o.results);
    }

    @Override
    public int hashCode() {
        return Objects.hash(roundNumber, turnNumber, results);
    }

    @Override
    public String toString() {
        return "RoundEndedEvent(" + "roundNumber=" + roundNumber
            + ", turnNumber=" + turnNumber
            + ", results=" + results + ")";
    }
}
