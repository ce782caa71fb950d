import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

import dev.robocode.tankroyale.client.model.BotDeathEvent;
import dev.robocode.tankroyale.client.model.BotInfo;
import dev.robocode.tankroyale.client.model.BotListUpdate;
import dev.robocode.tankroyale.client.model.BotState;
import dev.robocode.tankroyale.client.model.GameEndedEvent;
import dev.robocode.tankroyale.client.model.Results;
import dev.robocode.tankroyale.client.model.RoundEndedEvent;
import dev.robocode.tankroyale.client.model.TickEvent;
import dev.robocode.tankroyale.runner.BattleException;
import dev.robocode.tankroyale.runner.BattleHandle;
import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BotEntry;
import dev.robocode.tankroyale.runner.BotResult;

/**
 * Runs one classic battle through the Tank Royale runner library and prints it as JSON lines, one
 * event per line:
 *
 * <pre>
 * {"event":"game_started","bots":["Vireo","SittingDuck"]}
 * {"event":"round_ended","round":1,"results":[{"name":"Vireo","score":180,"rank":1,"survived":true},...]}
 * {"event":"battle_ended","results":[{"name":"Vireo","totalScore":180,"rank":1,"firstPlaces":1,"survivalCount":1},...]}
 * </pre>
 *
 * game_started lists the bots by the names in their configuration files, in the order of --bot-dirs.
 * A round_ended line gives that round's own scores: the server reports running totals, so a round's
 * score is the difference of two consecutive totals, its ranks come from those differences, and a bot
 * survived when the round's last turn still shows it alive. The runner library and the bots may write
 * other lines; none of them starts with "{".
 *
 * Exit status: 0 after a complete battle; 1 when the battle failed, with one line "Battle failed: bot
 * NAME REASON" (or "Battle failed: REASON" when no bot is to blame), also when a bot leaves the server
 * before the game has ended; 2 for bad arguments. With TR_RECORD_DIR set to a directory, every game
 * is recorded there by the runner library (see {@link #createRunner}). Uses nothing but the JDK and
 * the runner library's public API, so it runs against any runner JAR that offers that API.
 */
public final class TestBattleRunner {
    // One class file and no nested classes: the build copies exactly TestBattleRunner.class into place.

    private static final String USAGE =
        "usage: java -cp <tool dir>:<runner jar> TestBattleRunner --server-url ws://HOST:PORT "
            + "--rounds N --bot-dirs DIR1,DIR2[,...]";
    /** The environment variable that asks for recordings: the directory they go to. */
    static final String RECORD_DIR_VARIABLE = "TR_RECORD_DIR";
    /** Bots are compiled beforehand and join within a second; this long means one never will. */
    private static final Duration BOT_CONNECT_TIMEOUT = Duration.ofSeconds(10);

    // Name and version of each bot directory's configuration (null when unreadable), in --bot-dirs order.
    private final List<String> names = new ArrayList<>();
    private final List<String> versions = new ArrayList<>();

    // Battle state; guarded by this. Handlers run on the runner's reader thread, main waits on this.
    private final Map<Integer, Results> lastTotals = new HashMap<>();
    private final Map<Integer, Integer> survivals = new HashMap<>();
    private TickEvent lastTick;
    private final Map<String, String> sessions = new LinkedHashMap<>(); // of bots seen playing, to their names
    private BotListUpdate previousUpdate;
    private int roundsReported;
    private boolean gameOver;
    private String leftBot;
    private String leftWhen;
    private BattleHandle handle;

    private TestBattleRunner() {}

    public static void main(String[] args) {
        String url = null;
        String rounds = null;
        String dirs = null;
        for (int i = 0; i < args.length; i += 2) {
            if (i + 1 >= args.length) {
                badUsage("missing value after " + args[i]);
            }
            String value = args[i + 1];
            switch (args[i]) {
                case "--server-url": url = value; break;
                case "--rounds": rounds = value; break;
                case "--bot-dirs": dirs = value; break;
                default: badUsage("unknown argument \"" + args[i] + "\"");
            }
        }
        if (url == null || rounds == null || dirs == null) {
            badUsage("--server-url, --rounds and --bot-dirs are all required");
        }
        checkServerUrl(url);
        int numRounds = parseRounds(rounds);
        List<Path> botDirs = new ArrayList<>();
        for (String d : dirs.split(",", -1)) {
            if (d.isEmpty()) {
                badUsage("--bot-dirs holds an empty directory name: \"" + dirs + "\"");
            }
            botDirs.add(Path.of(d));
        }
        // JSON is UTF-8, whatever the locale's charset.
        System.setOut(new PrintStream(new FileOutputStream(FileDescriptor.out), false, StandardCharsets.UTF_8));
        int status = new TestBattleRunner().run(url, numRounds, botDirs);
        System.out.flush();
        System.exit(status);
    }

    /**
     * The runner every battle of this tool is played on: the server at {@code url}. When the
     * environment names a directory in {@value #RECORD_DIR_VARIABLE}, the runner records each game
     * there (the runner library's own file names, {@code game-<time>.battle.gz}, in that directory and
     * nowhere else).
     *
     * @throws IllegalStateException when the variable is set but names no directory
     */
    static BattleRunner createRunner(String url) {
        Path record = recordDir(System.getenv(RECORD_DIR_VARIABLE));
        return BattleRunner.create(b -> {
            b.externalServer(url).botConnectTimeout(BOT_CONNECT_TIMEOUT);
            if (record != null) {
                b.enableRecording(record);
            }
        });
    }

    /** The directory {@code value} names (null for none: unset or empty). */
    static Path recordDir(String value) {
        if (value == null || value.isEmpty()) {
            return null;
        }
        Path dir = Path.of(value);
        if (!Files.isDirectory(dir)) {
            throw new IllegalStateException(RECORD_DIR_VARIABLE + " names no directory: " + value);
        }
        return dir;
    }

    /**
     * Plays one battle on {@code runner}, which the caller keeps for further battles, and prints it as
     * {@link #main} does; gives the exit status main would give (0 or 1).
     */
    static int playBattle(BattleRunner runner, int rounds, List<Path> botDirs) {
        return new TestBattleRunner().play(runner, rounds, botDirs);
    }

    private int run(String url, int rounds, List<Path> botDirs) {
        try (BattleRunner runner = createRunner(url)) {
            return play(runner, rounds, botDirs);
        } catch (BattleException e) {
            return failedWith(e);
        } catch (RuntimeException e) {
            return failed(null, String.valueOf(e.getMessage()));
        }
    }

    private int play(BattleRunner runner, int rounds, List<Path> botDirs) {
        List<BotEntry> entries = new ArrayList<>();
        for (Path dir : botDirs) {
            String[] identity = readIdentity(dir);
            names.add(identity == null ? null : identity[0]);
            versions.add(identity == null ? null : identity[1]);
            try {
                entries.add(BotEntry.of(dir));
            } catch (IllegalArgumentException e) {
                return failed(null, e.getMessage());
            }
        }
        BattleResults results;
        try {
            BattleSetup setup = BattleSetup.classic(s -> s.setNumberOfRounds(rounds));
            try (BattleHandle h = runner.startBattleAsync(setup, entries)) {
                // The handlers take this lock too: none prints before game_started.
                synchronized (this) {
                    handle = h;
                    h.getOnTickEvent().on(this, this::onTick);
                    h.getOnRoundEnded().on(this, this::onRoundEnded);
                    h.getOnGameEnded().on(this, this::onGameEnded);
                    h.getOnBotListUpdate().on(this, this::onBotListUpdate);
                    printGameStarted();
                }
                try {
                    results = h.awaitResults();
                } catch (BattleException e) {
                    synchronized (this) {
                        if (leftBot != null) {
                            return failed(leftBot, "left the battle " + leftWhen);
                        }
                    }
                    throw e;
                }
            }
        } catch (BattleException e) {
            return failedWith(e);
        } catch (RuntimeException e) {
            return failed(null, String.valueOf(e.getMessage()));
        }
        synchronized (this) {
            if (leftBot != null) {
                return failed(leftBot, "left the battle " + leftWhen);
            }
            if (roundsReported != rounds || results.getNumberOfRounds() != rounds) {
                return failed(null, "the runner reported " + roundsReported + " of " + rounds + " rounds");
            }
            StringBuilder sb = new StringBuilder("{\"event\":\"battle_ended\",\"results\":[");
            for (int i = 0; i < results.getResults().size(); i++) {
                BotResult r = results.getResults().get(i);
                sb.append(i == 0 ? "" : ",").append("{\"name\":").append(quote(r.getName()))
                    .append(",\"totalScore\":").append(r.getTotalScore())
                    .append(",\"rank\":").append(r.getRank())
                    .append(",\"firstPlaces\":").append(r.getFirstPlaces())
                    .append(",\"survivalCount\":").append(survivals.getOrDefault(r.getId(), 0)).append('}');
            }
            print(sb.append("]}").toString());
        }
        return 0;
    }

    // ------------------------------------------------------------------ events (runner's reader thread)

    /**
     * Keeps the tick; reads the bots of the first tick of each round only (every bot of a round plays
     * in its first turn), so that the runner decodes no other tick until a round ends or the bot list
     * changes.
     */
    private synchronized void onTick(TickEvent t) {
        boolean roundStart = lastTick == null || lastTick.getRoundNumber() != t.getRoundNumber();
        lastTick = t;
        if (roundStart) {
            notePlaying(t);
        }
    }

    /** Adds the bots playing in {@code t} to those seen playing; a tick whose contents can't be read adds none. */
    private void notePlaying(TickEvent t) {
        Set<BotState> bots;
        try {
            bots = t.getBotStates();
        } catch (IllegalStateException malformed) {
            return; // logged by the runner: like a tick it dropped
        }
        for (BotState b : bots) {
            if (b.getSessionId() != null && !sessions.containsKey(b.getSessionId())) {
                sessions.put(b.getSessionId(), b.getName());
            }
        }
    }

    private synchronized void onRoundEnded(RoundEndedEvent e) {
        if (leftBot != null) {
            return;
        }
        List<Results> totals = e.getResults();
        Map<Integer, Integer> scores = roundScores(totals, lastTotals);
        Map<Integer, Integer> ranks = ranks(totals, scores);
        Map<Integer, Boolean> survived = new HashMap<>();
        for (Results r : totals) {
            boolean alive = survived(r, lastTotals.get(r.getId()), lastTick, e.getRoundNumber());
            survived.put(r.getId(), alive);
            if (alive) {
                survivals.merge(r.getId(), 1, Integer::sum);
            }
        }
        print(roundEndedLine(e.getRoundNumber(), totals, scores, ranks, survived));
        for (Results r : totals) {
            lastTotals.put(r.getId(), r);
        }
        roundsReported++;
    }

    private synchronized void onGameEnded(GameEndedEvent e) {
        gameOver = true;
    }

    /**
     * A bot that leaves the server while the game runs has crashed or quit: the server would play on
     * without it, so the battle is stopped and reported as failed, naming the bot.
     */
    private void onBotListUpdate(BotListUpdate update) {
        BattleHandle toStop;
        synchronized (this) {
            if (gameOver || leftBot != null) {
                return;
            }
            if (lastTick != null) {
                notePlaying(lastTick);
            }
            String missing = missingBot(update);
            if (missing == null) {
                return;
            }
            leftBot = missing;
            leftWhen = lastTick == null ? "during the game"
                : "during round " + lastTick.getRoundNumber() + " (last turn seen: " + lastTick.getTurnNumber() + ")";
            toStop = handle;
        }
        try {
            toStop.stop();
        } catch (BattleException e) {
            // Without a server connection there is no game left to stop.
        }
    }

    /**
     * The name of a battle bot missing from {@code update}, or null when all are there. A bot is missing
     * when the list holds fewer bots of its name and version than the battle has, or when the session
     * of a bot seen playing is gone while another one seen playing is still listed (which also catches
     * a bot leaving while a stale one with the same name stays connected).
     */
    private String missingBot(BotListUpdate update) {
        Map<String, Integer> present = new HashMap<>();
        Map<String, String> listed = new HashMap<>(); // session id to name, in this update
        for (BotInfo b : update.getBots()) {
            present.merge(b.getName() + " " + b.getVersion(), 1, Integer::sum);
            if (b.getSessionId() != null) {
                listed.put(b.getSessionId(), b.getName());
            }
        }
        Map<String, Integer> wanted = new LinkedHashMap<>();
        for (int i = 0; i < names.size(); i++) {
            wanted.merge(names.get(i) + " " + versions.get(i), 1, Integer::sum);
        }
        for (int i = 0; i < names.size(); i++) {
            String id = names.get(i) + " " + versions.get(i);
            if (present.getOrDefault(id, 0) < wanted.get(id)) {
                previousUpdate = update;
                return names.get(i);
            }
        }
        String gone = null;
        boolean someListed = false;
        for (Map.Entry<String, String> s : sessions.entrySet()) {
            if (listed.containsKey(s.getKey())) {
                someListed = true;
            } else if (gone == null) {
                gone = s.getValue() != null ? s.getValue() : nameOfSession(previousUpdate, s.getKey());
            }
        }
        previousUpdate = update;
        return someListed ? gone : null;
    }

    private static String nameOfSession(BotListUpdate update, String session) {
        if (update != null) {
            for (BotInfo b : update.getBots()) {
                if (session.equals(b.getSessionId())) {
                    return b.getName();
                }
            }
        }
        return "with session " + session;
    }

    // ------------------------------------------------------------------ one round's own results

    /** Each participant's score in this round alone: its running total less the one before, by id. */
    static Map<Integer, Integer> roundScores(List<Results> totals, Map<Integer, Results> previous) {
        Map<Integer, Integer> scores = new LinkedHashMap<>();
        for (Results r : totals) {
            Results before = previous.get(r.getId());
            scores.put(r.getId(), r.getTotalScore() - (before == null ? 0 : before.getTotalScore()));
        }
        return scores;
    }

    /** Ranks by score, best first; equal scores share a rank and the next rank skips (1, 1, 3). */
    static Map<Integer, Integer> ranks(List<Results> totals, Map<Integer, Integer> scores) {
        Map<Integer, Integer> ranks = new LinkedHashMap<>();
        for (Results r : totals) {
            int better = 0;
            for (Results o : totals) {
                if (scores.get(o.getId()) > scores.get(r.getId())) {
                    better++;
                }
            }
            ranks.put(r.getId(), better + 1);
        }
        return ranks;
    }

    /**
     * Whether the participant is alive at the end of round {@code round}: listed in the round's last
     * turn and not killed in it. Without that turn (a runner that dropped it), the round's last-survivor
     * bonus tells: only survivors get one, unless every remaining bot died in the same turn.
     */
    static boolean survived(Results now, Results before, TickEvent lastTick, int round) {
        if (lastTick != null && lastTick.getRoundNumber() == round && readable(lastTick)) {
            for (dev.robocode.tankroyale.client.model.Event ev : lastTick.getEvents()) {
                if (ev instanceof BotDeathEvent && ((BotDeathEvent) ev).getVictimId() == now.getId()) {
                    return false;
                }
            }
            for (BotState s : lastTick.getBotStates()) {
                if (s.getId() == now.getId()) {
                    return true;
                }
            }
            return false;
        }
        return now.getLastSurvivorBonus() > (before == null ? 0 : before.getLastSurvivorBonus());
    }

    /** Whether the tick's contents can be decoded; one that can't counts as a turn the runner dropped. */
    private static boolean readable(TickEvent t) {
        try {
            t.getEvents();
            return true;
        } catch (IllegalStateException malformed) {
            return false;
        }
    }

    /** The round_ended line: results ordered by this round's rank, ties in the server's order. */
    static String roundEndedLine(int round, List<Results> totals, Map<Integer, Integer> scores,
                                 Map<Integer, Integer> ranks, Map<Integer, Boolean> survived) {
        List<Results> ordered = new ArrayList<>(totals);
        ordered.sort((a, b) -> Integer.compare(ranks.get(a.getId()), ranks.get(b.getId())));
        StringBuilder sb = new StringBuilder("{\"event\":\"round_ended\",\"round\":").append(round).append(",\"results\":[");
        for (int i = 0; i < ordered.size(); i++) {
            Results r = ordered.get(i);
            sb.append(i == 0 ? "" : ",").append("{\"name\":").append(quote(r.getName()))
                .append(",\"score\":").append(scores.get(r.getId()))
                .append(",\"rank\":").append(ranks.get(r.getId()))
                .append(",\"survived\":").append(survived.get(r.getId())).append('}');
        }
        return sb.append("]}").toString();
    }

    // ------------------------------------------------------------------ output

    private void printGameStarted() {
        StringBuilder sb = new StringBuilder("{\"event\":\"game_started\",\"bots\":[");
        for (int i = 0; i < names.size(); i++) {
            sb.append(i == 0 ? "" : ",").append(quote(names.get(i)));
        }
        print(sb.append("]}").toString());
    }

    private static void print(String line) {
        synchronized (System.out) {
            System.out.println(line);
            System.out.flush();
        }
    }

    private int failed(String bot, String reason) {
        print("Battle failed: " + oneLine((bot == null ? "" : "bot " + bot + " ") + reason));
        return 1;
    }

    /**
     * {@code s} with its control characters written as JSON's backslash-u escapes: bot names, paths and messages
     * from outside can then neither end the line nor forge another.
     */
    static String oneLine(String s) {
        StringBuilder sb = new StringBuilder(s.length());
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (isControl(c)) {
                sb.append(String.format("\\u%04x", (int) c));
            } else {
                sb.append(c);
            }
        }
        return sb.toString();
    }

    /** C0 and C1 control characters, DEL, and the line and paragraph separators. */
    private static boolean isControl(char c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '\u2028' || c == '\u2029';
    }

    /** Names the bot a runner failure is about when its text mentions one of ours ("NAME VERSION"). */
    private int failedWith(BattleException e) {
        String message = String.valueOf(e.getMessage());
        boolean notJoined = message.startsWith("Bot connect timeout");
        String about = notJoined && message.contains("Pending: [") ? message.substring(message.indexOf("Pending: [")) : message;
        for (int i = 0; i < names.size(); i++) {
            if (names.get(i) != null && about.contains(names.get(i) + " " + versions.get(i))) {
                return failed(names.get(i), (notJoined ? "did not join the battle (" : "could not take part (")
                    + message + ")");
            }
        }
        return failed(null, message);
    }

    static String quote(String s) {
        if (s == null) {
            return "null";
        }
        StringBuilder sb = new StringBuilder(s.length() + 2).append('"');
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c == '"' || c == '\\') {
                sb.append('\\').append(c);
            } else if (isControl(c)) {
                sb.append(String.format("\\u%04x", (int) c));
            } else {
                sb.append(c);
            }
        }
        return sb.append('"').toString();
    }

    // ------------------------------------------------------------------ arguments and bot configurations

    /** "name" and "version" of DIR/DIR.json, or null when the file can't be read as such. */
    static String[] readIdentity(Path dir) {
        Path last = dir.toAbsolutePath().normalize().getFileName();
        Path file = dir.resolve((last == null ? "" : last.toString()) + ".json");
        try {
            Object value = parseJson(new String(Files.readAllBytes(file), StandardCharsets.UTF_8));
            if (!(value instanceof Map)) {
                return null;
            }
            Map<?, ?> m = (Map<?, ?>) value;
            if (m.get("name") instanceof String && m.get("version") instanceof String) {
                return new String[] {(String) m.get("name"), (String) m.get("version")};
            }
        } catch (IOException | IllegalArgumentException e) {
            // Unreadable: the runner library reports what is wrong with the directory.
        }
        return null;
    }

    // ------------------------------------------------------------------ a small JSON reader

    /** Arrays and objects may nest this deep in a configuration file; deeper ones are refused. */
    static final int MAX_JSON_DEPTH = 64;

    /**
     * Exactly one JSON value by JSON's grammar (ASCII digits only), with white space around it: objects
     * as maps, arrays as lists, strings as strings, numbers and literals as their text in a
     * StringBuilder (so they are never taken for strings).
     *
     * @throws IllegalArgumentException for any other text, and for nesting deeper than {@link #MAX_JSON_DEPTH}
     */
    static Object parseJson(String s) {
        int[] pos = {0};
        Object value = jsonValue(s, pos, 0);
        skipSpace(s, pos);
        if (pos[0] != s.length()) {
            throw badJson(pos, "data after the value");
        }
        return value;
    }

    /** The value at {@code pos}, inside {@code depth} arrays and objects, with the white space before it. */
    private static Object jsonValue(String s, int[] pos, int depth) {
        skipSpace(s, pos);
        char c = charAt(s, pos, "a value");
        if (c == '{' || c == '[') {
            if (depth >= MAX_JSON_DEPTH) {
                throw badJson(pos, "nesting deeper than " + MAX_JSON_DEPTH);
            }
            pos[0]++;
            return c == '{' ? jsonObject(s, pos, depth + 1) : jsonArray(s, pos, depth + 1);
        }
        if (c == '"') {
            return jsonString(s, pos);
        }
        for (String word : new String[] {"true", "false", "null"}) {
            if (s.startsWith(word, pos[0])) {
                pos[0] += word.length();
                return new StringBuilder(word);
            }
        }
        return jsonNumber(s, pos);
    }

    private static Map<String, Object> jsonObject(String s, int[] pos, int depth) {
        Map<String, Object> m = new HashMap<>();
        skipSpace(s, pos);
        if (charAt(s, pos, "a member or '}'") == '}') {
            pos[0]++;
            return m;
        }
        while (true) {
            skipSpace(s, pos);
            if (charAt(s, pos, "a member name") != '"') {
                throw badJson(pos, "a member name must be a string");
            }
            String key = jsonString(s, pos);
            skipSpace(s, pos);
            expectJson(s, pos, ':');
            m.put(key, jsonValue(s, pos, depth));
            skipSpace(s, pos);
            if (expectJson(s, pos, ',', '}') == '}') {
                return m;
            }
        }
    }

    private static List<Object> jsonArray(String s, int[] pos, int depth) {
        List<Object> list = new ArrayList<>();
        skipSpace(s, pos);
        if (charAt(s, pos, "a value or ']'") == ']') {
            pos[0]++;
            return list;
        }
        while (true) {
            list.add(jsonValue(s, pos, depth));
            skipSpace(s, pos);
            if (expectJson(s, pos, ',', ']') == ']') {
                return list;
            }
        }
    }

    /** The string whose opening quote is at {@code pos}, escapes decoded. */
    private static String jsonString(String s, int[] pos) {
        StringBuilder sb = new StringBuilder();
        pos[0]++;
        while (true) {
            char c = charAt(s, pos, "the end of a string");
            pos[0]++;
            if (c == '"') {
                return sb.toString();
            }
            if (c < 0x20) {
                throw badJson(pos, "a control character in a string");
            }
            if (c != '\\') {
                sb.append(c);
                continue;
            }
            char e = charAt(s, pos, "an escape");
            pos[0]++;
            int simple = "\"\\/bfnrt".indexOf(e);
            if (simple >= 0) {
                sb.append("\"\\/\b\f\n\r\t".charAt(simple));
            } else if (e == 'u') {
                int code = 0;
                for (int i = 0; i < 4; i++) {
                    int digit = "0123456789abcdefABCDEF".indexOf(charAt(s, pos, "four hex digits"));
                    digit = digit < 16 ? digit : digit - 6;
                    if (digit < 0) {
                        throw badJson(pos, "a bad \\u escape");
                    }
                    code = code * 16 + digit;
                    pos[0]++;
                }
                sb.append((char) code);
            } else {
                throw badJson(pos, "a bad escape");
            }
        }
    }

    /** -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? in ASCII digits, as its text. */
    private static StringBuilder jsonNumber(String s, int[] pos) {
        int start = pos[0];
        if (pos[0] < s.length() && s.charAt(pos[0]) == '-') {
            pos[0]++;
        }
        int whole = digits(s, pos);
        if (whole == 0 || (whole > 1 && s.charAt(pos[0] - whole) == '0')) {
            throw badJson(pos, "not a value");
        }
        if (pos[0] < s.length() && s.charAt(pos[0]) == '.') {
            pos[0]++;
            if (digits(s, pos) == 0) {
                throw badJson(pos, "a fraction without digits");
            }
        }
        if (pos[0] < s.length() && (s.charAt(pos[0]) == 'e' || s.charAt(pos[0]) == 'E')) {
            pos[0]++;
            if (pos[0] < s.length() && (s.charAt(pos[0]) == '+' || s.charAt(pos[0]) == '-')) {
                pos[0]++;
            }
            if (digits(s, pos) == 0) {
                throw badJson(pos, "an exponent without digits");
            }
        }
        return new StringBuilder(s.substring(start, pos[0]));
    }

    /** Steps over ASCII digits; gives how many. */
    private static int digits(String s, int[] pos) {
        int start = pos[0];
        while (pos[0] < s.length() && s.charAt(pos[0]) >= '0' && s.charAt(pos[0]) <= '9') {
            pos[0]++;
        }
        return pos[0] - start;
    }

    /** Steps over {@code c}, or over whichever of {@code c} and {@code other} stands there; gives it. */
    private static char expectJson(String s, int[] pos, char c, char... other) {
        char at = charAt(s, pos, "'" + c + "'");
        if (at != c && (other.length == 0 || at != other[0])) {
            throw badJson(pos, "'" + c + "'" + (other.length == 0 ? "" : " or '" + other[0] + "'") + " expected");
        }
        pos[0]++;
        return at;
    }

    private static char charAt(String s, int[] pos, String expected) {
        if (pos[0] >= s.length()) {
            throw badJson(pos, "the text ends before " + expected);
        }
        return s.charAt(pos[0]);
    }

    /** JSON's white space: space, tab, line feed, carriage return. */
    private static void skipSpace(String s, int[] pos) {
        while (pos[0] < s.length() && " \t\n\r".indexOf(s.charAt(pos[0])) >= 0) {
            pos[0]++;
        }
    }

    private static IllegalArgumentException badJson(int[] pos, String problem) {
        return new IllegalArgumentException("not JSON: " + problem + " at offset " + pos[0]);
    }

    /** ws://HOST:PORT[/PATH] with a port from 1 to 65535; anything else is a usage error. */
    private static void checkServerUrl(String url) {
        String rest = url.startsWith("ws://") ? url.substring("ws://".length()) : null;
        if (rest == null) {
            badUsage("--server-url must start with ws://, got \"" + url + "\"");
        }
        int slash = rest.indexOf('/');
        String hostPort = slash >= 0 ? rest.substring(0, slash) : rest;
        int colon = hostPort.lastIndexOf(':');
        int port = -1;
        if (colon > 0) {
            try {
                port = Integer.parseInt(hostPort.substring(colon + 1));
            } catch (NumberFormatException e) {
                port = -1;
            }
        }
        if (port < 1 || port > 65535) {
            badUsage("--server-url needs a host and a port from 1 to 65535: \"" + url + "\"");
        }
    }

    private static int parseRounds(String text) {
        try {
            int n = Integer.parseInt(text);
            if (n >= 1 && n <= 1000) {
                return n;
            }
        } catch (NumberFormatException e) {
            // Reported below like any other bad value.
        }
        badUsage("--rounds needs a whole number from 1 to 1000, got \"" + text + "\"");
        return -1;
    }

    private static void badUsage(String problem) {
        System.err.println("Error: " + oneLine(problem));
        System.err.println(USAGE);
        System.exit(2);
    }
}
