package dev.robocode.tankroyale.intent;

import tankarena.runner.Data;

/** One intent a bot sent, with the round and turn of the last tick the bot had been given before it. */
public final class CapturedIntent extends Data {
    private final String botName;
    private final String botVersion;
    private final int roundNumber;
    private final int turnNumber;
    private final BotIntent intent;

    public CapturedIntent(String botName, String botVersion, int roundNumber, int turnNumber, BotIntent intent) {
        this.botName = botName;
        this.botVersion = botVersion;
        this.roundNumber = roundNumber;
        this.turnNumber = turnNumber;
        this.intent = intent;
    }

    public String getBotName() {
        return botName;
    }

    public String getBotVersion() {
        return botVersion;
    }

    public int getRoundNumber() {
        return roundNumber;
    }

    public int getTurnNumber() {
        return turnNumber;
    }

    public BotIntent getIntent() {
        return intent;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"botName", botName, "botVersion", botVersion, "roundNumber", roundNumber,
            "turnNumber", turnNumber, "intent", intent};
    }
}
