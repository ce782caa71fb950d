package tankarena.runner;

import java.util.LinkedHashMap;
import java.util.Map;

import tankarena.testing.Cases;
import tankarena.testing.Check;

/** The runner library's and TestBattleRunner's tests: one CTest test per case. */
public final class RunnerTests {
    private RunnerTests() {}

    public static void main(String[] args) {
        Map<String, Check.ThrowingRunnable> cases = new LinkedHashMap<>();
        cases.put("events", UnitTests::events);
        cases.put("bot_config", UnitTests::botConfig);
        cases.put("child_lines", UnitTests::childLines);
        cases.put("data_classes", DataClassTests::run);
        cases.put("runner_config", ObjectApiTests::runnerConfig);
        cases.put("presets", ObjectApiTests::presets);
        cases.put("object_values", ObjectApiTests::valuesAndEvents);
        cases.put("websocket", WebSocketTests::run);
        cases.put("booting", BootingTests::run);
        cases.put("battle_flow", FlowTests::battle);
        cases.put("lazy_ticks", LazyTickTests::run);
        cases.put("start_failures", FailureTests::startFailures);
        cases.put("battle_failures", FailureTests::battleFailures);
        cases.put("embedded_failures", EmbeddedCases::failures);
        cases.put("teams", TeamTests::teams);
        cases.put("teams_refused", TeamTests::refusedTeams);
        cases.put("without_configuration", TeamTests::withoutConfiguration);
        cases.put("templates", TeamTests::templates);
        cases.put("recording_missing_dir", RecordingCases::missingDirectory);
        cases.put("round_arithmetic", ToolTests::roundArithmetic);
        cases.put("tool_arguments", ToolTests::arguments);
        cases.put("tool_scripted_battles", ToolTests::scriptedBattles);
        cases.put("campaign_tool_requests", CampaignToolTests::requests);
        cases.put("battle_complete", BattleCases::complete);
        cases.put("battle_rounds", BattleCases::rounds);
        cases.put("battle_crasher", BattleCases::crashingBot);
        cases.put("battle_silent_bot", BattleCases::silentBot);
        cases.put("battle_never_joins", BattleCases::neverJoins);
        cases.put("runner_sigterm", BattleCases::sigterm);
        cases.put("api_usage", BattleCases::apiUsage);
        cases.put("embedded_battles", EmbeddedCases::battles);
        cases.put("embedded_sigterm", EmbeddedCases::sigterm);
        cases.put("embedded_sigkill", EmbeddedCases::sigkill);
        cases.put("intent_diagnostics", IntentCases::againstTrace);
        cases.put("recording", RecordingCases::readBack);
        cases.put("team_battle", EmbeddedCases::teamBattle);
        cases.put("example_run_battle", ExampleCases::runBattle);
        cases.put("example_async_battle", ExampleCases::asyncBattle);
        cases.put("example_record_battle", ExampleCases::recordBattle);
        cases.put("example_intent_diagnostics_battle", ExampleCases::intentDiagnosticsBattle);
        cases.put("example_control_battle", ExampleCases::controlBattle);
        cases.put("example_boot_progress_battle", ExampleCases::bootProgressBattle);
        cases.put("example_team_battle", ExampleCases::teamBattle);
        Cases.main(args, cases);
    }
}
