package tankarena.bots;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.Optional;

import tankarena.bots.ScriptedPeer.Conn;
import tankarena.json.Json;
import tankarena.testing.Check;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/** The bot directories as a booter sees them: config file, boot script, the process it starts. */
final class BootCases {
    private BootCases() {}

    /** Names the handshakes must carry, whatever the directories are called. */
    static final Map<NimBots.Bot, String> NAMES = Map.of(NimBots.VIREO, "Vireo", NimBots.SITTING_DUCK,
        "SittingDuck", NimBots.CRASHER, "Crasher", NimBots.MIRROR, "Mirror", NimBots.ROVER, "Rover",
        NimBots.BUMPER, "Bumper");

    /**
     * Boots every bot from a copy of its directory by the booter's rules against a scripted peer:
     * the handshake carries the identity of its JSON file, the script's process becomes the bot
     * itself (so a signal to it reaches the bot), and SIGTERM ends it.
     */
    static void bootFiles() throws Exception {
        Path caseDir = BotLaunch.caseDir("boot_files");
        for (NimBots.Bot bot : NimBots.ALL) {
            String what = bot.dirName();
            Path script = bot.source().resolve(bot.dirName() + ".sh");
            Check.that(Files.isExecutable(script), what + ": " + script + " is executable");
            Check.that(Files.readString(script).startsWith("#!"), what + ": the script starts with #!");
            Map<String, Object> config = Json.parseObject(Files.readString(bot.source().resolve(bot.dirName() + ".json")));
            Check.equal(NAMES.get(bot), config.get("name"), what + ": name in the config file");
            Check.that(config.get("version") instanceof String, what + ": version is a string");
            Check.that(config.get("authors") instanceof List && !((List<?>) config.get("authors")).isEmpty(),
                what + ": authors is a non-empty array");
            Check.that(config.get("gameTypes") instanceof List, what + ": gameTypes is an array");
            Check.equal("Nim", config.get("platform"), what + ": platform");
            Check.equal("Nim", config.get("programmingLang"), what + ": programmingLang");

            Path dir = NimBots.copyFor(bot, caseDir);
            try (ScriptedPeer peer = new ScriptedPeer()) {
                Proc p = BotLaunch.boot(dir, peer.url(), Map.of());
                try (Conn c = peer.accept(ClientCases.STEP_MS)) {
                    if (!Check.that(c != null, what + ": connects\n" + p.describe())) {
                        continue;
                    }
                    c.upgrade(ClientCases.STEP_MS);
                    c.text(ClientCases.serverHandshake(""));
                    Map<String, Object> hs = c.readMessage(ClientCases.STEP_MS);
                    if (Check.that(hs != null, what + ": BotHandshake")) {
                        for (String key : List.of("name", "version", "authors", "description", "gameTypes", "platform",
                                "programmingLang")) {
                            Check.equal(config.get(key), hs.get(key), what + ": handshake " + key + " as in the file");
                        }
                    }
                    Optional<String> command = ProcessHandle.of(p.pid()).flatMap(h -> h.info().command());
                    Check.equal(Optional.of(dir.resolve("out").resolve(bot.name()).toString()), command,
                        what + ": the booted process is the bot itself");
                    p.terminate();
                    Integer code = p.awaitExit(ClientCases.STEP_MS);
                    Check.equal(143, code, what + ": ended by SIGTERM");
                }
            }
        }

        // A directory whose bot was never compiled: one line saying what to do, status 1.
        Path bare = caseDir.resolve("bare").resolve("SittingDuck");
        Files.createDirectories(bare);
        for (String f : List.of("SittingDuck.json", "SittingDuck.sh")) {
            Files.copy(NimBots.SITTING_DUCK.source().resolve(f), bare.resolve(f),
                java.nio.file.StandardCopyOption.COPY_ATTRIBUTES);
        }
        Proc p = BotLaunch.boot(bare, "ws://127.0.0.1:1", Map.of());
        Check.equal(1, p.awaitExit(ClientCases.STEP_MS), "uncompiled bot: exit status");
        Check.equal(List.of("SittingDuck: out/SittingDuck is missing; compile it first with: nim c src/SittingDuck.nim"),
            p.stderr(), "uncompiled bot: the message");
    }
}
