package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A round has started. */
public final class RoundStartedEvent {
    private final int roundNumber;

    public RoundStartedEvent(int roundNumber) {
        this.roundNumber = roundNumber;
    }

    public int getRoundNumber() {
        return roundNumber;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof RoundStartedEvent)) {
            return false;
        }
        RoundStartedEvent o = (RoundStartedEvent) other;
        return roundNumber == o.roundNumber;
    }

    @Override
    public int hashCode() {
        return Objects.hash(roundNumber);
    }

    @Override
    public String toString() {
        return "RoundStartedEvent(" + "roundNumber=" + roundNumber + ")";
    }
}
