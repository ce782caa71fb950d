package dev.robocode.tankroyale.client.model;

/** A bot has died. */
public final class BotDeathEvent extends EventData {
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
    Object[] fields() {
        return new Object[] {"turnNumber", turnNumber, "victimId", victimId};
    }
}
