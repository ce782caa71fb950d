package dev.robocode.tankroyale.client.model;

/** Something that happened in one turn of a game; a tick lists the turn's events. */
public abstract class Event {
    protected Event() {}

    public abstract int getTurnNumber();
}
