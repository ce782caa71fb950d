package tankarena.testing;

import java.util.Map;

import tankarena.json.JsonTests;

/** Tests of the code the platform's pieces share. */
public final class CommonTests {
    private CommonTests() {}

    public static void main(String[] args) {
        Cases.main(args, Map.of("json", JsonTests::run, "json_hostile", JsonTests::hostile,
            "json_numbers", JsonTests::numbers, "log_text", JsonTests::logText,
            "websocket_frames", WebSocketFramesTests::run));
    }
}
