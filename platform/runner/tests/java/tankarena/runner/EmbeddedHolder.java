package tankarena.runner;

import java.util.List;

import dev.robocode.tankroyale.runner.BattleHandle;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;

/**
 * A program that starts a long battle of two bots on an embedded server, prints "server <pid>" and
 * waits for the end of the battle: a JVM for the tests to kill mid-battle.
 */
public final class EmbeddedHolder {
    private EmbeddedHolder() {}

    public static void main(String[] args) throws Exception {
        BattleRunner runner = BattleRunner.create(b -> b.suppressServerOutput());
        BattleHandle handle = runner.startBattleAsync(BattleSetup.classic(s -> s.setNumberOfRounds(1000)),
            List.of(BotEntry.of(args[0]), BotEntry.of(args[1])));
        System.out.println("server " + EmbeddedCases.serverOf(ProcessHandle.current()).map(ProcessHandle::pid)
            .orElse(-1L));
        System.out.flush();
        handle.awaitResults();
    }
}
