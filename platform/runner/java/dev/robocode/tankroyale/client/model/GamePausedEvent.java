package dev.robocode.tankroyale.client.model;

import tankarena.runner.Data;

/** The game has been paused; the cause is "pause", "debug_step" or "breakpoint", null from a server that names none. */
public final class GamePausedEvent extends Data {
    private final String pauseCause;

    public GamePausedEvent(String pauseCause) {
        this.pauseCause = pauseCause;
    }

    public GamePausedEvent() {
        this(null);
    }

    public String getPauseCause() {
        return pauseCause;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"pauseCause", pauseCause};
    }
}
