package dev.robocode.tankroyale.client.model;

import java.util.List;

import tankarena.runner.Data;

/** A game has started with these rules and participants. */
public final class GameStartedEvent extends Data {
    private final GameSetup gameSetup;
    private final List<Participant> participants;

    public GameStartedEvent(GameSetup gameSetup, List<Participant> participants) {
        this.gameSetup = gameSetup;
        this.participants = participants;
    }

    public GameSetup getGameSetup() {
        return gameSetup;
    }

    public List<Participant> getParticipants() {
        return participants;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"gameSetup", gameSetup, "participants", participants};
    }
}
