package dev.robocode.tankroyale.client.model;

/** A paused game goes on. It carries nothing, so there is only one. */
public final class GameResumedEvent {
    public static final GameResumedEvent INSTANCE = new GameResumedEvent();

    private GameResumedEvent() {}

    @Override
    public String toString() {
        return "GameResumedEvent";
    }
}
