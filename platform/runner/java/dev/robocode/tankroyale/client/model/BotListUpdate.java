package dev.robocode.tankroyale.client.model;

import java.util.Objects;
import java.util.Set;

/** The bots connected to the server right now; sent on every join and leave. */
public final class BotListUpdate {
    private final Set<BotInfo> bots;

    public BotListUpdate(Set<BotInfo> bots) {
        this.bots = bots;
    }

    public Set<BotInfo> getBots() {
        return bots;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BotListUpdate)) {
            return false;
        }
        BotListUpdate o = (BotListUpdate) other;
        return Objects.equals(bots, o.bots);
    }

    @Override
    public int hashCode() {
        return Objects.hash(bots);
    }

    @Override
    public String toString() {
        return "BotListUpdate(" + "bots=" + bots + ")";
    }
}
