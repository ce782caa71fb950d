import java.io.BufferedReader;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.net.URI;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import dev.robocode.tankroyale.runner.BattleRunner;

/**
 * Plays battle after battle on one runner kept for the life of the process, so that a campaign worker
 * pays the JVM start and the compilation of the runner's code once, not once per battle as a
 * TestBattleRunner per battle does:
 *
 * <pre>
 * java -cp &lt;tool dir&gt;:&lt;runner jar&gt; CampaignBattleRunner --server-url ws://HOST:PORT
 * </pre>
 *
 * Reads one request per line on standard input:
 *
 * <pre>
 * {"id":7,"rounds":3,"botDirs":["/bots/Vireo","/bots/SittingDuck"]}
 * </pre>
 *
 * and answers each with the lines TestBattleRunner prints for such a battle (same format, same "Battle
 * failed: ..." line), then one line
 *
 * <pre>
 * End of battle 7: STATUS
 * </pre>
 *
 * with STATUS as TestBattleRunner's exit status: 0 a complete battle, 1 a failed one, 2 a bad request
 * (after a line "Bad request: ..."; the id is "?" when the request had none). The id, a whole number
 * the caller chooses, lets it tell this line from anything a bot or the runner library might print.
 * After a failed battle the next one gets a new runner (new connections to the server), so a battle
 * that broke the runner's state cannot spoil the next. End of standard input closes the runner, which
 * stops the bots it booted, and ends the process with status 0; so does SIGTERM, through the runner's
 * shutdown hook. Exit status 2 for bad arguments. TR_RECORD_DIR asks for recordings as it does of
 * TestBattleRunner: the runner records every battle into that directory.
 *
 * <p>Uses nothing but the JDK, the runner library's public API and TestBattleRunner (which must be on
 * the class path beside it), so it runs against any runner JAR that offers that API.
 */
public final class CampaignBattleRunner {
    // One class file and no nested classes: the build copies exactly CampaignBattleRunner.class into place.

    private static final String USAGE =
        "usage: java -cp <tool dir>:<runner jar> CampaignBattleRunner --server-url ws://HOST:PORT";
    /** A request is a line of a few paths; a longer one is refused (and read to its end). */
    static final int MAX_REQUEST_CHARS = 1 << 20;
    static final String END_OF_BATTLE = "End of battle ";

    private CampaignBattleRunner() {}

    public static void main(String[] args) throws IOException {
        if (args.length != 2 || !args[0].equals("--server-url")) {
            badUsage("exactly one argument, --server-url, is expected");
        }
        String problem = serverUrlProblem(args[1]);
        if (problem != null) {
            badUsage(problem);
        }
        String url = args[1];
        // JSON is UTF-8, whatever the locale's charset.
        System.setOut(new PrintStream(new FileOutputStream(FileDescriptor.out), false, StandardCharsets.UTF_8));
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        BattleRunner runner = null;
        StringBuilder line = new StringBuilder();
        while (readLine(in, line)) {
            String id = "?";
            int status;
            try {
                Map<?, ?> request = parseRequest(line.toString());
                id = request.get("id").toString();
                int rounds = Integer.parseInt(request.get("rounds").toString());
                List<Path> botDirs = new ArrayList<>();
                for (Object dir : (List<?>) request.get("botDirs")) {
                    botDirs.add(Path.of((String) dir));
                }
                if (runner == null) {
                    runner = TestBattleRunner.createRunner(url);
                }
                status = TestBattleRunner.playBattle(runner, rounds, botDirs);
            } catch (IllegalArgumentException e) {
                id = idOf(line.toString());
                print("Bad request: " + TestBattleRunner.oneLine(String.valueOf(e.getMessage())));
                status = 2;
            } catch (RuntimeException e) {
                print("Battle failed: " + TestBattleRunner.oneLine(String.valueOf(e.getMessage())));
                status = 1;
            }
            if (status == 1) {
                runner = closed(runner);
            }
            print(END_OF_BATTLE + id + ": " + status);
        }
        closed(runner);
        System.out.flush();
        System.exit(0);
    }

    /** Closes {@code runner} (which stops the bots it booted), whatever it throws; gives null. */
    private static BattleRunner closed(BattleRunner runner) {
        if (runner != null) {
            try {
                runner.close();
            } catch (RuntimeException e) {
                print("Closing the battle runner failed: " + TestBattleRunner.oneLine(String.valueOf(e.getMessage())));
            }
        }
        return null;
    }

    /**
     * The next line of {@code in} into {@code line}, without its line end; false at the end of the input
     * (a last line without a line end counts). A line longer than {@link #MAX_REQUEST_CHARS} is read to its
     * end but keeps only that many characters and one more, which {@link #parseRequest} refuses.
     */
    static boolean readLine(BufferedReader in, StringBuilder line) throws IOException {
        line.setLength(0);
        int c = in.read();
        if (c < 0) {
            return false;
        }
        while (c >= 0 && c != '\n') {
            if (line.length() <= MAX_REQUEST_CHARS) {
                line.append((char) c);
            }
            c = in.read();
        }
        if (line.length() > 0 && line.charAt(line.length() - 1) == '\r') {
            line.setLength(line.length() - 1);
        }
        return true;
    }

    /**
     * The request on {@code text}: an object with a whole-number "id", "rounds" from 1 to 1000 and
     * "botDirs", an array of at least one non-empty string, and no other member.
     *
     * @throws IllegalArgumentException saying what is wrong
     */
    static Map<?, ?> parseRequest(String text) {
        if (text.length() > MAX_REQUEST_CHARS) {
            throw new IllegalArgumentException("longer than " + MAX_REQUEST_CHARS + " characters");
        }
        Object value;
        try {
            value = TestBattleRunner.parseJson(text);
        } catch (IllegalArgumentException e) {
            throw new IllegalArgumentException(e.getMessage());
        }
        if (!(value instanceof Map)) {
            throw new IllegalArgumentException("a request is a JSON object {\"id\":N,\"rounds\":N,\"botDirs\":[...]}");
        }
        Map<?, ?> m = (Map<?, ?>) value;
        Object id = m.get("id");
        if (!(id instanceof StringBuilder) || !id.toString().matches("[0-9]{1,18}")) {
            throw new IllegalArgumentException("\"id\" must be a whole number of at most 18 digits");
        }
        for (Object key : m.keySet()) {
            if (!key.equals("id") && !key.equals("rounds") && !key.equals("botDirs")) {
                throw new IllegalArgumentException("unknown member " + TestBattleRunner.quote((String) key));
            }
        }
        Object rounds = m.get("rounds");
        if (!(rounds instanceof StringBuilder) || !rounds.toString().matches("[0-9]{1,4}")
            || Integer.parseInt(rounds.toString()) < 1 || Integer.parseInt(rounds.toString()) > 1000) {
            throw new IllegalArgumentException("\"rounds\" must be a whole number from 1 to 1000");
        }
        Object dirs = m.get("botDirs");
        if (!(dirs instanceof List) || ((List<?>) dirs).isEmpty()) {
            throw new IllegalArgumentException("\"botDirs\" must be an array of bot directories");
        }
        for (Object dir : (List<?>) dirs) {
            if (!(dir instanceof String) || ((String) dir).isEmpty() || ((String) dir).indexOf('\0') >= 0) {
                throw new IllegalArgumentException("\"botDirs\" holds something other than a directory name");
            }
        }
        return m;
    }

    /** The id of the request on {@code text} when it has a valid one, else "?". */
    static String idOf(String text) {
        if (text.length() > MAX_REQUEST_CHARS) {
            return "?";
        }
        try {
            Object id = ((Map<?, ?>) TestBattleRunner.parseJson(text)).get("id");
            return id instanceof StringBuilder && id.toString().matches("[0-9]{1,18}") ? id.toString() : "?";
        } catch (RuntimeException e) {
            return "?";
        }
    }

    /** Null for ws://HOST:PORT[/PATH] with a port from 1 to 65535, else what is wrong with it. */
    static String serverUrlProblem(String url) {
        try {
            URI uri = new URI(url);
            if ("ws".equals(uri.getScheme()) && uri.getHost() != null && uri.getPort() >= 1 && uri.getPort() <= 65535) {
                return null;
            }
        } catch (URISyntaxException e) {
            // Reported below like any other bad address.
        }
        return "--server-url needs ws://HOST:PORT with a port from 1 to 65535: \"" + url + "\"";
    }

    private static void print(String line) {
        synchronized (System.out) {
            System.out.println(line);
            System.out.flush();
        }
    }

    private static void badUsage(String problem) {
        System.err.println("Error: " + TestBattleRunner.oneLine(problem));
        System.err.println(USAGE);
        System.exit(2);
    }
}
