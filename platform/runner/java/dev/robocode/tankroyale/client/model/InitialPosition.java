package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A starting position a bot asks for; each part may be absent (null). */
public final class InitialPosition {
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
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof InitialPosition)) {
            return false;
        }
        InitialPosition o = (InitialPosition) other;
        return Objects.equals(x, o.x)
            && Objects.equals(y, o.y)
            && Objects.equals(direction, o.direction);
    }

    @Override
    public int hashCode() {
        return Objects.hash(x, y, direction);
    }

    @Override
    public String toString() {
        return "InitialPosition(" + "x=" + x
            + ", y=" + y
            + ", direction=" + direction + ")";
    }
}
