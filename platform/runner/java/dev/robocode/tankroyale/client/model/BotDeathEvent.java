package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A bot has died. */
public final class BotDeathEvent extends Event {
    private final int turnNumber;
    private final int victimId;

    public BotDeathEvent(int turnNumber, int victimId) {
        this.turnNumber = turnNumber;
        this.victimId = victimId;
    }

    @Override
    public int getTurnNumber() {
        return turnNumber;
    }

    public int getVictimId() {
        return victimId;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BotDeathEvent)) {
            return false;
        }
        BotDeathEvent o = (BotDeathEvent) other;
        return turnNumber == o.turnNumber
            && victimId == o.victimId;
    }

    @Override
    public int hashCode() {
        return Objects.hash(turnNumber, victimId);
    }

    @Override
    public String toString() {
        return "BotDeathEvent(" + "turnNumber=" + turnNumber
            + ", victimId=" + victimId + ")";
    }
}
