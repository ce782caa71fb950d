package dev.robocode.tankroyale.client.model;

/** A bullet has hit a bot; energy is the victim's after the hit. */
public final class BulletHitBotEvent extends EventData {
    private final int turnNumber;
    private final int victimId;
    private final BulletState bullet;
    private final double damage;
    private final double energy;

    public BulletHitBotEvent(int turnNumber, int victimId, BulletState bullet, double damage, double energy) {
        this.turnNumber = turnNumber;
        this.victimId = victimId;
        this.bullet = bullet;
        this.damage = damage;
        this.energy = energy;
    }

    @Override
    public int getTurnNumber() {
        return turnNumber;
    }

    public int getVictimId() {
        return victimId;
    }

    public BulletState getBullet() {
        return bullet;
    }

    public double getDamage() {
        return damage;
    }

    public double getEnergy() {
        return energy;
    }

    @Override
    Object[] fields() {
        return new Object[] {"turnNumber", turnNumber, "victimId", victimId, "bullet", bullet, "damage", damage,
            "energy", energy};
    }
}
