package tankarena.runner;

import java.util.List;

/** What a battle reports while it runs, in the order the server sends it. */
public final class BattleEvents {
    private BattleEvents() {}

    /** Every bot has joined; names in the order of the bot directories. */
    public record GameStarted(List<String> bots) {}

    public record BotRoundScore(String name, long score, long rank, boolean survived) {}

    /** One round is over; results listed by rank. */
    public record RoundEnded(long round, List<BotRoundScore> results) {}

    public record BotBattleScore(String name, long totalScore, long rank, long firstPlaces,
                                 long survivalCount) {}

    /** The battle is over; totals listed by rank. */
    public record BattleEnded(List<BotBattleScore> results) {}

    /** Receives the events of one battle on the thread that called BattleRunner.run. */
    public interface Listener {
        void gameStarted(GameStarted e);

        void roundEnded(RoundEnded e);

        void battleEnded(BattleEnded e);
    }
}
