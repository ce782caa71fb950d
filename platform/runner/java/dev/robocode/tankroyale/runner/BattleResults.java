package dev.robocode.tankroyale.runner;

import java.util.List;
import java.util.Objects;

/** The results of a finished battle, ordered by final rank. */
public final class BattleResults {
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
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BattleResults)) {
            return false;
        }
        BattleResults o = (BattleResults) other;
        return numberOfRounds == o.numberOfRounds
            && Objects.equals(results, o.results);
    }

    @Override
    public int hashCode() {
        return Objects.hash(numberOfRounds, results);
    }

    @Override
    public String toString() {
        return "BattleResults(" + "numberOfRounds=" + numberOfRounds
            + ", results=" + results + ")";
    }
}
