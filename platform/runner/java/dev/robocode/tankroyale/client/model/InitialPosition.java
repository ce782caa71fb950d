package dev.robocode.tankroyale.client.model;

import tankarena.runner.Data;

/** A starting position a bot asks for; each part may be absent (null). */
public final class InitialPosition extends Data {
    private final Double x;
    private final Double y;
    private final Double direction;

    public InitialPosition(Double x, Double y, Double direction) {
        this.x = x;
        this.y = y;
        this.direction = direction;
    }

    public Double getX() {
        return x;
    }

    public Double getY() {
        return y;
    }

    public Double getDirection() {
        return direction;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"x", x, "y", y, "direction", direction};
    }
}
