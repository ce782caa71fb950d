package dev.robocode.tankroyale.runner;

import java.util.Map;

import tankarena.runner.Data;

/** How far the booted bots have got in connecting to the server. */
public final class BootProgress extends Data {
    private final Map<BotIdentity, Integer> expected;
    private final Map<BotIdentity, Integer> connected;
    private final Map<BotIdentity, Integer> pending;
    private final long elapsedMs;
    private final long timeoutMs;
    private final int totalExpected;
    private final int totalConnected;

    public BootProgress(Map<BotIdentity, Integer> expected, Map<BotIdentity, Integer> connected, Map<BotIdentity, Integer> pending, long elapsedMs, long timeoutMs, int totalExpected, int totalConnected) {
        this.expected = expected;
        this.connected = connected;
        this.pending = pending;
        this.elapsedMs = elapsedMs;
        this.timeoutMs = timeoutMs;
        this.totalExpected = totalExpected;
        this.totalConnected = totalConnected;
    }

    public Map<BotIdentity, Integer> getExpected() {
        return expected;
    }

    public Map<BotIdentity, Integer> getConnected() {
        return connected;
    }

    public Map<BotIdentity, Integer> getPending() {
        return pending;
    }

    public long getElapsedMs() {
        return elapsedMs;
    }

    public long getTimeoutMs() {
        return timeoutMs;
    }

    public int getTotalExpected() {
        return totalExpected;
    }

    public int getTotalConnected() {
        return totalConnected;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"expected", expected, "connected", connected, "pending", pending,
            "elapsedMs", elapsedMs, "timeoutMs", timeoutMs, "totalExpected", totalExpected,
            "totalConnected", totalConnected};
    }
}
