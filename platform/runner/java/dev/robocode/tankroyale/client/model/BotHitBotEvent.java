package dev.robocode.tankroyale.client.model;

/** A bot has run into another; energy and position are the victim's. */
public final class BotHitBotEvent extends EventData {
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
    Object[] fields() {
        return new Object[] {"turnNumber", turnNumber, "botId", botId, "victimId", victimId, "energy", energy,
            "x", x, "y", y, "rammed", rammed};
    }
}
