import java.nio.file.Path;
import java.util.List;
import java.util.logging.Level;
import java.util.logging.Logger;

import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;
import java.time.Duration;

import dev.robocode.tankroyale.runner.BattleHandle;

/** A battle with a longer connect timeout and a boot progress handler (attached late, so it stays quiet). */
public class BootProgressBattle {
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
        try (BattleRunner runner = BattleRunner.create(b -> {
                b.embeddedServer();
                b.suppressServerOutput();
                b.botConnectTimeout(Duration.ofSeconds(60));
            });
             BattleHandle handle = runner.startBattleAsync(BattleSetup.classic(s -> s.setNumberOfRounds(3)),
                 List.of(BotEntry.of(bots.resolve("Vireo_garage")), BotEntry.of(bots.resolve("SittingDuck"))))) {
            handle.getOnBootProgress().on(owner, p -> System.out.printf("Booting: %d/%d after %d of %d ms, pending %s%n",
                p.getTotalConnected(), p.getTotalExpected(), p.getElapsedMs(), p.getTimeoutMs(), p.getPending()));
            BattleResults results = handle.awaitResults();
            for (BotResult r : results.getResults()) {
                System.out.printf("  #%d  %-20s  %d pts%n", r.getRank(), r.getName(), r.getTotalScore());
            }
        }
    }
}
