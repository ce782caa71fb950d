package tankarena.runner;

import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

import tankarena.testing.Check;
import tankarena.testing.FileTrees;

/** How bots are started from their directories, and stopped. */
final class BootingTests {
    private BootingTests() {}

    static void run() throws Exception {
        Path root = Files.createTempDirectory("booting");
        try {
            scriptSearch(root.resolve("search"));
            environmentAndStop(root.resolve("env"));
            ownExit(root.resolve("exit"));
        } finally {
            FileTrees.delete(root);
        }
    }

    private static void scriptSearch(Path root) throws IOException {
        String sh = "#!/bin/sh\n";
        Object[][] cases = {
            // files in directory "Bot" (name, content, executable), expected script or null
            {new Object[][] {{"Bot.sh", sh, true}, {"Bot.py", sh, true}, {"Bot", "x", true}}, "Bot.sh"},
            {new Object[][] {{"Bot.py", sh, true}, {"Bot", "x", true}, {"Bot.cmd", sh, true}}, "Bot.py"},
            {new Object[][] {{"Bot.run", sh, true}, {"Bot", "no shebang", true}}, "Bot"},
            {new Object[][] {{"Bot.run", sh, true}, {"Bot.aaa", "no shebang", true}}, "Bot.run"},
            {new Object[][] {{"BOT.SH", sh, true}}, "BOT.SH"},
            {new Object[][] {{"bot", "plain", false}}, "bot"},
            {new Object[][] {{"Bot.json", "{}", false}, {"Bot.txt", "text", true}, {"README", sh, true}}, null},
            {new Object[][] {{"Botany.sh", sh, true}, {"XBot.sh", sh, true}}, null},
            {new Object[][] {{"Bot.sh/inner", sh, true}}, null},
        };
        int i = 0;
        for (Object[] c : cases) {
            Path dir = root.resolve("case" + i++).resolve("Bot");
            Files.createDirectories(dir);
            List<String> names = new ArrayList<>();
            for (Object[] f : (Object[][]) c[0]) {
                TestFiles.write(dir.resolve((String) f[0]), (String) f[1], (Boolean) f[2]);
                names.add((String) f[0]);
            }
            Path found = Booter.findScript(dir);
            Check.equal(c[1], found == null ? null : dir.relativize(found).toString(), "launch script among " + names);
        }
        Path abs = Path.of("/bots/Bot");
        Object[][] commands = {
            {"Bot.sh", List.of("bash", "-c", "/bots/Bot/Bot.sh")},
            {"BOT.SH", List.of("bash", "-c", "/bots/Bot/BOT.SH")},
            {"Bot.py", List.of("python", "/bots/Bot/Bot.py")},
            {"Bot", List.of("/bots/Bot/Bot")},
            {"Bot.run", List.of("/bots/Bot/Bot.run")},
        };
        for (Object[] c : commands) {
            Check.equal(c[1], Booter.command(abs.resolve((String) c[0])), "command for " + c[0]);
        }
    }

    private static void environmentAndStop(Path root) throws Exception {
        Path dir = TestFiles.scriptBot(root, "Recorder", "Recorder Bot", "2.0");
        TestFiles.write(dir.resolve("Recorder.json"), "{\"name\":\"Recorder Bot\",\"version\":\"2.0\","
            + "\"authors\":[\"Ann\",\"Bo\"],\"description\":\"records\",\"homepage\":\"http://h\","
            + "\"countryCodes\":[\"dk\",\"se\"],\"gameTypes\":[\"classic\",\"1v1\"],\"platform\":\"bash\","
            + "\"programmingLang\":\"sh\",\"initialPosition\":\"10,20,30\"}", false);
        // A second bot with only the required settings, writing far more to stdout than a pipe holds.
        Path plain = TestFiles.scriptBot(root, "Plain", "Plain", "1");
        String script = Files.readString(plain.resolve("Plain.sh"));
        TestFiles.write(plain.resolve("Plain.sh"), script.replace("sleep 600 &\n", "head -c 2000000 /dev/zero\nsleep 600 &\n"), true);

        Booter booter = new Booter(false);
        LinkedBlockingQueue<String> exits = new LinkedBlockingQueue<>();
        // The exit code of a stopped script depends on which of it and its child the signal reaches first.
        Booter.ExitListener listener = (bot, code) -> exits.add(bot.config.name + " stopping=" + bot.isStopping());
        List<Booter.Bot> bots = new ArrayList<>();
        // An open socket while booting must not reach the bots.
        try (ServerSocket held = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            for (Path d : List.of(dir, plain)) {
                BotConfig c = BotConfig.read(d);
                bots.add(booter.boot(c, Booter.command(Booter.findScript(d)), "ws://localhost:1234", "s3cret", listener));
            }
            Check.that(held.isBound(), "the socket stays open while the bots start");
        }
        Path record = dir.resolve("record.txt");
        Path plainRecord = plain.resolve("record.txt");
        Check.that(TestFiles.awaitFile(record, 10_000), "the bot ran its script");
        Check.that(TestFiles.awaitFile(plainRecord, 10_000), "a bot writing 2 MB to stdout is not held up");
        String[][] expected = {
            {"SERVER_URL", "ws://localhost:1234"}, {"SERVER_SECRET", "s3cret"}, {"BOT_BOOTED", "true"},
            {"BOT_NAME", "Recorder Bot"}, {"BOT_VERSION", "2.0"}, {"BOT_AUTHORS", "Ann, Bo"},
            {"BOT_DESCRIPTION", "records"}, {"BOT_HOMEPAGE", "http://h"}, {"BOT_COUNTRY_CODES", "dk, se"},
            {"BOT_GAME_TYPES", "classic, 1v1"}, {"BOT_PLATFORM", "bash"}, {"BOT_PROG_LANG", "sh"},
            {"BOT_INITIAL_POS", "10,20,30"}, {"CWD", dir.toString()}, {"PATH", System.getenv("PATH")},
        };
        for (String[] e : expected) {
            Check.equal(e[1], TestFiles.recorded(record, e[0]), "the bot's " + e[0]);
        }
        for (String absent : List.of("BOT_DESCRIPTION", "BOT_HOMEPAGE", "BOT_GAME_TYPES", "BOT_COUNTRY_CODES",
                "BOT_PLATFORM", "BOT_PROG_LANG", "BOT_INITIAL_POS")) {
            Check.equal(System.getenv(absent), TestFiles.recorded(plainRecord, absent), absent + " left out when not configured");
        }
        Check.equal("Plain", TestFiles.recorded(plainRecord, "BOT_NAME"), "the second bot's own name");
        Check.equal(plain.toString(), TestFiles.recorded(plainRecord, "CWD"), "the second bot's own directory");

        String self = TestFiles.recorded(record, "SELF_PID");
        String child = TestFiles.recorded(record, "CHILD_PID");
        Check.equal(String.valueOf(bots.get(0).pid()), self, "the script runs as the booted process (bash -c execs it)");
        Check.equal(List.of("0", "1", "2", "255"), openDescriptors(self), "the bot holds only its standard streams "
            + "(and bash's script descriptor)");
        Check.that(TestFiles.alive(self) && TestFiles.alive(child), "the bot and its child run");

        booter.stopAll(2000);
        Check.that(!TestFiles.alive(self), "the bot is stopped");
        Check.that(!TestFiles.alive(child), "the bot's child is stopped too");
        Check.equal(List.of(), booter.running(), "nothing left running");
        List<String> heard = List.of(exits.poll(5, TimeUnit.SECONDS), exits.poll(5, TimeUnit.SECONDS));
        Check.that(heard.contains("Recorder Bot stopping=true") && heard.contains("Plain stopping=true"),
            "both ends reported, as stops: " + heard);
        Check.that(bots.get(0).stderrTail().contains("Recorder Bot starting"), "the bot's stderr is kept: "
            + bots.get(0).stderrTail());
        Check.throwsA(IOException.class, () -> booter.boot(BotConfig.read(dir), Booter.command(Booter.findScript(dir)), "ws://x:1", null,
            listener), "a stopped booter boots nothing more");
    }

    private static void ownExit(Path root) throws Exception {
        Path dir = root.resolve("Quitter");
        TestFiles.write(dir.resolve("Quitter.json"), "{\"name\":\"Q\",\"version\":\"1\",\"authors\":[\"A\"]}", false);
        TestFiles.write(dir.resolve("Quitter.sh"), "#!/bin/bash\necho \"gone now\" >&2\nexit 3\n", true);
        Booter booter = new Booter(true);
        LinkedBlockingQueue<String> exits = new LinkedBlockingQueue<>();
        booter.boot(BotConfig.read(dir), Booter.command(Booter.findScript(dir)), "ws://x:1", null,
            (bot, code) -> exits.add(code + " " + bot.isStopping() + " " + bot.stderrTail()));
        Check.equal("3 false [gone now]", exits.poll(10, TimeUnit.SECONDS), "a bot's own exit: its code and stderr");
        booter.stopAll(500);
    }

    private static List<String> openDescriptors(String pid) throws IOException {
        try (Stream<Path> s = Files.list(Path.of("/proc", pid, "fd"))) {
            return s.map(p -> p.getFileName().toString()).sorted((a, b) -> Integer.parseInt(a) - Integer.parseInt(b)).toList();
        }
    }
}
