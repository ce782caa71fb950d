import java.nio.file.Path;
import java.util.List;
import java.util.logging.Level;
import java.util.logging.Logger;

import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;
import java.io.File;

/** A battle recorded into ./recordings; lists the recordings there afterwards. */
public class RecordBattle {
    public static void main(String[] args) {
        Logger.getLogger("dev.robocode.tankroyale").setLevel(Level.WARNING);
        String botsDir = System.getenv("BOTS_DIR");
        if (botsDir == null) {
            System.err.println("Error: BOTS_DIR environment variable is not set.");
            System.err.println("Set it to a folder of bot directories, e.g. BOTS_DIR=path/to/bots");
            System.exit(1);
        }
        Path bots = Path.of(botsDir);
        Path recordingDir = Path.of("recordings");
        recordingDir.toFile().mkdirs();
        try (BattleRunner runner = BattleRunner.create(b -> b.embeddedServer().suppressServerOutput()
                .enableRecording(recordingDir))) {
            BattleResults results = runner.runBattle(BattleSetup.classic(s -> s.setNumberOfRounds(3)),
                List.of(BotEntry.of(bots.resolve("Vireo_garage")), BotEntry.of(bots.resolve("SittingDuck"))));
            for (BotResult r : results.getResults()) {
                System.out.printf("  #%d  %-20s  %d pts%n", r.getRank(), r.getName(), r.getTotalScore());
            }
        }
        File[] files = recordingDir.toFile().listFiles((d, name) -> name.endsWith(".battle.gz"));
        System.out.println("""
            Recordings:""");
        for (File f : files == null ? new File[0] : files) {
            System.out.println("  " + f.getName() + " (" + f.length() + " bytes)");
        }
    }
}
