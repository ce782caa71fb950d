import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

import tankarena.json.Json;
import tankarena.runner.BattleEvents;
import tankarena.runner.BattleFailedException;
import tankarena.runner.BattleRunner;

/**
 * Runs one battle and prints it as JSON lines, one event per line:
 *
 * <pre>
 * {"event":"game_started","bots":["Vireo","SittingDuck"]}
 * {"event":"round_ended","round":1,"results":[{"name":"Vireo","score":180,"rank":1,"survived":true},...]}
 * {"event":"battle_ended","results":[{"name":"Vireo","totalScore":180,"rank":1,"firstPlaces":1,"survivalCount":1},...]}
 * </pre>
 *
 * Progress lines and the bots' own output (prefixed "[bot NAME] ") go to standard output as well;
 * none of them starts with "{". Exit status: 0 after a complete battle, 1 when the battle failed
 * (one line "Battle failed: ..." names the bot and the reason), 2 for bad arguments.
 *
 * The bots must have been compiled already: each directory needs its executable at out/NAME.
 */
public final class TestBattleRunner implements BattleEvents.Listener {
    // One class file and no nested classes: the build copies exactly TestBattleRunner.class into place.
    private TestBattleRunner() {}

    private static final String USAGE =
        "usage: java -cp <tool dir>:<runner jar> TestBattleRunner --server-url ws://HOST:PORT "
            + "--rounds N --bot-dirs DIR1,DIR2[,...]";

    public static void main(String[] args) {
        String url = null;
        String rounds = null;
        String dirs = null;
        for (int i = 0; i < args.length; i += 2) {
            if (i + 1 >= args.length) {
                badUsage("missing value after " + args[i]);
            }
            String value = args[i + 1];
            switch (args[i]) {
                case "--server-url": url = value; break;
                case "--rounds": rounds = value; break;
                case "--bot-dirs": dirs = value; break;
                default: badUsage("unknown argument \"" + args[i] + "\"");
            }
        }
        if (url == null || rounds == null || dirs == null) {
            badUsage("--server-url, --rounds and --bot-dirs are all required");
        }
        int numRounds = parseRounds(rounds);
        List<Path> botDirs = new ArrayList<>();
        for (String d : dirs.split(",", -1)) {
            if (d.isEmpty()) {
                badUsage("--bot-dirs holds an empty directory name: \"" + dirs + "\"");
            }
            botDirs.add(Path.of(d));
        }

        BattleRunner runner;
        try {
            runner = new BattleRunner(url, System.out);
        } catch (IllegalArgumentException e) {
            badUsage(e.getMessage());
            return;
        }
        try {
            runner.run(botDirs, numRounds, new TestBattleRunner());
            System.out.println("[runner] battle complete");
            System.out.flush();
            System.exit(0);
        } catch (BattleFailedException e) {
            System.out.println("Battle failed: " + e.getMessage());
            System.out.flush();
            System.exit(1);
        } catch (InterruptedException e) {
            System.out.println("Battle failed: the runner was interrupted");
            System.out.flush();
            System.exit(1);
        }
    }

    // Each event is printed as one compact JSON object, members in a fixed order.
    @Override
    public void gameStarted(BattleEvents.GameStarted e) {
        List<Object> bots = new ArrayList<>(e.bots());
        print(Json.obj("event", "game_started", "bots", bots));
    }

    @Override
    public void roundEnded(BattleEvents.RoundEnded e) {
        List<Object> results = new ArrayList<>();
        for (BattleEvents.BotRoundScore r : e.results()) {
            results.add(Json.obj("name", r.name(), "score", r.score(), "rank", r.rank(),
                "survived", r.survived()));
        }
        print(Json.obj("event", "round_ended", "round", e.round(), "results", results));
    }

    @Override
    public void battleEnded(BattleEvents.BattleEnded e) {
        List<Object> results = new ArrayList<>();
        for (BattleEvents.BotBattleScore r : e.results()) {
            results.add(Json.obj("name", r.name(), "totalScore", r.totalScore(), "rank", r.rank(),
                "firstPlaces", r.firstPlaces(), "survivalCount", r.survivalCount()));
        }
        print(Json.obj("event", "battle_ended", "results", results));
    }

    private static void print(Object event) {
        System.out.println(Json.write(event));
        System.out.flush();
    }

    private static int parseRounds(String text) {
        try {
            int n = Integer.parseInt(text);
            if (n >= 1 && n <= 1000) {
                return n;
            }
        } catch (NumberFormatException e) {
            // Reported below like any other bad value.
        }
        badUsage("--rounds needs a whole number from 1 to 1000, got \"" + text + "\"");
        return -1;
    }

    private static void badUsage(String problem) {
        System.err.println("Error: " + problem);
        System.err.println(USAGE);
        System.exit(2);
    }
}
