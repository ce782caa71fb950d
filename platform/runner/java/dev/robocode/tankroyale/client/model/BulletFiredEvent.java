package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A bot has fired a bullet. */
public final class BulletFiredEvent extends Event {
    private final int turnNumber;
    private final BulletState bullet;

    public BulletFiredEvent(int turnNumber, BulletState bullet) {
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
        if (!(other instanceof BulletFiredEvent)) {
            return false;
        }
        BulletFiredEvent o = (BulletFiredEvent) other;
        return turnNumber == o.turnNumber
            && Objects.equals(bullet, o.bullet);
    }

    @Override
    public int hashCode() {
        return Objects.hash(turnNumber, bullet);
    }

    @Override
    public String toString() {
        return "BulletFiredEvent(" + "turnNumber=" + turnNumber
            + ", bullet=" + bullet + ")";
    }
}
