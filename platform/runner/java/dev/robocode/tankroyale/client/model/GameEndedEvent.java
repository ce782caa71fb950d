package dev.robocode.tankroyale.client.model;

import java.util.List;
import java.util.Objects;

/** The game has ended; the results are its final totals, best first. */
public final class GameEndedEvent {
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
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof GameEndedEvent)) {
            return false;
        }
        GameEndedEvent o = (GameEndedEvent) other;
        return numberOfRounds == o.numberOfRounds
            && Objects.equals(results, o.results);
    }

    @Override
    public int hashCode() {
        return Objects.hash(numberOfRounds, results);
    }

    @Override
    public String toString() {
        return "GameEndedEvent(" + "numberOfRounds=" + numberOfRounds
            + ", results=" + results + ")";
    }
}
