package dev.robocode.tankroyale.client.model;

/** A bot's radar has seen another bot. */
public final class ScannedBotEvent extends EventData {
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
    Object[] fields() {
        return new Object[] {"turnNumber", turnNumber, "scannedByBotId", scannedByBotId,
            "scannedBotId", scannedBotId, "energy", energy, "x", x, "y", y, "direction", direction, "speed", speed};
    }
}
