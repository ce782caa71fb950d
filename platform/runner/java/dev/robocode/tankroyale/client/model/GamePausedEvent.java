package dev.robocode.tankroyale.client.model;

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
    Object[] fields() {
        return new Object[] {"pauseCause", pauseCause};
    }
}
