package dev.robocode.tankroyale.client.model;

import java.util.List;
import java.util.Objects;

/** A game has started with these rules and participants. */
public final class GameStartedEvent {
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
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof GameStartedEvent)) {
            return false;
        }
        GameStartedEvent o = (GameStartedEvent) other;
        return Objects.equals(gameSetup, o.gameSetup)
            && Objects.equals(participants, o.participants);
    }

    @Override
    public int hashCode() {
        return Objects.hash(gameSetup, participants);
    }

    @Override
    public String toString() {
        return "GameStartedEvent(" + "gameSetup=" + gameSetup
            + ", participants=" + participants + ")";
    }
}
