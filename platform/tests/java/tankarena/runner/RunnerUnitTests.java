package tankarena.runner;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;

import tankarena.tests.Check;

/** How the runner reads bot directories and server URLs. */
public final class RunnerUnitTests {
    private RunnerUnitTests() {}

    public static void botLaunch() throws Exception {
        String[][] names = {
            {"/x/Vireo_garage", "Vireo"},
            {"/x/Vireo_garage/", "Vireo"},
            {"/x/SittingDuck", "SittingDuck"},
            {"/x/My_garage", "My"},
            {"/x/garage_bot", "garage_bot"},
            {"/x/_garage", ""},
            {"/x/a/../Crasher/.", "Crasher"},
        };
        for (String[] c : names) {
            Check.equal(c[1], BotLaunch.botName(Path.of(c[0])), "bot name of " + c[0]);
        }
        Check.equal(Path.of("/x/Vireo_garage/out/Vireo"), BotLaunch.executable(Path.of("/x/Vireo_garage")),
            "executable of Vireo_garage");
        Check.equal(Path.of("").toAbsolutePath().resolve("b_garage/out/b"), BotLaunch.executable(Path.of("b_garage")),
            "a relative directory is taken from the current one");

        Path tmp = Files.createTempDirectory("bot_launch");
        try {
            Path ok = Files.createDirectories(tmp.resolve("Ok_garage/out"));
            Files.writeString(ok.resolve("Ok"), "#!/bin/sh\n");
            Files.setPosixFilePermissions(ok.resolve("Ok"), PosixFilePermissions.fromString("rwxr-xr-x"));
            Path plain = Files.createDirectories(tmp.resolve("Plain/out"));
            Files.writeString(plain.resolve("Plain"), "not a program");
            Files.setPosixFilePermissions(plain.resolve("Plain"), PosixFilePermissions.fromString("rw-r--r--"));
            Files.createDirectories(tmp.resolve("Empty/src"));
            Files.createDirectories(tmp.resolve("Dir/out/Dir"));
            String[][] problems = {
                {"Ok_garage", null},
                {"Plain", "has a non-executable file at " + tmp.resolve("Plain/out/Plain")},
                {"Empty", "has no executable at " + tmp.resolve("Empty/out/Empty") + " (compile the bot first)"},
                {"Dir", "has no executable at " + tmp.resolve("Dir/out/Dir") + " (compile the bot first)"},
                {"Missing", "has no bot directory: " + tmp.resolve("Missing") + " does not exist"},
            };
            for (String[] c : problems) {
                Check.equal(c[1], BotLaunch.problem(tmp.resolve(c[0])), "problem of " + c[0]);
            }
        } finally {
            tankarena.tests.PlatformTestsAccess.deleteTree(tmp);
        }
        Check.equal("bot Vireo exited", new BattleFailedException("Vireo", "exited").getMessage(), "failure message");
        Check.equal("server gone", new BattleFailedException("", "server gone").getMessage(), "failure without a bot");
    }

    public static void serverUrl() {
        Object[][] good = {
            {"ws://localhost:7654", "127.0.0.1", 7654},
            {"ws://127.0.0.1:1", "127.0.0.1", 1},
            {"ws://example.test:65535/path", "example.test", 65535},
            {"ws://[::1]:80", "[::1]", 80},
        };
        for (Object[] c : good) {
            BattleRunner.ServerAddress a = BattleRunner.ServerAddress.parse((String) c[0]);
            Check.equal(c[1] + ":" + c[2], a.host + ":" + a.port, "address of " + c[0]);
        }
        String[] bad = {"", "localhost:7654", "http://localhost:7654", "ws://localhost", "ws://localhost:",
            "ws://:7654", "ws://localhost:0", "ws://localhost:65536", "ws://localhost:x1"};
        for (String url : bad) {
            Check.throwsA(IllegalArgumentException.class, () -> BattleRunner.ServerAddress.parse(url), "URL \"" + url + "\"");
        }
        Check.throwsA(IllegalArgumentException.class, () -> new BattleRunner(null, System.out), "no URL");
    }
}
