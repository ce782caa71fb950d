package dev.robocode.tankroyale.client.model;

/** Two bullets have hit each other. */
public final class BulletHitBulletEvent extends EventData {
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
    Object[] fields() {
        return new Object[] {"turnNumber", turnNumber, "bullet", bullet, "hitBullet", hitBullet};
    }
}
