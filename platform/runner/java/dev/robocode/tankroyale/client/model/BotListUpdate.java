package dev.robocode.tankroyale.client.model;

import java.util.Set;

import tankarena.runner.Data;

/** The bots connected to the server right now; sent on every join and leave. */
public final class BotListUpdate extends Data {
    private final Set<BotInfo> bots;

    public BotListUpdate(Set<BotInfo> bots) {
        this.bots = bots;
    }

    public Set<BotInfo> getBots() {
        return bots;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"bots", bots};
    }
}
