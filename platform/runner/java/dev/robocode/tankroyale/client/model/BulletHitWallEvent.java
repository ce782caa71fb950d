package dev.robocode.tankroyale.client.model;

/** A bullet has hit a wall. */
public final class BulletHitWallEvent extends EventData {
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
    Object[] fields() {
        return new Object[] {"turnNumber", turnNumber, "bullet", bullet};
    }
}
