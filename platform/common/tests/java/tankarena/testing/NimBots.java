package tankarena.testing;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.List;

/**
 * The project's Nim bots as the platform's tests use them: staged (sources, compiler settings, boot
 * files and the bot client, in the workspace's layout) into one folder under the build directory and
 * compiled there with "nim c src/NAME.nim", never in the source tree. One test case builds the stage
 * for all; the others copy a bot's build into a directory of their own with {@link #copyFor}, so that
 * their bot processes can be told apart by their executable's path.
 */
public final class NimBots {
    private NimBots() {}

    /** A bot directory: its path relative to the workspace root and the bot's executable name. */
    public record Bot(String dir, String name) {
        public Path source() {
            return sourceRoot().resolve(dir);
        }

        public Path staged() {
            return stageRoot().resolve(dir);
        }

        public String dirName() {
            return Path.of(dir).getFileName().toString();
        }

        /** The staged build's executable. */
        public Path exe() {
            return staged().resolve("out").resolve(name);
        }
    }

    public static final Bot VIREO = new Bot("Vireo_garage", "Vireo");
    public static final Bot SITTING_DUCK = new Bot("common_libs/test_framework/adversaries/SittingDuck", "SittingDuck");
    public static final Bot CRASHER = new Bot("platform/bots/Crasher", "Crasher");
    public static final Bot MIRROR = new Bot("platform/bots/Mirror", "Mirror");
    public static final Bot ROVER = new Bot("platform/bots/Rover", "Rover");
    public static final Bot BUMPER = new Bot("platform/bots/Bumper", "Bumper");
    public static final List<Bot> ALL = List.of(VIREO, SITTING_DUCK, CRASHER, MIRROR, ROVER, BUMPER);

    public static Path sourceRoot() {
        return Cases.setting("platform.sourceRoot");
    }

    /** The one folder every bot is staged and compiled in. */
    public static Path stageRoot() {
        return Cases.setting("platform.buildDir").resolve("nim_bots");
    }

    /** The bot whose executable is called {@code name}. */
    public static Bot named(String name) {
        for (Bot bot : ALL) {
            if (bot.name().equals(name)) {
                return bot;
            }
        }
        throw new IllegalArgumentException("no bot named " + name);
    }

    /**
     * Copies the client and each bot's sources, compiler settings and boot files into the stage
     * (earlier compiler output under out/ is kept, so rebuilds are warm), then runs "nim c
     * src/NAME.nim" in each staged bot directory, as the project's battle test does, and checks that
     * the build made the executable and wrote nothing but out/.
     */
    public static void build() throws Exception {
        FileTrees.copy(sourceRoot().resolve("common_libs/bot_client"), stageRoot().resolve("common_libs/bot_client"));
        for (Bot bot : ALL) {
            Path to = bot.staged();
            Files.createDirectories(to);
            FileTrees.copy(bot.source().resolve("src"), to.resolve("src"));
            for (String file : List.of("nim.cfg", bot.dirName() + ".json", bot.dirName() + ".sh")) {
                Files.copy(bot.source().resolve(file), to.resolve(file), StandardCopyOption.REPLACE_EXISTING,
                    StandardCopyOption.COPY_ATTRIBUTES);
            }
        }
        for (Bot bot : ALL) {
            Path dir = bot.staged();
            List<String> srcBefore = FileTrees.listing(dir.resolve("src"));
            long start = System.nanoTime();
            Proc nim = Proc.start(List.of("nim", "c", "src/" + bot.name() + ".nim"), dir, null);
            Integer code = nim.awaitExit(240_000);
            System.out.printf("nim c src/%s.nim: %.2f s%n", bot.name(), (System.nanoTime() - start) / 1e9);
            if (!Check.equal(0, code, "nim c src/" + bot.name() + ".nim in " + dir + "\n" + nim.describe())) {
                continue;
            }
            Check.that(Files.isExecutable(bot.exe()), "executable at " + bot.exe());
            Check.equal(srcBefore, FileTrees.listing(dir.resolve("src")), "src/ of " + bot.name() + " unchanged by the build");
            List<String> top;
            try (var s = Files.list(dir)) {
                top = s.map(p -> p.getFileName().toString()).sorted().toList();
            }
            Check.equal(List.of(bot.dirName() + ".json", bot.dirName() + ".sh", "nim.cfg", "out", "src"), top,
                "entries of " + bot.dirName() + " after the build (compiler output only under out/)");
            Check.that(Files.isDirectory(dir.resolve("out/nimcache")), "the compiler's C files in out/nimcache of " + bot.name());
        }
    }

    /**
     * A bot directory of its own for one case, {@code caseDir/<dir name>}: the boot files and the
     * staged executable.
     */
    public static Path copyFor(Bot bot, Path caseDir) throws IOException {
        if (!Files.isExecutable(bot.exe())) {
            throw new IllegalStateException("no staged build at " + bot.exe() + " (run the platform.bots.build case first)");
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
}
