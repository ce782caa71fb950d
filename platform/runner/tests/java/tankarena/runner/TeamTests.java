package tankarena.runner;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import dev.robocode.tankroyale.runner.BattleException;
import dev.robocode.tankroyale.runner.BattleHandle;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import tankarena.json.Json;
import tankarena.testing.Check;
import tankarena.testing.FileTrees;

/**
 * Team directories and directories without a configuration file, against the scripted server: what
 * is booted with which team settings, what is counted, what is waited for and in which order the bots
 * go into StartGame, and the team entries the runner refuses.
 */
final class TeamTests {
    private TeamTests() {}

    private static final long WAIT_MS = 10_000;

    /** A team directory {@code root/dir} listing {@code members} (sibling directories). */
    static Path team(Path root, String dir, String name, List<Object> members) throws Exception {
        Path d = Files.createDirectories(root.resolve(dir));
        TestFiles.write(d.resolve(dir + ".json"), Json.write(Json.obj("name", name, "version", "2.0",
            "authors", List.of("Coach"), "teamMembers", members)), false);
        return d;
    }

    private static Map<String, String> record(Path dir) throws Exception {
        FlowTests.waitForRecords(List.of(dir));
        Map<String, String> env = new java.util.HashMap<>();
        for (String line : Files.readAllLines(dir.resolve("record.txt"))) {
            int eq = line.indexOf('=');
            if (eq > 0) {
                env.put(line.substring(0, eq), line.substring(eq + 1));
            }
        }
        return env;
    }

    static void teams() throws Exception {
        Path root = Files.createTempDirectory("teams");
        try (FakeServer server = new FakeServer()) {
            Path leader = TestFiles.scriptBot(root, "Leader", "Leader", "1.0");
            Path droid = TestFiles.scriptBot(root, "Droid", "Droid", "1.0");
            Path solo = TestFiles.scriptBot(root, "Solo", "Solo", "1.0");
            Path squad = team(root, "Squad", "The Squad", List.of("Leader", "Droid", "Droid"));

            // Counted by members: a team of three and a bot are four, too many for one against one.
            try (BattleRunner runner = BattleRunner.create(b -> b.externalServer(server.url()))) {
                BattleException e = Check.throwsA(BattleException.class, () -> runner.startBattleAsync(
                    BattleSetup.oneVsOne(), List.of(BotEntry.of(squad), BotEntry.of(solo))), "a team counted by members");
                Check.equal("Failed to start battle: At most 2 bots allowed, but 4 provided",
                    e == null ? null : e.getMessage(), "the count of participants");
            }

            BattleRunner runner = BattleRunner.create(b -> b.externalServer(server.url()).botConnectTimeout(Duration.ofSeconds(20)));
            FlowTests.Start start = new FlowTests.Start(() -> runner.startBattleAsync(BattleSetup.classic(),
                List.of(BotEntry.of(squad), BotEntry.of(solo))));
            Map<String, String> leaderEnv = record(leader);
            Map<String, String> soloEnv = record(solo);
            Check.equal(List.of("1", "The Squad", "2.0", "Leader"), List.of(String.valueOf(leaderEnv.get("TEAM_ID")),
                String.valueOf(leaderEnv.get("TEAM_NAME")), String.valueOf(leaderEnv.get("TEAM_VERSION")),
                String.valueOf(leaderEnv.get("BOT_NAME"))), "a member is booted with its team's id, name and version");
            Check.equal(null, soloEnv.get("TEAM_ID"), "a bot of no team gets no team settings");
            FlowTests.waitForRecords(List.of(droid));
            Check.that(droid.resolve("record.txt").toFile().exists(), "the droids were booted");

            List<Object> listed = new ArrayList<>(List.of(FakeServer.bot("Droid", "1.0", 6002),
                FakeServer.bot("Solo", "1.0", 6004), FakeServer.bot("Leader", "1.0", 6001)));
            server.setBots(listed);
            Check.equal(null, server.awaitType("StartGame", 300), "no StartGame while the second droid is missing");
            listed.add(FakeServer.bot("Droid", "1.0", 6003));
            server.setBots(listed);
            FakeServer.Received startGame = server.awaitType("StartGame", WAIT_MS);
            List<Object> ports = new ArrayList<>();
            if (startGame != null) {
                for (Object a : Json.array(startGame.message.get("botAddresses"))) {
                    ports.add(Json.object(a).get("port"));
                }
            }
            Check.equal(List.of(6001L, 6002L, 6003L, 6004L), ports, "the members in the team's order, then the bot");
            server.broadcast(FlowTests.gameStarted(10));
            Object got = start.await(WAIT_MS);
            if (got instanceof BattleHandle) {
                ((BattleHandle) got).close();
            }
            runner.close();
        } finally {
            FileTrees.delete(root);
        }
    }

    /** Entries without configuration files: any new bots will do, as many as there are entries. */
    static void withoutConfiguration() throws Exception {
        Path root = Files.createTempDirectory("bare");
        try (FakeServer server = new FakeServer()) {
            List<Path> dirs = new ArrayList<>();
            for (String name : List.of("BareOne", "BareTwo")) {
                Path d = TestFiles.scriptBot(root, name, "x", "x");
                Files.delete(d.resolve(name + ".json"));
                dirs.add(d);
            }
            server.setBots(List.of(FakeServer.bot("Old", "1", 7000)));
            BattleRunner runner = BattleRunner.create(b -> b.externalServer(server.url()).botConnectTimeout(Duration.ofSeconds(20)));
            FlowTests.Start start = new FlowTests.Start(() -> runner.startBattleAsync(BattleSetup.classic(),
                List.of(BotEntry.of(dirs.get(0)), BotEntry.of(dirs.get(1)))));
            Map<String, String> env = record(dirs.get(0));
            Check.equal(List.of("BareOne", "0.0.1", "unknown"), List.of(String.valueOf(env.get("BOT_NAME")),
                String.valueOf(env.get("BOT_VERSION")), String.valueOf(env.get("BOT_AUTHORS"))),
                "named after its directory, version 0.0.1, author unknown");
            server.setBots(List.of(FakeServer.bot("Old", "1", 7000), FakeServer.bot("Whoever", "9", 7001),
                FakeServer.bot("Someone", "8", 7002)));
            FakeServer.Received startGame = server.awaitType("StartGame", WAIT_MS);
            Check.equal(List.of(Json.obj("host", "127.0.0.1", "port", 7001L), Json.obj("host", "127.0.0.1", "port", 7002L)),
                startGame == null ? null : startGame.message.get("botAddresses"), "the two new bots, whoever they are");
            server.broadcast(FlowTests.gameStarted(10));
            Object got = start.await(WAIT_MS);
            if (got instanceof BattleHandle) {
                ((BattleHandle) got).close();
            }
            runner.close();
        } finally {
            FileTrees.delete(root);
        }
    }

    /** Team entries the runner refuses before it starts anything. */
    static void refusedTeams() throws Exception {
        Path root = Files.createTempDirectory("teams_refused");
        try {
            Path solo = TestFiles.scriptBot(root, "Solo", "Solo", "1.0");
            Path bare = Files.createDirectories(root.resolve("Bare"));
            Object[][] cases = {
                // members, expected message (%R: the root directory)
                {List.of("Solo", "Ghost"), "Team member directory not found: Ghost (expected at %R/Ghost)"},
                {List.of("Solo", "Bare"), "Team member configuration file not found: %R/Bare/Bare.json"},
                {List.of("Solo", 7), "Malformed teamMembers entry in: %R/Team/Team.json"},
            };
            for (Object[] c : cases) {
                @SuppressWarnings("unchecked")
                Path t = team(root, "Team", "T", (List<Object>) c[0]);
                try (BattleRunner runner = BattleRunner.create(b -> b.externalServer("ws://localhost:1"))) {
                    BattleException e = Check.throwsA(BattleException.class, () -> runner.startBattleAsync(
                        BattleSetup.classic(), List.of(BotEntry.of(t), BotEntry.of(solo))), "members " + c[0]);
                    Check.equal(((String) c[1]).replace("%R", root.toString()), e == null ? null : e.getMessage(),
                        "members " + c[0]);
                }
            }
            Check.that(!solo.resolve("record.txt").toFile().exists() && bare.toFile().exists(), "nothing was booted");
        } finally {
            FileTrees.delete(root);
        }
    }

    /** The command of a bot without a launch script, from its platform or its files. */
    static void templates() throws Exception {
        Path root = Files.createTempDirectory("templates");
        try {
            Object[][] cases = {
                // directory, configuration (null: none), files, expected command (null: none)
                {"Walls", "{\"name\":\"Walls\",\"version\":\"1\",\"authors\":[\"a\"],\"platform\":\"JVM\"}", List.of(),
                    List.of("java", "-cp", "../lib/*", "Walls.java")},
                {"Based", "{\"name\":\"B\",\"version\":\"1\",\"authors\":[\"a\"],\"platform\":\"Java 17\",\"base\":\"Main\"}",
                    List.of(), List.of("java", "-cp", "../lib/*", "Main.java")},
                {"Snake", null, List.of("Snake.py"), List.of("python3", "Snake.py")},
                {"Sharp", "{\"name\":\"S\",\"version\":\"1\",\"authors\":[\"a\"],\"platform\":\"C#\"}", List.of(),
                    List.of("dotnet", "run", "-c", "Release")},
                {"Dll", null, List.of("Dll.dll"), List.of("dotnet", "run", "-c", "Release")},
                {"Jar", null, List.of("Jar.jar"), List.of("java", "-cp", "../lib/*", "Jar.java")},
                {"Nothing", null, List.of("readme.txt"), null},
                {"Cobol", "{\"name\":\"C\",\"version\":\"1\",\"authors\":[\"a\"],\"platform\":\"COBOL\"}", List.of("Cobol.py"),
                    null},
            };
            for (Object[] c : cases) {
                Path d = Files.createDirectories(root.resolve((String) c[0]));
                if (c[1] != null) {
                    TestFiles.write(d.resolve(c[0] + ".json"), (String) c[1], false);
                }
                for (Object f : (List<?>) c[2]) {
                    TestFiles.write(d.resolve((String) f), "", false);
                }
                Check.equal(c[3], Booter.templateCommand(BotConfig.readOrDefault(d)), "template of " + c[0]);
            }
        } finally {
            FileTrees.delete(root);
        }
    }
}
