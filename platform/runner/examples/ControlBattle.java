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

/** A battle paused at turn 5, stepped three turns, then resumed. */
public class ControlBattle {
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
            boolean[] paused = {false};
            handle.getOnTickEvent().on(owner, t -> {
                if (!paused[0] && t.getTurnNumber() == 5) {
                    paused[0] = true;
                    System.out.println("Pausing at turn 5");
                    handle.pause();
                }
            });
            handle.getOnGamePaused().on(owner, e -> {
                System.out.println("Paused; stepping three turns");
                for (int i = 0; i < 3; i++) {
                    handle.nextTurn();
                }
                System.out.println("Resuming");
                handle.resume();
            });
            BattleResults results = handle.awaitResults();
            for (BotResult r : results.getResults()) {
                System.out.printf("  #%d  %-20s  %d pts%n", r.getRank(), r.getName(), r.getTotalScore());
            }
        }
    }
}
