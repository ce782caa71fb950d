package dev.robocode.tankroyale.client.model;

/** The game was stopped before its end, or could not start. It carries nothing, so there is only one. */
public final class GameAbortedEvent {
    public static final GameAbortedEvent INSTANCE = new GameAbortedEvent();

    private GameAbortedEvent() {}

    @Override
    public String toString() {
        return "GameAbortedEvent";
    }
}
