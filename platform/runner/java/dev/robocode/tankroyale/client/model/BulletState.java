package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A bullet in flight. */
public final class BulletState {
    private final int bulletId;
    private final int ownerId;
    private final double power;
    private final double x;
    private final double y;
    private final double direction;
    private final String color;

    public BulletState(int bulletId, int ownerId, double power, double x, double y, double direction, String color) {
        this.bulletId = bulletId;
        this.ownerId = ownerId;
        this.power = power;
        this.x = x;
        this.y = y;
        this.direction = direction;
        this.color = color;
    }

    public int getBulletId() {
        return bulletId;
    }

    public int getOwnerId() {
        return ownerId;
    }

    public double getPower() {
        return power;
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

    public String getColor() {
        return color;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BulletState)) {
            return false;
        }
        BulletState o = (BulletState) other;
        return bulletId == o.bulletId
            && ownerId == o.ownerId
            && Double.compare(power, o.power) == 0
            && Double.compare(x, o.x) == 0
            && Double.compare(y, o.y) == 0
            && Double.compare(direction, o.direction) == 0
            && Objects.equals(color, o.color);
    }

    @Override
    public int hashCode() {
        return Objects.hash(bulletId, ownerId, power, x, y, direction, color);
    }

    @Override
    public String toString() {
        return "BulletState(" + "bulletId=" + bulletId
            + ", ownerId=" + ownerId
            + ", power=" + power
            + ", x=" + x
            + ", y=" + y
            + ", direction=" + direction
            + ", color=" + color + ")";
    }
}
