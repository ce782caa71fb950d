package tankarena.bots;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Collectors;
import java.util.stream.Stream;

import tankarena.json.Json;
import tankarena.testing.Cases;
import tankarena.testing.Check;
import tankarena.testing.Proc;

/**
 * The bots under test, compiled in a staged copy of their directories under the build directory
 * (never in the source tree), and started either directly or the way a booter starts them.
 */
final class BotStage {
    private BotStage() {}

    /** A bot directory: its path relative to the workspace root and the bot's executable name. */
    record Bot(String dir, String name) {
        Path source() {
            return sourceRoot().resolve(dir);
        }

        Path staged() {
            return stageRoot().resolve(dir);
        }

        String dirName() {
            return Path.of(dir).getFileName().toString();
        }

        Path exe() {
            return staged().resolve("out").resolve(name);
        }
    }

    static final Bot VIREO = new Bot("Vireo_garage", "Vireo");
    static final Bot SITTING_DUCK = new Bot("common_libs/test_framework/adversaries/SittingDuck", "SittingDuck");
    static final Bot CRASHER = new Bot("platform/bots/Crasher", "Crasher");
    static final Bot MIRROR = new Bot("platform/bots/Mirror", "Mirror");
    static final Bot ROVER = new Bot("platform/bots/Rover", "Rover");
    static final List<Bot> ALL = List.of(VIREO, SITTING_DUCK, CRASHER, MIRROR, ROVER);

    /** Variables a booter or a bot reads: cleared for a bot started by hand unless given. */
    static final List<String> BOOT_VARIABLES = List.of("SERVER_URL", "SERVER_SECRET", "BOT_BOOTED", "BOT_NAME",
        "BOT_VERSION", "BOT_AUTHORS", "BOT_DESCRIPTION", "BOT_HOMEPAGE", "BOT_COUNTRY_CODES", "BOT_GAME_TYPES",
        "BOT_PLATFORM", "BOT_PROG_LANG", "BOT_INITIAL_POS", "TEAM_ID", "TEAM_NAME", "TEAM_VERSION");

    static Path sourceRoot() {
        return Cases.setting("platform.sourceRoot");
    }

    static Path stageRoot() {
        return Cases.setting("platform.buildDir").resolve("bots/stage");
    }

    // ---------------------------------------------------------------------------- the build

    /**
     * Copies the client and each bot's sources, compiler settings and boot files into the stage
     * (same layout as the workspace; earlier build output is kept, so rebuilds are warm), then runs
     * "nim c src/NAME.nim" in each bot directory, as the project's battle test does.
     */
    static void build() throws Exception {
        copyTree(sourceRoot().resolve("common_libs/bot_client"), stageRoot().resolve("common_libs/bot_client"));
        for (Bot bot : ALL) {
            Path to = bot.staged();
            Files.createDirectories(to);
            copyTree(bot.source().resolve("src"), to.resolve("src"));
            for (String file : List.of("nim.cfg", bot.dirName() + ".json", bot.dirName() + ".sh")) {
                Files.copy(bot.source().resolve(file), to.resolve(file), StandardCopyOption.REPLACE_EXISTING,
                    StandardCopyOption.COPY_ATTRIBUTES);
            }
        }
        for (Bot bot : ALL) {
            Path dir = bot.staged();
            List<String> srcBefore = listing(dir.resolve("src"));
            long start = System.nanoTime();
            Proc nim = Proc.start(List.of("nim", "c", "src/" + bot.name() + ".nim"), dir, null);
            Integer code = nim.awaitExit(240_000);
            System.out.printf("nim c src/%s.nim: %.2f s%n", bot.name(), (System.nanoTime() - start) / 1e9);
            if (!Check.equal(0, code, "nim c src/" + bot.name() + ".nim in " + dir + "\n" + nim.describe())) {
                continue;
            }
            Check.that(Files.isExecutable(bot.exe()), "executable at " + bot.exe());
            Check.equal(srcBefore, listing(dir.resolve("src")), "src/ of " + bot.name() + " unchanged by the build");
            List<String> top;
            try (Stream<Path> s = Files.list(dir)) {
                top = s.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
            }
            Check.equal(List.of(bot.dirName() + ".json", bot.dirName() + ".sh", "nim.cfg", "out", "src"), top,
                "entries of " + bot.dirName() + " after the build (compiler output only under out/)");
        }
    }

    static void copyTree(Path from, Path to) throws IOException {
        deleteTree(to);
        try (Stream<Path> s = Files.walk(from)) {
            for (Path p : (Iterable<Path>) s::iterator) {
                Path target = to.resolve(from.relativize(p).toString());
                if (Files.isDirectory(p)) {
                    Files.createDirectories(target);
                } else {
                    Files.copy(p, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.COPY_ATTRIBUTES);
                }
            }
        }
    }

    static void deleteTree(Path dir) throws IOException {
        if (!Files.exists(dir)) {
            return;
        }
        try (Stream<Path> s = Files.walk(dir)) {
            for (Path p : s.sorted(Comparator.reverseOrder()).collect(Collectors.toList())) {
                Files.delete(p);
            }
        }
    }

    static List<String> listing(Path dir) throws IOException {
        try (Stream<Path> s = Files.walk(dir)) {
            return s.map(p -> dir.relativize(p).toString()).sorted().collect(Collectors.toList());
        }
    }

    /** A fresh, empty scratch directory for one case. */
    static Path caseDir(String name) throws IOException {
        Path d = Cases.setting("platform.buildDir").resolve("bots/cases").resolve(name);
        deleteTree(d);
        Files.createDirectories(d);
        return d;
    }

    /**
     * A bot directory of its own for one case, {@code caseDir/<dir name>}: boot files and the
     * staged executable, so the case's bot processes can be told apart by their executable's path.
     */
    static Path copyFor(Bot bot, Path caseDir) throws IOException {
        if (!Files.isExecutable(bot.exe())) {
            throw new IllegalStateException("no staged build at " + bot.exe() + " (run the build case first)");
        }
        Path dir = caseDir.resolve(bot.dirName());
        Files.createDirectories(dir.resolve("out"));
        for (String file : List.of(bot.dirName() + ".json", bot.dirName() + ".sh")) {
            Files.copy(bot.staged().resolve(file), dir.resolve(file), StandardCopyOption.REPLACE_EXISTING,
                StandardCopyOption.COPY_ATTRIBUTES);
        }
        Files.copy(bot.exe(), dir.resolve("out").resolve(bot.name()), StandardCopyOption.REPLACE_EXISTING,
            StandardCopyOption.COPY_ATTRIBUTES);
        return dir;
    }

    // ---------------------------------------------------------------------------- starting bots

    /** Runs a staged bot's executable in {@code cwd} with only the boot variables in {@code env}. */
    static Proc run(Bot bot, Path cwd, Map<String, String> env) throws IOException {
        Map<String, String> all = new LinkedHashMap<>();
        for (String v : BOOT_VARIABLES) {
            all.put(v, ""); // empty counts as unset for the client
        }
        all.putAll(env);
        return Proc.start(List.of(bot.exe().toString()), cwd, all);
    }

    /**
     * Starts the bot in {@code dir} as a Tank Royale booter does: its {@code <dir>.sh} through
     * "bash -c" with the directory as working directory, SERVER_URL and the BOT_* variables taken
     * from {@code <dir>.json}.
     */
    static Proc boot(Path dir, String serverUrl, Map<String, String> extraEnv) throws Exception {
        String dirName = dir.getFileName().toString();
        Path script = dir.resolve(dirName + ".sh").toAbsolutePath();
        Map<String, Object> config = Json.parseObject(Files.readString(dir.resolve(dirName + ".json")));
        Map<String, String> env = new LinkedHashMap<>();
        for (String v : BOOT_VARIABLES) {
            env.put(v, "");
        }
        env.put("SERVER_URL", serverUrl);
        env.put("BOT_BOOTED", "true");
        env.put("BOT_NAME", Json.str(config, "name", ""));
        env.put("BOT_VERSION", Json.str(config, "version", ""));
        env.put("BOT_AUTHORS", joined(config.get("authors")));
        putIfPresent(env, "BOT_GAME_TYPES", joined(config.get("gameTypes")));
        putIfPresent(env, "BOT_COUNTRY_CODES", joined(config.get("countryCodes")));
        putIfPresent(env, "BOT_DESCRIPTION", Json.str(config, "description", ""));
        putIfPresent(env, "BOT_HOMEPAGE", Json.str(config, "homepage", ""));
        putIfPresent(env, "BOT_PLATFORM", Json.str(config, "platform", ""));
        putIfPresent(env, "BOT_PROG_LANG", Json.str(config, "programmingLang", ""));
        putIfPresent(env, "BOT_INITIAL_POS", Json.str(config, "initialPosition", ""));
        env.putAll(extraEnv);
        return Proc.start(List.of("bash", "-c", script.toString()), dir, env);
    }

    private static void putIfPresent(Map<String, String> env, String key, String value) {
        if (!value.isEmpty()) {
            env.put(key, value);
        }
    }

    private static String joined(Object list) {
        List<Object> items = Json.array(list);
        if (items == null) {
            return "";
        }
        List<String> parts = new ArrayList<>();
        for (Object o : items) {
            parts.add(String.valueOf(o));
        }
        return String.join(", ", parts);
    }
}
