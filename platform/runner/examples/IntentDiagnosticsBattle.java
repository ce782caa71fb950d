import java.nio.file.Path;
import java.util.List;
import java.util.logging.Level;
import java.util.logging.Logger;

import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;
import dev.robocode.tankroyale.intent.CapturedIntent;
import dev.robocode.tankroyale.intent.IntentStore;

/** A battle with intent diagnostics: the first intents of each bot, printed before the runner closes. */
public class IntentDiagnosticsBattle {
    public static void main(String[] args) {
        Logger.getLogger("dev.robocode.tankroyale").setLevel(Level.WARNING);
        String botsDir = System.getenv("BOTS_DIR");
        if (botsDir == null) {
            System.err.println("Error: BOTS_DIR environment variable is not set.");
            System.err.println("Set it to a folder of bot directories, e.g. BOTS_DIR=path/to/bots");
            System.exit(1);
        }
        Path bots = Path.of(botsDir);
        try (BattleRunner runner = BattleRunner.create(b -> b.embeddedServer().suppressServerOutput()
                .enableIntentDiagnostics())) {
            BattleResults results = runner.runBattle(BattleSetup.classic(s -> s.setNumberOfRounds(1)),
                List.of(BotEntry.of(bots.resolve("Vireo_garage")), BotEntry.of(bots.resolve("SittingDuck"))));
            for (BotResult r : results.getResults()) {
                System.out.printf("  #%d  %-20s  %d pts%n", r.getRank(), r.getName(), r.getTotalScore());
            }
            IntentStore store = runner.getIntentDiagnostics();
            for (String name : store.botNames()) {
                List<CapturedIntent> intents = store.getIntentsForBot(name);
                System.out.println("""
                    %s: %d intents""".formatted(name, intents.size()));
                for (CapturedIntent c : intents.subList(0, Math.min(10, intents.size()))) {
                    var i = c.getIntent();
                    System.out.printf("  round %d turn %d: speed %s, turn %s, gun %s, fire %s%n", c.getRoundNumber(),
                        c.getTurnNumber(), text(i.getTargetSpeed()), text(i.getTurnRate()), text(i.getGunTurnRate()),
                        text(i.getFirepower()));
                }
            }
        }
    }

    private static String text(Double d) {
        return d == null ? "-" : String.valueOf(d);
    }
}
