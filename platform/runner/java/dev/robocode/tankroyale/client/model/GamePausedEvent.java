package dev.robocode.tankroyale.client.model;

/** The game has been paused. It carries nothing, so there is only one. */
public final class GamePausedEvent {
    public static final GamePausedEvent INSTANCE = new GamePausedEvent();

    private GamePausedEvent() {}

    @Override
    public String toString() {
        return "GamePausedEvent";
    }
}
