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
        cases.put("rules_formulas", RulesTests::formulas);
        cases.put("rules_geometry", RulesTests::geometry);
        cases.put("rules_movement", RulesTests::movement);
        cases.put("rules_firing", RulesTests::firing);
        cases.put("rules_bullet_hits", RulesTests::bulletHits);
        cases.put("rules_walls", RulesTests::walls);
        cases.put("rules_bot_collisions", RulesTests::botCollisions);
        cases.put("rules_scanning", RulesTests::scanning);
        cases.put("rules_inactivity_and_death", RulesTests::inactivityAndDeath);
        cases.put("rules_both_die", RulesTests::bothDie);
        cases.put("rules_start_positions", RulesTests::startPositions);
        cases.put("rules_intents", RulesTests::intents);
        cases.put("scoring_standings", RulesTests::standings);
        cases.put("whole_game", GameCases::wholeGame);
        Cases.main(args, cases);
    }
}
