package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A bot has run into another; energy and position are the victim's. */
public final class BotHitBotEvent extends Event {
    private final int turnNumber;
    private final int botId;
    private final int victimId;
    private final double energy;
    private final double x;
    private final double y;
    private final boolean rammed;

    public BotHitBotEvent(int turnNumber, int botId, int victimId, double energy, double x, double y, boolean rammed) {
        this.turnNumber = turnNumber;
        this.botId = botId;
        this.victimId = victimId;
        this.energy = energy;
        this.x = x;
        this.y = y;
        this.rammed = rammed;
    }

    @Override
    public int getTurnNumber() {
        return turnNumber;
    }

    public int getBotId() {
        return botId;
    }

    public int getVictimId() {
        return victimId;
    }

    public double getEnergy() {
        return energy;
    }

    public double getX() {
        return x;
    }

    public double getY() {
        return y;
    }

    public boolean getRammed() {
        return rammed;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BotHitBotEvent)) {
            return false;
        }
        BotHitBotEvent o = (BotHitBotEvent) other;
        return turnNumber == o.turnNumber
            && botId == o.botId
            && victimId == o.victimId
            && Double.compare(energy, o.energy) == 0
            && Double.compare(x, o.x) == 0
            && Double.compare(y, o.y) == 0
            && rammed == o.rammed;
    }

    @Override
    public int hashCode() {
        return Objects.hash(turnNumber, botId, victimId, energy, x, y, rammed);
    }

    @Override
    public String toString() {
        return "BotHitBotEvent(" + "turnNumber=" + turnNumber
            + ", botId=" + botId
            + ", victimId=" + victimId
            + ", energy=" + energy
            + ", x=" + x
            + ", y=" + y
            + ", rammed=" + rammed + ")";
    }
}
