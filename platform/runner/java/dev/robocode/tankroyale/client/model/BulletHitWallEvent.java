package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A bullet has hit a wall. */
public final class BulletHitWallEvent extends Event {
    private final int turnNumber;
    private final BulletState bullet;

    public BulletHitWallEvent(int turnNumber, BulletState bullet) {
        this.turnNumber = turnNumber;
        this.bullet = bullet;
    }

    @Override
    public int getTurnNumber() {
        return turnNumber;
    }

    public BulletState getBullet() {
        return bullet;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BulletHitWallEvent)) {
            return false;
        }
        BulletHitWallEvent o = (BulletHitWallEvent) other;
        return turnNumber == o.turnNumber
            && Objects.equals(bullet, o.bullet);
    }

    @Override
    public int hashCode() {
        return Objects.hash(turnNumber, bullet);
    }

    @Override
    public String toString() {
        return "BulletHitWallEvent(" + "turnNumber=" + turnNumber
            + ", bullet=" + bullet + ")";
    }
}
