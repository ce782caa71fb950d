package tankarena.bots;

import java.util.LinkedHashMap;
import java.util.Map;

import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.NimBots;

/**
 * Tests of the Nim bot client and the bots: "java -Dplatform.*=... tankarena.bots.BotTests CASE".
 * The "build" case compiles every bot of the platform's tests in one staged copy under the build
 * directory ({@link NimBots}); the other cases here, and the server's and the runner's cases with
 * the project's bots, run those builds. "measure" instead of a case prints the figures of the README.
 */
public final class BotTests {
    private BotTests() {}

    public static void main(String[] args) {
        if (args.length == 1 && args[0].equals("measure")) {
            // Figures, not a test: no checks, no pass/fail line.
            try {
                BotMeasure.run();
            } catch (Exception e) {
                e.printStackTrace();
                System.exit(1);
            } finally {
                tankarena.testing.Proc.killAll();
            }
            System.exit(0);
        }
        Map<String, Check.ThrowingRunnable> cases = new LinkedHashMap<>();
        cases.put("build", NimBots::build);
        cases.put("boot_files", BootCases::bootFiles);
        cases.put("client_game_flow", ClientCases::gameFlow);
        cases.put("client_identity", ClientCases::identity);
        cases.put("client_framing", ClientCases::framing);
        cases.put("client_handshake_errors", ClientCases::handshakeErrors);
        cases.put("client_frame_errors", ClientCases::frameErrors);
        cases.put("client_message_errors", ClientCases::messageErrors);
        cases.put("game_vireo_vs_sitting_duck", GameCases::vireoVsSittingDuck);
        cases.put("game_vireo_vs_rover", GameCases::vireoVsRover);
        cases.put("game_crasher_modes", GameCases::crasherModes);
        Cases.main(args, cases);
    }
}
