package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A bot's radar has seen another bot. */
public final class ScannedBotEvent extends Event {
    private final int turnNumber;
    private final int scannedByBotId;
    private final int scannedBotId;
    private final double energy;
    private final double x;
    private final double y;
    private final double direction;
    private final double speed;

    public ScannedBotEvent(int turnNumber, int scannedByBotId, int scannedBotId, double energy, double x, double y, double direction, double speed) {
        this.turnNumber = turnNumber;
        this.scannedByBotId = scannedByBotId;
        this.scannedBotId = scannedBotId;
        this.energy = energy;
        this.x = x;
        this.y = y;
        this.direction = direction;
        this.speed = speed;
    }

    @Override
    public int getTurnNumber() {
        return turnNumber;
    }

    public int getScannedByBotId() {
        return scannedByBotId;
    }

    public int getScannedBotId() {
        return scannedBotId;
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

    public double getDirection() {
        return direction;
    }

    public double getSpeed() {
        return speed;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof ScannedBotEvent)) {
            return false;
        }
        ScannedBotEvent o = (ScannedBotEvent) other;
        return turnNumber == o.turnNumber
            && scannedByBotId == o.scannedByBotId
            && scannedBotId == o.scannedBotId
            && Double.compare(energy, o.energy) == 0
            && Double.compare(x, o.x) == 0
            && Double.compare(y, o.y) == 0
            && Double.compare(direction, o.direction) == 0
            && Double.compare(speed, o.speed) == 0;
    }

    @Override
    public int hashCode() {
        return Objects.hash(turnNumber, scannedByBotId, scannedBotId, energy, x, y, direction, speed);
    }

    @Override
    public String toString() {
        return "ScannedBotEvent(" + "turnNumber=" + turnNumber
            + ", scannedByBotId=" + scannedByBotId
            + ", scannedBotId=" + scannedBotId
            + ", energy=" + energy
            + ", x=" + x
            + ", y=" + y
            + ", direction=" + direction
            + ", speed=" + speed + ")";
    }
}
