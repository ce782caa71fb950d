package dev.robocode.tankroyale.intent;

/**
 * Where a runner with intent diagnostics keeps the intents its bots sent. This runner records no
 * intents: {@code BattleRunner.getIntentDiagnostics()} always gives null, and asking for
 * diagnostics when building a runner is refused.
 */
public final class IntentStore {
    private IntentStore() {}
}
