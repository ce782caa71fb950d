import java.nio.file.Path;
import java.util.List;
import java.util.logging.Level;
import java.util.logging.Logger;

import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;

/** A team (its directory lists its members) against two bots: one result row per team or bot. */
public class TeamBattle {
    public static void main(String[] args) {
        Logger.getLogger("dev.robocode.tankroyale").setLevel(Level.WARNING);
        String botsDir = System.getenv("BOTS_DIR");
        if (botsDir == null) {
            System.err.println("Error: BOTS_DIR environment variable is not set.");
            System.err.println("Set it to a folder of bot directories, e.g. BOTS_DIR=path/to/bots");
            System.exit(1);
        }
        Path bots = Path.of(botsDir);
        try (BattleRunner runner = BattleRunner.create(b -> b.embeddedServer().suppressServerOutput())) {
            BattleResults results = runner.runBattle(BattleSetup.classic(s -> s.setNumberOfRounds(3)),
                List.of(BotEntry.of(bots.resolve("Duo")), BotEntry.of(bots.resolve("Rover")),
                    BotEntry.of(bots.resolve("Mirror"))));
            for (BotResult r : results.getResults()) {
                System.out.printf("  #%d  %-20s  %d pts%n", r.getRank(), r.getName(), r.getTotalScore());
            }
        }
    }
}
