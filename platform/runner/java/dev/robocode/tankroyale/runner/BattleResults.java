package dev.robocode.tankroyale.runner;

import java.util.List;

import tankarena.runner.Data;

/** The results of a finished battle, ordered by final rank. */
public final class BattleResults extends Data {
    private final int numberOfRounds;
    private final List<BotResult> results;

    public BattleResults(int numberOfRounds, List<BotResult> results) {
        this.numberOfRounds = numberOfRounds;
        this.results = results;
    }

    public int getNumberOfRounds() {
        return numberOfRounds;
    }

    public List<BotResult> getResults() {
        return results;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"numberOfRounds", numberOfRounds, "results", results};
    }
}
