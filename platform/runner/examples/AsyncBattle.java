import java.nio.file.Path;
import java.util.List;
import java.util.logging.Level;
import java.util.logging.Logger;

import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;
import dev.robocode.tankroyale.runner.BattleHandle;

/** A battle started asynchronously: round events as they come, then the results. */
public class AsyncBattle {
    public static void main(String[] args) {
        Logger.getLogger("dev.robocode.tankroyale").setLevel(Level.WARNING);
        String botsDir = System.getenv("BOTS_DIR");
        if (botsDir == null) {
            System.err.println("Error: BOTS_DIR environment variable is not set.");
            System.err.println("Set it to a folder of bot directories, e.g. BOTS_DIR=path/to/bots");
            System.exit(1);
        }
        Path bots = Path.of(botsDir);
        Object owner = new Object();
        try (BattleRunner runner = BattleRunner.create(b -> b.embeddedServer().suppressServerOutput());
             BattleHandle handle = runner.startBattleAsync(BattleSetup.classic(s -> s.setNumberOfRounds(3)),
                 List.of(BotEntry.of(bots.resolve("Vireo_garage")), BotEntry.of(bots.resolve("SittingDuck"))))) {
            // Attached after the start: the game-started event has been and gone (never printed).
            handle.getOnGameStarted().on(owner, e -> System.out.println("Game started"));
            handle.getOnRoundStarted().on(owner, e -> System.out.println("Round " + e.getRoundNumber() + " started"));
            handle.getOnRoundEnded().on(owner, e -> System.out.println("Round " + e.getRoundNumber()
                + " ended after " + e.getTurnNumber() + " turns"));
            BattleResults results = handle.awaitResults();
            System.out.println("""
                Results:""");
            for (BotResult r : results.getResults()) {
                System.out.printf("  #%d  %-20s  %d pts%n", r.getRank(), r.getName(), r.getTotalScore());
            }
        }
    }
}
