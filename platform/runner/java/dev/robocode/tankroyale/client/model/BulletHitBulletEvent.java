package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** Two bullets have hit each other. */
public final class BulletHitBulletEvent extends Event {
    private final int turnNumber;
    private final BulletState bullet;
    private final BulletState hitBullet;

    public BulletHitBulletEvent(int turnNumber, BulletState bullet, BulletState hitBullet) {
        this.turnNumber = turnNumber;
        this.bullet = bullet;
        this.hitBullet = hitBullet;
    }

    @Override
    public int getTurnNumber() {
        return turnNumber;
    }

    public BulletState getBullet() {
        return bullet;
    }

    public BulletState getHitBullet() {
        return hitBullet;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BulletHitBulletEvent)) {
            return false;
        }
        BulletHitBulletEvent o = (BulletHitBulletEvent) other;
        return turnNumber == o.turnNumber
            && Objects.equals(bullet, o.bullet)
            && Objects.equals(hitBullet, o.hitBullet);
    }

    @Override
    public int hashCode() {
        return Objects.hash(turnNumber, bullet, hitBullet);
    }

    @Override
    public String toString() {
        return "BulletHitBulletEvent(" + "turnNumber=" + turnNumber
            + ", bullet=" + bullet
            + ", hitBullet=" + hitBullet + ")";
    }
}
