package tankarena.server;

import java.util.LinkedHashMap;
import java.util.Map;

import tankarena.testing.Cases;
import tankarena.testing.Check;

/** The server's test program: one case per CTest test "platform.server.<case>". */
public final class ServerTests {
    private ServerTests() {}

    public static void main(String[] args) {
        Map<String, Check.ThrowingRunnable> cases = new LinkedHashMap<>();
        cases.put("whole_game", GameCases::wholeGame);
        Cases.main(args, cases);
    }
}
