package dev.robocode.tankroyale.client.model;

import tankarena.runner.Data;

/** A bullet in flight. */
public final class BulletState extends Data {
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
    protected Object[] fields() {
        return new Object[] {"bulletId", bulletId, "ownerId", ownerId, "power", power, "x", x, "y", y,
            "direction", direction, "color", color};
    }
}
