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
        cases.put("official_bullet_step", OfficialRulesTests::bulletStep);
        cases.put("official_several_hits", OfficialRulesTests::severalHits);
        cases.put("official_disabled_keeps_motion", OfficialRulesTests::disabledKeepsMotion);
        cases.put("official_inactivity", OfficialRulesTests::inactivity);
        cases.put("official_fire_assist", OfficialRulesTests::fireAssist);
        cases.put("official_wall_events", OfficialRulesTests::wallEvents);
        cases.put("official_ramming_at_right_angles", OfficialRulesTests::rammingAtRightAngles);
        cases.put("official_team_scoring", OfficialRulesTests::teamScoring);
        cases.put("official_team_results", OfficialRulesTests::teamResults);
        cases.put("official_colours", OfficialRulesTests::colours);
        cases.put("official_start_cells", OfficialRulesTests::startCells);
        cases.put("official_too_many_bots_for_the_arena", OfficialRulesTests::tooManyBotsForTheArena);
        cases.put("scoring_standings", RulesTests::standings);
        cases.put("tick_encoding", EncodingTests::tickParts);
        cases.put("handshake_roles", HandshakeCases::roles);
        cases.put("handshake_announced_version", HandshakeCases::announcedVersion);
        cases.put("handshake_wrong_session_id", HandshakeCases::wrongSessionId);
        cases.put("handshake_secrets", HandshakeCases::secrets);
        cases.put("whole_game", GameCases::wholeGame);
        cases.put("intent_rules", ProtocolCases::intentRules);
        cases.put("turn_timeout", ProtocolCases::turnTimeout);
        cases.put("bot_leaves_mid_game", ProtocolCases::botLeavesMidGame);
        cases.put("stop_game", ProtocolCases::stopGame);
        cases.put("pacing", ProtocolCases::pacing);
        cases.put("debug_mode", DebugCases::debugMode);
        cases.put("breakpoint_mode", DebugCases::breakpointMode);
        cases.put("team_battle", TeamCases::twoAgainstTwo);
        cases.put("team_messages_replaced", TeamCases::teamMessagesReplaced);
        cases.put("ready_timeout", ProtocolCases::readyTimeout);
        cases.put("controller_commands", ProtocolCases::controllerCommands);
        cases.put("bad_input", RobustnessCases::badInput);
        cases.put("forged_log_lines", RobustnessCases::forgedLogLines);
        cases.put("control_authorisation", RobustnessCases::controlAuthorisation);
        cases.put("transport", RobustnessCases::transport);
        cases.put("determinism", RobustnessCases::determinism);
        cases.put("seed_on_standard_input", RobustnessCases::seedOnStandardInput);
        cases.put("process_readiness", ProcessCases::readiness);
        cases.put("process_self_probe_unseen", ProcessCases::selfProbeUnseen);
        cases.put("process_loopback_only", ProcessCases::loopbackOnly);
        cases.put("process_stopping", ProcessCases::stopping);
        cases.put("process_bad_arguments", ProcessCases::badArguments);
        cases.put("process_port_in_use", ProcessCases::portInUse);
        cases.put("process_unread_output", ProcessCases::unreadOutput);
        cases.put("nim_bots_game", NimBotCases::vireoVsSittingDuck);
        Cases.main(args, cases);
    }
}
