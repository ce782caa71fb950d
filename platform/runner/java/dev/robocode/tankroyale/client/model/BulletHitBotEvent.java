package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A bullet has hit a bot; energy is the victim's after the hit. */
public final class BulletHitBotEvent extends Event {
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
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BulletHitBotEvent)) {
            return false;
        }
        BulletHitBotEvent o = (BulletHitBotEvent) other;
        return turnNumber == o.turnNumber
            && victimId == o.victimId
            && Objects.equals(bullet, o.bullet)
            && Double.compare(damage, o.damage) == 0
            && Double.compare(energy, o.energy) == 0;
    }

    @Override
    public int hashCode() {
        return Objects.hash(turnNumber, victimId, bullet, damage, energy);
    }

    @Override
    public String toString() {
        return "BulletHitBotEvent(" + "turnNumber=" + turnNumber
            + ", victimId=" + victimId
            + ", bullet=" + bullet
            + ", damage=" + damage
            + ", energy=" + energy + ")";
    }
}
