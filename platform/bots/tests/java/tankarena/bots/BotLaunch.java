package tankarena.bots;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;
import tankarena.testing.Cases;
import tankarena.testing.FileTrees;
import tankarena.testing.NimBots;
import tankarena.testing.Proc;

/**
 * Starting the staged bots ({@link NimBots}): directly, with only the variables a test gives, or
 * the way a booter starts them; and scratch directories for the cases.
 */
final class BotLaunch {
    private BotLaunch() {}

    /** Variables a booter or a bot reads: cleared for a bot started by hand unless given. */
    static final List<String> BOOT_VARIABLES = List.of("SERVER_URL", "SERVER_SECRET", "BOT_BOOTED", "BOT_NAME",
        "BOT_VERSION", "BOT_AUTHORS", "BOT_DESCRIPTION", "BOT_HOMEPAGE", "BOT_COUNTRY_CODES", "BOT_GAME_TYPES",
        "BOT_PLATFORM", "BOT_PROG_LANG", "BOT_INITIAL_POS", "TEAM_ID", "TEAM_NAME", "TEAM_VERSION");

    /** A fresh, empty scratch directory for one case. */
    static Path caseDir(String name) throws IOException {
        return FileTrees.fresh(Cases.setting("platform.buildDir").resolve("bots/cases").resolve(name));
    }

    /** Runs a staged bot's executable in {@code cwd} with only the boot variables in {@code env}. */
    static Proc run(NimBots.Bot bot, Path cwd, Map<String, String> env) throws IOException {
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
