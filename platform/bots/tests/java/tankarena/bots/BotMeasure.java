package tankarena.bots;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

import tankarena.bots.ScriptedPeer.Conn;
import tankarena.protocol.ServerProcess;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Figures for the README, not a test: how Vireo fares against Rover from several start
 * positions, how long its games take, and how fast a bot answers a tick. Run by the bots_measure
 * target after a build of the bots.
 */
final class BotMeasure {
    private BotMeasure() {}

    static void run() throws Exception {
        NimBots.build();
        tickLatency();
        Path caseDir = BotLaunch.caseDir("measure");
        Path vireo = NimBots.copyFor(NimBots.VIREO, caseDir);
        Path duck = NimBots.copyFor(NimBots.SITTING_DUCK, caseDir);
        Path rover = NimBots.copyFor(NimBots.ROVER, caseDir);
        for (int seed = 1; seed <= 5; seed++) {
            try (ServerProcess server = ServerProcess.start("--seed", String.valueOf(seed))) {
                GameCases.boot(server, List.of(vireo, duck), Map.of());
                GameCases.Game g = GameCases.play(server, List.of("Vireo", "SittingDuck"), 1, 60_000);
                System.out.printf("seed %d, Vireo vs SittingDuck, 1 round: %d turns in %.2f s, Vireo %d points%n", seed,
                    g.turns(), g.seconds(), g.value("Vireo", "totalScore"));
            }
            Proc.killAll();
            try (ServerProcess server = ServerProcess.start("--seed", String.valueOf(seed))) {
                GameCases.boot(server, List.of(vireo, rover), Map.of());
                GameCases.Game g = GameCases.play(server, List.of("Vireo", "Rover"), 10, 120_000);
                System.out.printf("seed %d, Vireo vs Rover, 10 rounds: Vireo won %d; %d turns in %.2f s; bullet damage "
                    + "Vireo %d, Rover %d%n", seed, g.value("Vireo", "firstPlaces"), g.turns(), g.seconds(),
                    g.value("Vireo", "bulletDamage"), g.value("Rover", "bulletDamage"));
            }
            Proc.killAll();
        }
    }

    /** Time from a tick's last byte written to the intent's arrival, for SittingDuck and Vireo. */
    static void tickLatency() throws Exception {
        for (NimBots.Bot bot : List.of(NimBots.SITTING_DUCK, NimBots.VIREO)) {
            try (ScriptedPeer peer = new ScriptedPeer()) {
                Proc p = BotLaunch.run(bot, null, ClientCases.mirrorEnv(peer.url()));
                try (Conn c = peer.accept(5000)) {
                    c.upgrade(5000);
                    c.text(ClientCases.serverHandshake(""));
                    c.readMessage(5000);
                    c.text(ClientCases.GAME_STARTED);
                    c.readMessage(5000);
                    c.text("{\"roundNumber\":1,\"type\":\"RoundStartedEvent\"}");
                    long[] us = new long[2000];
                    for (int i = 0; i < us.length; i++) {
                        String tick = ClientCases.tick(1, i + 1);
                        long start = System.nanoTime();
                        c.text(tick);
                        c.readMessage(5000);
                        us[i] = (System.nanoTime() - start) / 1000;
                    }
                    Arrays.sort(us);
                    System.out.printf("%s answers a %d-byte tick in: median %d us, 90%% %d us, 99%% %d us (%d ticks)%n",
                        bot.name(), ClientCases.tick(1, 1).length(), us[us.length / 2], us[us.length * 9 / 10],
                        us[us.length * 99 / 100], us.length);
                }
                p.terminate();
            }
        }
    }
}
